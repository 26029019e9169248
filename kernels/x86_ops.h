// Small vector helpers shared by the instruction-set files of the kernels.
//
// Everything here has internal linkage on purpose: each instruction-set file is compiled with its
// own target options, and an inline function shared between them could otherwise be merged by the
// linker into a copy compiled for a later instruction set than its caller may run.
#pragma once

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ostrel {
namespace {

// 8-byte (MMX register) loads and stores at any alignment.
[[maybe_unused]] inline __m64 ld8(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return _mm_cvtsi64_m64(v);
}
[[maybe_unused]] inline void st8(uint8_t* p, __m64 v) {
  const int64_t x = _mm_cvtm64_si64(v);
  std::memcpy(p, &x, 8);
}
[[maybe_unused]] inline __m64 ld8(const int16_t* p) { return ld8(reinterpret_cast<const uint8_t*>(p)); }
[[maybe_unused]] inline void st8(int16_t* p, __m64 v) { st8(reinterpret_cast<uint8_t*>(p), v); }

// 16-byte loads by kind: aligned, plain unaligned.
struct loada {
  static __m128i ld(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
};
struct loadu {
  static __m128i ld(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
};

[[maybe_unused]] inline __m128i lda(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
[[maybe_unused]] inline __m128i ldu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
[[maybe_unused]] inline void sta(void* p, __m128i v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
[[maybe_unused]] inline void stu(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// The low 8 or 4 bytes of a register to memory at any alignment.
[[maybe_unused]] inline void stl8(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
[[maybe_unused]] inline void stl4(void* p, __m128i v) {
  const int32_t x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

// The sum of the two 64-bit halves of a packed SAD accumulator.
[[maybe_unused]] inline int hsum64(__m128i s) {
  return _mm_cvtsi128_si32(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
}

// Row r of a plane: the byte at column x of line y (both may be negative when the caller's
// window begins outside the plane but only samples inside it are read).
[[maybe_unused]] inline const uint8_t* at(const uint8_t* base, int x, int y, int stride) {
  return base + (static_cast<ptrdiff_t>(y) * stride + x);
}
[[maybe_unused]] inline uint8_t* at(uint8_t* base, int x, int y, int stride) {
  return base + (static_cast<ptrdiff_t>(y) * stride + x);
}

}  // namespace
}  // namespace ostrel
