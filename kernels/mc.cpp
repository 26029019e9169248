// The motion-compensation table and the kernels that run the form of the level in force.
#include "kernels/leveltable.h"
#include "kernels/mc_forms.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

// Builds the reference record first, then lets buildlevels layer MMX, SSE2, SSE3 and SSSE3 onto
// levels 1 to 4 and AVX2 onto levels 5 and 6. With cpumaxlevel 2, for example, levels 1 and 2 get
// the MMX and SSE2 forms, while levels 3 to 6 are reset to the reference record.
std::array<mc_funcs, kernel_levels> maketables() {
  mc_funcs ref{};
  mc_ref_forms(ref);
  return buildlevels<mc_funcs>(ref, {&mc_mmx_forms, &mc_sse2_forms, &mc_sse3_forms, &mc_ssse3_forms},
                                 &mc_avx2_forms);
}

// Reads simdconf().level on every kernel call, so a change of level takes effect on the next call
// without rebuilding anything.
const mc_funcs& cur() { return mc_table(simdconf().level); }

}  // namespace

// The tables are built once, on the first call from any kernel or caller, and the returned
// reference stays valid for the rest of the program. levelindex clamps the level, so 9 gives level
// 6 and -1 gives the reference forms.
const mc_funcs& mc_table(int level) {
  static const std::array<mc_funcs, kernel_levels> tables = maketables();
  return tables[levelindex(level)];
}

// Each plane kernel indexes its family by mcmode and forwards its arguments unchanged, so the
// caller must keep the alignment and footprint rules of mc.h for whichever form runs.
void mccopy16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane16[mc_copy](s, x, y, st, d, tx, ty); }
void mch16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane16[mc_h](s, x, y, st, d, tx, ty); }
void mcv16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane16[mc_v](s, x, y, st, d, tx, ty); }
void mchv16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane16[mc_hv](s, x, y, st, d, tx, ty); }
void mccopy8(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8[mc_copy](s, x, y, st, d, tx, ty); }
void mch8(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8[mc_h](s, x, y, st, d, tx, ty); }
void mcv8(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8[mc_v](s, x, y, st, d, tx, ty); }
void mchv8(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8[mc_hv](s, x, y, st, d, tx, ty); }
void mccopy8x16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8x16[mc_copy](s, x, y, st, d, tx, ty); }
void mch8x16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8x16[mc_h](s, x, y, st, d, tx, ty); }
void mcv8x16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8x16[mc_v](s, x, y, st, d, tx, ty); }
void mchv8x16(const uint8_t* s, int x, int y, int st, uint8_t* d, int tx, int ty) { cur().plane8x16[mc_hv](s, x, y, st, d, tx, ty); }
// Compact forms take no stride; the form takes it from simdcfg itself, as the SSSE3 copy does with
// lumawidth.
void mccopy16b(const uint8_t* s, int x, int y, cblk16* o) { cur().blk16[mc_copy](s, x, y, o); }
void mch16b(const uint8_t* s, int x, int y, cblk16* o) { cur().blk16[mc_h](s, x, y, o); }
void mcv16b(const uint8_t* s, int x, int y, cblk16* o) { cur().blk16[mc_v](s, x, y, o); }
void mchv16b(const uint8_t* s, int x, int y, cblk16* o) { cur().blk16[mc_hv](s, x, y, o); }
void mccopy8b(const uint8_t* s, int x, int y, cblk8* o) { cur().blk8[mc_copy](s, x, y, o); }
void mch8b(const uint8_t* s, int x, int y, cblk8* o) { cur().blk8[mc_h](s, x, y, o); }
void mcv8b(const uint8_t* s, int x, int y, cblk8* o) { cur().blk8[mc_v](s, x, y, o); }
void mchv8b(const uint8_t* s, int x, int y, cblk8* o) { cur().blk8[mc_hv](s, x, y, o); }
void mccopy8x16b(const uint8_t* s, int x, int y, cblk8x16* o) { cur().blk8x16[mc_copy](s, x, y, o); }
void mch8x16b(const uint8_t* s, int x, int y, cblk8x16* o) { cur().blk8x16[mc_h](s, x, y, o); }
void mcv8x16b(const uint8_t* s, int x, int y, cblk8x16* o) { cur().blk8x16[mc_v](s, x, y, o); }
void mchv8x16b(const uint8_t* s, int x, int y, cblk8x16* o) { cur().blk8x16[mc_hv](s, x, y, o); }

void mcavg16(const cblk16* p1, const cblk16* p2, int st, uint8_t* d, int tx, int ty) { cur().avg16(p1, p2, st, d, tx, ty); }
void mcavg8(const cblk8* p1, const cblk8* p2, int st, uint8_t* d, int tx, int ty) { cur().avg8(p1, p2, st, d, tx, ty); }
void mcavg8x16(const cblk8x16* p1, const cblk8x16* p2, int st, uint8_t* d, int tx, int ty) { cur().avg8x16(p1, p2, st, d, tx, ty); }
// n must be a positive multiple of 16: the AVX2 form, for one, finishes n = 48 with one 32-sample
// step followed by a single 16-sample half step.
void mcresid(const uint8_t* src, const uint8_t* pred, int16_t* out, int n) { cur().resid(src, pred, out, n); }

}  // namespace ostrel
