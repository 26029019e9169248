/*
 * Reads the processor's feature and vendor words from CPUID and writes the shared kernel settings
 * that simdconf() returns. Every setter must run before any worker thread starts, because the
 * kernels read these fields without locking.
 */
#include "kernels/simdcfg.h"

#include <cpuid.h>

namespace ostrel {

void cpuidinfo(int32_t (&words)[8]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid returns 0 when the leaf is unavailable, so the words are zeroed and report no
  // features.
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    words[0] = static_cast<int32_t>(c);
    words[1] = static_cast<int32_t>(d);
  } else {
    words[0] = words[1] = 0;
  }
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    words[5] = static_cast<int32_t>(b);
    words[6] = static_cast<int32_t>(d);
    words[7] = static_cast<int32_t>(c);
  } else {
    words[5] = words[6] = words[7] = 0;
  }
}

void setsimdlevel(int level) { simdcfgdetail::current.level = level; }

void setframesize(int lumawidth, int lumaheight) {
  simdcfgdetail::current.lumawidth = lumawidth;
  // Integer halving truncates: 720 gives 360, and 721 also gives 360.
  simdcfgdetail::current.chromawidth = lumawidth / 2;
  simdcfgdetail::current.lumaheight = lumaheight;
}

void setintraround(int a, int b) {
  simdcfgdetail::current.roundmul = a;
  simdcfgdetail::current.roundadd = b;
}

}  // namespace ostrel
