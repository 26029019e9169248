// The half-pel ring table and the edge-class rule.
#include "kernels/hpring_forms.h"
#include "kernels/leveltable.h"
#include "kernels/ring_common.h"

namespace ostrel {

namespace {

// Starts from the reference forms and passes buildlevels one fill function per instruction set.
std::array<hpring_funcs, kernel_levels> maketables() {
  hpring_funcs ref{};
  hpring_ref_forms(ref);
  return buildlevels<hpring_funcs>(ref, {&hpring_mmx_forms, &hpring_sse2_forms, &hpring_sse3_forms, nullptr});
}

}  // namespace

const hpring_funcs& hpring_table(int level) {
  // The tables are built once, on the first call.
  static const std::array<hpring_funcs, kernel_levels> tables = maketables();
  return tables[levelindex(level)];
}

// Every test runs, and a later match overrides an earlier one. For x = width - 16 and y = 0, class
// 2 is set and then replaced by 3. For width 16 at (0, 0), the result is also 3.
int hpedgeclass(int x, int y, int width, int height) {
  int cls = 0;
  if (x == 0 && y == 0) cls = 1;
  if (y == 0 && x > 0) cls = 2;
  if (y == 0 && x == width - 16) cls = 3;
  if (x == 0 && y > 0) cls = 4;
  if (x == width - 16 && y > 0) cls = 5;
  if (x == 0 && y == height - 16) cls = 6;
  if (y == height - 16 && x > 0) cls = 7;
  if (x == width - 16 && y == height - 16) cls = 8;
  return cls;
}

bool hpringfits(int x, int y, int width, int height) {
  const ringedges e = edgesofclass[hpedgeclass(x, y, width, height)];
  // Window columns x - 1 .. x + 16 and lines y - 1 .. y + 16, less the touched sides.
  return x - (e.left ? 0 : 1) >= 0 && x + 16 + (e.right ? 0 : 1) <= width &&
         y - (e.top ? 0 : 1) >= 0 && y + 16 + (e.bottom ? 0 : 1) <= height;
}

}  // namespace ostrel
