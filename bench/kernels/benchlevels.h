// What the kernel benchmarks share: the levels to measure and test data.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "kernels/cpu.h"

namespace ostrel::bench {

// Levels 0 (reference) to 4 where the processor runs them; 5 and 6 run level 4's forms, so level 5
// is measured only on a processor with AVX2, where it holds the AVX2 forms.
inline void levels(benchmark::internal::Benchmark* b) {
  const int top = cpuhasavx2() ? std::min(cpumaxlevel(), 5) : std::min(cpumaxlevel(), 4);
  for (int l = 0; l <= top; ++l) b->Arg(l);
  b->ArgName("level");
}

// A 64-byte aligned buffer of random bytes.
struct buffer {
  struct freer {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, freer> p;
  explicit buffer(size_t n, unsigned seed = 1)
      : p(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64 + 64))) {
    std::mt19937 g(seed);
    for (size_t i = 0; i < n + 64; ++i) p.get()[i] = static_cast<uint8_t>(g());
  }
  uint8_t* data() { return p.get(); }
  template <class T>
  T* as() { return reinterpret_cast<T*>(p.get()); }
};

}  // namespace ostrel::bench
