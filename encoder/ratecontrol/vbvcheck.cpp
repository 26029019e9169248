/*
 * Runs a model of the decoder buffer over each coded GOP and decides whether the GOP stands.
 * vbvinit starts a pass with a full buffer. vbvcheck then removes every picture's `picbits` and
 * refills `perperiod` bits, up to `bufsize`, after each one. It either commits the end fullness or
 * raises picture factors and calls askredo. vbvdecoderend repeats the same walk from the committed
 * fullness, but stops at empty rather than going negative.
 */
#include "encoder/ratecontrol/vbvcheck.h"

#include <algorithm>

#include "encoder/bitstream/bits.h"

namespace ostrel {

void vbvinit(vbvstate& vs, int mpeglevel, int64_t vbvbits, int32_t bit_rate_value, double fps) {
  const int level = std::clamp(mpeglevel, 1, 3);
  const int64_t levelsize = levelbufsize[static_cast<std::size_t>(level)];
  // A `vbvbits` of zero or less counts as no declared buffer, so the level's size is the model.
  const int64_t size = vbvbits > 0 ? std::min(vbvbits, levelsize) : levelsize;
  vs.level = level;
  vs.bufsize = static_cast<int32_t>(size);
  vs.fullness = vs.bufsize;
  vs.lowest = vs.bufsize;
  for (std::size_t l = 1; l <= 3; ++l)
    vs.critical[l] = static_cast<int32_t>(levelcritical[l] * size / levelsize);
  vs.perperiod = trunc32(static_cast<double>(bit_rate_value) * 400.0 / fps);
  vs.redos = vs.winredos = vs.bcount = 0;
  vs.picbits.fill(0);
}

void askredo(vbvstate& vs, redoctx& rc, std::string_view text) {
  vs.bcount = 0;
  rc.anchor = rc.anchorstart;
  if (rc.restore && rc.restrecon) rc.restrecon(rc.anchor);
  vs.redos += 1;
  if (rc.status && !text.empty()) rc.status(text);
}

void vbvcheck(vbvstate& vs, bool novbv, int n, std::array<float, maxgoppics + 1>& factors,
              redoctx& rc) {
  if (novbv) return;
  n = std::clamp(n, 0, maxgoppics);
  // The simulation runs in 64 bits: a GOP of 36 large pictures can take the fullness far below
  // the 32-bit range before it is committed.
  int64_t f = vs.fullness;
  // The value stays at `nolowest` only when n is 0 and the loop never runs.
  int64_t low = nolowest;
  int first = 0;  // first picture that underflowed
  int64_t sum = 0;
  for (int j = 1; j <= n; ++j) {
    const int64_t bits = vs.picbits[static_cast<std::size_t>(j)];
    sum += bits;
    f -= bits;
    low = std::min(low, f);
    if (f < 0) {
      if (first == 0) first = j;
      // Once any picture underflows, `lowest` reads 0 for the rest of the GOP, never the negative
      // fullness.
      low = 0;
    }
    f = std::min(f + vs.perperiod, int64_t{vs.bufsize});
  }
  vs.lowest = static_cast<int32_t>(low);

  // `redos` returns to 0 only on an accept, so a GOP of 12 pictures can be sent back 48 times
  // before it is accepted as it is.
  const bool mayredo = vs.redos < 4 * n;
  if (mayredo && f < vs.critical[static_cast<std::size_t>(vs.level)]) {
    // The threshold is 95 % of the mean picture size: 1200000 bits over 12 pictures gives t =
    // 95000.
    const int32_t t = roundhalf(static_cast<float>(sum) * 0.95f / static_cast<float>(n));
    for (int j = 1; j <= n; ++j)
      if (vs.picbits[static_cast<std::size_t>(j)] > t) factors[static_cast<std::size_t>(j)] *= 1.05f;
    askredo(vs, rc, vbvcriticaltext);
    return;
  }
  if (mayredo && first != 0) {
    factors[static_cast<std::size_t>(first)] *= 1.1f;
    askredo(vs, rc, vbvunderflowtext);
    return;
  }
  vs.fullness = static_cast<int32_t>(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
  std::fill(factors.begin() + 1, factors.end(), 1.0f);
  vs.redos = 0;
}

int32_t vbvdecoderend(const vbvstate& vs, int n) {
  n = std::clamp(n, 0, maxgoppics);
  int64_t f = vs.fullness;
  for (int j = 1; j <= n; ++j) {
    // The fullness stops at empty where vbvcheck lets it go negative, so both agree until a
    // picture underflows.
    f = std::max<int64_t>(f - vs.picbits[static_cast<std::size_t>(j)], 0);
    f = std::min(f + vs.perperiod, int64_t{vs.bufsize});
  }
  return static_cast<int32_t>(std::clamp<int64_t>(f, INT32_MIN, INT32_MAX));
}

}  // namespace ostrel
