#include "frontend/shell/matrices.h"

#include <algorithm>
#include <string>

#include "common/edits.h"
#include "common/listread.h"
#include "common/text.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"
#include "platform/dialog.h"

namespace ostrel {

namespace {

// The built-in halves, raster order. Halves that several pairs share are written once.
constexpr matrix64 nonintra_mpeg = {{
     16,  17,  18,  19,  20,  21,  22,  23,
     17,  18,  19,  20,  21,  22,  23,  24,
     18,  19,  20,  21,  22,  23,  24,  25,
     19,  20,  21,  22,  23,  24,  26,  27,
     20,  21,  22,  23,  25,  26,  27,  28,
     21,  22,  23,  24,  26,  27,  28,  30,
     22,  23,  24,  26,  27,  28,  30,  31,
     23,  24,  25,  27,  28,  30,  31,  33,
}};

constexpr matrix64 intra_qlb = {{
      8,  16,  19,  22,  26,  27,  29,  34,
     16,  16,  22,  24,  27,  29,  34,  37,
     19,  22,  26,  27,  29,  34,  37,  39,
     22,  22,  26,  27,  29,  34,  38,  42,
     22,  26,  27,  29,  32,  36,  40,  50,
     26,  27,  29,  32,  36,  40,  50,  61,
     26,  27,  29,  35,  40,  50,  59,  75,
     27,  29,  35,  40,  50,  59,  75,  89,
}};

constexpr matrix64 nonintra_qlb = {{
     16,  17,  18,  19,  20,  21,  22,  23,
     17,  18,  19,  20,  21,  22,  23,  25,
     18,  19,  20,  21,  22,  23,  24,  26,
     19,  20,  21,  22,  23,  24,  26,  28,
     20,  21,  22,  23,  25,  26,  28,  29,
     21,  22,  23,  24,  26,  28,  29,  31,
     22,  23,  24,  26,  28,  29,  31,  34,
     23,  24,  25,  28,  29,  31,  34,  38,
}};

constexpr matrix64 intra_notch = {{
      8,   9,  12,  22,  26,  27,  29,  34,
      9,  10,  14,  26,  27,  29,  34,  37,
     12,  14,  18,  27,  29,  34,  37,  38,
     22,  26,  27,  31,  36,  37,  38,  40,
     26,  27,  29,  36,  39,  38,  40,  48,
     27,  29,  34,  37,  38,  40,  48,  58,
     29,  34,  37,  38,  40,  48,  58,  69,
     34,  37,  38,  40,  48,  58,  69,  79,
}};

constexpr matrix64 nonintra_notch = {{
     16,  18,  20,  22,  24,  26,  28,  30,
     18,  20,  22,  24,  26,  28,  30,  32,
     20,  22,  24,  26,  28,  30,  32,  34,
     22,  24,  26,  30,  32,  32,  34,  36,
     24,  26,  28,  32,  34,  34,  36,  38,
     26,  28,  30,  32,  34,  36,  38,  40,
     28,  30,  32,  34,  36,  38,  42,  42,
     30,  32,  34,  36,  38,  40,  42,  44,
}};

constexpr matrix64 intra_qv = {{
      8,   9,  13,  20,  23,  27,  29,  34,
      9,  11,  16,  23,  26,  29,  34,  39,
     12,  16,  21,  25,  28,  33,  39,  45,
     15,  20,  25,  28,  33,  38,  44,  52,
     19,  24,  28,  33,  38,  43,  51,  60,
     23,  27,  32,  38,  42,  49,  58,  68,
     27,  31,  37,  42,  48,  57,  67,  77,
     30,  36,  41,  47,  55,  65,  76,  87,
}};

constexpr matrix64 nonintra_qv = {{
     16,  16,  18,  20,  22,  24,  27,  30,
     16,  17,  19,  22,  24,  27,  30,  34,
     18,  19,  22,  24,  27,  30,  34,  39,
     20,  22,  24,  27,  30,  34,  39,  45,
     22,  24,  27,  30,  34,  39,  45,  52,
     24,  27,  30,  34,  39,  45,  52,  60,
     27,  30,  34,  39,  45,  52,  60,  69,
     30,  34,  39,  45,  52,  60,  69,  79,
}};

constexpr matrix64 intra_timbr1cd = {{
      8,  16,  20,  23,  27,  30,  32,  34,
     16,  16,  23,  24,  29,  31,  34,  38,
     20,  23,  27,  28,  30,  35,  38,  40,
     23,  24,  28,  29,  35,  39,  40,  44,
     27,  29,  30,  35,  39,  42,  45,  50,
     30,  31,  35,  39,  42,  46,  54,  59,
     32,  34,  38,  40,  45,  54,  62,  72,
     34,  38,  40,  44,  50,  59,  72,  84,
}};

constexpr matrix64 nonintra_timbr1cd = {{
     17,  19,  21,  23,  25,  27,  29,  31,
     19,  21,  23,  25,  27,  28,  29,  33,
     21,  23,  25,  27,  29,  30,  32,  37,
     23,  25,  27,  30,  31,  34,  40,  45,
     25,  27,  29,  31,  38,  46,  54,  60,
     27,  28,  30,  34,  46,  58,  72,  74,
     29,  29,  32,  40,  54,  72,  90, 100,
     31,  33,  37,  45,  60,  74, 100, 124,
}};

constexpr matrix64 intra_hvsgood = {{
      8,  16,  16,  16,  17,  18,  21,  24,
     16,  16,  16,  16,  17,  19,  22,  25,
     16,  16,  17,  18,  20,  22,  25,  29,
     16,  16,  18,  21,  24,  27,  31,  36,
     17,  17,  20,  24,  30,  35,  41,  47,
     18,  19,  22,  27,  35,  44,  54,  65,
     21,  22,  25,  31,  41,  54,  70,  88,
     24,  25,  29,  26,  47,  65,  88, 115,
}};

constexpr matrix64 nonintra_hvsgood = {{
     20,  20,  20,  20,  21,  23,  26,  30,
     20,  20,  20,  20,  22,  24,  27,  32,
     20,  20,  21,  22,  24,  27,  31,  36,
     20,  20,  22,  26,  30,  34,  38,  44,
     21,  22,  24,  30,  37,  44,  51,  59,
     23,  24,  27,  34,  44,  56,  68,  81,
     26,  27,  31,  38,  51,  68,  88, 109,
     30,  32,  36,  44,  59,  81, 109, 144,
}};

constexpr matrix64 intra_hvsbetter = {{
      8,  16,  16,  16,  17,  18,  21,  24,
     16,  16,  16,  16,  17,  19,  22,  25,
     16,  16,  17,  18,  20,  22,  25,  29,
     16,  16,  18,  21,  24,  27,  31,  36,
     17,  17,  20,  24,  30,  35,  41,  47,
     18,  19,  22,  27,  35,  44,  54,  65,
     21,  22,  25,  31,  41,  54,  70,  88,
     24,  25,  29,  36,  47,  65,  88, 115,
}};

constexpr matrix64 nonintra_hvsbetter = {{
     19,  19,  19,  19,  20,  22,  25,  29,
     19,  19,  19,  19,  20,  23,  26,  30,
     19,  19,  20,  21,  23,  26,  29,  34,
     19,  19,  21,  25,  28,  32,  37,  42,
     20,  20,  23,  28,  35,  42,  48,  56,
     22,  23,  26,  32,  42,  53,  64,  77,
     25,  25,  29,  37,  48,  64,  83, 104,
     29,  30,  34,  42,  56,  77, 104, 137,
}};

constexpr matrix64 nonintra_hvsbest = {{
     18,  18,  18,  18,  19,  21,  23,  27,
     18,  18,  18,  18,  19,  21,  24,  29,
     18,  18,  19,  20,  22,  24,  28,  32,
     18,  18,  20,  24,  27,  30,  35,  40,
     19,  19,  22,  27,  33,  39,  46,  53,
     21,  21,  24,  30,  39,  50,  61,  73,
     23,  24,  28,  35,  46,  61,  79,  98,
     27,  29,  32,  40,  53,  73,  98, 129,
}};

constexpr matrix64 intra_elmmat6 = {{
      8,  16,  19,  22,  26,  27,  29,  34,
     16,  16,  22,  24,  27,  29,  34,  35,
     19,  22,  26,  27,  29,  34,  35,  38,
     22,  22,  26,  27,  29,  34,  35,  40,
     22,  26,  27,  29,  32,  35,  40,  48,
     26,  27,  29,  32,  35,  40,  48,  50,
     26,  27,  29,  35,  40,  48,  50,  60,
     27,  29,  35,  40,  48,  50,  60,  62,
}};

constexpr matrix64 nonintra_elmmat6 = {{
     16,  20,  24,  28,  32,  36,  40,  44,
     20,  24,  28,  32,  36,  40,  44,  48,
     24,  28,  32,  36,  40,  44,  48,  52,
     28,  32,  36,  40,  44,  48,  52,  56,
     32,  36,  40,  44,  48,  52,  56,  58,
     36,  40,  44,  48,  52,  56,  58,  60,
     40,  44,  48,  52,  56,  58,  60,  62,
     44,  48,  52,  56,  58,  60,  62,  62,
}};

constexpr matrix64 intra_elmmat7 = {{
      8,  16,  19,  22,  26,  28,  32,  38,
     16,  16,  22,  24,  28,  32,  38,  44,
     19,  22,  26,  28,  32,  38,  44,  48,
     22,  22,  26,  32,  38,  44,  48,  54,
     22,  26,  32,  38,  44,  48,  54,  64,
     26,  32,  38,  44,  48,  54,  64,  74,
     32,  38,  44,  48,  54,  64,  74,  84,
     38,  44,  48,  54,  64,  74,  84,  94,
}};

constexpr matrix64 nonintra_elmmat7 = {{
     16,  20,  24,  28,  36,  42,  46,  52,
     20,  24,  28,  36,  42,  46,  52,  58,
     24,  28,  36,  42,  46,  52,  58,  62,
     28,  36,  42,  46,  52,  58,  62,  68,
     36,  42,  46,  52,  58,  62,  68,  78,
     42,  46,  52,  58,  62,  68,  78,  88,
     46,  52,  58,  62,  68,  78,  88,  99,
     52,  58,  62,  68,  78,  88,  99,  99,
}};

constexpr matrix64 intra_qvlow = {{
      8,  16,  17,  18,  20,  22,  26,  32,
     16,  16,  17,  20,  22,  26,  30,  36,
     17,  17,  18,  22,  26,  30,  36,  40,
     18,  20,  22,  26,  30,  36,  40,  48,
     20,  22,  26,  30,  36,  40,  48,  56,
     22,  26,  30,  36,  40,  48,  56,  72,
     26,  30,  36,  40,  48,  56,  72,  96,
     32,  36,  40,  48,  56,  72,  96, 108,
}};

constexpr matrix64 nonintra_qvlow = {{
     16,  16,  17,  18,  19,  20,  22,  24,
     16,  16,  17,  19,  20,  22,  24,  26,
     17,  17,  17,  20,  22,  24,  26,  30,
     18,  19,  20,  22,  24,  26,  30,  36,
     19,  20,  22,  24,  26,  30,  36,  40,
     20,  22,  24,  26,  30,  36,  40,  48,
     22,  24,  26,  30,  36,  40,  48,  56,
     24,  26,  30,  36,  40,  48,  56,  64,
}};

constexpr matrix64 intra_owl1 = {{
      8,   8,   9,  11,  13,  13,  14,  17,
      8,   8,  11,  12,  13,  14,  17,  18,
      9,  11,  13,  13,  14,  17,  17,  19,
     11,  11,  13,  13,  13,  17,  18,  20,
     11,  13,  13,  13,  16,  17,  20,  24,
     13,  13,  13,  16,  17,  20,  24,  29,
     13,  12,  13,  17,  19,  23,  28,  34,
     12,  13,  17,  19,  23,  28,  34,  41,
}};

constexpr matrix64 nonintra_owl1 = {{
      8,   8,   8,   9,   9,   9,   9,  10,
      8,   8,   9,   9,   9,   9,  10,  10,
      8,   9,   9,   9,   9,  10,  10,  10,
      9,   9,   9,   9,  10,  10,  10,  10,
      9,   9,   9,  10,  10,  10,  10,  11,
      9,   9,  10,  10,  10,  10,  11,  11,
      9,  10,  10,  10,  10,  11,  11,  11,
     10,  10,  10,  10,  11,  11,  11,  11,
}};

constexpr matrix64 intra_owl2 = {{
      8,   8,   9,  11,  13,  13,  14,  17,
      8,   8,  11,  12,  13,  14,  17,  18,
      9,  11,  13,  13,  14,  17,  17,  16,
     11,  11,  13,  13,  13,  17,  18,  20,
     11,  13,  13,  13,  16,  17,  20,  24,
     13,  13,  13,  16,  17,  20,  24,  29,
     13,  12,  13,  17,  19,  23,  28,  34,
     12,  13,  17,  19,  23,  28,  34,  41,
}};

constexpr matrix64 nonintra_owl2 = {{
      8,   8,   9,  10,  11,  12,  12,  12,
      8,   9,  10,  11,  12,  12,  12,  13,
      9,  10,  11,  12,  12,  12,  13,  14,
     10,  11,  12,  12,  12,  13,  14,  15,
     11,  12,  12,  12,  13,  14,  15,  16,
     12,  12,  12,  13,  14,  15,  16,  16,
     12,  12,  13,  14,  15,  16,  16,  16,
     12,  13,  14,  15,  16,  16,  16,  16,
}};

constexpr matrix64 intra_rivelo1 = {{
      8,   8,   8,   9,  11,  13,  14,  17,
      8,   8,   9,  11,  13,  13,  14,  17,
      8,   8,  11,  12,  13,  14,  17,  94,
      9,  11,  13,  13,  14,  17,  17,  94,
     11,  11,  13,  13,  14,  17,  94,  94,
     13,  13,  14,  16,  17,  20,  94,  94,
     13,  13,  14,  17,  94,  94,  94,  94,
     13,  14,  17,  94,  94,  94,  94,  94,
}};

constexpr matrix64 nonintra_rivelo1 = {{
     12,  12,  13,  14,  15,  16,  22,  26,
     12,  13,  14,  15,  16,  22,  26,  32,
     13,  14,  15,  16,  22,  26,  32,  41,
     14,  15,  16,  22,  26,  32,  41,  53,
     15,  16,  22,  26,  32,  41,  53,  94,
     16,  22,  26,  32,  41,  53,  70,  94,
     22,  26,  32,  41,  53,  70,  94,  94,
     26,  32,  41,  53,  94,  94,  94,  94,
}};

constexpr matrix64 intra_rivelo2 = {{
      8,  12,  13,  14,  15,  16,  19,  22,
     12,  13,  14,  15,  16,  19,  22,  26,
     13,  14,  15,  16,  19,  22,  26,  32,
     14,  15,  16,  19,  22,  26,  32,  41,
     15,  16,  19,  22,  26,  32,  41,  53,
     16,  19,  22,  26,  32,  41,  53,  70,
     19,  22,  26,  32,  41,  53,  70,  94,
     22,  26,  32,  41,  53,  70,  94, 127,
}};

constexpr matrix64 nonintra_rivelo2 = {{
     12,  12,  13,  14,  15,  16,  19,  22,
     12,  13,  14,  15,  16,  19,  22,  26,
     13,  14,  15,  16,  19,  22,  26,  32,
     14,  15,  16,  19,  22,  26,  32,  41,
     15,  16,  19,  22,  26,  32,  41,  53,
     16,  19,  22,  26,  32,  41,  53,  70,
     19,  22,  26,  32,  41,  53,  70,  94,
     22,  26,  32,  41,  53,  70,  94, 127,
}};

constexpr matrix64 intra_rivelo3 = {{
      8,  10,  10,  12,  13,  15,  16,  20,
     10,  10,  12,  15,  17,  19,  20,  20,
     10,  12,  15,  17,  19,  20,  20,  23,
     12,  15,  17,  19,  20,  20,  25,  25,
     13,  17,  19,  20,  23,  25,  25,  27,
     15,  19,  20,  23,  25,  27,  27,  30,
     16,  20,  20,  25,  25,  27,  30,  35,
     20,  20,  23,  25,  27,  30,  35,  45,
}};

constexpr matrix64 nonintra_rivelo3 = {{
     12,  14,  17,  18,  19,  20,  24,  28,
     14,  16,  17,  18,  19,  23,  27,  32,
     17,  17,  18,  19,  20,  27,  30,  37,
     18,  18,  19,  20,  27,  30,  35,  37,
     19,  19,  20,  27,  30,  35,  37,  40,
     20,  23,  27,  30,  35,  37,  40,  44,
     24,  27,  30,  35,  37,  40,  40,  44,
     28,  32,  37,  37,  40,  44,  44,  48,
}};

constexpr matrix64 flat16 = [] {
  matrix64 m{};
  m.fill(16);
  return m;
}();

constexpr builtinentry builtins[] = {
    {1, "MPEG", "mpeg", &defaultintra, &nonintra_mpeg},
    {2, "QLB", "qlb", &intra_qlb, &nonintra_qlb},
    {3, "NOTCH", "notch", &intra_notch, &nonintra_notch},
    {4, "QV", "qv", &intra_qv, &nonintra_qv},
    {5, "LUTE1", "lute1", &defaultintra, &nonintra_notch},
    {6, "TIMBR1CD", "timbr1cd", &intra_timbr1cd, &nonintra_timbr1cd},
    {7, "HVSGOOD", "hvsgood", &intra_hvsgood, &nonintra_hvsgood},
    {8, "HVSBETTER", "hvsbetter", &intra_hvsbetter, &nonintra_hvsbetter},
    {9, "HVSBEST", "hvsbest", &intra_hvsbetter, &nonintra_hvsbest},
    {10, "ELMMAT6", "elmmat6", &intra_elmmat6, &nonintra_elmmat6},
    {11, "ELMMAT7", "elmmat7", &intra_elmmat7, &nonintra_elmmat7},
    {12, "QVLOW", "qvlow", &intra_qvlow, &nonintra_qvlow},
    {13, "OWL1", "owl1", &intra_owl1, &nonintra_owl1},
    {14, "OWL2", "owl2", &intra_owl2, &nonintra_owl2},
    {15, "OWL3", "owl3", &intra_owl2, &flat16},
    {16, "RIVELO1", "rivelo1", &intra_rivelo1, &nonintra_rivelo1},
    {17, "RIVELO2", "rivelo2", &intra_rivelo2, &nonintra_rivelo2},
    {18, "RIVELO3", "rivelo3", &intra_rivelo3, &nonintra_rivelo3},
    {99, "MPEG STANDARD", "mpegstd", &defaultintra, &flat16},
};

constexpr int page = 107;
constexpr int ctl_builtin = 1501, ctl_custom = 1502, ctl_names = 1503, ctl_adaptive = 1507;
constexpr int ctl_load = 1504, ctl_savemtx = 1505, ctl_savecqm = 1506;

// A weight as a cell shows it: right-aligned in three columns, then without the blanks in front.
std::string celltext(int v) { return adjustl(fmti(v, 3)); }

void clampcustom(guimatrix& m) {
  for (matrix64* half : {&m.custintra, &m.custnonintra}) {
    for (int& v : *half) v = std::max(std::min(v, 255), 1);
  }
  m.custintra[0] = 8;
}

// The weight a cell's text gives, or `old` when the text is no number.
int cellweight(std::string_view text, int old) {
  std::string t(text.substr(0, 3));
  if (rtrim(t).empty()) t = "16";
  int32_t v = 0;
  if (!readsint(t, v)) return old;
  return std::max(std::min(v, 255), 1);
}

}  // namespace

std::span<const builtinentry> builtinmatrices() { return builtins; }

const builtinentry* builtinpair(int no) {
  for (const builtinentry& e : builtins) {
    if (e.no == no) return &e;
  }
  return nullptr;
}

int matrixnumber(std::string_view name) {
  const std::string_view n = rtrim(name);
  for (const builtinentry& e : builtins) {
    if (e.name == n) return e.no;
  }
  return 0;
}

void setmatrix(guirun& g) {
  guimatrix& m = g.matrix;
  clampcustom(m);
  if (g.state.matrixno == 0) {
    m.curintra = m.custintra;
    m.curnonintra = m.custnonintra;
  } else if (const builtinentry* e = builtinpair(g.state.matrixno)) {
    m.curintra = *e->intra;
    m.curnonintra = *e->nonintra;
  }
  dialog* d = g.dlg.page(page);
  if (!d) return;
  for (int k = 0; k < 64; ++k) {
    d->settext(intracell + k, celltext(m.curintra[static_cast<std::size_t>(k)]));
    d->settext(nonintracell + k, celltext(m.curnonintra[static_cast<std::size_t>(k)]));
  }
}

void putmatrixcells(guirun& g) {
  dialog* d = g.dlg.page(page);
  if (!d) return;
  for (int k = 0; k < 64; ++k) {
    if (k > 0) d->settext(intracell + k, celltext(g.matrix.custintra[static_cast<std::size_t>(k)]));
    d->settext(nonintracell + k, celltext(g.matrix.custnonintra[static_cast<std::size_t>(k)]));
  }
}

void getmatrixcells(guirun& g) {
  dialog* d = g.dlg.page(page);
  guimatrix& m = g.matrix;
  m.custintra[0] = 8;
  if (!d) return;
  for (int k = 1; k < 64; ++k) {
    int& v = m.custintra[static_cast<std::size_t>(k)];
    v = cellweight(d->gettext(intracell + k), v);
  }
  for (int k = 0; k < 64; ++k) {
    int& v = m.custnonintra[static_cast<std::size_t>(k)];
    v = cellweight(d->gettext(nonintracell + k), v);
  }
}

void mtxenable(guirun& g, bool enable) {
  dialog* d = g.dlg.page(page);
  if (!d) return;
  d->setenabled(intracell, false);
  for (int k = 1; k < 64; ++k) d->setenabled(intracell + k, enable);
  for (int k = 0; k < 64; ++k) d->setenabled(nonintracell + k, enable);
}

void matrixpage(guirun& g, dialog& d, int id, dlgevent) {
  // The number of the name the combo box shows; "MPEG" when it shows none.
  auto chosen = [&d] {
    const int no = matrixnumber(d.gettext(ctl_names).substr(0, 20));
    return no > 0 ? no : 1;
  };
  auto filebuttons = [&d](bool on) {
    for (int b : {ctl_load, ctl_savemtx, ctl_savecqm}) d.setenabled(b, on);
  };
  switch (id) {
    case ctl_names:
      g.state.matrixno = chosen();
      setmatrix(g);
      mtxenable(g, false);
      break;
    case ctl_builtin:
      d.setenabled(ctl_names, true);
      filebuttons(false);
      g.state.matrixno = chosen();
      setmatrix(g);
      mtxenable(g, false);
      infomsg(g, " built in matrix activated, just pick one of the matrices in the combo box", false);
      break;
    case ctl_custom: {
      d.setenabled(ctl_names, false);
      filebuttons(true);
      g.state.matrixno = 0;
      // Every switch starts the custom pair anew from the pair the combo box names.
      if (const builtinentry* e = builtinpair(matrixnumber(d.gettext(ctl_names).substr(0, 20)))) {
        g.matrix.custintra = *e->intra;
        g.matrix.custnonintra = *e->nonintra;
      }
      setmatrix(g);
      mtxenable(g, true);
      infomsg(g,
              " custom matrix activated, load/save your favorite matrix (mtx or cqm format) or create your own "
              "matrix",
              false);
      break;
    }
    case ctl_adaptive:
      infomsg(g, d.checked(ctl_adaptive) ? " adaptive matrix turned on, matrix.dll should be present"
                                         : " adaptive matrix turned off",
              false);
      break;
    default:
      break;
  }
}

void celllost(guirun& g, dialog&, int id, dlgevent) {
  if (id == intracell) return;
  getmatrixcells(g);
  putmatrixcells(g);
  clearinfo(g);
}

}  // namespace ostrel
