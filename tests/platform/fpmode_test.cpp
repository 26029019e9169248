#include "platform/fpmode.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

namespace ostrel {
namespace {

TEST(FpMode, FlushesDenormalResultsToZero) {
  unsigned saved = _mm_getcsr();
  volatile float tiny = 1e-30f;
  volatile float scale = 1e-10f;
  EXPECT_NE(tiny * scale, 0.0f);  // a denormal result before
  setfpmode();
  EXPECT_NE(_mm_getcsr() & (1u << 15), 0u);
  EXPECT_EQ(tiny * scale, 0.0f);  // flushed after
  _mm_setcsr(saved);
}

}  // namespace
}  // namespace ostrel
