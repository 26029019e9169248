/*
 * Keeps the Matrix page's pairs in step: the built-in table, the custom pair in guimatrix that the
 * user edits, and the current pair that setmatrix derives from state.matrixno and writes into the
 * 128 cells. The page callback sets matrixno from the radios and the combo box, calls setmatrix,
 * then enables or disables the cells through mtxenable. Switching to custom first copies the named
 * built-in pair into the custom pair. While the user edits, celllost reads every cell back through
 * cellweight and redraws the custom pair, so a clamped value appears at once. clampcustom and
 * getmatrixcells both hold the intra DC weight at 8.
 */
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

// The page shows the encoder's halves (encoder/core/matrixtab.h) but for its own "QVLOW" pair and
// its own intra half of "OWL2" and "OWL3": 16 at row 3, column 8, where the encoder's one "OWL"
// intra half has 19.
constexpr matrix64 intra_qvlow_shown = {{
      8,  16,  17,  18,  20,  22,  26,  32,
     16,  16,  17,  20,  22,  26,  30,  36,
     17,  17,  18,  22,  26,  30,  36,  40,
     18,  20,  22,  26,  30,  36,  40,  48,
     20,  22,  26,  30,  36,  40,  48,  56,
     22,  26,  30,  36,  40,  48,  56,  72,
     26,  30,  36,  40,  48,  56,  72,  96,
     32,  36,  40,  48,  56,  72,  96, 108,
}};

constexpr matrix64 nonintra_qvlow_shown = {{
     16,  16,  17,  18,  19,  20,  22,  24,
     16,  16,  17,  19,  20,  22,  24,  26,
     17,  17,  17,  20,  22,  24,  26,  30,
     18,  19,  20,  22,  24,  26,  30,  36,
     19,  20,  22,  24,  26,  30,  36,  40,
     20,  22,  24,  26,  30,  36,  40,  48,
     22,  24,  26,  30,  36,  40,  48,  56,
     24,  26,  30,  36,  40,  48,  56,  64,
}};

// Index 23 is row 3, column 8, since (3-1)*8 + 7 = 23. The half is built once at compile time from
// the encoder's intra_owl.
constexpr matrix64 intra_owl23 = [] {
  matrix64 m = widen(intra_owl);
  m[23] = 16;
  return m;
}();

// Entries are looked up by the number in their first field, not by position: 99 follows 18, so no
// index arithmetic may be done on this table.
constexpr builtinentry builtins[] = {
    {1, "MPEG", "mpeg", widen(isointra), widen(inter_mpeg)},
    {2, "QLB", "qlb", widen(intra_qlb), widen(inter_qlb)},
    {3, "NOTCH", "notch", widen(intra_notch), widen(inter_notch)},
    {4, "QV", "qv", widen(intra_qv), widen(inter_qv)},
    {5, "LUTE1", "lute1", widen(isointra), widen(inter_notch)},
    {6, "TIMBR1CD", "timbr1cd", widen(intra_timbr1cd), widen(inter_timbr1cd)},
    {7, "HVSGOOD", "hvsgood", widen(intra_hvsgood), widen(inter_hvsgood)},
    {8, "HVSBETTER", "hvsbetter", widen(intra_hvsbetter), widen(inter_hvsbetter)},
    {9, "HVSBEST", "hvsbest", widen(intra_hvsbetter), widen(inter_hvsbest)},
    {10, "ELMMAT6", "elmmat6", widen(intra_elmmat6), widen(inter_elmmat6)},
    {11, "ELMMAT7", "elmmat7", widen(intra_elmmat7), widen(inter_elmmat7)},
    {12, "QVLOW", "qvlow", intra_qvlow_shown, nonintra_qvlow_shown},
    {13, "OWL1", "owl1", widen(intra_owl), widen(inter_owl1)},
    {14, "OWL2", "owl2", intra_owl23, widen(inter_owl2)},
    {15, "OWL3", "owl3", intra_owl23, widen(isointer)},
    {16, "RIVELO1", "rivelo1", widen(intra_rivelo1), widen(inter_rivelo1)},
    {17, "RIVELO2", "rivelo2", widen(intra_rivelo2), widen(inter_rivelo2)},
    {18, "RIVELO3", "rivelo3", widen(intra_rivelo3), widen(inter_rivelo3)},
    {99, "MPEG STANDARD", "mpegstd", widen(isointra), widen(isointer)},
};

constexpr int page = 107;
constexpr int ctl_builtin = 1501, ctl_custom = 1502, ctl_names = 1503, ctl_adaptive = 1507;
constexpr int ctl_load = 1504, ctl_savemtx = 1505, ctl_savecqm = 1506;

// A weight as a cell shows it: right-aligned in three columns, then without the blanks in front.
std::string celltext(int v) { return adjustl(fmti(v, 3)); }

// Shows a pair in the cells, the intra half from element `from` (0, or 1 to leave the DC cell).
void showcells(guirun& g, const matrix64& intra, const matrix64& nonintra, int from) {
  // Without the page nothing is shown, and the pair lives only in guimatrix.
  dialog* d = g.dlg.page(page);
  if (!d) return;
  for (int k = 0; k < 64; ++k) {
    if (k >= from) d->settext(intracell + k, celltext(intra[static_cast<std::size_t>(k)]));
    d->settext(nonintracell + k, celltext(nonintra[static_cast<std::size_t>(k)]));
  }
}

void clampcustom(guimatrix& m) {
  for (matrix64* half : {&m.custintra, &m.custnonintra}) {
    // Clamps into 1..255: 0 becomes 1 and 300 becomes 255, so weights read from a file are
    // corrected before they become current or are shown.
    for (int& v : *half) v = std::max(std::min(v, 255), 1);
  }
  // The intra DC weight is forced to 8, whatever a file or a cell gave.
  m.custintra[0] = 8;
}

// The weight a cell's text gives, or `old` when the text is no number.
int cellweight(std::string_view text, int old) {
  // Only the first three characters count, so "1234" reads as 123; an empty or blank cell becomes
  // 16.
  std::string t(text.substr(0, 3));
  if (rtrim(t).empty()) t = "16";
  int32_t v = 0;
  // A text that is no integer keeps the previous weight. A number is clamped, so "0" gives 1 and
  // "999" gives 255.
  if (!readsint(t, v)) return old;
  return std::max(std::min(v, 255), 1);
}

}  // namespace

std::span<const builtinentry> builtinmatrices() { return builtins; }

// Number 0 has no entry, so the custom pair is never returned here.
const builtinentry* builtinpair(int no) {
  for (const builtinentry& e : builtins) {
    if (e.no == no) return &e;
  }
  return nullptr;
}

int matrixnumber(std::string_view name) {
  const std::string_view n = rtrim(name);
  for (const builtinentry& e : builtins) {
    // Compares against the displayed name, not the lower-case *MATRIX word, so "mpeg" gives 0.
    if (e.name == n) return e.no;
  }
  return 0;
}

void setmatrix(guirun& g) {
  guimatrix& m = g.matrix;
  clampcustom(m);
  // For a nonzero number with no entry, the current pair stays as it was but is still redrawn.
  if (g.state.matrixno == 0) {
    m.curintra = m.custintra;
    m.curnonintra = m.custnonintra;
  } else if (const builtinentry* e = builtinpair(g.state.matrixno)) {
    m.curintra = e->intra;
    m.curnonintra = e->nonintra;
  }
  showcells(g, m.curintra, m.curnonintra, 0);
}

// A `from` of 1 leaves cell 2001 showing whatever it showed before.
void putmatrixcells(guirun& g) { showcells(g, g.matrix.custintra, g.matrix.custnonintra, 1); }

void getmatrixcells(guirun& g) {
  dialog* d = g.dlg.page(page);
  guimatrix& m = g.matrix;
  // Set before the page check, so the DC weight is 8 even when the page is missing and no cell is
  // read.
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
  // The DC cell is disabled first and the loop starts at 1, so no call to this function enables
  // it.
  d->setenabled(intracell, false);
  for (int k = 1; k < 64; ++k) d->setenabled(intracell + k, enable);
  for (int k = 0; k < 64; ++k) d->setenabled(nonintracell + k, enable);
}

void matrixpage(guirun& g, dialog& d, int id, dlgevent) {
  // The number of the name the combo box shows; "MPEG" when it shows none.
  auto chosen = [&d] {
    // Only the first 20 characters are matched. An unknown name falls back to 1, the MPEG pair.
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
      // The file buttons act only on the custom pair, so built-in mode turns them off.
      filebuttons(false);
      g.state.matrixno = chosen();
      setmatrix(g);
      mtxenable(g, false);
      infomsg(g, " built in matrix activated, just pick one of the matrices in the combo box", false);
      break;
    case ctl_custom: {
      d.setenabled(ctl_names, false);
      filebuttons(true);
      // Number 0 makes setmatrix choose the custom pair.
      g.state.matrixno = 0;
      // Every switch starts the custom pair anew from the pair the combo box names.
      if (const builtinentry* e = builtinpair(matrixnumber(d.gettext(ctl_names).substr(0, 20)))) {
        g.matrix.custintra = e->intra;
        g.matrix.custnonintra = e->nonintra;
      }
      // setmatrix clamps the copied pair and shows it before the cells are enabled for editing.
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
  // Cell 2001 is never enabled, and getmatrixcells ignores its text anyway.
  if (id == intracell) return;
  // Reading comes first so the typed value enters the pair; the redraw then shows it clamped
  // instead of losing it.
  getmatrixcells(g);
  putmatrixcells(g);
  clearinfo(g);
}

}  // namespace ostrel
