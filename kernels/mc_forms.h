// The motion-compensation forms of each instruction set; each function stores the forms its
// instruction set has into a table record (see leveltable.h).
#pragma once

#include "kernels/mc.h"

namespace ostrel {

void mc_ref_forms(mc_funcs& f);
void mc_mmx_forms(mc_funcs& f);
void mc_sse2_forms(mc_funcs& f);
void mc_sse3_forms(mc_funcs& f);
void mc_ssse3_forms(mc_funcs& f);
void mc_avx2_forms(mc_funcs& f);

}  // namespace ostrel
