// The prediction-ring table.
#include "kernels/leveltable.h"
#include "kernels/predring_forms.h"

namespace ostrel {

namespace {

// The list holds the forms of levels 1 to 4, and the AVX2 form is passed separately. The empty
// fourth entry is level 4, which predring.h serves with the SSE3 form.
std::array<predring_funcs, kernel_levels> maketables() {
  predring_funcs ref{};
  predring_ref_forms(ref);
  return buildlevels<predring_funcs>(ref, {&predring_mmx_forms, &predring_sse2_forms, &predring_sse3_forms, nullptr},
                                        &predring_avx2_forms);
}

}  // namespace

const predring_funcs& predring_table(int level) {
  // As a function-local static, the tables are built once, on the first call, and C++ makes that
  // first initialisation thread-safe.
  static const std::array<predring_funcs, kernel_levels> tables = maketables();
  return tables[levelindex(level)];
}

}  // namespace ostrel
