// The search-SAD table and the kernels that run the form of the level in force.
#include "kernels/leveltable.h"
#include "kernels/sad_forms.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

std::array<sad_funcs, kernel_levels> maketables() {
  sad_funcs ref{};
  sad_ref_forms(ref);
  // Levels 1 and 4 keep the forms of the level below: the reference compiles to 16-byte SADs on
  // every x86-64 processor, which beat the 8-byte integer-SSE ones, and loading the rows whole beats
  // joining them from aligned halves with the SSSE3 byte-align (bench/kernels/bench_sad).
  return buildlevels<sad_funcs>(ref, {nullptr, &sad_sse2_forms, &sad_sse3_forms, nullptr}, &sad_avx2_forms);
}

}  // namespace

const sad_funcs& sad_table(int level) {
  static const std::array<sad_funcs, kernel_levels> tables = maketables();
  return tables[levelindex(level)];
}

int sad16(const uint8_t* ref, int x, int y, const cblk16* cur) {
  return sad_table(simdconf().level).sad16(ref, x, y, cur);
}

int sadbi16(const cblk16* p1, const cblk16* p2, const cblk16* cur) {
  return sad_table(simdconf().level).sadbi16(p1, p2, cur);
}

}  // namespace ostrel
