// The block-coder forms of each instruction set (see leveltable.h).
#pragma once

#include "kernels/blkcoder.h"

namespace ostrel {

void blkcoder_ref_forms(blkcoder_funcs& f);
void blkcoder_mmx_forms(blkcoder_funcs& f);
void blkcoder_sse2_forms(blkcoder_funcs& f);
void blkcoder_ssse3_forms(blkcoder_funcs& f);

}  // namespace ostrel
