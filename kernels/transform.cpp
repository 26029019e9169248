// The transforms by instruction-set level.
#include "kernels/transform.h"

#include <algorithm>

namespace ostrel {

const transform_funcs& transform_table(int level) {
  static constexpr transform_funcs ref{fdct8ref, idct8ref};
  static constexpr transform_funcs mmx{fdct8mmx, idct8mmx};
  static constexpr transform_funcs sse2{fdct8sse2, idct8sse2};
  // SSE3 and SSSE3 bring nothing to the transforms; levels 3..6 run the SSE2 forms.
  static constexpr const transform_funcs* bylevel[7] = {&ref, &mmx, &sse2, &sse2, &sse2, &sse2, &sse2};
  return *bylevel[std::clamp(level, 0, 6)];
}

}  // namespace ostrel
