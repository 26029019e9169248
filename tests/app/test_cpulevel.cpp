// The processor level from CPUID feature words.
#include <gtest/gtest.h>

#include "encoder/app/cpulevel.h"

namespace ostrel {
namespace {

constexpr uint32_t mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26;  // EDX
constexpr uint32_t sse3 = 1u << 0, ssse3 = 1u << 9, sse41 = 1u << 19, sse42 = 1u << 20;  // ECX

struct levelcase {
  uint32_t ecx, edx;
  int level;
};

const levelcase kLevels[] = {
    {0, 0, 0},
    {0, mmx, 0},  // MMX without integer SSE runs no kernel
    {0, mmx | sse, 1},
    {0, sse2, 2},  // SSE2 whatever the MMX bit says
    {0, mmx | sse | sse2, 2},
    {sse3, 0, 3},  // SSE3 without MMX or SSE2
    {sse3, mmx | sse | sse2, 3},
    {sse3 | ssse3, mmx | sse | sse2, 4},
    {sse3 | sse41, mmx | sse | sse2, 5},  // SSE4.1 with or without SSSE3
    {sse3 | ssse3 | sse41, mmx | sse | sse2, 5},
    {sse3 | sse42, mmx | sse | sse2, 6},  // SSE4.2 without SSSE3 and SSE4.1
    {sse3 | ssse3 | sse41 | sse42, mmx | sse | sse2, 6},
    {ssse3 | sse41 | sse42, mmx | sse | sse2, 2},  // without SSE3 the ECX bits are not looked at
    {ssse3 | sse42, mmx | sse, 1},
    {ssse3 | sse42, 0, 0},
    {0xFFFFFFFFu & ~sse3, 0xFFFFFFFFu, 2},
    {0xFFFFFFFFu, 0xFFFFFFFFu, 6},
};

TEST(cpulevel, featurewords) {
  for (const levelcase& c : kLevels)
    EXPECT_EQ(cpuidlevel(c.ecx, c.edx), c.level) << std::hex << "ecx " << c.ecx << " edx " << c.edx;
}

TEST(cpulevel, thismachine) {
  stagerec rec;
  rec.result = 99;
  int level = -1;
  cpulevel(rec, level);
  EXPECT_GE(level, 2);  // every x86-64 processor has SSE2
  EXPECT_EQ(rec.result, 0);
}

}  // namespace
}  // namespace ostrel
