// The kernels' own settings and their set-up routines.
//
// `simdcfg` is written once by the encode set-up (or the front-end's processor check) before any
// worker thread starts, and is read-only afterwards, so the kernels read it without locking.
#pragma once

#include <cstdint>

namespace ostrel {

// Instruction-set levels: 0 none (the encoder stops), 1 MMX with integer SSE, 2 SSE2, 3 SSE3,
// 4 SSSE3; 5 and 6 name later processors and take the level-4 paths (and the AVX2 forms on a
// processor with AVX2).
enum simdlevel : int {
  simd_none = 0,
  simd_mmx = 1,
  simd_sse2 = 2,
  simd_sse3 = 3,
  simd_ssse3 = 4,
  simd_sse41 = 5,
  simd_sse42 = 6,
};

struct simdcfg {
  int level = 0;        // the simdlevel in force (1..6)
  int roundmul = 0;     // intra rounding: term = (q * roundmul + roundadd) / 64, rounded down
  int roundadd = 0;
  int lumawidth = 0;    // luma width, also the line stride of every luma byte plane
  int chromawidth = 0;  // lumawidth / 2, the line stride of every chroma byte plane
  int lumaheight = 0;   // luma height in lines
};

namespace simdcfgdetail {
inline simdcfg current;  // written by the set-up routines below only
}

// The settings in force. Inline: the kernels read the stride on every call, and a call into
// another unit for it cost as much as a search SAD's rows. (It holds no vector code, so the
// instruction-set units may share it.)
inline const simdcfg& simdconf() { return simdcfgdetail::current; }

// CPUID leaf 1 ECX and EDX into words 0 and 1; leaf 0 EBX, EDX, ECX (the vendor text in reading
// order) into words 5, 6 and 7. Words 2 to 4 are left as the caller put them.
void cpuidinfo(int32_t (&words)[8]);

void setsimdlevel(int level);
void setframesize(int lumawidth, int lumaheight);
void setintraround(int a, int b);

// The intra coders' rounding term for quantiser_scale q: (q * a + b) / 64 rounded down, with the
// pair of `setintraround` (48 and 32 give floor((3q + 2) / 4)).
inline int intraroundterm(int q) { return (q * simdconf().roundmul + simdconf().roundadd) >> 6; }

}  // namespace ostrel
