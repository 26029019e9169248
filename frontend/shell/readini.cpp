#include "frontend/shell/readini.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/ininame.h"
#include "common/listread.h"
#include "common/text.h"
#include "frontend/shell/checkinput.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/videoinfo.h"
#include "frontend/shell/writeini.h"
#include "platform/files.h"
#include "platform/openfiles.h"
#include "platform/textfile.h"

namespace ostrel {

namespace {

constexpr std::size_t linelen = 512;        // characters of a line that count
constexpr int valuelast = 80;               // last column of a key's numbers
constexpr std::size_t namecols = ininamecols;  // columns of a name after its keyword and blank
constexpr std::size_t nameblank = 99;       // a name field blank this far holds no name
constexpr std::size_t maxfile = 64u << 20;  // more than 640000 chapter lines need

struct keyword {
  std::string_view word;
  int code;
};

constexpr keyword keywords[] = {
    {"*INFILE", guikey::infile},
    {"*OUTFILE", guikey::outfile},
    {"*FRAMES", guikey::frames},
    {"*1PASS", guikey::onepass},
    {"*CQ ", guikey::cq},
    {"*BITRATE", guikey::bitrate},
    {"*MAXBITRATE", guikey::maxbitrate},
    {"*PREVIEW", guikey::preview},
    {"*PROFILE", guikey::profile},
    {"*ASPECT", guikey::aspect},
    {"*CQ_MAXBITRATE", guikey::cqmaxbitrate},
    {"*LOGFILE", guikey::logfile},
    {"*MINBRFAC", guikey::minbrfac},
    {"*LASTIFRAME", guikey::lastiframe},
    {"*CQ_PFACTOR", guikey::cqpfactor},
    {"*CQ_BFACTOR", guikey::cqbfactor},
    {"*ADAPTIVEMATRIX", guikey::adaptivematrix},
    {"*PULLDOWN", guikey::pulldown},
    {"*CPU", guikey::cpu},
    {"*GOP", guikey::gop},
    {"*DC_PREC", guikey::dcprec},
    {"*TIMECODE", guikey::timecode},
    {"*MATRIX", guikey::matrix},
    {"*CUSTOMMATRIX", guikey::custommatrix},
    {"*BIAS", guikey::bias},
    {"*CLOSEDGOPS", guikey::closedgops},
    {"*NOVBV", guikey::novbv},
    {"*NOSCD", guikey::noscd},
    {"*CHAPTER", guikey::chapter},
    {"*CHROMAFORMAT", guikey::chromaformat},
    {"*MASK_SHIFT", guikey::maskshift},
    {"*TFF", guikey::tff},
    {"*BFF", guikey::bff},
    {"*WAIT", guikey::wait},
    {"*NOSEQ_ENDCODE", guikey::noseqendcode},
    {"*SHUTDOWN", guikey::shutdown},
    {"*AUTOGOP", guikey::autogop},
    {"*ZONE", guikey::zone},
    {"*LUMGAIN", guikey::lumgain},
    {"*SILENT", guikey::silent},
    {"*SCDFILE", guikey::scdfile},
    {"*AVSMEMORY", guikey::avsmemory},
    {"*B3", guikey::b3},
    {"*PROGRESSIVE", guikey::progressive},
    {"*INTERLACED", guikey::interlaced},
    {"*DVSOURCE", guikey::dvsource},
    {"*PRIORITY", guikey::priority},
    {"*MPEGLEVEL", guikey::mpeglevel},
    {"*DBPATH", guikey::dbpath},
    {"*FRAMELOG", guikey::framelog},
    {"*NOSMP", guikey::nosmp},
    {"*COLOUR", guikey::colour},
    {"*LOSSLESS", guikey::lossless},
    {"*AQ", guikey::aq},
    {"*LLPATH", guikey::llpath},
    {"*PANSCAN", guikey::panscan},
    {"*INTRAVLC", guikey::intravlc},
    {"*CHROMADOWNSAMPLE", guikey::chromadownsample},
    {"*DEADZONE", guikey::deadzone},
    {"*PROG_SEQ", guikey::progseq},
};

// The keyword of a code, without the blank that "*CQ" takes.
std::string_view keyof(int code) {
  for (const keyword& k : keywords)
    if (k.code == code) return rtrim(k.word);
  return {};
}

// One word of a word choice and the value it stands for.
struct choice {
  std::string_view word;
  int value;
};

constexpr choice matrixwords[] = {
    {"MPEGSTD", 99}, {"MPEG", 1},      {"QLB", 2},       {"NOTCH", 3},    {"QVLOW", 12},
    {"QV", 4},       {"LUTE1", 5},     {"TIMBR1CD", 6},  {"HVSGOOD", 7},  {"HVSBETTER", 8},
    {"HVSBEST", 9},  {"ELMMAT6", 10},  {"ELMMAT7", 11},  {"OWL1", 13},    {"OWL2", 14},
    {"OWL3", 15},    {"RIVELO1", 16},  {"RIVELO2", 17},  {"RIVELO3", 18},
};

// Columns `first` to `last` (1-based, inclusive) of a line; empty where the line is shorter.
std::string_view columns(std::string_view line, std::size_t first, std::size_t last) {
  if (first > line.size()) return {};
  return line.substr(first - 1, std::min(last, line.size()) - (first - 1));
}

// The value of the leftmost word of `words` in columns `first` to `last` that begins at or before
// column `laststart`; at one column the first word listed wins. -1 when none is there.
int findword(std::string_view up, std::size_t first, std::size_t last, std::size_t laststart,
             std::span<const choice> words) {
  const std::string_view field = columns(up, first, last);
  const std::size_t starts = laststart - first + 1;
  for (std::size_t at = 0; at < field.size() && at < starts; ++at) {
    for (const choice& c : words) {
      if (field.substr(at).starts_with(c.word)) return c.value;
    }
  }
  return -1;
}

// Whether key `code` names a file or folder.
bool namekey(int code) {
  return code == guikey::infile || code == guikey::outfile || code == guikey::logfile ||
         code == guikey::dbpath || code == guikey::llpath;
}

class inireader {
 public:
  inireader(guirun& g, std::string_view text) : g_(g), text_(text) {}

  // Reads every line; false on a read error, with the context in `context_`.
  bool run();
  int inputstate() const { return inputstate_; }
  const std::string& context() const { return context_; }

 private:
  // The next line, cut to 512 characters and without its CR; false at the end of the text and for
  // a line that is not text (`broken_`).
  bool nextline(std::string& line) {
    if (pos_ >= text_.size() || broken_) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view l = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    ++lineno_;
    if (std::any_of(l.begin(), l.end(), binarybyte)) {
      // A name with a control character in it would name another file, or add lines of its own
      // when written back; the reason says which name, or which line.
      broken_ = true;
      std::string up(l);
      upcase(up);
      const int code = inikeycode(up);
      if (!context_.empty()) {  // a line of the section whose key the context names
        context_ += ", control character in line " + std::to_string(lineno_);
      } else if (namekey(code)) {
        context_ = ": " + std::string(keyof(code)) + ", control character in the " + namewhat(keyof(code));
      } else {
        context_ = ": line " + std::to_string(lineno_) + ", control character";
      }
      return false;
    }
    // What a cut leaves off matters only to a name; blanks there do not count.
    cut_ = l.size() > linelen && l.find_first_not_of(" \t", linelen) != std::string_view::npos;
    whole_ = l;
    line.assign(l.substr(0, linelen));
    return true;
  }

  // Numbers of the key from column `first` through column 80.
  bool nums(std::size_t first, std::initializer_list<listitem> items) const {
    return listread(columns(up_, first, valuelast), items) == liststat::ok;
  }
  // One group of numbers from the following lines.
  bool group(std::span<const listitem> items) {
    return listread(linesource([this](std::string& l) { return nextline(l); }), items) == liststat::ok;
  }
  bool group(std::initializer_list<listitem> items) {
    return group(std::span<const listitem>(items.begin(), items.size()));
  }
  // A list's entries as one group; an empty list still takes the line after its key line.
  bool entries(const std::vector<listitem>& items) {
    if (!items.empty()) return group(items);
    std::string l;
    return nextline(l);
  }

  // The name after keyword `key`, `name` empty when the field holds none. A name that runs past
  // its columns (cut short, it would name another file) or is longer than the settings file takes
  // as the front-end writes it (the encoder would refuse the file) is a read error whose reason
  // follows the key.
  bool name(std::string_view key, std::string& name) {
    const std::size_t keylen = key.size(), last = keylen + 1 + namecols;  // the name's last column
    if (cut_ || raw_.find_first_not_of(' ', last) != std::string::npos) {
      // Measured whole, as far as the line goes.
      std::string_view whole = rtrim(whole_.substr(std::min(keylen + 1, whole_.size())));
      whole.remove_prefix(std::min(whole.find_first_not_of(' '), whole.size()));
      if (tabbed(key, whole)) return false;
      const std::string why = longname(key, whole);
      context_ += ", " + (why.empty() ? namewhat(key) + " runs past column " + std::to_string(last) + " of its line"
                                      : why);
      return false;
    }
    const std::string_view field = columns(raw_, keylen + 2, last);
    const std::size_t b = field.find_first_not_of(' ');
    name.clear();
    if (b == std::string_view::npos || b >= nameblank) return true;
    name = std::string(rtrim(field.substr(b)));
    if (tabbed(key, name)) return false;
    const std::string why = longname(key, name);
    if (!why.empty()) context_ += ", " + why;
    return why.empty();
  }

  // A tab, the one control character a line may hold, within a name: the writer refuses every
  // control character in a name, so such a name is refused here as the others are, with the key
  // and the name it is in. True when refused, with the reason after the key.
  bool tabbed(std::string_view key, std::string_view name) {
    if (name.find('\t') == std::string_view::npos) return false;
    context_ += ", control character in the " + namewhat(key);
    return true;
  }

  bool line(int code);
  bool infile();
  bool section(int code);

  guirun& g_;
  std::string_view text_;
  std::size_t pos_ = 0;
  bool broken_ = false, cut_ = false;
  int lineno_ = 0;  // of the last line taken, from 1
  std::string raw_, up_;
  std::string_view whole_;  // the line before its cut, without its line end
  std::string context_;
  int inputstate_ = 0;
};

bool inireader::run() {
  while (true) {
    context_.clear();
    if (!nextline(raw_)) return !broken_;
    up_ = raw_;
    upcase(up_);
    const int code = inikeycode(up_);
    if (code == 70) continue;
    if (!line(code)) return false;
  }
}

bool inireader::line(int code) {
  guistate& s = g_.state;
  guipaths& p = g_.paths;
  keyseen& seen = g_.seen;
  const std::string_view key = keyof(code);
  context_ = ": " + std::string(key);
  bool ok = true;
  bool mark = true;  // an accepted line sets its slot
  auto words = [&](std::size_t first, std::size_t last, std::size_t laststart, std::span<const choice> w, int& into) {
    const int v = findword(up_, first, last, laststart, w);
    if (v >= 0) into = v;
    mark = v >= 0;
  };
  auto namedfile = [&](std::string& into) {
    std::string n;
    if (!name(key, n)) return false;
    if (n.empty()) {
      mark = false;
    } else {
      into = n;
    }
    return true;
  };

  switch (code) {
    case guikey::infile:
      return infile();
    case guikey::outfile: ok = namedfile(p.outname); break;
    case guikey::logfile: ok = namedfile(p.logname); break;
    case guikey::dbpath: ok = namedfile(p.dbdir); break;
    case guikey::llpath: ok = namedfile(p.lldir); break;
    case guikey::frames:
      ok = nums(9, {&s.startframe, &s.endframe});
      if (ok) s.endframe = std::max(s.endframe, s.startframe);
      break;
    case guikey::cq: ok = nums(5, {&s.cqvalue}); break;
    case guikey::bitrate: ok = nums(10, {&s.avgrate}); break;
    case guikey::maxbitrate: ok = nums(13, {&s.maxrate}); break;
    case guikey::profile: {
      static constexpr choice w[] = {{"FAST", 1}, {"NORM", 2}, {"GOOD", 2}, {"BEST", 4}};
      words(10, 79, 76, w, s.profile);
      break;
    }
    case guikey::aspect: {
      static constexpr choice w[] = {{"1:1", 1},    {"3:4", 2},    {"4:3", 2},    {"9:16", 3},
                                     {"16:9", 3},   {"1:2.21", 4}, {"2.21:1", 4}, {"2:21", 4}};
      words(9, 79, 74, w, s.aspect);
      break;
    }
    case guikey::cqmaxbitrate: ok = nums(16, {&s.cqmaxq}); break;
    case guikey::minbrfac:
      ok = nums(11, {&s.minbrfac});
      if (ok) s.minbrfac = std::clamp(s.minbrfac, 0.5f, 2.0f);
      break;
    case guikey::cqpfactor: ok = nums(13, {&s.cqpfac}); break;
    case guikey::cqbfactor: ok = nums(13, {&s.cqbfac}); break;
    case guikey::cpu: {
      static constexpr choice w[] = {{"AUTO", 0}, {"MMX", 1}, {"SSE2", 2}, {"SSE3", 3}, {"SSSE3", 4}};
      words(5, 79, 71, w, s.cpuforce);
      break;
    }
    case guikey::gop: ok = nums(6, {&s.goplen, &s.gopbframes}); break;
    case guikey::dcprec: ok = nums(10, {&s.dcprec}); break;
    case guikey::timecode:
      ok = nums(11, {&s.tchour, &s.tcmin, &s.tcsec, &s.tcframe});
      if (ok) {
        s.tchour = std::clamp(s.tchour, 0, 23);
        for (int* v : {&s.tcmin, &s.tcsec, &s.tcframe}) *v = std::clamp(*v, 0, 59);
      }
      break;
    case guikey::matrix:
      s.matrixno = 1;
      words(8, 79, 72, matrixwords, s.matrixno);
      break;
    case guikey::bias:
      ok = nums(7, {&s.bias});
      if (ok) s.bias = std::clamp(s.bias, 0, 100);
      break;
    case guikey::chromaformat: {
      static constexpr choice w[] = {{"420", 1}, {"4:2:0", 1}, {"422", 2}, {"4:2:2", 2}};
      words(14, 85, 71, w, s.chromafmt);
      break;
    }
    case guikey::maskshift:
      ok = nums(12, {&s.masktop, &s.maskbottom, &s.lineshift});
      if (ok) {
        s.masktop = std::max(s.masktop, 0);
        s.maskbottom = std::max(s.maskbottom, 0);
        // Odd values step down to the even one below (toward minus infinity).
        for (int* v : {&s.masktop, &s.maskbottom, &s.lineshift})
          if (*v % 2 != 0) *v -= 1;
      }
      break;
    case guikey::wait:
      ok = nums(7, {&s.waitsecs});
      if (ok) s.waitsecs = std::clamp(s.waitsecs, 0, 99);
      break;
    case guikey::autogop:
      ok = nums(9, {&s.autogopmax});
      if (ok) s.autogopmax = std::clamp(s.autogopmax, 12, 18);
      break;
    case guikey::lumgain:
      ok = nums(9, {&s.lumgain});
      if (ok) s.lumgain = std::clamp(s.lumgain, 0, 4);
      break;
    case guikey::avsmemory:
      ok = nums(12, {&g_.video.avsmemory});
      if (ok) g_.video.avsmemory = std::clamp(g_.video.avsmemory, 0, 1024);
      break;
    case guikey::b3: s.maxbframes = 3; break;
    case guikey::priority: {
      static constexpr choice w[] = {{"IDLE", 0}, {"LOW", 1}, {"NORMAL", 2}, {"HIGH", 3}};
      s.priority = 0;
      words(10, 79, 76, w, s.priority);
      break;
    }
    case guikey::mpeglevel: {
      static constexpr choice w[] = {{"MP@ML", 1}, {"MP@H-14", 2}, {"MP@HL", 3}};
      s.mpeglevel = 0;
      words(11, 80, 77, w, s.mpeglevel);
      break;
    }
    case guikey::framelog: {
      static constexpr choice w[] = {{"PSNR", 1}};
      s.psnr = findword(up_, 10, 79, 76, w) == 1;
      break;
    }
    case guikey::nosmp: s.smp = false; break;
    case guikey::colour:
      ok = nums(9, {&s.colour});
      if (ok) {
        s.colour = std::clamp(s.colour, 1, 7);
        if (s.colour == 2 || s.colour == 3) {
          s.colour = 0;
          mark = false;
          seen[static_cast<std::size_t>(code)] = false;
        }
      }
      break;
    case guikey::lossless: s.lossless = true; break;
    case guikey::aq:
      ok = nums(5, {&s.aqlevel});
      if (ok) s.aqlevel = std::clamp(s.aqlevel, 0, 4);
      break;
    case guikey::intravlc: ok = nums(11, {&s.intravlc}); break;
    case guikey::chromadownsample:
      ok = nums(19, {&s.chromads});
      if (ok) s.chromads = std::clamp(s.chromads, 0, 1);
      break;
    case guikey::deadzone:
      ok = nums(11, {&s.dzintra, &s.dznonintra});
      if (ok) {
        s.dzintra = std::clamp(s.dzintra, 0, 8);
        s.dznonintra = std::clamp(s.dznonintra, 0, 8);
      }
      break;
    case guikey::progseq: break;
    case guikey::chapter:
    case guikey::zone:
    case guikey::panscan:
    case guikey::custommatrix:
      return section(code);
    default: break;  // flag keys
  }
  if (!ok) return false;
  if (mark) seen[static_cast<std::size_t>(code)] = true;
  return true;
}

bool inireader::infile() {
  guirun& g = g_;
  std::string n;
  if (!name(keyof(guikey::infile), n)) return false;
  if (n.empty()) return true;
  g.paths.inname = n;
  g.flags.inexists = fileexists(n);
  if (!g.flags.inexists) return true;
  checkinput(g);
  if (!g.state.d2vsrcok || !g.state.d2vok) {
    inputstate_ = g.state.d2vsrcok ? 1 : 2;
    g.paths.inname.clear();
    g.seen[guikey::infile] = false;
    g.flags.inputopen = false;
    if (dialog* d = g.dlg.page(103)) d->settext(1110, "input file name (*.d2v, *.avs)");
    return true;
  }
  g.seen[guikey::infile] = true;
  inputstate_ = 0;
  return true;
}

bool inireader::section(int code) {
  guistate& s = g_.state;
  int32_t count = 0;
  switch (code) {
    case guikey::chapter: {
      if (!nums(9, {&count})) return false;
      chaplist& c = g_.chapters;
      c.count = std::clamp(count, 0, chaplist::capacity);
      std::vector<listitem> items;
      for (std::size_t k = 0; k < static_cast<std::size_t>(c.count); ++k) items.emplace_back(&c.frame[k]);
      if (!entries(items)) return false;
      break;
    }
    case guikey::zone: {
      if (!nums(7, {&count})) return false;
      zonelist& z = g_.zones;
      z.count = std::clamp(count, 0, zonelist::capacity);
      std::vector<listitem> items;
      for (std::size_t k = 0; k < static_cast<std::size_t>(z.count); ++k) {
        items.emplace_back(&z.frame[k]);
        items.emplace_back(&z.factor[k]);
      }
      if (!entries(items)) return false;
      break;
    }
    case guikey::panscan: {
      int32_t w = 0, h = 0;
      if (!nums(10, {&w, &h, &count})) return false;
      g_.video.pswidth = w;
      g_.video.psheight = h;
      panscanlist& ps = g_.panscan;
      ps.count = std::clamp(count, 0, panscanlist::capacity);
      for (std::size_t k = 0; k < static_cast<std::size_t>(ps.count); ++k) {
        int32_t frame = 0, offset = 0, ignored = 0;
        if (!group({&frame, &offset, &ignored})) return false;
        ps.frame[k] = frame;
        ps.offset[k] = offset;
      }
      s.panscanon = true;
      s.aspect = 5;
      break;
    }
    default: {  // the custom pair, intra then non-intra
      std::array<listitem, 64> items;
      for (matrix64* m : {&g_.matrix.custintra, &g_.matrix.custnonintra}) {
        for (std::size_t k = 0; k < 64; ++k) items[k] = &(*m)[k];
        if (!group(items)) return false;
      }
      break;
    }
  }
  g_.seen[static_cast<std::size_t>(code)] = true;
  return true;
}

}  // namespace

int inikeycode(std::string_view upline) {
  for (const keyword& k : keywords)
    if (upline.starts_with(k.word)) return k.code;
  return 70;
}

void loadini(guirun& g, int mode) {
  guipaths& p = g.paths;
  p.inname.clear();
  p.outname.clear();
  p.logname.clear();
  g.flags.inexists = false;
  g.seen.fill(false);
  g.state.mpgloaded = false;
  g.state.panscanon = false;
  g.state.psnr = false;
  setdefaults(g);
  clearchapters(g);
  clearzones(g);
  clearpanscan(g);

  const std::string& file = mode == 2 ? p.userini : p.defini;
  std::string text, why;
  if (mode == 1) {
    g.flags.iniexists = fileexists(file);
    if (!g.flags.iniexists) {
      infomsg(g, " QV.ini not found, using default GUI settings", false);
      return;
    }
  }
  // A user file that is not there yet (the file dialog lets a new name through) reads as empty.
  const bool missing = mode == 2 && !fileexists(file);
  if (!missing && !readtextfile(file, maxfile, text, why)) {
    g.seen.fill(false);
    // A file that cannot be opened for the limit of open files says so, with the numbers.
    const std::string want = nofilefor("reading it");
    infomsg(g, " error openening ini file" + (want.empty() ? std::string() : ", " + shortpath(file) + ": " + want), false);
    return;
  }
  g.state.colour = 0;
  inireader r(g, text);
  if (!r.run()) {
    g.seen.fill(false);
    infomsg(g, " error processing ini file:" + r.context(), false);
    return;
  }
  infomsg(g, mode == 1 ? " QV.ini successfully processed" : " USER ini file successfully processed", false);
  if (r.inputstate() != 0) {
    infomsg(g,
            r.inputstate() == 2 ? ", ERROR, invalid D2V project, " + missingsources(g.state)
                                : ", ERROR, invalid D2V project, DGIndex/DGDecode mismatch, D2V project must be file "
                                  "format version 6, 10, 11 or 12",
            true);
    showvideoinfo(g);
    showfilesize(g);
  }
  if (!g.flags.inexists) infomsg(g, ", WARNING, input file not found", true);
}

}  // namespace ostrel
