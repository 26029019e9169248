// The settings file from one program to the other: every file the front-end writes is read by the
// encoder's own settings reader (and its run-kind probe), and must give what the front-end's
// controls say. Where the two programs differ by design, the expectation says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/listread.h"
#include "common/text.h"
#include "encoder/app/findini.h"
#include "encoder/core/records.h"
#include "encoder/app/settings.h"
#include "frontend/preview/lists.h"
#include "frontend/shell/applyini.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/matrices.h"
#include "frontend/shell/readini.h"
#include "frontend/shell/writeini.h"
#include "resources/resources.h"
#include "tests/frontend/inisets.h"
#include "tests/frontend/pagescript.h"
#include "frontend/shell/presets.h"
#include "platform/filedialog.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// What the encoder read.
struct encoderview {
  std::unique_ptr<encsettings> s = std::make_unique<encsettings>();
  encflags f;
  encpaths p;
  stagerec rec;
};

// The keyword of every line the front-end writes, and the encoder's present flag for it.
const std::map<std::string, inikey> writtenkeys = {
    {"*INFILE", inikey::infile},       {"*OUTFILE", inikey::outfile},
    {"*LOGFILE", inikey::logfile},     {"*DBPATH", inikey::dbpath},
    {"*LLPATH", inikey::llpath},       {"*BITRATE", inikey::bitrate},
    {"*MAXBITRATE", inikey::maxbitrate}, {"*FRAMES", inikey::frames},
    {"*NOSMP", inikey::nosmp},         {"*PROFILE", inikey::profile},
    {"*ASPECT", inikey::aspect},       {"*AUTOGOP", inikey::autogop},
    {"*GOP", inikey::gop},             {"*B3", inikey::b3},
    {"*CQ_MAXBITRATE", inikey::cqmaxbitrate}, {"*CQ", inikey::cq},
    {"*CQ_PFACTOR", inikey::cqpfactor}, {"*CQ_BFACTOR", inikey::cqbfactor},
    {"*AQ", inikey::aq},               {"*DEADZONE", inikey::deadzone},
    {"*DC_PREC", inikey::dcprec},      {"*PROGRESSIVE", inikey::progressive},
    {"*PROG_SEQ", inikey::progseq},    {"*INTERLACED", inikey::interlaced},
    {"*DVSOURCE", inikey::dvsource},   {"*TFF", inikey::tff},
    {"*BFF", inikey::bff},             {"*CHROMADOWNSAMPLE", inikey::chromadownsample},
    {"*NOSCD", inikey::noscd},         {"*NOVBV", inikey::novbv},
    {"*CLOSEDGOPS", inikey::closedgops}, {"*1PASS", inikey::onepass},
    {"*NOSEQ_ENDCODE", inikey::noseqendcode}, {"*SCDFILE", inikey::scdfile},
    {"*FRAMELOG", inikey::framelog},   {"*BIAS", inikey::bias},
    {"*MINBRFAC", inikey::minbrfac},   {"*MASK_SHIFT", inikey::maskshift},
    {"*AVSMEMORY", inikey::avsmemory}, {"*LOSSLESS", inikey::lossless},
    {"*ADAPTIVEMATRIX", inikey::adaptivematrix}, {"*PULLDOWN", inikey::pulldown},
    {"*LASTIFRAME", inikey::lastiframe}, {"*PREVIEW", inikey::preview},
    {"*TIMECODE", inikey::timecode},   {"*MPEGLEVEL", inikey::mpeglevel},
    {"*INTRAVLC", inikey::intravlc},   {"*MATRIX", inikey::matrix},
    {"*CUSTOMMATRIX", inikey::custommatrix}, {"*LUMGAIN", inikey::lumgain},
    {"*COLOUR", inikey::colour},       {"*CPU", inikey::cpu},
    {"*PRIORITY", inikey::priority},   {"*CHROMAFORMAT", inikey::chromaformat},
    {"*WAIT", inikey::wait},           {"*SHUTDOWN", inikey::shutdown},
    {"*CHAPTER", inikey::chapter},     {"*ZONE", inikey::zone},
    {"*PANSCAN", inikey::panscan},
};

// The encoder's number of each of the front-end's built-in pairs: the two programs number them
// apart, and only the name crosses.
int encodermatrix(int frontendno) {
  switch (frontendno) {
    case 2: return 4;  // "qlb"
    case 4: return 2;  // "qv"
    case 5: return 6;  // "lute1"
    case 6: return 5;  // "timbr1cd"
    default: return frontendno;
  }
}

class IniRound : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::inipages(*g, dir.path()));
  }

  // Writes the program's file and has the encoder read it.
  std::unique_ptr<encoderview> roundtrip() {
    writeini(*g, 1);
    EXPECT_TRUE(g->flags.iniwritten) << rtrim(g->infoline);
    auto e = std::make_unique<encoderview>();
    e->s->smp = true;  // the encoder's entry turns it on for a machine with several processors
    e->p.inifile = g->paths.defini;
    readini(e->rec, *e->s, e->f, e->p);
    EXPECT_EQ(e->rec.result, 0) << e->rec.detail;
    return e;
  }

  bool on(int page, int id) const { return g->dlg.page(page)->checked(id); }
  std::string text(int page, int id) const {
    const std::string t = g->dlg.page(page)->gettext(id);
    const std::string_view r = rtrim(t);
    return std::string(r.substr(std::min(r.find_first_not_of(' '), r.size())));
  }
  int number(int page, int id) const {
    int32_t v = -12345;
    EXPECT_TRUE(readsint(text(page, id), v)) << page << " " << id;
    return v;
  }
  float real(int page, int id) const {
    float v = -1;
    EXPECT_TRUE(readsreal(text(page, id), v)) << page << " " << id;
    return v;
  }

  void expectencoder(const encoderview& e, const std::string& set);

  tempdir dir;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
};

void IniRound::expectencoder(const encoderview& e, const std::string& set) {
  SCOPED_TRACE(set);
  const encsettings& s = *e.s;
  const guistate& st = g->state;

  // Every line the front-end wrote is one the encoder took.
  std::ifstream in(g->paths.defini, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '*') continue;
    const std::string key = line.substr(0, line.find_first_of(" \r"));
    if (key == "*SILENT") continue;  // the run-kind probe's, below
    const auto k = writtenkeys.find(key);
    ASSERT_NE(k, writtenkeys.end()) << key;
    EXPECT_TRUE(s.has(k->second)) << line;
  }
  EXPECT_EQ(findini(g->paths.defini, false, dir.path()), !on(105, 1311)) << "a silent run";

  // Names.
  EXPECT_EQ(e.p.inname, g->seen[1] ? g->paths.inname : "");
  EXPECT_EQ(e.p.outname, g->seen[2] ? g->paths.outname : "");
  EXPECT_EQ(e.p.logname, g->seen[12] ? g->paths.logname : "");
  EXPECT_EQ(e.p.dbsdir, text(106, 1428) == "DB path (set)" ? g->paths.dbdir : "");
  EXPECT_EQ(e.p.llsdir, text(106, 1427) == "LL path (set)" ? g->paths.lldir : "");

  // Rate control.
  const bool cq = on(104, 1211);
  EXPECT_EQ(s.bitrate, cq ? 5000 : number(103, 1123));
  EXPECT_EQ(s.maxbitrate, number(103, 1124));
  EXPECT_EQ(s.constq, cq);
  EXPECT_EQ(s.passes, cq ? 1 : 2);
  if (cq) {
    EXPECT_EQ(on(104, 1214) ? s.cqmax : s.cq, real(104, 1212));
    EXPECT_EQ(s.pfactor, real(104, 1213));
    EXPECT_EQ(s.bfactor, real(104, 1216));
  }
  EXPECT_EQ(s.vbr1p, on(103, 1157));
  EXPECT_EQ(s.bias, g->dlg.page(105)->enabled(1306) ? st.bias : 0);
  EXPECT_FLOAT_EQ(s.minbrfac, g->dlg.page(105)->enabled(1305) ? st.minbrfac : 1.0f);

  // Frame range, GOP and pictures.
  int32_t start = 0, end = 0;
  const bool range = readsint(text(103, 1126), start) && readsint(text(103, 1127), end);
  EXPECT_EQ(s.startframe, range ? start : 0);
  EXPECT_EQ(s.endframe, range ? end : 9999999);
  EXPECT_EQ(s.smp, on(103, 1150));
  EXPECT_EQ(s.profile, on(103, 1130) ? 1 : on(103, 1132) ? 4 : 2);
  // 16:9 and the pan-scan aspect write no *ASPECT line: the encoder's 16:9 stays, and pan-scan
  // travels as *PANSCAN.
  EXPECT_EQ(s.aspect, on(103, 1133) ? 1 : on(103, 1134) ? 2 : on(103, 1136) ? 4 : 3);
  EXPECT_EQ(s.autogop, on(103, 1153));
  if (on(103, 1153)) {
    EXPECT_EQ(s.autogoplen, number(103, 1154));
  } else {
    EXPECT_EQ(s.goplen, number(104, 1208));
    EXPECT_EQ(s.bframes, number(104, 1207));
  }
  EXPECT_EQ(s.b3, on(105, 1327));
  EXPECT_EQ(s.closedgops, on(103, 1156));
  EXPECT_EQ(s.dcbits, on(103, 1140) ? 8 : on(103, 1142) ? 10 : on(103, 1143) ? 11 : 9);
  EXPECT_EQ(s.aqstrength, number(104, 1231));
  EXPECT_EQ(s.dzgiven, on(104, 1240) || on(104, 1242));
  if (on(104, 1242)) {
    EXPECT_EQ(s.dzintra, text(104, 1243)[0] - '0');  // one digit each
    EXPECT_EQ(s.dzinter, text(104, 1244)[0] - '0');
  } else if (on(104, 1240)) {
    EXPECT_EQ(s.dzintra, 0);
    EXPECT_EQ(s.dzinter, 0);
  }
  EXPECT_EQ(s.progressive, on(104, 1202));
  EXPECT_EQ(s.progseq, on(104, 1202) && on(105, 1317));
  EXPECT_EQ(s.interlaced, on(104, 1203));
  EXPECT_EQ(s.dvsource, on(104, 1204));
  EXPECT_EQ(s.bottomfirst, on(104, 1206));
  EXPECT_EQ(s.topfirst, !on(104, 1206));
  EXPECT_EQ(s.chromadown, on(104, 1220) ? 1 : 0);
  EXPECT_EQ(s.noscd, !on(103, 1152));
  EXPECT_EQ(s.novbv, !on(105, 1307));
  EXPECT_EQ(s.seqendcode, on(105, 1308));
  EXPECT_EQ(s.pulldown, on(103, 1151));
  EXPECT_EQ(s.lastiframe, on(105, 1312));
  EXPECT_EQ(s.maskon, st.masktop != 0 || st.maskbottom != 0 || st.lineshift != 0);
  EXPECT_EQ(s.maskshift, (std::array<int, 3>{st.masktop, st.maskbottom, st.lineshift}));
  EXPECT_EQ(s.timecode, (std::array<int, 4>{st.tchour, st.tcmin, st.tcsec, st.tcframe}));
  const std::string level = text(105, 1325);
  EXPECT_EQ(s.mpeglevel, level == "MP@ML" ? 1 : level == "MP@H-14" ? 2 : level == "MP@HL" ? 3 : 0);
  const std::string vlc = text(105, 1329);
  EXPECT_EQ(s.intravlc, vlc == "TABLE 14" ? 0 : vlc == "TABLE 15" ? 1 : 2);
  EXPECT_EQ(s.colour, st.colour);
  EXPECT_EQ(s.chromaformat, on(106, 1431) ? 1 : 0);
  EXPECT_EQ(s.lumgain, number(105, 1321));

  // Matrices.
  if (on(107, 1502)) {
    EXPECT_EQ(s.matrixid, custommatrix);
    EXPECT_EQ(s.custintra, g->matrix.custintra);
    EXPECT_EQ(s.custinter, g->matrix.custnonintra);
  } else {
    EXPECT_EQ(s.matrixid, builtinpair(st.matrixno) ? encodermatrix(st.matrixno) : 1);
  }
  EXPECT_EQ(s.adaptmat, on(107, 1507));

  // Files, machine and run.
  EXPECT_EQ(s.scdfile, on(105, 1313));
  EXPECT_EQ(s.flogon, on(105, 1314));
  EXPECT_EQ(s.psnr, on(105, 1314) && on(105, 1315));
  EXPECT_EQ(s.preview, on(105, 1310));
  EXPECT_EQ(s.lossless, on(106, 1426));
  EXPECT_EQ(s.avsmemory, text(106, 1424).empty() ? -1 : std::min(number(106, 1424), 1024));
  EXPECT_EQ(s.cpu, on(106, 1415) ? 1 : on(106, 1416) ? 2 : on(106, 1417) ? 3 : on(106, 1418) ? 4 : 0);
  EXPECT_EQ(s.priority, on(106, 1421) ? 2 : on(106, 1422) ? 3 : on(106, 1423) ? 4 : 1);
  EXPECT_EQ(s.waitsecs, st.waitsecs);
  EXPECT_EQ(s.shutdown, on(105, 1309));

  // Lists. The encoder marks chapter frames (the last frame it can name takes every later one)
  // and keeps zone factors within 0.25..4.0.
  std::vector<int> chapters;
  for (std::size_t f = 0; f < s.chapflags.size(); ++f)
    if (s.chapflags[f]) chapters.push_back(static_cast<int>(f));
  std::vector<int> want(g->chapters.frame.begin(), g->chapters.frame.begin() + g->chapters.count);
  for (int& f : want) f = std::min(f, chapframes - 1);
  want.erase(std::unique(want.begin(), want.end()), want.end());
  EXPECT_EQ(chapters, want);
  EXPECT_EQ(s.zonecount, std::min(g->zones.count, maxzones));
  for (int k = 0; k < s.zonecount; ++k) {
    EXPECT_EQ(s.zones.start[static_cast<std::size_t>(k)], g->zones.frame[static_cast<std::size_t>(k)]);
    // One decimal crosses.
    const double f = std::round(10.0 * g->zones.factor[static_cast<std::size_t>(k)]) / 10.0;
    EXPECT_FLOAT_EQ(s.zones.factor[static_cast<std::size_t>(k)], std::clamp(static_cast<float>(f), 0.25f, 4.0f));
  }
  EXPECT_EQ(s.panscan, st.panscanon);
  if (st.panscanon) {
    EXPECT_EQ(s.psdispwidth, g->video.pswidth);
    EXPECT_EQ(s.psdispheight, g->video.psheight);
  }
  int positions = 0;
  for (std::size_t f = 0; f < s.pstab.present.size(); ++f) positions += s.pstab.present[f] != 0;
  EXPECT_EQ(positions, st.panscanon ? g->panscan.count : 0);
  for (std::size_t k = 0; st.panscanon && k < static_cast<std::size_t>(g->panscan.count); ++k) {
    const auto f = static_cast<std::size_t>(g->panscan.frame[k]);
    EXPECT_EQ(s.pstab.present[f], 0xFF) << f;
    EXPECT_EQ(s.pstab.hoff[f], g->panscan.offset[k]) << f;
    EXPECT_EQ(s.pstab.voff[f], 0) << f;
  }
}

TEST_F(IniRound, EveryControlSetReadsBackInTheEncoder) {
  for (const testing::iniset& set : testing::inisets()) {
    g = std::make_unique<guirun>();
    SetUp();
    set.apply(*g);
    const auto e = roundtrip();
    expectencoder(*e, set.name);
  }
}

// The pages as the user leaves them, every page in turn, written and read by the encoder.
TEST_F(IniRound, PagesPlayedByTheUserReadBackInTheEncoder) {
  using namespace ostrel::testing;
  const act fixedgop = click(103, 1153);
  const struct {
    const char* name;
    video input;
    bool opencheck;  // the openers' DVD check after the opening
    std::vector<act> script;
  } cases[] = {
      {"Main page",
       {720, 576, 25.0f, 1000, true},
       false,
       {enter(103, 1123, "6000"), enter(103, 1124, "5000"), click(103, 1132), click(103, 1136), click(103, 1140),
        click(103, 1150), click(103, 1152), click(103, 1156), enter(103, 1127, "200"), enter(103, 1126, "10"),
        step(103, 1155, 12)}},
      {"Main page, file length and a fixed GOP",
       {720, 576, 25.0f, 1000, true},
       false,
       {click(103, 1121), enter(103, 1122, "20000"), fixedgop, type(104, 1208, "12"), type(104, 1207, "1"),
        click(103, 1137), click(103, 1143), click(103, 1151)}},
      {"Settings 1, constant quantiser",
       {},
       false,
       {click(104, 1211), enter(104, 1212, "4.5"), step(104, 1217, 17), step(104, 1218, 12), click(104, 1242),
        type(104, 1243, "3"), type(104, 1244, "9"), step(104, 1230, 3), click(104, 1204), click(104, 1220),
        fixedgop, type(104, 1208, "40"), type(104, 1207, "1")}},
      {"Settings 1, constant quantiser without the maximum check",
       {},
       false,
       {click(104, 1211), enter(104, 1212, "45"), click(104, 1214), step(104, 1230, 0), click(104, 1240),
        click(104, 1202)}},
      {"Settings 2",
       {},
       false,
       {type(105, 1306, "40"), enter(105, 1305, "1.5"), type(105, 1316, "20"), click(105, 1327), click(105, 1308),
        click(105, 1315), click(105, 1307), click(105, 1312), click(105, 1313), click(105, 1311), click(105, 1309),
        pick(105, 1329, "TABLE 15"), pick(105, 1328, "BT.709"), pick(105, 1325, "MP@H-14"), step(105, 1320, 3),
        enter(105, 1322, "8"), enter(105, 1323, "7"), enter(105, 1324, "-3")}},
      {"Settings 2, progressive sequence and a preview",
       {},
       false,
       {click(104, 1202), click(105, 1317), click(105, 1310), click(105, 1314), pick(105, 1329, "TABLE 14"),
        pick(105, 1328, "SMPTE240M"), enter(105, 1305, "0.2"), enter(105, 1324, "2000")}},
      {"Settings 3",
       {720, 576, 25.0f, 100, true},
       false,
       {type(106, 1401, "1"), type(106, 1402, "59"), type(106, 1402, "-1"), type(106, 1403, "30"),
        type(106, 1404, "99"), click(106, 1417), click(106, 1422), click(106, 1431), type(106, 1424, "4096"),
        click(106, 1426), click(106, 1428), click(106, 1427)}},
      {"Settings 3, cleared folders",
       {},
       false,
       {click(106, 1415), click(106, 1423), type(106, 1424, "300"), click(106, 1428), click(106, 1425)}},
      {"Matrix page, one-pass VBR",
       {720, 576, 25.0f, 100, true},
       false,
       {click(103, 1157), pick(107, 1503, "QVLOW"), click(107, 1502), enter(107, 2110, "300"), enter(107, 2003, ""),
        click(107, 1507)}},
      {"Matrix page, a built-in pair", {}, false, {pick(107, 1503, "HVSBEST"), click(107, 1507), step(105, 1320, 1)}},
      {"DVD preset", {720, 480, 23.976f, 500, true}, true, {enter(103, 1123, "9500"), click(103, 1102)}},
      {"Blu-ray preset", {1920, 1080, 25.0f, 500, true}, true, {click(104, 1203), click(103, 1103)}},
  };
  setfiledialoganswerer([](const filedialogrequest& r) -> std::optional<std::string> {
    return r.title == "Select folder for database file:" ? "/scratch/dbs" : "/scratch/lls";
  });
  for (const auto& c : cases) {
    testing::pagerun r;
    r.g->paths.defini = dir / "QV.ini";
    if (c.input.frames > 0) r.open(c.input);
    if (c.opencheck) checkdvdfps(*r.g);
    r.play(c.script);
    g.swap(r.g);  // the page run stays alive for the routines it holds
    const auto e = roundtrip();
    expectencoder(*e, c.name);
    g.swap(r.g);
  }
  setfiledialoganswerer(nullptr);
}

TEST_F(IniRound, EveryBuiltInPairByItsName) {
  for (const builtinentry& m : builtinmatrices()) {
    g->dlg.page(107)->settext(1503, m.name);
    g->state.matrixno = m.no;
    const auto e = roundtrip();
    EXPECT_EQ(e->s->matrixid, encodermatrix(m.no)) << m.name;
    EXPECT_EQ(matrixname(e->s->matrixid), m.iniword) << m.name;
  }
}

TEST_F(IniRound, ValuesAtTheirLimits) {
  // A long name with blanks, frame numbers past the encoder's chapter table, a full zone list
  // (the encoder takes its first 1024 zones), offsets of both signs.
  g->paths.inname = "/" + std::string(300, 'd') + "/A Movie With Blanks.d2v";
  g->seen[1] = true;
  g->state.nframes = 700000;
  for (int f : {0, 639998, 639999, 650000}) editchapters(*g, f, false);
  for (int k = 0; k < zonelist::capacity; ++k) {
    g->zones.frame[static_cast<std::size_t>(k)] = 10 * k;
    g->zones.factor[static_cast<std::size_t>(k)] = 0.2f + 0.1f * static_cast<float>(k % 49);
  }
  g->zones.count = zonelist::capacity;
  g->state.panscanon = true;
  g->video.pswidth = 528;
  g->video.psheight = 480;
  const int offsets[] = {-9999, -1, 0, 1, 32767};
  for (int k = 0; k < 5; ++k) {
    g->panscan.offset[static_cast<std::size_t>(k)] = offsets[k];
    editpanscan(*g, 7 * k, false);
  }
  g->dlg.page(105)->settext(1305, "0.5");
  g->dlg.page(105)->settext(1306, "100");
  g->dlg.page(105)->settext(1316, "99");
  const auto e = roundtrip();
  expectencoder(*e, "limits");
}

// The longest names the front-end takes are the longest the encoder reads back: every name at its
// limit arrives whole, and a line one character longer, as the front-end would write it, is one the
// encoder refuses.
TEST_F(IniRound, TheLongestNamesReadBackInTheEncoder) {
  const struct {
    const char* keyword;
    std::string guipaths::*name;
    std::string encpaths::*read;
    int seen, button;  // the key slot that writes it, or the folder button whose caption does
    const char* caption;
  } names[] = {
      {"*INFILE", &guipaths::inname, &encpaths::inname, 1, 0, ""},
      {"*OUTFILE", &guipaths::outname, &encpaths::outname, 2, 0, ""},
      {"*LOGFILE", &guipaths::logname, &encpaths::logname, 12, 0, ""},
      {"*DBPATH", &guipaths::dbdir, &encpaths::dbsdir, 0, 1428, "DB path (set)"},
      {"*LLPATH", &guipaths::lldir, &encpaths::llsdir, 0, 1427, "LL path (set)"},
  };
  for (const auto& n : names) {
    const std::size_t most = ininamemax(n.keyword);
    // Blanks inside the name, and at its end the last column the encoder reads.
    g->paths.*n.name = "/with blanks/" + std::string(most - 14, 'm') + "z";
    ASSERT_EQ((g->paths.*n.name).size(), most);
    if (n.seen) g->seen[static_cast<std::size_t>(n.seen)] = true;
    if (n.button) g->dlg.page(106)->settext(n.button, n.caption);
  }
  const auto e = roundtrip();
  for (const auto& n : names) {
    SCOPED_TRACE(n.keyword);
    EXPECT_EQ(e->p.*n.read, g->paths.*n.name);
    EXPECT_TRUE(longname(n.keyword, g->paths.*n.name).empty());
    // One character more: refused by the front-end, and by the encoder in a line written alike.
    const std::string longer = g->paths.*n.name + "z";
    EXPECT_FALSE(longname(n.keyword, longer).empty());
    std::string line = n.keyword;
    line.resize(keyfield, ' ');
    std::ofstream(g->paths.defini, std::ios::binary) << line << longer << "\r\n";
    encoderview refused;
    refused.p.inifile = g->paths.defini;
    readini(refused.rec, *refused.s, refused.f, refused.p);
    EXPECT_EQ(refused.rec.result, 265);
    EXPECT_NE(refused.rec.detail.find("longer than the 500 columns after its keyword"), std::string::npos)
        << refused.rec.detail;
  }
}

// A "*DBPATH" line whose folder (no longer than the front-end takes) begins further right, so that
// the line's length alone decides: the front-end reads a name within columns 9 to 508, the encoder
// within columns 8 to 507. A line of 508 characters is one the front-end takes and the encoder
// would refuse; the front-end writes the folder back from column 19, where the encoder reads it
// whole. One of 509 characters both refuse; one of 507 both take.
TEST_F(IniRound, ADBPathLineAtTheEndOfTheColumnsBothReadersTake) {
  const struct {
    std::size_t length;  // of the line, without its line end
    bool frontend, encoder;  // which reader takes it as it is
  } lines[] = {{507, true, true}, {508, true, false}, {509, false, false}};
  for (const auto& l : lines) {
    SCOPED_TRACE(l.length);
    const std::string folder = "/d b/" + std::string(ininamemax("*DBPATH") - 5, 'd');
    const std::string line = "*DBPATH" + std::string(l.length - 7 - folder.size(), ' ') + folder;
    ASSERT_EQ(line.size(), l.length);
    ASSERT_TRUE(longname("*DBPATH", folder).empty());
    // The encoder, given the line as it is.
    std::ofstream(g->paths.defini, std::ios::binary) << line << "\r\n";
    encoderview direct;
    direct.p.inifile = g->paths.defini;
    readini(direct.rec, *direct.s, direct.f, direct.p);
    EXPECT_EQ(direct.rec.result, l.encoder ? 0 : 265) << direct.rec.detail;
    if (l.encoder) {
      EXPECT_EQ(direct.p.dbsdir, folder);
    }
    // The front-end, loading it as the user's file.
    std::ofstream(g->paths.userini, std::ios::binary) << line << "\r\n";
    loadini(*g, 2);
    applyini(*g);
    if (!l.frontend) {
      EXPECT_EQ(std::string(rtrim(g->infoline)), " error processing ini file:: *DBPATH, DBS folder runs past column 508 of its line");
      continue;
    }
    EXPECT_EQ(g->paths.dbdir, folder) << rtrim(g->infoline);
    const auto e = roundtrip();
    EXPECT_EQ(e->p.dbsdir, folder);
  }
}

}  // namespace
}  // namespace ostrel
