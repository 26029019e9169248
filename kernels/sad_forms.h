// The search-SAD forms of each instruction set (see leveltable.h).
#pragma once

#include "kernels/sad.h"

namespace ostrel {

void sad_ref_forms(sad_funcs& f);
void sad_sse2_forms(sad_funcs& f);
void sad_sse3_forms(sad_funcs& f);
void sad_avx2_forms(sad_funcs& f);

}  // namespace ostrel
