// The frame-operation table and the kernels that run the form of the level in force.
#include "kernels/frameops_forms.h"
#include "kernels/leveltable.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

std::array<frameops_funcs, kernel_levels> maketables() {
  frameops_funcs ref{};
  frameops_ref_forms(ref);
  // The fillers are listed in level order after the reference form, with a null where a level has
  // none of its own.
  return buildlevels<frameops_funcs>(ref, {&frameops_mmx_forms, &frameops_sse2_forms, nullptr, &frameops_ssse3_forms});
}

// Each wrapper below looks up simdconf().level again on every call, so a change of level applies
// from the next call on.
const frameops_funcs& cur() { return frameops_table(simdconf().level); }

}  // namespace

const frameops_funcs& frameops_table(int level) {
  // The table is built once, on the first call, as a function-local static, whose initialisation
  // C++ makes thread-safe. levelindex chooses the slot for the requested level.
  static const std::array<frameops_funcs, kernel_levels> tables = maketables();
  return tables[levelindex(level)];
}

int sadbuf(const uint8_t* a, const uint8_t* b, int n) { return cur().sadbuf(a, b, n); }
int mbsum(const uint8_t* base, int x, int y) { return cur().mbsum(base, x, y); }
void widen8to16(const uint8_t* in, int16_t* out, int n) { cur().widen8to16(in, out, n); }
void narrow16to8(const int16_t* in, uint8_t* out, int n) { cur().narrow16to8(in, out, n); }
void dpcmplane(const int16_t* in, int16_t* out, int w, int h) { cur().dpcmplane(in, out, w, h); }
void undpcmplane(const int16_t* in, int16_t* out, int w, int h) { cur().undpcmplane(in, out, w, h); }
void yuy2to422(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int n) { cur().yuy2to422(in, y, u, v, n); }
void yuy2to420(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) { cur().yuy2to420(in, y, u, v); }
void yuy2to420i(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v) { cur().yuy2to420i(in, y, u, v); }
void ssdbuf(const uint8_t* a, const uint8_t* b, int n, uint64_t* out) { cur().ssdbuf(a, b, n, out); }

}  // namespace ostrel
