/*
 * Sets the controls of settings pages 103 to 107, plus a few state values, to known states for the
 * settings-file writer's tests. inidefaults puts every control it touches into a base state. Each
 * named set then changes only some controls, so anything it leaves alone keeps the value
 * inidefaults gave it. inipages loads the dialogs, names the two settings files and applies the
 * defaults, and the sets need that first because they reach the pages through g.dlg.page. inisets
 * hands the table of sets to the tests.
 */
#include "tests/frontend/inisets.h"

#include <initializer_list>

#include "frontend/shell/entry.h"
#include "resources/resources.h"

namespace ostrel::testing {

namespace {

// Sets every id in the list on one page to the same state. The default is checked, and an empty
// list changes nothing.
void check(guirun& g, int page, std::initializer_list<int> ids, bool on = true) {
  for (int id : ids) g.dlg.page(page)->setchecked(id, on);
}

void text(guirun& g, int page, int id, const char* t) { g.dlg.page(page)->settext(id, t); }

// Constant quantiser with P and B factors; the three names; a frame range; no SMP, fast, 1:1.
void cqfactors(guirun& g) {
  g.paths.inname = "/video/Clip One.avs";
  g.paths.outname = "/video/out.m2v";
  g.paths.logname = "/video/enc.log";
  g.seen[1] = g.seen[2] = g.seen[12] = true;
  text(g, 103, 1126, "0");
  text(g, 103, 1127, "1499");
  // Control 1150 is checked by inidefaults, so this set has to clear it explicitly.
  check(g, 103, {1150}, false);
  check(g, 103, {1130, 1133});
  check(g, 104, {1211});
  text(g, 104, 1212, "4.5");
  text(g, 104, 1213, "1.10");
  text(g, 104, 1216, "0.90");
}

// Constant quantiser with a maximum bitrate; a fixed GOP with three B frames allowed; best, 4:3,
// DC precision 10, closed GOPs, one-pass VBR; the "QV" pair.
void cqmax(guirun& g) {
  text(g, 103, 1124, "9800");
  check(g, 103, {1132, 1134, 1142, 1156, 1157});
  // Control 1153 is also checked by the defaults, which is why it is unchecked here rather than
  // just left out.
  check(g, 103, {1153}, false);
  text(g, 104, 1208, "12");
  text(g, 104, 1207, "2");
  check(g, 105, {1327});
  check(g, 104, {1211, 1214});
  text(g, 104, 1212, "3");
  // Replaces the "MPEG" text the defaults give 1503, and goes with a matrix number other than the
  // default 1.
  g.dlg.page(107)->settext(1503, "QV");
  g.state.matrixno = 4;
}

// Progressive with the progressive sequence flag; the intermediate-file folders; 2.21:1, DC
// precision 8, no AQ, no dead zone, table 14, MP@ML, MMX, low priority, no end wait, AviSynth memory.
void progressive(guirun& g) {
  g.dlg.page(106)->settext(1428, "DB path (set)");
  g.dlg.page(106)->settext(1427, "LL path (set)");
  g.paths.dbdir = "/scratch/dbs/";
  g.paths.lldir = "/scratch/lls/";
  check(g, 103, {1136, 1140});
  check(g, 104, {1202, 1219, 1240});
  check(g, 105, {1317});
  // The integer control 1230 and the text 1231 are kept in step, as inidefaults does with 2 inside
  // the 0..4 range it sets. Here both take the low end, 0.
  g.dlg.page(104)->setint(1230, 0);
  text(g, 104, 1231, "0");
  text(g, 105, 1325, "MP@ML");
  text(g, 105, 1329, "TABLE 14");
  check(g, 106, {1415, 1421});
  text(g, 105, 1316, "0");
  text(g, 106, 1424, "256");
}

// A digital video source, bottom field first, and every switch turned from its default.
void dvsource(guirun& g) {
  check(g, 103, {1150, 1152}, false);
  check(g, 103, {1151});
  check(g, 104, {1204, 1206, 1220, 1242});
  check(g, 105, {1317});  // written only for a progressive source
  text(g, 104, 1243, "3");
  text(g, 104, 1244, "4");
  // The same pair at the top of its 0..4 range, 4.
  g.dlg.page(104)->setint(1230, 4);
  text(g, 104, 1231, "4");
  check(g, 105, {1307, 1308}, false);
  check(g, 105, {1313, 1314, 1315, 1312, 1310, 1311, 1309});
  text(g, 105, 1306, "30");
  text(g, 105, 1305, "3");
  text(g, 105, 1322, "8");
  text(g, 105, 1323, "8");
  text(g, 105, 1324, "-2");
  // Control 1320 has the same 0..4 range from inidefaults, and its text 1321 is kept matching.
  g.dlg.page(105)->setint(1320, 3);
  text(g, 105, 1321, "3");
  text(g, 105, 1325, "MP@HL");
  text(g, 105, 1329, "TABLE 15");
  text(g, 105, 1328, "BT.470-2BG");
  g.state.colour = 5;
  text(g, 105, 1316, "150");
  text(g, 106, 1401, "1");
  text(g, 106, 1402, "2");
  text(g, 106, 1403, "3");
  text(g, 106, 1404, "4");
  check(g, 106, {1418, 1423, 1431, 1426});
  check(g, 107, {1507});
}

// The custom pair: the "QV" pair with three weights changed.
void custom(guirun& g) {
  check(g, 107, {1502});
  // Matrix number 0 goes with the custom tables filled below.
  g.state.matrixno = 0;
  // Each table is assigned 64 entries. The three writes after the second table then change intra
  // index 1 and 63 and non-intra index 0, so the stored tables differ from these lists in exactly
  // those places.
  g.matrix.custintra = {8,  9,  13, 20, 23, 27, 29, 34, 9,  11, 16, 23, 26, 29, 34, 39,
                        12, 16, 21, 25, 28, 33, 39, 45, 15, 20, 25, 28, 33, 38, 44, 52,
                        19, 24, 28, 33, 38, 43, 51, 60, 23, 27, 32, 38, 42, 49, 58, 68,
                        27, 31, 37, 42, 48, 57, 67, 77, 30, 36, 41, 47, 55, 65, 76, 87};
  g.matrix.custnonintra = {16, 16, 18, 20, 22, 24, 27, 30, 16, 17, 19, 22, 24, 27, 30, 34,
                           18, 19, 22, 24, 27, 30, 34, 39, 20, 22, 24, 27, 30, 34, 39, 45,
                           22, 24, 27, 30, 34, 39, 45, 52, 24, 27, 30, 34, 39, 45, 52, 60,
                           27, 30, 34, 39, 45, 52, 60, 69, 30, 34, 39, 45, 52, 60, 69, 79};
  g.matrix.custintra[1] = 1;
  g.matrix.custintra[63] = 255;
  g.matrix.custnonintra[0] = 100;
}

// The 4:3 pan-scan aspect with positions, chapters and zones.
void lists(guirun& g) {
  check(g, 103, {1137});
  g.state.aspect = 5;
  g.state.panscanon = true;
  g.video.pswidth = 540;
  g.video.psheight = 576;
  // Each frame is stored at the current count, which the post-increment then raises. Starting from
  // 0, the entries land at 0, 1 and 2 and the count ends at 3.
  for (int f : {0, 250, 1499}) g.chapters.frame[static_cast<std::size_t>(g.chapters.count++)] = f;
  const struct {
    int frame;
    float factor;
  } zones[] = {{0, 1.0f}, {1500, 0.8f}, {2000, 5.0f}, {2600, 0.2f}};
  for (auto z : zones) {
    // The index is read before the increment on the next line, so a zone's frame and factor share
    // one index.
    g.zones.frame[static_cast<std::size_t>(g.zones.count)] = z.frame;
    g.zones.factor[static_cast<std::size_t>(g.zones.count++)] = z.factor;
  }
  const struct {
    int frame, offset;
  } positions[] = {{0, 0}, {300, -16}, {1200, 160}, {1800, -1440}};
  for (auto p : positions) {
    // Same pattern as the zones: frame and offset are written at one index, then the count moves
    // on.
    g.panscan.frame[static_cast<std::size_t>(g.panscan.count)] = p.frame;
    g.panscan.offset[static_cast<std::size_t>(g.panscan.count++)] = p.offset;
  }
}

// The "defaults" entry has an apply that does nothing, so its output is inidefaults alone. inisets
// returns the entries in this order.
constexpr iniset sets[] = {
    {"defaults", [](guirun&) {}},
    {"cqfactors", cqfactors},
    {"cqmax", cqmax},
    {"progressive", progressive},
    {"dvsource", dvsource},
    {"custom", custom},
    {"lists", lists},
};

}  // namespace

void inidefaults(guirun& g) {
  check(g, 103, {1120, 1131, 1135, 1141, 1150, 1152, 1153});
  check(g, 103, {1156, 1151, 1157}, false);
  text(g, 103, 1123, "4000");
  text(g, 103, 1124, "8000");
  text(g, 103, 1154, "15");
  text(g, 103, 1126, "-");
  text(g, 103, 1127, "-");

  check(g, 104, {1201, 1205, 1241});
  check(g, 104, {1211, 1214}, false);
  text(g, 104, 1212, "5.000");
  text(g, 104, 1213, "1.00");
  text(g, 104, 1216, "1.00");
  // The range is given before the position, so the value 2 is set on a control whose bounds are
  // already 0..4.
  g.dlg.page(104)->setrange(1230, 0, 4);
  g.dlg.page(104)->setint(1230, 2);
  text(g, 104, 1231, "2");
  text(g, 104, 1243, "2");
  text(g, 104, 1244, "2");
  text(g, 104, 1208, "15");
  text(g, 104, 1207, "2");

  text(g, 105, 1306, "0");
  text(g, 105, 1305, "1.00");
  text(g, 105, 1316, "5");
  check(g, 105, {1308, 1307});
  check(g, 105, {1313, 1314, 1315, 1312, 1310, 1309, 1311, 1327, 1317}, false);
  text(g, 105, 1322, "0");
  text(g, 105, 1323, "0");
  text(g, 105, 1324, "0");
  g.dlg.page(105)->setrange(1320, 0, 4);
  g.dlg.page(105)->setint(1320, 0);
  text(g, 105, 1321, "0");
  text(g, 105, 1329, "AUTO");
  text(g, 105, 1328, "DEFAULT");
  text(g, 105, 1325, "AUTO");

  check(g, 106, {1414, 1420, 1430});
  check(g, 106, {1426}, false);
  for (int id : {1401, 1402, 1403, 1404}) text(g, 106, id, "0");
  text(g, 106, 1424, "");

  check(g, 107, {1507}, false);
  check(g, 107, {1501});
  text(g, 107, 1503, "MPEG");

  // These state values are set outside the dialogs, and the sets override them in some cases
  // (aspect, matrix number, colour).
  g.state.aspect = 3;
  g.state.panscanon = false;
  g.state.matrixno = 1;
  g.state.colour = 0;
  g.state.waitsecs = 5;
  g.state.minbrfac = 1.0f;
}

bool inipages(guirun& g, const std::string& folder) {
  // An empty folder returns false before anything is loaded. If loaddialogs fails, false is
  // returned with the paths unset and no defaults applied.
  if (folder.empty() || !loaddialogs(g, pavluneresources())) return false;
  // The folder is concatenated directly, so it must end with its separator: "/tmp/t/" gives
  // "/tmp/t/QV.ini", while "/tmp/t" would give "/tmp/tQV.ini".
  g.paths.defini = folder + "QV.ini";
  g.paths.userini = folder + "mine.ini";
  inidefaults(g);
  return true;
}

// The span covers the static array of seven entries and stays valid for the whole run.
std::span<const iniset> inisets() { return sets; }

}  // namespace ostrel::testing
