// The half-pel ring forms of each instruction set (see leveltable.h).
#pragma once

#include "kernels/hpring.h"

namespace ostrel {

void hpring_ref_forms(hpring_funcs& f);
void hpring_mmx_forms(hpring_funcs& f);
void hpring_sse2_forms(hpring_funcs& f);
void hpring_sse3_forms(hpring_funcs& f);

}  // namespace ostrel
