// The frame-operation forms of each instruction set (see leveltable.h).
#pragma once

#include "kernels/frameops.h"

namespace ostrel {

void frameops_ref_forms(frameops_funcs& f);
void frameops_mmx_forms(frameops_funcs& f);
void frameops_sse2_forms(frameops_funcs& f);
void frameops_ssse3_forms(frameops_funcs& f);

}  // namespace ostrel

namespace ostrel {
namespace {

// The nine macroblock statistics from the per-field sums (top 0, bottom 1) of samples s,
// absolute differences d and squares q. Internal linkage: the instruction-set files share it.
[[maybe_unused]] inline void fieldstatout(const int (&s)[2], const int (&d)[2], const int (&q)[2], int32_t* out) {
  auto sq = [](int sum) { return (sum >> 4) * (sum >> 4); };
  out[0] = s[0];
  out[1] = d[0];
  out[2] = q[0] - sq(s[0]);
  out[3] = s[1];
  out[4] = d[1];
  out[5] = q[1] - sq(s[1]);
  out[6] = s[0] + s[1];
  out[7] = d[0] + d[1];
  out[8] = q[0] + q[1] - sq(s[0] + s[1]);
}

}  // namespace
}  // namespace ostrel
