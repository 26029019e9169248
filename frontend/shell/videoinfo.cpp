/*
 * Fills the derived read-only figures of pages 103 and 106 from guirun's video and state. These
 * are the video's size, rate, length and frame range, the expected output size, and the lossless
 * file estimate. Each show function returns quietly when its page is absent. showvideoinfo still
 * resets the range and passes the frame size on before that check, so the state and kernels stay
 * current without the dialog.
 */
#include "frontend/shell/videoinfo.h"

#include <cmath>
#include <cstdint>

#include "common/edits.h"
#include "common/listread.h"
#include "common/text.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

constexpr int ctl_allframes = 1125, ctl_startframe = 1126, ctl_endframe = 1127;
constexpr int ctl_frames = 1160, ctl_size = 1161, ctl_rate = 1162, ctl_secs = 1163, ctl_hms = 1164;
constexpr int ctl_encsecs = 1165, ctl_enchms = 1166, ctl_encframes = 1167;
constexpr int ctl_filekb = 1122, ctl_avgrate = 1123;

// h:mm:ss without the blank in front of a one-digit hour.
std::string hms(float secs) { return adjustl(hhmmss(roundsecs(secs))); }

}  // namespace

// Rounds half away from zero before truncating: 2.5 gives 3 and -2.5 gives -3. The negated test
// sends NaN and infinities to 0 instead of into an undefined cast.
int roundsecs(float secs) {
  const float r = secs >= 0 ? secs + 0.5f : secs - 0.5f;
  if (!(std::fabs(r) < 2.0e9f)) return 0;
  return static_cast<int>(r);
}

// Example: 4000 kbit/s and 250 frames at 25 fps give 10 s. 40000 / 1.024 = 39062.5, which rounds
// to 39063, and integer division by 8 gives 4882. The negated fps test also returns 0 for NaN.
int filesizekb(int kbits, int frames, float fps) {
  if (!(fps > 1.0f)) return 0;
  const float secs = static_cast<float>(frames) / fps;
  const float x = static_cast<float>(kbits) * secs / 1.024f;
  const float r = x >= 0 ? x + 0.5f : x - 0.5f;
  // Beyond what a kbyte count holds the edit shows asterisks anyway.
  if (!(std::fabs(r) < 2.0e9f)) return r > 0 ? INT32_MAX / 8 : INT32_MIN / 8;
  return static_cast<int>(r) / 8;
}

void showvideoinfo(guirun& g) {
  dialog* d = g.dlg.page(103);
  guistate& s = g.state;
  if (!g.flags.inputopen) {
    s.startframe = s.endframe = -1;
    s.encframes = 0;
    if (!d) return;
    d->setenabled(ctl_allframes, false);
    for (int id : {ctl_startframe, ctl_endframe, ctl_size, ctl_rate, ctl_frames, ctl_secs, ctl_hms, ctl_encframes,
                   ctl_encsecs, ctl_enchms}) {
      d->settext(id, "-");
    }
    return;
  }
  const guivideo& v = g.video;
  // Comes before the page check so the kernels get the frame size even when page 103 does not
  // exist.
  setframesize(v.width, v.height);
  if (!d) return;
  d->setenabled(ctl_allframes, true);
  d->settext(ctl_startframe, adjustl(fmti(s.startframe, 12)));
  d->settext(ctl_endframe, adjustl(fmti(s.endframe, 12)));
  std::string size = adjustl(fmti(v.width, 6)) + "x" + adjustl(fmti(v.height, 6));
  // For example, 1280x720 passes the width test and shows " HD res".
  if (v.width > 720 || v.height > 576) size += " HD res";
  d->settext(ctl_size, size);
  std::string rate = adjustl(fmtf(s.fps, 12, 4)) + " / ";
  if (v.colorspace == 1) rate += "YV12";
  if (v.colorspace == 2) rate += "YUY2";
  // rtrim drops the trailing blank that is left when the layout is neither 1 nor 2.
  d->settext(ctl_rate, rtrim(rate));
  d->settext(ctl_frames, adjustl(fmti(s.nframes, 8)));
  d->settext(ctl_secs, adjustl(fmtf(s.duration, 12, 2)));
  d->settext(ctl_hms, hms(s.duration));
  d->settext(ctl_encframes, adjustl(fmti(s.encframes, 12)));
  const float encsecs = static_cast<float>(s.encframes) / s.fps;
  d->settext(ctl_encsecs, adjustl(fmtf(encsecs, 12, 2)));
  d->settext(ctl_enchms, hms(encsecs));
}

void showfilesize(guirun& g) {
  dialog* d = g.dlg.page(103);
  if (!d) return;
  if (!g.flags.inputopen) {
    d->settext(ctl_filekb, "");
    return;
  }
  guistate& s = g.state;
  int32_t rate = 0;
  // When the edit holds no integer, the stored avgrate is kept, so the estimate uses the last
  // readable rate.
  if (readsint(d->gettext(ctl_avgrate), rate)) s.avgrate = rate;
  s.filekb = filesizekb(s.avgrate, s.encframes, s.fps);
  d->settext(ctl_filekb, adjustl(fmti(s.filekb, 12)));
}

void showllsize(guirun& g) {
  dialog* d = g.dlg.page(106);
  if (!d) return;
  constexpr int ctl_lossless = 1426, ctl_llsize = 1429;
  if (!g.state.isavs) {
    d->setchecked(ctl_lossless, false);
    d->setenabled(ctl_lossless, false);
    d->settext(ctl_llsize, "");
    return;
  }
  d->setenabled(ctl_lossless, true);
  if (!g.state.lossless || !d->checked(ctl_lossless)) {
    d->settext(ctl_llsize, "");
    return;
  }
  const guivideo& v = g.video;
  // Example: 1000 frames with ysize + 2 csize = 622080 give 1000 x 0.4 x 622080 / 2^30 ≈ 0.232 GB.
  float size = static_cast<float>(g.state.encframes) * 0.4f * static_cast<float>(v.ysize + 2 * v.csize) *
               std::ldexp(1.0f, -30);
  // Each ticked scan box of page 104 (written as *PROGRESSIVE, *INTERLACED, *DVSOURCE) applies its
  // own factor.
  if (const dialog* p = g.dlg.page(104)) {
    if (p->checked(1202)) size *= 0.9f;
    if (p->checked(1203)) size *= 1.1f;
    if (p->checked(1204)) size *= 1.4f;
  }
  d->settext(ctl_llsize, adjustl(fmtf(size, 14, 3)) + " GB");
}

}  // namespace ostrel
