// The prediction-ring forms of each instruction set (see leveltable.h).
#pragma once

#include "kernels/predring.h"

namespace ostrel {

void predring_ref_forms(predring_funcs& f);
void predring_mmx_forms(predring_funcs& f);
void predring_sse2_forms(predring_funcs& f);
void predring_sse3_forms(predring_funcs& f);
void predring_avx2_forms(predring_funcs& f);

}  // namespace ostrel
