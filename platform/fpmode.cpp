#include "platform/fpmode.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>

#include <cstdint>
#endif

namespace ostrel {

#if defined(__x86_64__) || defined(__i386__)
namespace {

constexpr unsigned mxcsr_daz = 1u << 6;
constexpr unsigned mxcsr_ftz = 1u << 15;

// The MXCSR mask that FXSAVE reports tells whether denormals-are-zero may be set; a mask of 0
// means the default mask 0xFFBF, which lacks that bit.
bool hasdaz() {
  alignas(16) uint8_t area[512] = {};
  __asm__ volatile("fxsave %0" : "=m"(area));
  uint32_t mask = static_cast<uint32_t>(area[28]) | static_cast<uint32_t>(area[29]) << 8 |
                  static_cast<uint32_t>(area[30]) << 16 | static_cast<uint32_t>(area[31]) << 24;
  if (mask == 0) mask = 0xFFBF;
  return (mask & mxcsr_daz) != 0;
}

}  // namespace

void setfpmode() {
  unsigned csr = _mm_getcsr() | mxcsr_ftz;
  if (hasdaz()) csr |= mxcsr_daz;
  _mm_setcsr(csr);
}
#else
void setfpmode() {}
#endif

}  // namespace ostrel
