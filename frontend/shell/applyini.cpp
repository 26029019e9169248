/*
 * Carries the settings of a just-read settings file into pages 103..107 and the start button, key
 * by key, and snaps the P and B quantiser factors to the 32-step table the factor spins index from
 * position 1. The blocks run in a fixed order, and later ones overwrite controls that earlier ones
 * set: silent over preview, custom matrix over built-in, luminance gain over adaptive matrix, and
 * the late field-order checks over the mode blocks. The GOP clamp relies on the B-frame limit
 * being set first.
 */
#include "frontend/shell/applyini.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/edits.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/matrices.h"
#include "frontend/shell/readini.h"

namespace ostrel {

namespace {

// Spin position k shows factors[k-1]; position 9 is 1.0, where setdefaults starts both factor
// spins.
constexpr std::array<float, 32> factors = {0.5f, 0.6f, 0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 1.05f, 1.1f,
                                           1.15f, 1.2f, 1.25f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f,
                                           2.2f, 2.4f, 2.6f, 2.8f, 3.0f, 3.2f, 3.4f, 3.6f, 3.8f, 4.0f};

// A number as an edit shows it: right-aligned in `w` columns, then without the blanks in front.
std::string num(int v, int w) { return adjustl(fmti(v, w)); }
std::string num(float v, int w, int d) { return adjustl(fmtf(v, w, d)); }

}  // namespace

std::span<const float> qfactors() { return factors; }

// Clamps `x`, then keeps the first entry whose distance is strictly smaller than the best so far.
// The 1000 start makes position 1 the first pick. Example: 1.33 is 0.03 from 1.3 and 0.07 from
// 1.4, giving position 15; 9.0 clamps to 4.0, giving position 32.
int nearestqfactor(float x) {
  x = std::max(std::min(x, 4.0f), 0.5f);
  int chosen = 1;
  float best = 1000.0f;
  for (int k = 1; k <= 32; ++k) {
    const float d = x - factors[static_cast<std::size_t>(k - 1)];
    if (std::fabs(d) < std::fabs(best)) {
      chosen = k;
      best = d;
    }
  }
  return chosen;
}

void applyini(guirun& g) {
  guistate& s = g.state;
  const keyseen& seen = g.seen;
  auto has = [&seen](int key) { return seen[static_cast<std::size_t>(key)]; };
  dialog* p103 = g.dlg.page(103);
  dialog* p104 = g.dlg.page(104);
  dialog* p105 = g.dlg.page(105);
  dialog* p106 = g.dlg.page(106);
  dialog* p107 = g.dlg.page(107);
  // If any page is not loaded, every control and state value is left as it was.
  if (!p103 || !p104 || !p105 || !p106 || !p107) return;
  dialog& d3 = *p103;
  dialog& d4 = *p104;
  dialog& d5 = *p105;
  dialog& d6 = *p106;
  dialog& d7 = *p107;
  auto enable = [](dialog& d, std::initializer_list<int> ids, bool on) {
    for (int id : ids) d.setenabled(id, on);
  };

  // An input name enables the output button here and the log button further down.
  if (has(guikey::infile)) {
    d3.settext(1110, "input: " + shortpath(g.paths.inname));
    d3.setenabled(1111, true);
  }
  if (has(guikey::outfile)) {
    d3.setenabled(1111, true);
    d3.settext(1111, "output: " + shortpath(g.paths.outname));
    g.flags.outputset = true;
  }
  if (has(guikey::dbpath)) d6.settext(1428, "DB path (set)");
  if (has(guikey::llpath)) d6.settext(1427, "LL path (set)");
  // Example: start 100 and end 50 give end 100 and one frame to encode.
  if (has(guikey::frames)) {
    d3.settext(1126, num(s.startframe, 8));
    s.endframe = std::max(s.startframe, s.endframe);
    d3.settext(1127, num(s.endframe, 8));
    s.encframes = s.endframe - s.startframe + 1;
  }
  // CQ mode opens the CQ value and factor controls of page 104 and closes the bitrate controls of
  // page 103.
  if (has(guikey::cq)) {
    d4.setchecked(1211, true);
    d4.setenabled(1212, true);
    d4.settext(1212, num(s.cqvalue, 6, 3));
    enable(d4, {1214, 1213, 1217, 1216, 1218}, true);
    enable(d3, {1120, 1121, 1122, 1123, 1124}, false);
  }
  if (has(guikey::bitrate)) d3.settext(1123, num(s.avgrate, 6));
  // Uses avgrate whether or not the file held a bitrate: an average of 6000 with a maximum of 5000
  // shows 6000.
  if (has(guikey::maxbitrate)) {
    s.maxrate = std::max(s.maxrate, s.avgrate);
    d3.settext(1124, num(s.maxrate, 6));
  }
  // Profiles 2 and 3 share one radio; any other value checks none.
  if (has(guikey::profile)) {
    if (s.profile == 1) d3.setchecked(1130, true);
    if (s.profile == 2 || s.profile == 3) d3.setchecked(1131, true);
    if (s.profile == 4) d3.setchecked(1132, true);
  }
  // Aspect 1..4 maps to radios 1133..1136; dcprec 8..11 maps, further down, to 1140..1143 from the
  // same 1132 base.
  if (has(guikey::aspect) && s.aspect >= 1 && s.aspect <= 4) d3.setchecked(1132 + s.aspect, true);
  // Works like the CQ block but also checks 1214.
  if (has(guikey::cqmaxbitrate)) {
    d4.setchecked(1211, true);
    d4.setenabled(1212, true);
    d4.settext(1212, num(s.cqmaxq, 6, 3));
    d4.setchecked(1214, true);
    enable(d4, {1213, 1217, 1216, 1218, 1214}, true);
    enable(d3, {1120, 1121, 1122, 1123}, false);
  }
  if (has(guikey::infile)) d3.setenabled(1112, true);
  if (has(guikey::logfile)) {
    d3.setenabled(1112, true);
    d3.settext(1112, "log: " + shortpath(g.paths.logname));
  }
  if (has(guikey::lastiframe)) d5.setchecked(1312, true);
  if (has(guikey::preview)) d5.setchecked(1310, true);
  // Silent comes after preview, so it wins: the preview box ends unchecked and locked.
  if (has(guikey::silent)) {
    d5.setchecked(1311, true);
    d5.setchecked(1310, false);
    d5.setenabled(1310, false);
  }
  d6.settext(1424, has(guikey::avsmemory) ? num(g.video.avsmemory, 6) : std::string());
  d6.setchecked(1426, has(guikey::lossless));
  // From here these controls are set whether or not their keys were read; maxbframes has to be set
  // before the GOP block clamps to it.
  s.maxbframes = has(guikey::b3) ? 3 : 2;
  d5.setchecked(1327, has(guikey::b3));
  d4.setrange(1210, 0, s.maxbframes);
  d4.setint(1210, s.maxbframes);
  d4.settext(1207, std::to_string(s.maxbframes));

  d4.setchecked(1201, true);
  d4.setchecked(1205, true);
  enable(d4, {1205, 1206}, true);
  // The progressive-sequence box stays locked unless the progressive key is read.
  d5.setenabled(1317, false);
  // Top field first wins over bottom field first; with neither, the mode's own fallback is
  // checked, which is bottom-first for a DV source.
  auto fieldorder = [&](int fallback) {
    if (has(guikey::tff)) {
      d4.setchecked(1205, true);
    } else if (has(guikey::bff)) {
      d4.setchecked(1206, true);
    } else {
      d4.setchecked(fallback, true);
    }
  };
  if (has(guikey::progressive)) {
    d4.setchecked(1202, true);
    fieldorder(1205);
    d5.setenabled(1317, true);
    if (has(guikey::progseq)) d5.setchecked(1317, true);
  }
  if (has(guikey::interlaced)) {
    d4.setchecked(1203, true);
    fieldorder(1205);
  }
  if (has(guikey::dvsource)) {
    d4.setchecked(1204, true);
    fieldorder(1206);
  }
  // A chromads of 0 checks 1219; any other value checks 1220.
  d4.setchecked(s.chromads == 0 ? 1219 : 1220, true);
  // Writes the snapped factor back, so the edit, the spin and cqpfac agree: 1.33 becomes 1.3 at
  // position 15.
  if (has(guikey::cqpfactor)) {
    const int k = nearestqfactor(s.cqpfac);
    s.cqpfac = factors[static_cast<std::size_t>(k - 1)];
    d4.settext(1213, num(s.cqpfac, 6, 3));
    d4.setint(1217, k);
  }
  if (has(guikey::cqbfactor)) {
    const int k = nearestqfactor(s.cqbfac);
    s.cqbfac = factors[static_cast<std::size_t>(k - 1)];
    d4.settext(1216, num(s.cqbfac, 6, 3));
    d4.setint(1218, k);
  }
  if (has(guikey::cpu) && s.cpuforce >= 0 && s.cpuforce <= 4) d6.setchecked(1414 + s.cpuforce, true);
  if (has(guikey::chromaformat) && s.chromafmt >= 1 && s.chromafmt <= 3) d6.setchecked(1429 + s.chromafmt, true);
  if (has(guikey::priority) && s.priority >= 0 && s.priority <= 3) d6.setchecked(1420 + s.priority, true);
  if (has(guikey::gop)) {
    d3.setchecked(1153, false);
    // A GOP length of 50 becomes 36; 3 B frames with maxbframes 2 become 2, overwriting the 1207
    // text set above.
    s.goplen = std::clamp(s.goplen, 1, 36);
    d4.setenabled(1208, true);
    d4.settext(1208, num(s.goplen, 8));
    d4.setenabled(1209, true);
    d4.setint(1209, s.goplen);
    s.gopbframes = std::clamp(s.gopbframes, 0, s.maxbframes);
    d4.setenabled(1207, true);
    d4.settext(1207, num(s.gopbframes, 8));
    d4.setenabled(1210, true);
    d4.setint(1210, s.gopbframes);
  }
  if (has(guikey::dcprec) && s.dcprec >= 8 && s.dcprec <= 11) d3.setchecked(1132 + s.dcprec, true);
  if (has(guikey::timecode)) {
    d6.settext(1401, num(s.tchour, 6));
    d6.settext(1402, num(s.tcmin, 6));
    d6.settext(1403, num(s.tcsec, 6));
    d6.settext(1404, num(s.tcframe, 6));
  }
  if (has(guikey::matrix)) {
    d7.setchecked(1501, true);
    d7.setenabled(1503, true);
    // A matrix number without a built-in entry leaves the name text unchanged but still applies
    // the matrix.
    const builtinentry* m = builtinpair(s.matrixno);
    if (m) d7.settext(1503, m->name);
    enable(d7, {1504, 1505, 1506}, false);
    setmatrix(g);
    mtxenable(g, false);
  }
  // Comes after the built-in matrix, so a file with both ends on the custom pair: matrixno 0,
  // cells unlocked.
  if (has(guikey::custommatrix)) {
    d7.setchecked(1502, true);
    d7.setenabled(1503, false);
    enable(d7, {1504, 1505, 1506}, true);
    s.matrixno = 0;
    setmatrix(g);
    mtxenable(g, true);
  }
  if (has(guikey::bias)) d5.settext(1306, num(s.bias, 3));
  if (has(guikey::minbrfac)) d5.settext(1305, num(s.minbrfac, 8, 2));
  if (has(guikey::closedgops)) d3.setchecked(1156, true);
  if (has(guikey::onepass)) d3.setchecked(1157, true);
  if (has(guikey::novbv)) d5.setchecked(1307, false);
  if (has(guikey::noscd)) d3.setchecked(1152, false);
  // Field order is applied again after the mode blocks: top-first over a checked 1204,
  // bottom-first over a checked 1201 or 1202.
  if (has(guikey::tff) && d4.checked(1204)) d4.setchecked(1205, true);
  if (has(guikey::bff)) {
    if (d4.checked(1201)) d4.setchecked(1206, true);
    if (d4.checked(1202)) d4.setchecked(1206, true);
  }
  if (has(guikey::adaptivematrix)) d7.setchecked(1507, true);
  if (has(guikey::aq)) {
    d4.settext(1231, num(s.aqlevel, 3));
    d4.setint(1230, s.aqlevel);
  }
  if (has(guikey::deadzone)) {
    // Two zero zones count as not given: radio 1240 is checked, and the edits are locked and left
    // unchanged.
    const bool given = s.dzintra != 0 || s.dznonintra != 0;
    d4.setchecked(given ? 1242 : 1240, true);
    enable(d4, {1243, 1244}, given);
    if (given) {
      d4.settext(1243, num(s.dzintra, 1));
      d4.settext(1244, num(s.dznonintra, 1));
    }
  }
  // Pulldown forces radio 1202 and locks all four mode radios.
  if (has(guikey::pulldown)) {
    d3.setchecked(1151, true);
    d4.setchecked(1202, true);
    enable(d4, {1201, 1202, 1203, 1204}, false);
  }
  if (has(guikey::maskshift)) {
    d5.settext(1322, num(s.masktop, 8));
    d5.settext(1323, num(s.maskbottom, 8));
    d5.settext(1324, num(s.lineshift, 8));
  }
  if (has(guikey::wait)) d5.settext(1316, num(s.waitsecs, 3));
  if (has(guikey::noseqendcode)) d5.setchecked(1308, false);
  if (has(guikey::scdfile)) d5.setchecked(1313, true);
  if (has(guikey::framelog)) {
    d5.setchecked(1314, true);
    if (s.psnr) d5.setchecked(1315, true);
  }
  if (has(guikey::shutdown)) d5.setchecked(1309, true);
  if (has(guikey::autogop)) {
    enable(d3, {1154, 1155}, true);
    d3.settext(1154, num(s.autogopmax, 3));
    d3.setint(1155, s.autogopmax);
  }
  // Luminance gain unchecks and locks the adaptive-matrix box, overriding its key above.
  if (has(guikey::lumgain)) {
    d5.settext(1321, num(s.lumgain, 3));
    d5.setint(1320, s.lumgain);
    d7.setchecked(1507, false);
    d7.setenabled(1507, false);
  }
  if (has(guikey::colour)) {
    // Only codes 0, 1 and 4..7 have names; any other value leaves the text unchanged, as do
    // out-of-range levels and VLC codes below.
    static constexpr std::pair<int, const char*> names[] = {{0, "DEFAULT"},   {1, "BT.709"},    {4, "BT.470-2M"},
                                                            {5, "BT.470-2BG"}, {6, "SMPTE170M"}, {7, "SMPTE240M"}};
    for (auto [v, name] : names)
      if (s.colour == v) d5.settext(1328, name);
  }
  if (has(guikey::mpeglevel)) {
    static constexpr const char* names[] = {"AUTO", "MP@ML", "MP@H-14", "MP@HL"};
    if (s.mpeglevel >= 0 && s.mpeglevel <= 3) d5.settext(1325, names[s.mpeglevel]);
  }
  if (has(guikey::intravlc)) {
    static constexpr const char* names[] = {"TABLE 14", "TABLE 15", "AUTO"};
    if (s.intravlc >= 0 && s.intravlc <= 2) d5.settext(1329, names[s.intravlc]);
  }
  // Shows the state's smp, which this function never changes.
  d3.setchecked(1150, s.smp);
  enable(d3, {1120, 1121, 1122, 1123, 1124}, false);
  if (g.dlg.main) g.dlg.main->setenabled(ctl_encode, false);
}

}  // namespace ostrel
