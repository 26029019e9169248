// The kernels' set-up routines and the processor probe.
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace ostrel {
namespace {

TEST(KernelSetup, FrameSizeGivesTheChromaStride) {
  const struct {
    int width, height, chroma;
  } cases[] = {{721, 480, 360}, {720, 576, 360}, {1920, 1088, 960}, {1, 2, 0}};
  for (const auto& c : cases) {
    setframesize(c.width, c.height);
    EXPECT_EQ(simdconf().lumawidth, c.width);
    EXPECT_EQ(simdconf().chromawidth, c.chroma) << "width " << c.width;
    EXPECT_EQ(simdconf().lumaheight, c.height);
  }
}

TEST(KernelSetup, IntraRoundingTerm) {
  setintraround(48, 32);
  const struct {
    int q, term;
  } cases[] = {{1, 1}, {2, 2}, {9, 7}, {112, 84}};
  for (const auto& c : cases) EXPECT_EQ(intraroundterm(c.q), c.term) << "q " << c.q;
  for (int q = 1; q <= 112; ++q) EXPECT_EQ(intraroundterm(q), (3 * q + 2) / 4) << "q " << q;

  setintraround(0, 63);  // another pair: the term follows the pair in force
  EXPECT_EQ(intraroundterm(112), 0);
  setintraround(64, 0);
  EXPECT_EQ(intraroundterm(31), 31);
}

TEST(KernelSetup, LevelIsStored) {
  for (int level = 1; level <= 6; ++level) {
    setsimdlevel(level);
    EXPECT_EQ(simdconf().level, level);
  }
}

TEST(KernelSetup, CpuidLeavesWordsTwoToFourAlone) {
  int32_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = 0x5a5a0000 + i;
  cpuidinfo(words);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(words[i], 0x5a5a0000 + i) << "word " << i;

  // Words 5, 6, 7 spell the vendor text in reading order (EBX, EDX, ECX of leaf 0).
  char vendor[12];
  std::memcpy(vendor, &words[5], 12);
  for (char ch : vendor) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(ch))) << int(ch);
  // Every x86-64 processor has MMX, SSE and SSE2 (leaf 1 EDX bits 23, 25, 26).
  EXPECT_EQ(words[1] & 0x06800000, 0x06800000);
}

TEST(KernelSetup, ProcessorLevelFromFeatureBits) {
  constexpr int32_t mmx = 1 << 23, sse = 1 << 25, sse2 = 1 << 26;                     // EDX
  constexpr int32_t sse3 = 1 << 0, ssse3 = 1 << 9, sse41 = 1 << 19, sse42 = 1 << 20;  // ECX
  const struct {
    int32_t ecx, edx;
    int level;
  } cases[] = {
      {0, 0, 0},
      {0, mmx, 0},  // MMX without integer SSE is not enough
      {0, sse, 0},
      {0, mmx | sse, 1},
      {0, mmx | sse | sse2, 2},
      {sse3, mmx | sse | sse2, 3},
      {sse3 | ssse3, mmx | sse | sse2, 4},
      {sse3 | ssse3 | sse41, mmx | sse | sse2, 5},
      {sse3 | ssse3 | sse41 | sse42, mmx | sse | sse2, 6},
      {sse3 | ssse3, mmx | sse, 1},  // each level needs the ones below it
      {ssse3 | sse41 | sse42, mmx | sse | sse2, 2},
  };
  for (const auto& c : cases) {
    int32_t words[8] = {c.ecx, c.edx};
    EXPECT_EQ(cpulevelof(words), c.level) << std::hex << "ecx " << c.ecx << " edx " << c.edx;
  }
  EXPECT_GE(cpumaxlevel(), 2);  // x86-64 has SSE2
}

TEST(KernelSetup, Avx2FormsNeedTheProcessorAndTheSystem) {
  constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28;  // leaf 1 ECX
  constexpr uint64_t sseavx = 6;                          // XCR0: SSE and AVX state saved
  constexpr uint32_t avx2 = 1u << 5;                      // leaf 7 EBX
  const struct {
    uint32_t ecx;
    uint64_t xcr0;
    uint32_t ebx;
    bool has;
  } cases[] = {
      {osxsave | avx, sseavx, avx2, true},
      {osxsave | avx, sseavx | 0xe0, avx2, true},  // AVX-512 state besides
      {osxsave | avx, sseavx, 0, false},           // no AVX2
      {osxsave, sseavx, avx2, false},              // no AVX
      {avx, sseavx, avx2, false},                  // the system does not use XSAVE
      {osxsave | avx, 2, avx2, false},             // the system does not save the AVX registers
      {osxsave | avx, 4, avx2, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(avx2of(c.ecx, c.xcr0, c.ebx), c.has) << std::hex << c.ecx << " " << c.xcr0 << " " << c.ebx;
}

}  // namespace
}  // namespace ostrel
