// The frame-operation forms of each instruction set (see leveltable.h).
#pragma once

#include "kernels/frameops.h"

namespace ostrel {

void frameops_ref_forms(frameops_funcs& f);
void frameops_mmx_forms(frameops_funcs& f);
void frameops_sse2_forms(frameops_funcs& f);
void frameops_ssse3_forms(frameops_funcs& f);

}  // namespace ostrel
