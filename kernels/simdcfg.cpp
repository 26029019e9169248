#include "kernels/simdcfg.h"

#include <cpuid.h>

namespace ostrel {

namespace {
simdcfg g_cfg;
}

const simdcfg& simdconf() { return g_cfg; }

void cpuidinfo(int32_t (&words)[8]) {
  unsigned a = 0, b = 0, c = 0, d = 0;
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

void setsimdlevel(int level) { g_cfg.level = level; }

void setframesize(int lumawidth, int lumaheight) {
  g_cfg.lumawidth = lumawidth;
  g_cfg.chromawidth = lumawidth / 2;
  g_cfg.lumaheight = lumaheight;
}

void setintraround(int a, int b) {
  g_cfg.roundmul = a;
  g_cfg.roundadd = b;
}

int intraroundterm(int q) { return (q * g_cfg.roundmul + g_cfg.roundadd) >> 6; }

}  // namespace ostrel
