/*
 * Turns the controls of pages 103 to 107, guirun's state and the three lists into ordered settings
 * lines. Writing also stores the values read back into guistate. iniwriter::run is the single
 * pass. Its two modes differ in how much control text they take, when a folder appears and whether
 * names are checked. run points lines_ at the caller's vector, checks names first, then appends
 * every key in a fixed order, ending with the lists. writeini joins the lines with CR LF and
 * replaces the file, reporting the outcome on the info line.
 */
#include "frontend/shell/writeini.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "common/edits.h"
#include "common/ininame.h"
#include "common/listread.h"
#include "common/text.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/matrices.h"
#include "platform/files.h"

namespace ostrel {

namespace {

constexpr std::size_t filefetch = 40;   // characters of a control's text that the writer takes
constexpr std::size_t viewfetch = 256;  // and that the list view takes

// The unsigned cast keeps bytes at 0x80 and above from counting as control characters through a
// negative char.
bool controlchar(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// Only blanks are stripped at the front; fetch has already turned tabs and other control
// characters into blanks.
std::string_view trim(std::string_view s) {
  s = rtrim(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

// substr clamps n, so shorter text comes back whole; first("1.005", 4) is "1.00".
std::string first(std::string_view s, std::size_t n) { return std::string(s.substr(0, n)); }

class iniwriter {
 public:
  iniwriter(guirun& g, bool view) : g_(g), view_(view), fetchlen_(view ? viewfetch : filefetch) {}

  inistop run(std::vector<std::string>& lines, std::string& why);

 private:
  // A control's text as the writer takes it: its first 40 characters, each control character a
  // blank (a line end in it would start another settings line).
  std::string fetch(int dlg, int id) const {
    // A missing page reads as empty text, unticked, disabled or 0, so its settings write as their
    // defaults.
    const dialog* d = g_.dlg.page(dlg);
    std::string t = d ? first(d->gettext(id), fetchlen_) : std::string();
    std::replace_if(t.begin(), t.end(), controlchar, ' ');
    return t;
  }
  // The fetched text without its leading and trailing blanks.
  std::string text(int dlg, int id) const { return std::string(trim(fetch(dlg, id))); }
  bool on(int dlg, int id) const {
    const dialog* d = g_.dlg.page(dlg);
    return d && d->checked(id);
  }
  bool enabled(int dlg, int id) const {
    const dialog* d = g_.dlg.page(dlg);
    return d && d->enabled(id);
  }
  int position(int dlg, int id) const {
    const dialog* d = g_.dlg.page(dlg);
    return d ? d->getint(id) : 0;
  }

  // value pads the keyword to keyfield, so the value starts in column 19. resize would cut a
  // longer keyword, and the longest one used here has 17 characters.
  void flag(std::string_view key) { lines_->emplace_back(key); }
  void value(std::string_view key, std::string_view v) {
    std::string line(key);
    line.resize(keyfield, ' ');
    line += v;
    lines_->push_back(std::move(line));
  }

  // An edit that holds an integer: the text when it reads as one (`v` then holds it), else the
  // value stored before, written as a number.
  std::string intpart(std::string_view t, int& v) const {
    int32_t read = 0;
    if (readsint(t, read)) {
      v = read;
      return std::string(t);
    }
    return std::to_string(v);
  }
  // An integer edit whose value is clamped and stored; unreadable keeps the stored value.
  static void readclamped(std::string_view t, int& v, int lo, int hi) {
    int32_t read = 0;
    if (readsint(t, read)) v = std::clamp(read, lo, hi);
  }
  // The 0..9 level a read-only edit shows for its slider: the edit's number, or the slider's
  // position when the edit holds none.
  int level(int dlg, int edit, int slider) const {
    int32_t v = 0;
    if (readsint(text(dlg, edit), v) && v >= 0 && v <= 9) return v;
    return std::clamp(position(dlg, slider), 0, 9);
  }

  bool names(std::string& why) const;
  void custommatrix();
  void lists();

  guirun& g_;
  const bool view_;
  const std::size_t fetchlen_;
  std::vector<std::string>* lines_ = nullptr;
};

// Names are written whole; one that holds a line end would add settings lines of its own, and the
// encoder refuses one that runs past its columns.
bool iniwriter::names(std::string& why) const {
  const guipaths& p = g_.paths;
  // The folder entries use the same button-text test that decides whether their lines are written,
  // so only names that will be written are checked.
  const struct {
    bool written;
    const std::string& name;
    const char* keyword;
  } all[] = {
      {g_.seen[1], p.inname, "*INFILE"},
      {g_.seen[2], p.outname, "*OUTFILE"},
      {g_.seen[12], p.logname, "*LOGFILE"},
      {rtrim(fetch(106, 1428)) == "DB path (set)", p.dbdir, "*DBPATH"},
      {rtrim(fetch(106, 1427)) == "LL path (set)", p.lldir, "*LLPATH"},
  };
  for (const auto& n : all) {
    if (!n.written) continue;
    if (std::any_of(n.name.begin(), n.name.end(), controlchar)) {
      why = " QV.ini write aborted, control character in the " + namewhat(n.keyword);
      return false;
    }
    // The length is measured after rtrim, because the trailing blanks are not written.
    if (const std::string toolong = longname(n.keyword, rtrim(n.name)); !toolong.empty()) {
      why = " QV.ini write aborted, " + toolong;
      return false;
    }
  }
  return true;
}

inistop iniwriter::run(std::vector<std::string>& lines, std::string& why) {
  // The vector is cleared up front, so on a cqvalue stop it holds exactly the lines before the CQ
  // line.
  lines.clear();
  lines_ = &lines;
  // The view writes nothing, so it skips the name check.
  if (!view_ && !names(why)) return inistop::name;
  guistate& s = g_.state;
  const guipaths& p = g_.paths;

  if (g_.seen[1]) value("*INFILE", rtrim(p.inname));
  if (g_.seen[2]) value("*OUTFILE", rtrim(p.outname));
  if (g_.seen[12]) value("*LOGFILE", rtrim(p.logname));
  // The view shows a folder as soon as one is set; the file takes it once its button says so.
  if (view_ ? !p.dbdir.empty() : rtrim(fetch(106, 1428)) == "DB path (set)") value("*DBPATH", rtrim(p.dbdir));
  if (view_ ? !p.lldir.empty() : rtrim(fetch(106, 1427)) == "LL path (set)") value("*LLPATH", rtrim(p.lldir));
  const bool cq = on(104, 1211);
  // Under a constant quantiser, no *BITRATE line is written.
  if (!cq) value("*BITRATE", text(103, 1123));
  value("*MAXBITRATE", text(103, 1124));

  {
    const std::string start = text(103, 1126), end = text(103, 1127);
    int32_t v = 0;
    // A readable start is stored even when the end is not. *FRAMES needs both: start "0" and end
    // "12345" give "0 12345".
    const bool startread = readsint(start, v);
    if (startread) s.startframe = v;
    if (readsint(end, v)) {
      s.endframe = v;
      if (startread) value("*FRAMES", first(start + " " + first(end, 8), fetchlen_));
    }
  }
  if (!on(103, 1150)) flag("*NOSMP");
  if (on(103, 1130)) value("*PROFILE", "fast");
  if (on(103, 1132)) value("*PROFILE", "best");
  if (on(103, 1133)) value("*ASPECT", "1:1");
  if (on(103, 1134)) value("*ASPECT", "4:3");
  if (on(103, 1136)) value("*ASPECT", "2.21:1");
  if (on(103, 1153)) {
    value("*AUTOGOP", text(103, 1154));
  } else {
    // Example: length "15" and B frames "abc" with 2 stored give "15 2".
    const std::string len = intpart(text(104, 1208), s.goplen);
    const std::string b = intpart(first(text(104, 1207), 8), s.gopbframes);
    value("*GOP", first(len + " " + b, fetchlen_));
  }
  if (on(105, 1327)) flag("*B3");

  if (cq) {
    const std::string q = text(104, 1212);
    double v = 0;
    if (!readsreal(q, v)) {
      why = view_ ? " show QV.ini aborted, invalid CQ value, not a number"
                  : " QV.ini write aborted, invalid CQ value, not a number";
      return inistop::cqvalue;
    }
    // q is written as typed once it reads as a number. A factor is written only when its text is
    // other than exactly "1.00", and then cut to 4 characters.
    value(on(104, 1214) ? "*CQ_MAXBITRATE" : "*CQ", q);
    if (const std::string f = text(104, 1213); f != "1.00") value("*CQ_PFACTOR", first(f, 4));
    if (const std::string f = text(104, 1216); f != "1.00") value("*CQ_BFACTOR", first(f, 4));
  }
  // 2 is the level that writes no line.
  if (const int aq = level(104, 1231, 1230); aq != 2) value("*AQ", std::to_string(aq));
  if (on(104, 1240)) value("*DEADZONE", "0 0");
  if (on(104, 1242)) {
    const std::string a = text(104, 1243), b = text(104, 1244);
    // Each edit gives its first character, or a blank when it is empty: "5" and "" give "5  ".
    value("*DEADZONE", first(a.empty() ? " " : a, 1) + " " + first(b.empty() ? " " : b, 1));
  }
  if (on(103, 1140)) value("*DC_PREC", "8");
  if (on(103, 1142)) value("*DC_PREC", "10");
  if (on(103, 1143)) value("*DC_PREC", "11");

  if (on(104, 1202)) {
    flag("*PROGRESSIVE");
    if (on(105, 1317) && (!view_ || !on(103, 1151))) flag("*PROG_SEQ");
  } else if (on(104, 1203)) {
    flag("*INTERLACED");
  } else if (on(104, 1204)) {
    flag("*DVSOURCE");
  }
  if (on(104, 1205)) flag("*TFF");
  if (on(104, 1206)) flag("*BFF");
  if (on(104, 1220)) value("*CHROMADOWNSAMPLE", "1");
  if (!on(103, 1152)) flag("*NOSCD");
  if (!on(105, 1307)) flag("*NOVBV");
  if (on(103, 1156)) flag("*CLOSEDGOPS");
  if (on(103, 1157)) flag("*1PASS");
  if (!on(105, 1308)) flag("*NOSEQ_ENDCODE");
  if (on(105, 1313)) flag("*SCDFILE");
  if (on(105, 1314)) {
    if (on(105, 1315)) {
      value("*FRAMELOG", "psnr");
    } else {
      flag("*FRAMELOG");
    }
  }
  // The bias is read only while its edit is enabled. It is stored clamped to 0..100 and written
  // only above 0.
  if (enabled(105, 1306)) {
    readclamped(text(105, 1306), s.bias, 0, 100);
    if (s.bias > 0) value("*BIAS", std::to_string(s.bias));
  }
  if (enabled(105, 1305)) {
    float v = 0;
    if (readsreal(text(105, 1305), v)) s.minbrfac = std::clamp(v, 0.5f, 2.0f);
    // Example: 1.5 is written as "1.50". A value out of range is stored as its clamp, such as 2.0
    // for 3.
    if (s.minbrfac != 1.0f) value("*MINBRFAC", adjustl(fmtf(s.minbrfac, 8, 2)));
  }
  {
    // The bottom and shift texts are cut to 5 characters before they are read. The line appears
    // when any stored value is non-zero.
    const std::string top = intpart(text(105, 1322), s.masktop);
    const std::string bottom = intpart(first(text(105, 1323), 5), s.maskbottom);
    const std::string shift = intpart(first(text(105, 1324), 5), s.lineshift);
    if (s.masktop != 0 || s.maskbottom != 0 || s.lineshift != 0) {
      value("*MASK_SHIFT", first(top + " " + bottom + " " + shift, fetchlen_));
    }
  }
  if (const std::string mem = text(106, 1424); !mem.empty()) value("*AVSMEMORY", mem);
  if (on(106, 1426)) flag("*LOSSLESS");
  if (on(107, 1507)) flag("*ADAPTIVEMATRIX");
  if (on(103, 1151)) flag("*PULLDOWN");
  if (on(105, 1312)) flag("*LASTIFRAME");
  if (on(105, 1310)) flag("*PREVIEW");
  if (on(105, 1311)) flag("*SILENT");
  readclamped(text(106, 1401), s.tchour, 0, 23);
  readclamped(text(106, 1402), s.tcmin, 0, 59);
  readclamped(text(106, 1403), s.tcsec, 0, 59);
  readclamped(text(106, 1404), s.tcframe, 0, 59);
  // Each part takes 3 columns before adjustl: 1, 2, 3, 4 give "1  2  3  4".
  if (s.tchour + s.tcmin + s.tcsec + s.tcframe > 0) {
    value("*TIMECODE", adjustl(fmti(s.tchour, 3) + fmti(s.tcmin, 3) + fmti(s.tcsec, 3) + fmti(s.tcframe, 3)));
  }
  // Any other text writes no *MPEGLEVEL line.
  if (const std::string l = text(105, 1325); l == "MP@ML" || l == "MP@H-14" || l == "MP@HL") value("*MPEGLEVEL", l);
  if (const std::string v = text(105, 1329); v == "AUTO") {
    value("*INTRAVLC", "2");
  } else if (v == "TABLE 14") {
    value("*INTRAVLC", "0");
  } else if (v == "TABLE 15") {
    value("*INTRAVLC", "1");
  }
  // A matrix number without a built-in entry writes no *MATRIX line, even with 1501 ticked.
  if (const builtinentry* m = builtinpair(s.matrixno); m && on(107, 1501)) value("*MATRIX", m->iniword);
  if (on(107, 1502)) custommatrix();
  if (const int gain = level(105, 1321, 1320); gain > 0) value("*LUMGAIN", std::to_string(gain));
  if (s.colour > 0) value("*COLOUR", std::to_string(s.colour));
  // Every ticked box writes its own *CPU line, in this order.
  for (auto [id, word] : {std::pair{1415, "mmx"}, {1416, "sse2"}, {1417, "sse3"}, {1418, "ssse3"}}) {
    if (on(106, id)) value("*CPU", word);
  }
  for (auto [id, word] : {std::pair{1421, "low"}, {1422, "normal"}, {1423, "high"}}) {
    if (on(106, id)) value("*PRIORITY", word);
  }
  if (on(106, 1431)) value("*CHROMAFORMAT", "422");
  readclamped(text(105, 1316), s.waitsecs, 0, 99);
  // 5 seconds is the wait that writes no line, after the clamp to 0..99.
  if (s.waitsecs != 5) value("*WAIT", std::to_string(s.waitsecs));
  if (on(105, 1309)) flag("*SHUTDOWN");
  // The list sections come last, after every single-line key.
  lists();
  return inistop::none;
}

// 8 lines of 8 intra weights, each in 4 columns; an empty line; the non-intra weights alike.
void iniwriter::custommatrix() {
  flag("*CUSTOMMATRIX");
  auto rows = [this](const matrix64& m) {
    for (std::size_t r = 0; r < 8; ++r) {
      std::string line;
      // Weights are taken row by row as m[8r + c], each right-aligned in 4 columns, so a row is 32
      // characters.
      for (std::size_t c = 0; c < 8; ++c) line += fmti(m[8 * r + c], 4);
      lines_->push_back(std::move(line));
    }
  };
  rows(g_.matrix.custintra);
  lines_->emplace_back();
  rows(g_.matrix.custnonintra);
}

void iniwriter::lists() {
  const chaplist& c = g_.chapters;
  if (c.count > 0) {
    value("*CHAPTER", std::to_string(c.count));
    // The frames follow the count line one per line, in list order.
    for (int k = 0; k < c.count; ++k) lines_->push_back(std::to_string(c.frame[static_cast<std::size_t>(k)]));
  }
  // A zone: its frame from column 1, its factor in columns 12-14.
  const zonelist& z = g_.zones;
  if (z.count > 0) {
    value("*ZONE", std::to_string(z.count));
    for (std::size_t k = 0; k < static_cast<std::size_t>(z.count); ++k) {
      std::string line = std::to_string(z.frame[k]);
      // Padding to 10 and the blank put the factor in column 12. Example: frame 500 and factor 1.5
      // give "500" followed by eight blanks and "1.5".
      line.resize(std::max<std::size_t>(line.size(), 10), ' ');
      lines_->push_back(line + " " + fmtf(z.factor[k], 3, 1));
    }
  }
  // A position: its frame from column 1, the horizontal offset in columns 10-14, the vertical
  // offset 0 in column 19.
  const panscanlist& ps = g_.panscan;
  if (g_.state.panscanon) {
    // The header line is written whenever pan-scan is on, even when its count is 0.
    value("*PANSCAN", std::to_string(g_.video.pswidth) + " " + std::to_string(g_.video.psheight) + " " +
                          std::to_string(ps.count));
    for (std::size_t k = 0; k < static_cast<std::size_t>(ps.count); ++k) {
      std::string line = std::to_string(ps.frame[k]);
      line.resize(std::max<std::size_t>(line.size(), 8), ' ');
      lines_->push_back(line + " " + fmti(ps.offset[k], 5) + "    0");
    }
  }
}

}  // namespace

std::string namewhat(std::string_view keyword) {
  if (keyword == "*INFILE") return "input file name";
  if (keyword == "*OUTFILE") return "output file name";
  if (keyword == "*LOGFILE") return "log file name";
  if (keyword == "*DBPATH") return "DBS folder";
  if (keyword == "*LLPATH") return "lossless file folder";
  // Any other keyword is called "name".
  return "name";
}

std::size_t ininamemax(std::string_view keyword) {
  // The keyword's own columns count against the ininamecols that follow it, plus the keyfield −
  // size padding blanks. This leaves size + ininamecols − 18. For "*INFILE" the padding is 18 − 7
  // = 11 blanks.
  return keyword.size() + ininamecols - static_cast<std::size_t>(keyfield);
}

std::string toolongwords(std::string_view keyword) {
  return namewhat(keyword) + " longer than the " + std::to_string(ininamemax(keyword)) +
         " characters the settings file takes";
}

std::string longname(std::string_view keyword, std::string_view name) {
  // A name of exactly the limit fits.
  return name.size() <= ininamemax(keyword) ? std::string() : toolongwords(keyword);
}

inistop inilines(guirun& g, std::vector<std::string>& lines, std::string& why) {
  return iniwriter(g, false).run(lines, why);
}

inistop iniviewlines(guirun& g, std::vector<std::string>& lines, std::string& why) {
  return iniwriter(g, true).run(lines, why);
}

void writeini(guirun& g, int mode) {
  // Any mode but 2 writes defini, and only mode 1 makes its folder.
  g.flags.iniwritten = true;
  const std::string& name = mode == 2 ? g.paths.userini : g.paths.defini;
  std::vector<std::string> lines;
  std::string why;
  const inistop stop = inilines(g, lines, why);
  // A stop leaves the file as it was: a stump of it would lose every setting after the stop.
  if (stop != inistop::none) {
    g.flags.iniwritten = false;
    infomsg(g, why, false);
    return;
  }
  std::string bytes;
  // Every line ends with CR LF, the last one included.
  for (const std::string& line : lines) bytes += line + "\r\n";

  std::string failed;
  // A blank name fails before any file access, and the info line reports "no file name".
  if (rtrim(name).empty()) {
    failed = "no file name";
  } else {
    // The program's own file may live in a folder of the user's configuration that is not there yet.
    if (mode == 1) {
      std::error_code ec;
      // The error_code overload reports a failure in ec instead of throwing. A missing folder then
      // shows up as the replacefile failure below.
      if (const std::string dir = dirname(name); !dir.empty()) std::filesystem::create_directories(dir, ec);
    }
    // The reason is prefixed with the shortened path, so the info line names the file that could
    // not be written.
    if (!replacefile(name, bytes, failed)) failed = shortpath(name) + ": " + failed;
  }
  if (!failed.empty()) {
    g.flags.iniwritten = false;
    infomsg(g, " QV.ini write aborted, can't write " + failed, false);
    return;
  }
  infomsg(g, " file successfully written", false);
}

}  // namespace ostrel
