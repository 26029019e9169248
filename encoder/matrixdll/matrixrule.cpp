#include "encoder/matrixdll/matrixrule.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

// Measured with bench/adaptmatrix.sh (two-pass, 700 kbit/s, CIF clips of the scrolling test
// picture; activity indexes 23..32 throughout, clean or grainy): a tilt of 0.3 / 0.6 / 1.0 / 1.5
// on the dark clips (mean luminance ~40) gave Y-PSNR +0.04..0.11 dB and luma SSIM +0.0004..0.0009
// at 1..3 % fewer bits, all-plane SSIM +0.0000..+0.0004 up to 0.6 and slightly below 0 from 1.0
// on. On the bright clips (~123) neither way won everywhere: +0.3 gained on grain (+0.15 dB) but
// lost 0.22 dB on blurred pictures, -0.3 gained there and lost SSIM on grain. So: 0.6 for dark
// GOPs, nothing for bright ones; calm GOPs (activity 4 and below, none in the measurements) are
// left alone too.
matrixrule shippedrule() {
  matrixrule r;
  r.busydark = 0.6f;
  r.calmact = 4;
  r.busyact = 16;
  r.darkluma = 48;
  r.brightluma = 96;
  return r;
}

namespace {

// Where v lies between lo (0) and hi (1), held to 0..1.
float ramp(int32_t v, int32_t lo, int32_t hi) {
  if (hi <= lo) return v >= hi ? 1.0f : 0.0f;
  return std::clamp(static_cast<float>(v - lo) / static_cast<float>(hi - lo), 0.0f, 1.0f);
}

// One matrix tilted by t, every weight from `first` on.
void tilt(int16_t* w, int first, float t) {
  int level = 255;
  for (int k = first; k < 64; ++k) level = std::min(level, std::clamp<int>(w[k], 8, 255));
  const float flat = std::clamp(-t, 0.0f, 1.0f);
  const float steep = std::max(t, 0.0f);
  for (int k = first; k < 64; ++k) {
    const float base = static_cast<float>(std::clamp<int>(w[k], 8, 255));
    const float share = static_cast<float>(k / 8 + k % 8) / 14.0f;
    const float moved = (base - (base - static_cast<float>(level)) * flat) * (1.0f + steep * share);
    w[k] = static_cast<int16_t>(std::clamp<long>(std::lround(moved), 8, 255));
  }
}

}  // namespace

float goptilt(const matrixrule& rule, int32_t activity, int32_t meanluma) {
  const float busy = ramp(std::clamp(activity, 1, 32), rule.calmact, rule.busyact);
  const float bright = ramp(std::clamp(meanluma, 0, 255), rule.darkluma, rule.brightluma);
  const float calm = (1.0f - bright) * rule.calmdark + bright * rule.calmbright;
  const float busyt = (1.0f - bright) * rule.busydark + bright * rule.busybright;
  return (1.0f - busy) * calm + busy * busyt;
}

void adaptgop(const matrixrule& rule, int32_t activity, int32_t meanluma, int16_t* intra, int16_t* inter) {
  const float t = goptilt(rule, activity, meanluma);
  tilt(intra, 1, t);
  tilt(inter, 0, t);
  intra[0] = 8;
}

}  // namespace ostrel
