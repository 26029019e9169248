/*
 * Handles the Settings 1 page's control events. settings1page passes each control id to a helper,
 * which explains the choice on the info line and enables, disables or checks dependent controls on
 * this page and on the Main (103) and Settings 2 (105) pages; showini always runs at the end. The
 * quantiser edit's focus handlers work as a pair: cqeditgot reads the text into state.cqvalue as
 * the fallback, and cqeditlost rereads it, clamps it with cqclamp and writes it back. The
 * B-picture limit comes from state.maxbframes, which the Settings 2 page sets.
 */
#include "frontend/shell/settings1.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "frontend/shell/editnum.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/showini.h"
#include "frontend/shell/videoinfo.h"

namespace ostrel {

namespace {

constexpr int mainpg = 103, s2page = 105;
constexpr int ctl_autodetect = 1201, ctl_progressive = 1202, ctl_interlaced = 1203, ctl_dvsource = 1204;
constexpr int ctl_tff = 1205, ctl_bff = 1206;
constexpr int ctl_bframes = 1207, ctl_goplen = 1208, ctl_gopspin = 1209, ctl_bspin = 1210;
constexpr int ctl_cq = 1211, ctl_cqvalue = 1212, ctl_pfactor = 1213, ctl_cqcheck = 1214;
constexpr int ctl_bfactor = 1216, ctl_pspin = 1217, ctl_bfspin = 1218;
constexpr int ctl_chromaprog = 1219, ctl_chromaint = 1220;
constexpr int ctl_aq = 1230, ctl_aqshow = 1231;
constexpr int ctl_dznone = 1240, ctl_dzauto = 1241, ctl_dzgiven = 1242, ctl_dzintra = 1243, ctl_dznonintra = 1244;
// Controls of the Main and Settings 2 pages.
constexpr int ctl_byrate = 1120, ctl_bylength = 1121, ctl_filekb = 1122, ctl_avgrate = 1123, ctl_maxrate = 1124;
constexpr int ctl_bias = 1306, ctl_progseq = 1317;

// A null page skips every id, so callers may pass a page that is not open.
void enable(dialog* d, std::initializer_list<int> ids, bool on) {
  for (int id : ids)
    if (d) d->setenabled(id, on);
}

// An interlace choice: the progressive-sequence flag only makes sense for a progressive source.
void interlace(guirun& g, dialog& d, int id) {
  static constexpr struct {
    int id;
    const char* text;
  } choices[] = {
      {ctl_autodetect, " auto detect progressive / interlaced frames"},
      {ctl_progressive, " encode all frames progressive, zigzag scan"},
      {ctl_interlaced, " encode all frames interlaced, alternate scan, TFF set"},
      {ctl_dvsource, " encode all frames interlaced, alternate scan, BFF set"},
  };
  // Only the newly checked choice acts; for an unchecked button nothing changes, not even the info
  // line.
  if (!d.checked(id)) return;
  enable(g.dlg.page(s2page), {ctl_progseq}, id == ctl_progressive);
  // Interlaced ticks TFF and DV source ticks BFF. Neither clears the other box, and both stay
  // enabled.
  if (id == ctl_interlaced) d.setchecked(ctl_tff, true);
  if (id == ctl_dvsource) d.setchecked(ctl_bff, true);
  enable(&d, {ctl_tff, ctl_bff}, true);
  for (const auto& c : choices) {
    if (c.id == id) infomsg(g, c.text, false);
  }
  showllsize(g);
}

void constantq(guirun& g, dialog& d, bool on) {
  dialog* m = g.dlg.page(mainpg);
  dialog* s2 = g.dlg.page(s2page);
  // Turning CQ on disables Main's bitrate and file-size controls and the Settings 2 bias, but
  // keeps the maximum bitrate enabled and ticks the buffer check, so a CQ encode starts with its
  // bitrate cap in force.
  if (on) {
    enable(&d, {ctl_cqvalue, ctl_cqcheck, ctl_pfactor, ctl_bfactor, ctl_pspin, ctl_bfspin}, true);
    enable(m, {ctl_byrate, ctl_bylength, ctl_filekb, ctl_avgrate}, false);
    enable(s2, {ctl_bias}, false);
    enable(m, {ctl_maxrate}, true);
    d.setchecked(ctl_cqcheck, true);
    infomsg(g,
            " 1 pass Constant Quantization turned on, check VBV/max bitrate also turned on: check on VBV (Virtual "
            "Buffer Verifier), maximum bitrate will not be exceeded",
            false);
    return;
  }
  // Turning CQ off undoes this: the CQ controls are disabled, the buffer check is cleared, and
  // Main falls back to the by-bitrate choice with the file-size edit disabled.
  d.setenabled(ctl_cqvalue, false);
  d.setchecked(ctl_cqcheck, false);
  enable(&d, {ctl_cqcheck, ctl_pfactor, ctl_bfactor, ctl_pspin, ctl_bfspin}, false);
  enable(m, {ctl_byrate}, true);
  if (m) m->setchecked(ctl_byrate, true);
  enable(m, {ctl_bylength}, true);
  enable(m, {ctl_filekb}, false);
  enable(m, {ctl_avgrate, ctl_maxrate}, true);
  enable(s2, {ctl_bias}, true);
  infomsg(g, " constant quantization turned off", false);
}

// A factor chosen with its up-down: shown, and the quantiser it gives for P or B pictures told.
void factor(guirun& g, dialog& d, int spin) {
  // Factors count only under constant quantisation; otherwise the up-down changes neither the
  // factor text nor the info line.
  if (!d.checked(ctl_cq)) return;
  // The up-down position picks the table entry, clamped to 1..32: position 9 gives 1.0 and
  // position 22 gives 2.0.
  const int k = std::clamp(d.getint(spin), 1, static_cast<int>(cqfactors.size()));
  const float f = cqfactors[static_cast<std::size_t>(k - 1)];
  d.settext(spin == ctl_pspin ? ctl_pfactor : ctl_bfactor, realtext(f, 2));
  float q = 0;
  // When the quantiser edit holds no number, the factor text has already been updated; only the
  // quantiser report is replaced by the warning.
  if (!editreal(d, ctl_cqvalue, q)) {
    infomsg(g, " WARNING, invalid CQ value, not a number", false);
    return;
  }
  // CQ 20 with factor 2.0 gives 40, reported as 31.000; CQ 4 with 0.75 gives 3.000.
  const float r = cqclamp(q * f);
  infomsg(g,
          std::string(spin == ctl_pspin ? " Constant Quantization for P-frames set to "
                                        : " Constant Quantization for B-frames set to ") +
              realtext(r, 3),
          false);
}

void aqlevel(guirun& g, dialog& d) {
  const int p = d.getint(ctl_aq);
  d.settext(ctl_aqshow, inttext(p));
  // Positions outside 0..4 show their number but leave the info line as it was.
  if (p == 0) {
    infomsg(g, " no adaptive quantization, (default: AQ = 2)", false);
  } else if (p >= 1 && p <= 4) {
    infomsg(g, " adaptive quantization, strength = " + std::to_string(p) + ", (default: AQ = 2)", false);
  }
}

// A dead-zone value: 0..6, the value last accepted when the text holds none.
void deadzone(guirun& g, dialog& d, int id, int& v, const char* text) {
  editint(d, id, v);
  // The clamp works on whatever v holds after editint, so 9 becomes 6; the result goes to the
  // state field and back into the edit.
  v = std::clamp(v, 0, 6);
  d.settext(id, inttext(v));
  clearinfo(g);
  infomsg(g, text, false);
}

void gopwarning(guirun& g, int len, bool marked) {
  // Lengths up to 15 clear the info line; 16..18 warn for PAL, and 19 or more for PAL and NTSC.
  if (len <= 15) {
    clearinfo(g);
  } else if (len <= 18) {
    infomsg(g, marked ? " WARNING !!, GOP length not valid for PAL" : " WARNING, GOP length not valid for PAL", false);
  } else {
    infomsg(g, marked ? " WARNING !!, GOP length not valid for PAL and NTSC" : " WARNING, GOP length not valid for PAL and NTSC",
            false);
  }
}

int bframes(guirun& g, int b) {
  clearinfo(g);
  // The upper limit is state.maxbframes (2, or 3 with the Settings 2 three-B switch); anything
  // above 2 is flagged as not DVD-compliant.
  b = std::clamp(b, 0, g.state.maxbframes);
  if (b > 2) infomsg(g, " allow 3 consecutive B-frames, NOT DVD-COMPLIANT !!", false);
  return b;
}

}  // namespace

float cqclamp(float q) {
  // The negated tests also send NaN to 31, because NaN fails both comparisons; 40 gives 31, 0.4
  // gives 1, and 12.5 is unchanged.
  if (!(q < 31.0f)) q = 31.0f;
  if (!(q > 1.0f)) q = 1.0f;
  return q;
}

void settings1page(guirun& g, dialog& d, int id, dlgevent) {
  guistate& s = g.state;
  switch (id) {
    case ctl_autodetect:
    case ctl_progressive:
    case ctl_interlaced:
    case ctl_dvsource:
      interlace(g, d, id);
      break;
    case ctl_tff: infomsg(g, " Top Field First flagged", false); break;
    case ctl_bff: infomsg(g, " Bottom Field First flagged", false); break;
    case ctl_chromaprog: infomsg(g, " progressive chroma downsampling (YUY2 --> YV12)", false); break;
    case ctl_chromaint: infomsg(g, " interlaced chroma downsampling (YUY2 --> YV12)", false); break;
    case ctl_cq: constantq(g, d, d.checked(id)); break;
    case ctl_cqcheck:
      if (d.checked(id)) {
        enable(g.dlg.page(mainpg), {ctl_maxrate}, true);
        infomsg(g,
                " check VBV/max bitrate turned on: check on VBV (Virtual Buffer Verifier), maximum bitrate will not "
                "be exceeded",
                false);
      } else {
        enable(g.dlg.page(mainpg), {ctl_maxrate}, false);
        infomsg(g, " check VBV/max bitrate turned off", false);
      }
      break;
    case ctl_pspin:
    case ctl_bfspin:
      factor(g, d, id);
      break;
    case ctl_aq: aqlevel(g, d); break;
    case ctl_dznone:
      enable(&d, {ctl_dzintra, ctl_dznonintra}, false);
      infomsg(g, " dead zone quantization turned off", false);
      break;
    case ctl_dzauto:
      enable(&d, {ctl_dzintra, ctl_dznonintra}, false);
      infomsg(g, " dead zone quantization set to automatic", false);
      break;
    case ctl_dzgiven:
      enable(&d, {ctl_dzintra, ctl_dznonintra}, true);
      infomsg(g, " set intra and non-intra values for dead zone quantization (range 0 - 6)", false);
      break;
    case ctl_dzintra: deadzone(g, d, id, s.dzintra, " intra dead zone set"); break;
    case ctl_dznonintra: deadzone(g, d, id, s.dznonintra, " non-intra dead zone set"); break;
    case ctl_goplen: {
      // 15 is what the clamp sees if editint leaves len untouched. The clamped value (40 gives 36)
      // is mirrored into the up-down so that the two controls agree.
      int len = 15;
      editint(d, id, len);
      len = std::clamp(len, 1, 36);
      d.settext(id, inttext(len));
      d.setint(ctl_gopspin, len);
      gopwarning(g, len, false);
      break;
    }
    case ctl_gopspin: {
      // The up-down's value is shown as is, without the 1..36 clamp that the edit gets.
      const int len = d.getint(id);
      d.settext(ctl_goplen, inttext(len));
      gopwarning(g, len, true);
      break;
    }
    case ctl_bframes: {
      // Works like the GOP edit: it starts from 2, bframes clamps the value and sets the info
      // line, and the up-down follows.
      int b = 2;
      editint(d, id, b);
      b = bframes(g, b);
      d.settext(id, inttext(b));
      d.setint(ctl_bspin, b);
      break;
    }
    case ctl_bspin:
      // Only the edit's text is updated; the up-down keeps its position even when bframes clamped
      // the value.
      d.settext(ctl_bframes, inttext(bframes(g, d.getint(id))));
      break;
    default:
      break;
  }
  showini(g);
}

void cqeditlost(guirun& g, dialog& d, int id, dlgevent) {
  if (id != ctl_cqvalue) return;
  // Starts from the last accepted quantiser, so an edit without a number restores it; "45" is
  // stored as 31 and shown as "31.000".
  float q = g.state.cqvalue;
  editreal(d, id, q);
  g.state.cqvalue = cqclamp(q);
  d.settext(id, realtext(g.state.cqvalue, 3));
}

void cqeditgot(guirun& g, dialog& d, int id, dlgevent) {
  if (id != ctl_cqvalue) return;
  // Reads the shown text straight into state.cqvalue without clamping, which makes it the fallback
  // for cqeditlost.
  editreal(d, id, g.state.cqvalue);
  clearinfo(g);
}

}  // namespace ostrel
