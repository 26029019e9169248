/*
 * Runs the DVD and Blu-ray presets and the DVD frame-rate check on the front-end's pages. Every
 * rate decision goes through rateclass, which maps the float rate to a nominal class. makedvd and
 * makebd both run common first and then add their own GOP and size rules. common reads the film
 * flag that checkdvdfps sets. A page that is absent comes back null; the small helpers do nothing
 * for it, and clampedit returns its fallback, so that page's corrections are simply skipped.
 */
#include "frontend/shell/presets.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "frontend/shell/editnum.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/videoinfo.h"

namespace ostrel {

namespace {

constexpr int mainpg = 103, s1page = 104, s2page = 105, s3page = 106;

// Main page.
constexpr int ctl_avgrate = 1123, ctl_maxrate = 1124;
constexpr int ctl_aspect11 = 1133, ctl_aspect43 = 1134, ctl_aspect169 = 1135, ctl_aspect221 = 1136;
constexpr int ctl_aspectps = 1137;
constexpr int ctl_dc10 = 1142, ctl_dc11 = 1143;
constexpr int ctl_pulldown = 1151, ctl_autogoplen = 1154, ctl_autogopspin = 1155;
// Settings 1.
constexpr int ctl_autodetect = 1201, ctl_progressive = 1202, ctl_interlaced = 1203, ctl_dvsource = 1204;
constexpr int ctl_tff = 1205, ctl_bff = 1206;
constexpr int ctl_bframes = 1207, ctl_goplen = 1208, ctl_gopspin = 1209, ctl_bspin = 1210;
constexpr int ctl_cq = 1211, ctl_cqcheck = 1214;
// Settings 2.
constexpr int ctl_vbv = 1307, ctl_progseq = 1317, ctl_level = 1325, ctl_b3 = 1327;

// A missing page counts as unchecked.
bool on(const dialog* d, int id) { return d && d->checked(id); }
void check(dialog* d, int id, bool v = true) {
  if (d) d->setchecked(id, v);
}
void enable(dialog* d, std::initializer_list<int> ids, bool v = true) {
  for (int id : ids)
    if (d) d->setenabled(id, v);
}

// Reads a whole number from an edit, clamps it, writes it back and moves the up-down (when one is
// named) to it. An edit without a whole number stays as it is; the clamped value, or `fallback`.
int clampedit(dialog* d, int id, int lo, int hi, int spin = 0, int fallback = 0) {
  // A missing page or an edit without a whole number returns `fallback` and leaves the controls
  // alone. For example, "30" with limits 1 to 15 is written back as "15", and the up-down moves to
  // 15.
  int v = fallback;
  if (!d || !editint(*d, id, v)) return v;
  v = std::clamp(v, lo, hi);
  d->settext(id, inttext(v));
  if (spin) d->setint(spin, v);
  return v;
}

// Writes a number into an edit and its up-down.
void setedit(dialog* d, int id, int spin, int v) {
  if (!d) return;
  d->settext(id, inttext(v));
  d->setint(spin, v);
}

// Steps 1-11 that both presets share; `bd` leaves out DVD's pan-scan.
void common(guirun& g, bool bd) {
  guistate& s = g.state;
  dialog* m = g.dlg.page(mainpg);
  dialog* s1 = g.dlg.page(s1page);
  dialog* s2 = g.dlg.page(s2page);
  dialog* s3 = g.dlg.page(s3page);

  // Aspect codes match the settings file's: 2 is 4:3 and 3 is 16:9, so 1:1 becomes 4:3 and 2.21:1
  // becomes 16:9.
  if (on(m, ctl_aspect11)) {
    check(m, ctl_aspect43);
    s.aspect = 2;
  }
  if (bd && on(m, ctl_aspectps)) {
    check(m, ctl_aspect43);
    s.aspect = 2;
    // Pan-scan goes with its aspect; the settings file must not carry the positions for 4:3.
    s.panscanon = false;
  }
  if (on(m, ctl_aspect221)) {
    check(m, ctl_aspect169);
    s.aspect = 3;
  }
  // DC precision 11 drops to 10.
  if (on(m, ctl_dc11)) check(m, ctl_dc10);

  // The decoder-buffer check goes on and three B pictures go off. maxbframes 2 then bounds the
  // B-frame clamp further down.
  check(s2, ctl_vbv);
  check(s2, ctl_b3, false);
  s.maxbframes = 2;
  if (on(s1, ctl_cq)) {
    enable(m, {ctl_maxrate});
    check(s1, ctl_cqcheck);
  }

  // These are the same time-code ranges the settings reader clamps to: hours 0 to 23; minutes,
  // seconds and frames 0 to 59.
  clampedit(s3, 1401, 0, 23);
  for (int id : {1402, 1403, 1404}) clampedit(s3, id, 0, 59);

  const int radios[] = {ctl_autodetect, ctl_interlaced, ctl_progressive, ctl_dvsource};
  // At film rate the scan type is forced to progressive, its radios are locked and pulldown goes
  // on. Otherwise the radios are freed, and the field-order radios are enabled only when one of
  // them is checked.
  if (s.isfilm) {
    check(s1, ctl_progressive);
    for (int r : radios) enable(s1, {r}, false);
    check(m, ctl_pulldown);
  } else {
    check(m, ctl_pulldown, false);
    for (int r : radios) enable(s1, {r});
    if (std::any_of(std::begin(radios), std::end(radios), [s1](int r) { return on(s1, r); })) {
      enable(s1, {ctl_tff, ctl_bff});
    }
  }

  const ratecls rate = rateclass(s.fps);
  // GOP length limits by rate: 12 for 23.976, 15 for 25 and 18 for 29.97. Any other rate leaves
  // the length unclamped.
  if (rate == ratecls::r23976) clampedit(s1, ctl_goplen, 1, 12, ctl_gopspin);
  if (rate == ratecls::r25) clampedit(s1, ctl_goplen, 1, 15, ctl_gopspin);
  if (rate == ratecls::r2997) clampedit(s1, ctl_goplen, 1, 18, ctl_gopspin);
  clampedit(s1, ctl_bframes, 0, s.maxbframes, ctl_bspin);

  // An average above 9000 kbit/s becomes 9000 (9500 becomes 9000), and a maximum above 9800
  // becomes 9800.
  int rate_kb = 0;
  if (m && editint(*m, ctl_avgrate, rate_kb) && rate_kb > 9000) {
    m->settext(ctl_avgrate, inttext(9000));
    // The file length follows the new average, as it follows one typed into the edit.
    showfilesize(g);
  }
  if (m && editint(*m, ctl_maxrate, rate_kb) && rate_kb > 9800) m->settext(ctl_maxrate, inttext(9800));
}

}  // namespace

ratecls rateclass(float fps) {
  static constexpr std::pair<double, ratecls> nominal[] = {
      {59.94, ratecls::r5994}, {50.0, ratecls::r50}, {29.97, ratecls::r2997},
      {25.0, ratecls::r25},    {24.0, ratecls::r24}, {23.976, ratecls::r23976},
  };
  // Matching uses a tolerance of 0.01. So 23.98 counts as 23.976 (0.004 apart), not as 24 (0.02
  // apart), and 30.0 matches nothing and gives `other`.
  for (auto [r, cls] : nominal) {
    if (std::fabs(static_cast<double>(fps) - r) < 0.01) return cls;
  }
  return ratecls::other;
}

void makedvd(guirun& g) {
  common(g, false);
  const guistate& s = g.state;
  const guivideo& v = g.video;
  dialog* m = g.dlg.page(mainpg);
  const ratecls rate = rateclass(s.fps);
  // Only the NTSC rates allow 480 lines at most; every other rate allows 576. So 720x576 at 29.97
  // is warned about.
  const bool ntsc = rate == ratecls::r23976 || rate == ratecls::r2997;
  if (v.width > 720 || v.height > (ntsc ? 480 : 576)) infomsg(g, ", WARNING, resolution NOT DVD-COMPLIANT", true);
  if (rate == ratecls::r23976) setedit(m, ctl_autogoplen, ctl_autogopspin, 12);
  if (rate == ratecls::r25) setedit(m, ctl_autogoplen, ctl_autogopspin, 15);
  if (rate == ratecls::r2997) clampedit(m, ctl_autogoplen, 12, 18, ctl_autogopspin);
  if (dialog* s2 = g.dlg.page(s2page)) s2->settext(ctl_level, "AUTO");
}

void makebd(guirun& g) {
  common(g, true);
  const guistate& s = g.state;
  const guivideo& v = g.video;
  dialog* m = g.dlg.page(mainpg);
  dialog* s1 = g.dlg.page(s1page);
  dialog* s2 = g.dlg.page(s2page);
  const ratecls rate = rateclass(s.fps);
  // c34 holds the 29.97 and 25 rates, and c56 holds the two film rates.
  const bool c34 = rate == ratecls::r2997 || rate == ratecls::r25;
  const bool c56 = rate == ratecls::r24 || rate == ratecls::r23976;

  // Without a whole number in the GOP edit, 15 is used.
  int gop = 15;
  if (s1) editint(*s1, ctl_goplen, gop);

  auto progressive = [&] {
    enable(s1, {ctl_progressive});
    check(s1, ctl_progressive);
    enable(s2, {ctl_progseq});
    check(s2, ctl_progseq);
  };
  int gopmax = 0;
  const char* error = nullptr;
  const int w = v.width, h = v.height;
  // The picture size picks the GOP limit and the allowed rate. 720x480 must be 29.97 (GOP up to
  // 30) and 720x576 must be 25. 720p is forced progressive and refuses 29.97 and 25. For 1080
  // lines, film rates force progressive, while 29.97 and 25 clear progressive sequence and enable
  // it only if the progressive radio is checked.
  if (w == 720 && h == 480) {
    gopmax = 30;
    if (rate != ratecls::r2997) error = " ERROR, frame rate NOT BD-COMPLIANT, should be 29.97";
  } else if (w == 720 && h == 576) {
    gopmax = 25;
    if (rate != ratecls::r25) error = " ERROR, frame rate NOT BD-COMPLIANT, should be 25";
  } else if (w == 1280 && h == 720) {
    progressive();
    gopmax = 25;
    if (c34) {
      error = " ERROR, frame rate NOT BD-COMPLIANT for 1280x720 resolution, fps should be 59.94 or 50 or 24 or 23.976";
    }
  } else if ((w == 1440 || w == 1920) && h == 1080) {
    if (c56) progressive();
    if (c34) {
      check(s2, ctl_progseq, false);
      enable(s2, {ctl_progseq}, on(s1, ctl_progressive));
    }
    gopmax = 25;
  }

  // The GOP length is clamped to the limit and written to both GOP edits; for example, 40 at
  // 720x576 becomes 25. Errors replace the info line rather than append to it.
  if (gopmax > 0) {
    gop = std::clamp(gop, 1, gopmax);
    setedit(s1, ctl_goplen, ctl_gopspin, gop);
    setedit(m, ctl_autogoplen, ctl_autogopspin, gop);
    if (error) infomsg(g, error, false);
  } else {
    infomsg(g, " ERROR, resolution NOT BD-COMPLIANT", false);
    infomsg(g, ", valid resolutions: 720x480, 720x576, 1280x720, 1440x1080, 1920x1080", true);
  }
  if (s2) s2->settext(ctl_level, "AUTO");
}

void checkdvdfps(guirun& g) {
  guistate& s = g.state;
  guivideo& v = g.video;
  const bool pulldown = on(g.dlg.page(mainpg), ctl_pulldown);
  const ratecls rate = rateclass(s.fps);
  // Only 23.976 counts as film rate; 24 does not.
  s.isfilm = rate == ratecls::r23976;
  if (rate != ratecls::r25 && rate != ratecls::r23976 && rate != ratecls::r2997) {
    infomsg(g, ", WARNING, frame rate NOT DVD-COMPLIANT", true);
  }
  if (s.isfilm && !pulldown) infomsg(g, ", use pulldown for DVD compliancy", true);
  // The size/rate match is checked only for pictures within 720x576. 720 or 704 wide needs full
  // height, and 352 wide may be full or half height. For example, 704x480 at 25 is a mismatch.
  if (v.width <= 720 && v.height <= 576) {
    const bool ntsc = rate == ratecls::r23976 || rate == ratecls::r2997;
    const bool pal = rate == ratecls::r25;
    bool fits = false;
    if (v.width == 720 || v.width == 704) {
      fits = (v.height == 480 && ntsc) || (v.height == 576 && pal);
    } else if (v.width == 352) {
      fits = ((v.height == 480 || v.height == 240) && ntsc) || ((v.height == 576 || v.height == 288) && pal);
    }
    if (!fits) infomsg(g, ", WARNING, resolution/frame rate mismatch", true);
  }
  // The video record itself is changed to 1080 lines, so later size checks see 1080.
  if (v.height == 1088) {
    v.height = 1080;
    infomsg(g, ", 1088 vertical resolution detected, vertical resolution set to 1080", true);
  }
}

}  // namespace ostrel
