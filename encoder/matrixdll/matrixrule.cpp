#include "encoder/matrixdll/matrixrule.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

matrixrule shippedrule() {
  matrixrule r;
  return r;
}

namespace {

// Where v lies between lo (0) and hi (1), held to 0..1.
float ramp(int32_t v, int32_t lo, int32_t hi) {
  if (hi <= lo) return v >= hi ? 1.0f : 0.0f;
  return std::clamp(static_cast<float>(v - lo) / static_cast<float>(hi - lo), 0.0f, 1.0f);
}

// One matrix: every weight from `first` on moves towards (f > 0) the matrix's flat level, its
// lowest weight from `first` on, and is then raised by s x its frequency share.
void reshape(int16_t* w, int first, float f, float s) {
  int level = 255;
  for (int k = first; k < 64; ++k) level = std::min(level, std::clamp<int>(w[k], 8, 255));
  for (int k = first; k < 64; ++k) {
    const float base = static_cast<float>(std::clamp<int>(w[k], 8, 255));
    const float freq = static_cast<float>(k / 8 + k % 8) / 14.0f;
    const float moved = (static_cast<float>(level) + (base - static_cast<float>(level)) * (1.0f - f)) * (1.0f + s * freq);
    w[k] = static_cast<int16_t>(std::clamp<long>(std::lround(moved), 8, 255));
  }
}

}  // namespace

void adaptgop(const matrixrule& rule, int32_t activity, int32_t meanluma, int16_t* intra, int16_t* inter) {
  const float busy = ramp(std::clamp(activity, 1, 32), rule.calmact, rule.busyact);
  const float bright = ramp(std::clamp(meanluma, 0, 255), rule.darkluma, rule.brightluma);
  // Flattening fades out only where the GOP is both busy and bright; steepening needs both.
  const float f = std::clamp(rule.flatten, 0.0f, 1.0f) * (1.0f - busy * bright);
  const float s = std::max(rule.steepen, 0.0f) * busy * bright;
  reshape(intra, 1, f, s);
  reshape(inter, 0, f, s);
  intra[0] = 8;
}

}  // namespace ostrel
