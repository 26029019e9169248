// The settings texts of the progress dialog for a table of working values.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "encoder/app/settexts.h"

namespace ostrel {
namespace {

// The records of a two-pass encode with the settings defaults after the clamp step.
struct dlgrun {
  // Each value here is what the clamp step would leave, so the expected texts follow from them
  // directly: a bitrate of 5000000 reads as "5000" on control 1033 and a maximum of 8000000 as
  // "8000" on 1032.
  dlgrun() {
    p.passes = 2;
    p.bitrate = 5000000;
    p.maxbitrate = 8000000;
    p.profile = 2;
    p.aspectcode = 3;
    p.goplen = 15;
    p.bframes = 2;
    p.matrixid = 1;
    p.dcprec = 1;
    p.aqstrength = 2;
    f.autogop = true;
    f.aqon = true;
    f.topfirst = true;
    f.chroma420 = true;
    f.cqvalue = 4.0f;
    f.cqmaxvalue = 5.0f;
    f.pfactor = f.bfactor = 1.0f;
    paths.inname = "/video/clip.avs";
    paths.outname = "/video/clip.m2v";
  }
  // The text each control ends with.
  std::map<int, std::string> texts(int proccount = 4) const {
    std::map<int, std::string> m;
    // Assigning by id keeps the last text sent for a control, as the dialog would show it. When
    // settingstexts gives field order twice, the later one wins ("both field orders" case).
    for (const dlgtext& t : settingstexts(p, f, s, paths, mask, proccount)) m[t.first] = t.second;
    return m;
  }
  // The five records settingstexts reads; a case edits them before texts() is called.
  encparams p;
  encflags f;
  encsettings s;
  encpaths paths;
  maskcfg mask;
};

// Compares the whole map, so a control added to or dropped from settingstexts fails here. The
// constant-quality controls 1050 and 1051 read "NA" because neither quality mode is on.
TEST(settexts, twopassdefaults) {
  const std::map<int, std::string> want = {
      {1011, "/video/clip.avs"}, {1012, "/video/clip.m2v"}, {1033, "5000"}, {1032, "8000"},
      {1034, "normal"}, {1035, "16:9"}, {1036, "auto"}, {1037, "yes"}, {1038, "yes"},
      {1040, "mpeg"}, {1041, "9"}, {1042, "auto"}, {1039, "TFF"}, {1079, "no"}, {1069, "2"},
      {1081, "no"}, {1043, "auto"}, {1068, "0"}, {1070, "no"}, {1071, "no"}, {1072, "no"},
      {1049, "4:2:0"}, {1050, "NA"}, {1051, "NA"}, {1052, "auto"}, {1077, "no"}, {1078, "no"},
      {1084, "no"}};
  EXPECT_EQ(dlgrun().texts(), want);
}

// One table row: `set` edits a fresh run, `want` overlays the defaults, and `proccount` is passed
// on to texts().
struct textcase {
  const char* name;
  std::function<void(dlgrun&)> set;
  std::map<int, std::string> want;  // the controls that differ from the two-pass defaults
  int proccount = 4;
};

const textcase kTextCases[] = {
    {"one-pass constant quality",
     [](dlgrun& r) {
       // Constant quality hides both bitrates and control 1038, which the two-pass defaults show
       // as "yes".
       r.p.passes = 1;
       r.f.cqmode = r.f.onepasscq = true;
       r.f.cqvalue = 4.5f;
       r.f.pfactor = 1.25f;
       r.f.bfactor = 0.8f;
     },
     {{1033, "NA"}, {1032, "NA"}, {1038, "NA"}, {1068, "NA"}, {1050, "4.500"},
      {1051, "1.250    0.800"}}},
    {"constant quality with maximum bitrate",
     [](dlgrun& r) {
       // Unlike plain constant quality, the maximum bitrate (1032) stays shown here; only the
       // bitrate turns "NA".
       r.p.passes = 1;
       r.f.cqmaxmode = r.f.onepasscq = true;
       r.f.cqmaxvalue = 12.25f;
       // The factors print with three decimals in a column: 10.5 and 1.0 give "10.500   1.000",
       // one blank fewer than "1.250    0.800".
       r.f.pfactor = 10.5f;
     },
     {{1033, "NA"}, {1068, "NA"}, {1050, "12.250"}, {1051, "10.500   1.000"}}},
    {"one-pass variable bitrate",
     [](dlgrun& r) {
       r.p.passes = 1;
       r.f.vbr1p = true;
     },
     {{1068, "NA"}}},
    {"fixed closed GOP",
     [](dlgrun& r) {
       // A fixed GOP reads as GOP length, dash, B-frames ("15-2"), plus ", closed" when closed.
       r.f.autogop = false;
       r.f.closedgops = true;
     },
     {{1036, "15-2, closed"}}},
    {"short fixed GOP",
     [](dlgrun& r) {
       r.f.autogop = false;
       r.p.goplen = 9;
     },
     {{1036, "9-2"}}},
    {"mask", [](dlgrun& r) { r.mask.top = r.mask.bottom = 8; }, {{1077, "T8B8S0"}}},
    {"mask with shift", [](dlgrun& r) { r.mask.shift = -4; }, {{1077, "T0B0S-4"}}},
    {"multi-threading with 4 processors", [](dlgrun& r) { r.f.smp = true; }, {{1078, "yes,  proc = 4"}}},
    {"multi-threading with 12 processors", [](dlgrun& r) { r.f.smp = true; }, {{1078, "yes,  proc = *"}}, 12},
    {"dead zone given",
     [](dlgrun& r) {
       r.f.dzgiven = true;
       r.p.dzintra = 3;
       r.p.dzinter = 2;
     },
     {{1043, "3  2"}}},
    {"adaptive matrix", [](dlgrun& r) { r.f.adaptmat = true; }, {{1040, "adaptive"}}},
    {"luminance gain",
     [](dlgrun& r) {
       // The luminance gain makes the matrix read "adaptive" even with the named matrix 12, which
       // alone reads "qvlow".
       r.p.lumgain = 2;
       r.p.matrixid = 12;
     },
     {{1040, "adaptive"}, {1081, "2"}}},
    {"custom matrix", [](dlgrun& r) { r.p.matrixid = 0; }, {{1040, "custom"}}},
    {"named matrix", [](dlgrun& r) { r.p.matrixid = 12; }, {{1040, "qvlow"}}},
    {"profile good reads normal", [](dlgrun& r) { r.p.profile = 3; }, {}},
    {"best profile, 4:3, DC precision 11",
     [](dlgrun& r) {
       // DC precision 1 reads "9" and 3 reads "11", so the text is 8 plus the code.
       r.p.profile = 4;
       r.p.aspectcode = 2;
       r.p.dcprec = 3;
     },
     {{1034, "best"}, {1035, "4:3"}, {1041, "11"}}},
    {"intra VLC table 14", [](dlgrun& r) { r.s.intravlc = 0; }, {{1052, "0  (table 14)"}}},
    {"both field orders: the later text stays", [](dlgrun& r) { r.f.bottomfirst = true; }, {{1039, "BFF"}}},
    {"interlaced", [](dlgrun& r) { r.f.interlaced = true; }, {{1042, "yes"}}},
    {"progressive", [](dlgrun& r) { r.f.progressive = r.f.interlaced = true; }, {{1042, "no"}}},
    {"switches",
     [](dlgrun& r) {
       r.f.noscd = r.f.novbv = r.f.pulldown = r.f.haslog = r.f.flogon = r.f.scdfile = r.f.lossless = true;
       // With AQ off, control 1069 reads "no" instead of the strength "2".
       r.f.aqon = false;
       r.f.chroma420 = false;
       r.f.chroma422 = true;
     },
     {{1037, "no"}, {1038, "no"}, {1079, "yes"}, {1070, "yes"}, {1071, "yes"}, {1072, "yes"},
      {1084, "yes"}, {1069, "no"}, {1049, "4:2:2"}}},
    {"leading blanks of a name are dropped", [](dlgrun& r) { r.paths.inname = "  a b.avs"; },
     {{1011, "a b.avs"}}},
};

TEST(settexts, table) {
  // Defaults are built once. Each case starts from a fresh dlgrun, so edits never leak between
  // rows, and any control a case changes but does not list fails the comparison.
  const std::map<int, std::string> defaults = dlgrun().texts();
  for (const textcase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    dlgrun r;
    c.set(r);
    std::map<int, std::string> want = defaults;
    for (const auto& [id, text] : c.want) want[id] = text;
    EXPECT_EQ(r.texts(c.proccount), want);
  }
}

}  // namespace
}  // namespace ostrel
