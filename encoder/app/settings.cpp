// The settings-file name and the settings-file reader.
//
// File format: lines of at most 512 characters (longer ones are cut; CR LF line ends and tabs read
// like LF and blanks). A keyword line starts in column 1 with '*' and the keyword, matched in any
// case; its numbers are read free-format from a keyword-specific first column to column 80, its
// words are searched for in a keyword-specific window, its names are taken with their case. Lists
// (*CHAPTER, *ZONE, *PANSCAN, *CUSTOMMATRIX) continue on the following lines. Anything else is
// skipped.
#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ininame.h"
#include "common/listread.h"
#include "common/text.h"
#include "encoder/app/cmdline.h"
#include "encoder/app/settings.h"
#include "encoder/bitstream/hdrvals.h"
#include "platform/openfiles.h"
#include "platform/textfile.h"

namespace ostrel {

namespace {

constexpr std::size_t linelen = 512;  // characters of a line that count
constexpr int valuelast = 80;          // last column of a value field
// The largest settings file read: a chapter or pan-scan line for every frame of the side tables
// fits many times over; anything longer is no settings file.
constexpr std::size_t maxinibytes = 64u << 20;

// Columns first..last (1-based) of a line; columns beyond its end are blanks and read as nothing.
std::string_view columns(const std::string& line, int first, int last) {
  const std::size_t b = static_cast<std::size_t>(first - 1);
  if (b >= line.size()) return {};
  return std::string_view(line).substr(b, static_cast<std::size_t>(last - first + 1));
}

struct wordval {
  std::string_view word;
  int value;
};

// Searches the upper-cased line for one of `words`, start column by start column from `first` to
// `laststart`, trying the words in their order at each column; a word must end by column `last`.
// The value of the first word found, else -1.
int findword(const std::string& up, int first, int last, int laststart,
             std::span<const wordval> words) {
  for (int c = first; c <= laststart; ++c) {
    for (const wordval& w : words) {
      const int end = c + static_cast<int>(w.word.size()) - 1;
      if (end > last) continue;
      if (columns(up, c, end) == w.word) return w.value;
    }
  }
  return -1;
}

constexpr wordval profilewords[] = {{"FAST", 1}, {"NORM", 2}, {"GOOD", 2}, {"BEST", 4}};
constexpr wordval aspectwords[] = {{"1:1", 1},  {"3:4", 2},    {"4:3", 2},    {"9:16", 3},
                                   {"16:9", 3}, {"1:2.21", 4}, {"2.21:1", 4}, {"2:21", 4}};
constexpr wordval cpuwords[] = {{"AUTO", 0}, {"MMX", 1},   {"SSE2", 2},
                                {"SSE3", 3}, {"SSSE3", 4}, {"SSE4", 5}};
// Longer names before their own prefixes.
constexpr wordval matrixwords[] = {
    {"MPEGSTD", 99},  {"MPEG", 1},     {"QVLOW", 12},   {"QV", 2},        {"NOTCH", 3},
    {"QLB", 4},       {"TIMBR1CD", 5}, {"LUTE1", 6},    {"HVSGOOD", 7},   {"HVSBETTER", 8},
    {"HVSBEST", 9},   {"ELMMAT6", 10}, {"ELMMAT7", 11}, {"OWL1", 13},     {"OWL2", 14},
    {"OWL3", 15},     {"RIVELO1", 16}, {"RIVELO2", 17}, {"RIVELO3", 18}};
constexpr wordval levelwords[] = {{"MP@ML", 1}, {"MP@H-14", 2}, {"MP@HL", 3}};
constexpr wordval prioritywords[] = {{"IDLE", 1}, {"LOW", 2}, {"NORMAL", 3}, {"HIGH", 4}};
constexpr wordval chromawords[] = {{"420", 0},   {"422", 1},   {"444", 2},
                                   {"4:2:0", 0}, {"4:2:2", 1}, {"4:4:4", 2}};
constexpr wordval allword[] = {{"ALL", 1}};
constexpr wordval psnrword[] = {{"PSNR", 1}};

struct keydef {
  inikey id;
  std::string_view word;
};

// In matching order: the first keyword that the line starts with decides, so the *CQ_ keywords
// come before *CQ and *NOSMPDECODE before *NOSMP.
constexpr keydef keys[] = {
    {inikey::infile, "*INFILE"},
    {inikey::outfile, "*OUTFILE"},
    {inikey::frames, "*FRAMES"},
    {inikey::onepass, "*1PASS"},
    {inikey::bitrate, "*BITRATE"},
    {inikey::maxbitrate, "*MAXBITRATE"},
    {inikey::preview, "*PREVIEW"},
    {inikey::profile, "*PROFILE"},
    {inikey::aspect, "*ASPECT"},
    {inikey::cqmaxbitrate, "*CQ_MAXBITRATE"},
    {inikey::cqpfactor, "*CQ_PFACTOR"},
    {inikey::cqbfactor, "*CQ_BFACTOR"},
    {inikey::cq, "*CQ"},
    {inikey::logfile, "*LOGFILE"},
    {inikey::minbrfac, "*MINBRFAC"},
    {inikey::lastiframe, "*LASTIFRAME"},
    {inikey::adaptivematrix, "*ADAPTIVEMATRIX"},
    {inikey::pulldown, "*PULLDOWN"},
    {inikey::maskshift, "*MASK_SHIFT"},
    {inikey::maskvalue, "*MASK_VALUE"},
    {inikey::cpu, "*CPU"},
    {inikey::gop, "*GOP"},
    {inikey::dcprec, "*DC_PREC"},
    {inikey::timecode, "*TIMECODE"},
    {inikey::matrix, "*MATRIX"},
    {inikey::custommatrix, "*CUSTOMMATRIX"},
    {inikey::bias, "*BIAS"},
    {inikey::closedgops, "*CLOSEDGOPS"},
    {inikey::novbv, "*NOVBV"},
    {inikey::noscd, "*NOSCD"},
    {inikey::chapter, "*CHAPTER"},
    {inikey::interlaced, "*INTERLACED"},
    {inikey::autogop, "*AUTOGOP"},
    {inikey::tff, "*TFF"},
    {inikey::bff, "*BFF"},
    {inikey::wait, "*WAIT"},
    {inikey::noseqendcode, "*NOSEQ_ENDCODE"},
    {inikey::shutdown, "*SHUTDOWN"},
    {inikey::zone, "*ZONE"},
    {inikey::lumgain, "*LUMGAIN"},
    {inikey::progseq, "*PROG_SEQ"},
    {inikey::scdfile, "*SCDFILE"},
    {inikey::aq, "*AQ"},
    {inikey::progressive, "*PROGRESSIVE"},
    {inikey::dvsource, "*DVSOURCE"},
    {inikey::dbpath, "*DBPATH"},
    {inikey::b3, "*B3"},
    {inikey::mpeglevel, "*MPEGLEVEL"},
    {inikey::avsmemory, "*AVSMEMORY"},
    {inikey::nosmpdecode, "*NOSMPDECODE"},
    {inikey::smp, "*SMP"},
    {inikey::nosmp, "*NOSMP"},
    {inikey::framelog, "*FRAMELOG"},
    {inikey::priority, "*PRIORITY"},
    {inikey::colour, "*COLOUR"},
    {inikey::lossless, "*LOSSLESS"},
    {inikey::llpath, "*LLPATH"},
    {inikey::panscan, "*PANSCAN"},
    {inikey::chromadownsample, "*CHROMADOWNSAMPLE"},
    {inikey::chromaformat, "*CHROMAFORMAT"},
    {inikey::intravlc, "*INTRAVLC"},
    {inikey::deadzone, "*DEADZONE"},
    {inikey::psyoff, "*PSYOFF"},
    {inikey::vbvsize, "*VBVSIZE"},
    {inikey::qiforce, "*QIFORCE"},
    {inikey::qpforce, "*QPFORCE"},
    {inikey::qbforce, "*QBFORCE"},
};

// Bounds of values that reach arithmetic or memory later and that no clamp catches.
constexpr int maxkbits = 2147483;     // kbit/s whose x 1000 still fits 32 bits
constexpr int maxmasklines = 1152;    // the tallest picture the encoder accepts
constexpr int minvbvbits = 16384;     // one unit of vbv_buffer_size_value
constexpr int maxvbvbits = 1023 * 16384;  // the 10-bit vbv_buffer_size_value field

int16_t sat16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Every settings field and flag to its default, except the multi-threading setting (the program
// entry's) and the pan-scan table (cleared by each *PANSCAN line).
void resetsettings(encsettings& s) {
  const bool smp = s.smp;
  static_cast<setvalues&>(s) = setvalues{};
  s.smp = smp;
  zvector<uint8_t>(s.chapflags.size()).swap(s.chapflags);  // fresh zero pages, not a clear
  s.zones.count = 0;
  s.zones.start.fill(0);
  for (qforcelist& l : s.qlists) l.count = 0;
}

class iniparser {
 public:
  iniparser(std::istream& in, stagerec& rec, encsettings& s, encflags& f, encpaths& paths)
      : in_(in), rec_(rec), s_(s), f_(f), paths_(paths) {}

  void run() {
    std::string raw;
    while (rec_.result == 0 && nextline(raw)) {
      std::string up = raw;
      upcase(up);
      for (const keydef& k : keys) {
        if (up.compare(0, k.word.size(), k.word) == 0) {
          apply(k, up, raw);
          break;
        }
      }
    }
    if (rec_.result == 0 && ioerror_) rec_.result = 265;
  }

 private:
  // The next line of the file, cut to 512 characters, with tabs as blanks; false at the end of
  // the file or when it cannot be read.
  bool nextline(std::string& line) {
    if (ioerror_ || !std::getline(in_, line)) {
      if (in_.bad()) ioerror_ = true;
      return false;
    }
    ++lineno_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // What a cut leaves off matters only to a name (below); anything else past the columns that
    // count is ignored.
    cutoff_ = line.size() > linelen && line.find_first_not_of(" \t", linelen) != std::string::npos;
    if (line.size() > linelen) line.resize(linelen);
    tab2blank(line);
    return true;
  }

  // The keyword's numbers, free-format from column `first` to column 80.
  static liststat nums(const std::string& up, int first, std::initializer_list<listitem> items) {
    return listread(columns(up, first, valuelast), items);
  }

  // One list entry from the following lines of the file.
  liststat entry(std::span<const listitem> items, int* given = nullptr) {
    return listread(linesource([this](std::string& l) { return nextline(l); }), items, given);
  }

  // The name after the keyword (the 500 columns that follow it), with its case, leading and
  // trailing blanks removed. A name that runs past them, or past the line's 512 characters, is
  // refused (265): cut short it would name another file.
  std::string name(const std::string& raw, std::size_t keylen) {
    const std::size_t last = keylen + ininamecols;
    if (cutoff_ || raw.find_first_not_of(' ', last) != std::string::npos) {
      refuse("a file or folder name longer than the " + std::to_string(ininamecols) + " columns after its keyword");
      return {};
    }
    std::string_view v = columns(raw, static_cast<int>(keylen) + 1, static_cast<int>(last));
    const std::size_t b = v.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    const std::size_t e = v.find_last_not_of(' ');
    return std::string(v.substr(b, e - b + 1));
  }

  // A value that would reach beyond a table or a field: the read stops with 265 and says why, at
  // the line the value came from (the last line read unless given).
  void refuse(const std::string& why, int line = 0) {
    rec_.result = 265;
    rec_.detail = ", line " + std::to_string(line > 0 ? line : lineno_) + ": " + why;
  }

  void apply(const keydef& k, const std::string& up, const std::string& raw);
  bool cutoff_ = false;  // the last line read was cut with more than blanks past its end
  void custom();
  void chapter(const std::string& up);
  void zone(const std::string& up);
  void panscan(const std::string& up);
  void qforceline(const std::string& up, inikey id, qforcetype t, const char* word);

  std::istream& in_;
  stagerec& rec_;
  encsettings& s_;
  encflags& f_;
  encpaths& paths_;
  int lineno_ = 0;
  bool ioerror_ = false;
};

void iniparser::apply(const keydef& k, const std::string& up, const std::string& raw) {
  encsettings& s = s_;
  const inikey id = k.id;
  // Numbers: only a complete read (or one a slash ended) marks the keyword and has its effects.
  auto numbers = [&](int first, std::initializer_list<listitem> items) {
    const bool ok = nums(up, first, items) == liststat::ok;
    if (ok) s.mark(id);
    return ok;
  };
  auto flag = [&](bool& b, bool v) {
    b = v;
    s.mark(id);
  };
  // A bitrate in kbit/s from column `first`, 0..`most` (or `nomax` where that means no maximum):
  // text that is no whole number, or a number outside the range, is refused naming the setting
  // and `why` the range ends there; no value at all leaves the setting as it was. True when the
  // value was taken.
  auto kbits = [&](const char* key, int first, int most, int nomax, const std::string& why, int& field,
                   bool& given) {
    int v = field;
    const liststat st = nums(up, first, {&v});
    if (st == liststat::end) return false;
    const std::string range = "0.." + std::to_string(most);
    if (st == liststat::bad) {
      std::string_view text = rtrim(columns(raw, first, valuelast));
      text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
      // Digits too many for a number are a value outside the range like any other.
      std::string_view digits = text.substr(text.starts_with('-') || text.starts_with('+') ? 1 : 0);
      const bool number = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
      refuse(std::string(key) + " " + std::string(text) +
             (number ? " outside " + range + " kbit/s" + why : " is no whole number of kbit/s in " + range));
      return false;
    }
    if ((v < 0 || v > most) && !(nomax > 0 && v == nomax)) {
      refuse(std::string(key) + " " + std::to_string(v) + " outside " + range + " kbit/s" + why);
      return false;
    }
    field = v;
    s.mark(id);
    given = true;
    return true;
  };
  // The two constant-quality quantisers select one pass; "-2pass" has them ignored.
  auto constquality = [&](int first, float& q) {
    if (f_.arg2pass || !numbers(first, {&q})) return;
    s.passes = 1;
    s.constq = true;
  };
  auto word = [&](int& field, int first, int last, int laststart, std::span<const wordval> words) {
    const int v = findword(up, first, last, laststart, words);
    if (v < 0) return;
    field = v;
    s.mark(id);
  };

  switch (id) {
    case inikey::infile:
      paths_.inname = name(raw, k.word.size());
      f_.hasinput = true;
      s.mark(id);
      break;
    case inikey::outfile:
      paths_.outname = name(raw, k.word.size());
      f_.hasoutput = true;
      s.mark(id);
      break;
    case inikey::logfile:
      paths_.logname = name(raw, k.word.size());
      f_.haslog = true;
      s.mark(id);
      break;
    case inikey::dbpath:
      paths_.dbsdir = name(raw, k.word.size());
      s.mark(id);
      break;
    case inikey::llpath:
      paths_.llsdir = name(raw, k.word.size());
      s.mark(id);
      break;
    case inikey::frames:
      if (f_.argallframes) break;
      if (findword(up, 9, 122, 120, allword) > 0) {
        f_.argallframes = true;
        s.mark(id);
      } else {
        numbers(9, {&s.startframe, &s.endframe});
      }
      break;
    case inikey::onepass: flag(s.vbr1p, true); break;
    case inikey::bitrate: kbits("*BITRATE", 10, maxkbits, 0, "", s.bitrate, f_.hasbitrate); break;
    case inikey::maxbitrate:
      if (kbits("*MAXBITRATE", 13, maxhdrbitrate / 1000, nomaxbitrate / 1000, std::string(maxratewhy), s.maxbitrate,
                f_.hasmaxbitrate))
        s.maxbitrateline = lineno_;
      break;
    case inikey::preview: flag(s.preview, true); break;
    case inikey::profile: word(s.profile, 10, 79, 76, profilewords); break;
    case inikey::aspect: word(s.aspect, 9, 79, 74, aspectwords); break;
    case inikey::cqmaxbitrate: constquality(16, s.cqmax); break;
    case inikey::cqpfactor: numbers(13, {&s.pfactor}); break;
    case inikey::cqbfactor: numbers(13, {&s.bfactor}); break;
    case inikey::cq: constquality(5, s.cq); break;
    case inikey::minbrfac: numbers(11, {&s.minbrfac}); break;
    case inikey::lastiframe: flag(s.lastiframe, true); break;
    case inikey::adaptivematrix: flag(s.adaptmat, true); break;
    case inikey::pulldown: flag(s.pulldown, true); break;
    case inikey::maskshift: {
      const bool ok = nums(up, 13, {&s.maskshift[0], &s.maskshift[1], &s.maskshift[2]}) ==
                      liststat::ok;
      // Whatever was read must keep the mask and the shift inside the tallest picture.
      if (s.maskshift[0] < 0 || s.maskshift[0] > maxmasklines || s.maskshift[1] < 0 ||
          s.maskshift[1] > maxmasklines || s.maskshift[2] < -maxmasklines ||
          s.maskshift[2] > maxmasklines) {
        refuse("*MASK_SHIFT lines outside 0.." + std::to_string(maxmasklines) + ", shift outside -" +
               std::to_string(maxmasklines) + ".." + std::to_string(maxmasklines));
        break;
      }
      if (ok) flag(s.maskon, true);
      break;
    }
    case inikey::maskvalue: numbers(13, {&s.maskvalue[0], &s.maskvalue[1], &s.maskvalue[2]}); break;
    case inikey::cpu: word(s.cpu, 5, 79, 71, cpuwords); break;
    case inikey::gop:
      if (numbers(6, {&s.goplen, &s.bframes})) s.autogop = false;
      break;
    case inikey::dcprec: numbers(10, {&s.dcbits}); break;
    case inikey::timecode:
      numbers(11, {&s.timecode[0], &s.timecode[1], &s.timecode[2], &s.timecode[3]});
      break;
    case inikey::matrix:
      s.matrixid = 1;
      word(s.matrixid, 8, 79, 72, matrixwords);
      break;
    case inikey::custommatrix: custom(); break;
    case inikey::bias: numbers(7, {&s.bias}); break;
    case inikey::closedgops: flag(s.closedgops, true); break;
    case inikey::novbv: flag(s.novbv, true); break;
    case inikey::noscd: flag(s.noscd, true); break;
    case inikey::chapter: chapter(up); break;
    case inikey::interlaced: flag(s.interlaced, true); break;
    case inikey::autogop: numbers(10, {&s.autogoplen}); break;
    case inikey::tff:
      s.topfirst = true;
      s.bottomfirst = false;
      s.mark(id);
      break;
    case inikey::bff:
      s.bottomfirst = true;
      s.topfirst = false;
      s.mark(id);
      break;
    case inikey::wait: numbers(7, {&s.waitsecs}); break;
    case inikey::noseqendcode: flag(s.seqendcode, false); break;
    case inikey::shutdown: flag(s.shutdown, true); break;
    case inikey::zone: zone(up); break;
    case inikey::lumgain: numbers(10, {&s.lumgain}); break;
    case inikey::progseq: flag(s.progseq, true); break;
    case inikey::scdfile: flag(s.scdfile, true); break;
    case inikey::aq:
      // The keyword counts even without a readable strength.
      nums(up, 5, {&s.aqstrength});
      flag(s.aqon, true);
      break;
    case inikey::progressive: flag(s.progressive, true); break;
    case inikey::dvsource: flag(s.dvsource, true); break;
    case inikey::b3: flag(s.b3, true); break;
    case inikey::mpeglevel: word(s.mpeglevel, 11, 80, 77, levelwords); break;
    case inikey::avsmemory:
      if (numbers(12, {&s.avsmemory})) s.avsmemory = std::min(s.avsmemory, 1024);
      break;
    case inikey::nosmpdecode: flag(s.smpdecode, false); break;
    case inikey::smp: flag(s.smp, true); break;
    case inikey::nosmp: flag(s.smp, false); break;
    case inikey::framelog:
      if (findword(up, 10, 123, 120, psnrword) > 0) s.psnr = true;
      flag(s.flogon, true);
      break;
    case inikey::priority: word(s.priority, 10, 81, 72, prioritywords); break;
    case inikey::colour: numbers(9, {&s.colour}); break;
    case inikey::lossless: flag(s.lossless, true); break;
    case inikey::panscan: panscan(up); break;
    case inikey::chromadownsample:
      s.mark(id);
      nums(up, 19, {&s.chromadown});
      break;
    case inikey::chromaformat: word(s.chromaformat, 14, 88, 71, chromawords); break;
    case inikey::intravlc: numbers(10, {&s.intravlc}); break;
    case inikey::deadzone:
      if (numbers(11, {&s.dzintra, &s.dzinter})) s.dzgiven = true;
      break;
    case inikey::psyoff: flag(s.psyoff, true); break;
    case inikey::vbvsize: {
      int v = s.vbvsize;
      if (nums(up, 10, {&v}) != liststat::ok) break;
      if (v < minvbvbits || v > maxvbvbits) {
        refuse("*VBVSIZE " + std::to_string(v) + " outside " + std::to_string(minvbvbits) + ".." +
               std::to_string(maxvbvbits));
        break;
      }
      s.vbvsize = v;
      flag(s.vbvgiven, true);
      break;
    }
    case inikey::qiforce: qforceline(up, id, qf_i, "*QIFORCE"); break;
    case inikey::qpforce: qforceline(up, id, qf_p, "*QPFORCE"); break;
    case inikey::qbforce: qforceline(up, id, qf_b, "*QBFORCE"); break;
  }
}

// 64 intra weights, then from a new line 64 non-intra weights. Weights must lie in 1..255: the
// reciprocal tables divide by them and the sequence header carries them in 8 bits.
void iniparser::custom() {
  std::array<listitem, 64> intra, inter;
  for (int k = 0; k < 64; ++k) {
    intra[k] = &s_.custintra[k];
    inter[k] = &s_.custinter[k];
  }
  // The lines each matrix was read from, with the values on each, so that a refused weight names
  // its own line.
  std::vector<std::pair<int, int>> lines[2];
  auto read = [&](std::span<const listitem> items, std::vector<std::pair<int, int>>& from) {
    const linesource src = [&](std::string& l) {
      if (!nextline(l)) return false;
      std::array<int32_t, 128> scratch;
      std::array<listitem, 128> all;
      for (std::size_t k = 0; k < all.size(); ++k) all[k] = &scratch[k];
      int given = 0;
      listread(l, all, &given);
      from.emplace_back(lineno_, given);
      return true;
    };
    return listread(src, items) == liststat::ok;
  };
  bool ok = read(intra, lines[0]);
  if (ok) ok = read(inter, lines[1]);
  const std::array<const std::array<int, 64>*, 2> mats = {&s_.custintra, &s_.custinter};
  for (std::size_t m = 0; m < 2; ++m) {
    for (int k = 0; k < 64; ++k) {
      const int w = (*mats[m])[static_cast<std::size_t>(k)];
      if (w >= 1 && w <= 255) continue;
      // The line of value k + 1 of this matrix; a weight that no line gave (an incomplete list)
      // is named at the last line read.
      int at = lineno_, seen = 0;
      for (const auto& [line, n] : lines[m]) {
        seen += n;
        if (seen > k) {
          at = line;
          break;
        }
      }
      refuse("*CUSTOMMATRIX weight " + std::to_string(w) + " outside 1..255", at);
      return;
    }
  }
  if (!ok) return;
  s_.mark(inikey::custommatrix);
  s_.matrixid = custommatrix;
}

// A count, then one frame number a line. Frames from 639999 up mark frame 639999.
void iniparser::chapter(const std::string& up) {
  int n = 0;
  if (nums(up, 9, {&n}) != liststat::ok) return;
  for (int k = 0; k < n; ++k) {
    int frame = 0, given = 0;
    const listitem item = &frame;
    if (entry({&item, 1}, &given) != liststat::ok) return;  // the list ends early, unmarked
    if (given == 0) continue;
    if (frame < 0) {
      refuse("*CHAPTER frame " + std::to_string(frame) + " is negative");
      return;
    }
    s_.chapflags[std::min(frame, chapframes - 1)] = 1;
  }
  s_.mark(inikey::chapter);
}

// A count (at most 1024), then one zone a line: start frame and bitrate factor (0.25..4.0). A list
// that ends early keeps only the zones it read; start frames after the last zone are 0, which ends
// the last zone at the last frame.
void iniparser::zone(const std::string& up) {
  int n = 0;
  if (nums(up, 7, {&n}) != liststat::ok) return;
  n = std::clamp(n, 0, maxzones);
  zonetab& z = s_.zones;
  int k = 0;
  for (; k < n; ++k) {
    if (entry(std::array<listitem, 2>{&z.start[k], &z.factor[k]}) != liststat::ok) break;
    z.factor[k] = std::clamp(z.factor[k], 0.25f, 4.0f);
  }
  s_.zonecount = k;
  std::fill(z.start.begin() + k, z.start.end(), 0);
  if (k == n) s_.mark(inikey::zone);
}

// Display width, height and a count, then one position a line: frame, horizontal and vertical
// offset. Pan-scan is on and the table cleared as soon as the line is seen.
void iniparser::panscan(const std::string& up) {
  s_.panscan = true;
  panscantab& t = s_.pstab;
  std::fill(t.present.begin(), t.present.end(), 0);
  std::fill(t.hoff.begin(), t.hoff.end(), 0);
  std::fill(t.voff.begin(), t.voff.end(), 0);
  s_.mark(inikey::panscan);
  int n = 0;
  if (nums(up, 10, {&s_.psdispwidth, &s_.psdispheight, &n}) != liststat::ok) return;
  // A null value repeats the entry before, as the values stay in their variables.
  int frame = -1, h = 0, v = 0;
  for (int k = 0; k < n; ++k) {
    if (entry(std::array<listitem, 3>{&frame, &h, &v}) != liststat::ok) return;
    if (frame < 0 || frame >= chapframes) continue;
    t.present[frame] = 0xFF;
    t.hoff[frame] = sat16(h);
    t.voff[frame] = sat16(v);
  }
}

// One forced-quantiser range: first frame, last frame, quantiser. An unreadable line still takes
// its entry (left 0); a list that is full refuses further lines.
void iniparser::qforceline(const std::string& up, inikey id, qforcetype t, const char* word) {
  qforcelist& l = s_.qlists[t];
  if (l.count >= qforcemax) {
    refuse(std::string("more than ") + std::to_string(qforcemax) + " " + word + " lines");
    return;
  }
  qforce& e = l.e[l.count++];
  e = qforce{};
  const bool ok = nums(up, 10, {&e.first, &e.last, &e.q}) == liststat::ok;
  // The quantiser goes into a per-frame table as a quantiser code; 0 there means none.
  if (!(e.q >= 0.0f && e.q < 32.0f)) {
    refuse(std::string(word) + " quantiser outside 0..31");
    return;
  }
  if (!ok) return;
  f_.forcedlists = true;
  s_.mark(id);
}

}  // namespace

std::vector<std::string_view> inikeywords() {
  std::vector<std::string_view> w;
  for (const keydef& k : keys) w.push_back(k.word);
  return w;
}

int prioclass(int step) {
  switch (step) {
    case 1: return prioidle;
    case 2: return priolow;
    case 3: return prionormal;
    case 4: return priohigh;
    default: return 0;
  }
}

const char* prioword(int step) {
  switch (step) {
    case 1: return "idle";
    case 2: return "low";
    case 3: return "normal";
    case 4: return "high";
    default: return "";
  }
}

std::string settingspath(const optslots& o, const std::string& progdir) {
  return o.given(os_ini) ? o.value(os_ini) : progdir + "QV.ini";
}

void ininame(const optslots& o, const std::string& exepath, encpaths& paths, encflags& f) {
  const std::size_t slash = exepath.find_last_of('/');
  paths.progdir = slash == std::string::npos ? std::string() : exepath.substr(0, slash + 1);
  paths.inifile = settingspath(o, paths.progdir);
  if (o.given(os_ini)) f.inifound = true;
}

void readini(stagerec& rec, encsettings& s, encflags& f, encpaths& paths) {
  rec.result = 0;
  rec.detail.clear();
  resetsettings(s);
  f.forcedlists = false;

  std::error_code ec;
  if (!std::filesystem::exists(paths.inifile, ec)) {
    // A settings file named on the command line must be there: encoding on the defaults instead
    // would hide a mistyped name behind an information line that says the file was used.
    if (f.inifound && !f.argnoini) {
      rec.result = 266;
      rec.detail = ", " + paths.inifile + ": no such file";
    }
    return;
  }
  if (f.argnoini) return;
  std::string text, why;
  if (!readtextfile(paths.inifile, maxinibytes, text, why)) {
    // A file that is there but cannot be opened for want of descriptors is no missing file: the
    // limit of open files is why, with the numbers.
    if (const std::string want = nofilefor("reading it"); !want.empty()) why = want;
    rec.result = 266;
    rec.detail = ", " + paths.inifile + ": " + why;
    return;
  }
  f.inifound = true;
  std::istringstream in(std::move(text));
  iniparser(in, rec, s, f, paths).run();
}

}  // namespace ostrel
