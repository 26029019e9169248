// SSE2 forms of the block coders (levels 2 and 3): word signs by sign mask, exclusive or and
// subtraction.
#include "kernels/blkcoder_forms.h"
#include "kernels/blkcoder_simd.h"

namespace ostrel {

void blkcoder_sse2_forms(blkcoder_funcs& f) { fillcoders<masksign>(f); }

}  // namespace ostrel
