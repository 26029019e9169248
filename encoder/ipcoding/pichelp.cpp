/*
 * Picks the dead-zone pair for the current pass, grows a context's stream or trial buffer while
 * leaving it untouched on failure, and measures the squared error between luma planes.
 */
#include "encoder/ipcoding/pichelp.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "kernels/frameops.h"

namespace ostrel {

int dzpassmap(int value) {
  static constexpr int map[7] = {0, 1, 1, 2, 2, 3, 3};
  // Values outside 0..6 pass through unchanged; e.g. 5 maps to 3.
  return value >= 0 && value <= 6 ? map[value] : value;
}

void setdeadzone(const encparams& ep, const encflags& ef, picctx& ctx, int q) {
  if (ef.writestream && ef.dzgiven) {
    ctx.dzintra = ep.dzintra;
    ctx.dzinter = ep.dzinter;
  } else if (ef.writestream) {
    // E.g. q 6 gives 2 and q 13 gives 4.
    const int dz = q <= 2 ? 0 : q <= 4 ? 1 : q <= 7 ? 2 : q <= 12 ? 3 : 4;
    ctx.dzintra = ctx.dzinter = dz;
  } else {
    ctx.dzintra = dzpassmap(ep.dzintra);
    ctx.dzinter = dzpassmap(ep.dzinter);
  }
}

int growbitbuf(picctx& ctx, int growth, bufkind which, const growhook& hook) {
  zvector<uint8_t>& buf = which == ctxtrial ? ctx.trial : ctx.stream;
  const std::size_t newsize = buf.size() + static_cast<std::size_t>(growth);
  // A refusing hook or a failed allocation returns 1 before buf is touched, so its size and bytes
  // stay as they were.
  if (hook && !hook(newsize)) return 1;
  zvector<uint8_t> grown;
  try {
    grown.resize(newsize);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // The copy comes before the swap, so the old bytes are dropped only after the new buffer holds
  // all of them.
  std::copy(buf.begin(), buf.end(), grown.begin());
  buf.swap(grown);
  return 0;
}

int64_t lumasse(const uint8_t* a, const uint8_t* b, int n) {
  uint64_t part[8] = {};
  // ssdbuf fills eight partial sums, which are added here into one total.
  ssdbuf(a, b, n, part);
  int64_t total = 0;
  for (uint64_t p : part) total += static_cast<int64_t>(p);
  return total;
}

psnrval lumapsnr(const uint8_t* a, const uint8_t* b, int n) {
  psnrval r;
  if (n <= 0) return r;
  int64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    const int d = int(a[i]) - int(b[i]);
    sum += d * d;
  }
  // Equal planes return the defaults (MSE 0, PSNR 100), which keeps a zero MSE out of the division
  // inside the logarithm.
  if (sum == 0) return r;
  r.mse = static_cast<float>(sum) / static_cast<float>(n);
  r.psnr = 10.0f * std::log10(65025.0f / r.mse);
  return r;
}

}  // namespace ostrel
