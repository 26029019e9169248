// Helpers shared by the kernel checkers: the levels this machine runs, aligned buffers, test
// patterns and planes fenced by protected memory pages.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/cpu.h"
#include "kernels/simdcfg.h"

namespace ostrel::test {

// Levels 0 (reference) .. the highest this processor runs (6 at most).
inline std::vector<int> runlevels() {
  std::vector<int> v;
  for (int l = 0; l <= std::min(cpumaxlevel(), 6); ++l) v.push_back(l);
  return v;
}

// A zeroed, 64-byte aligned array of n elements (rounded up to whole 64-byte lines).
template <class T>
class abuf {
 public:
  explicit abuf(size_t n) : n_(n) {
    const size_t bytes = (n * sizeof(T) + 63) / 64 * 64 + 64;
    p_.reset(static_cast<T*>(std::aligned_alloc(64, bytes)));
    std::fill_n(reinterpret_cast<uint8_t*>(p_.get()), bytes, uint8_t{0});
  }
  T* data() { return p_.get(); }
  const T* data() const { return p_.get(); }
  T& operator[](size_t i) { return p_.get()[i]; }
  const T& operator[](size_t i) const { return p_.get()[i]; }
  size_t size() const { return n_; }
  T* begin() { return data(); }
  T* end() { return data() + n_; }

 private:
  struct freer {
    void operator()(T* p) const { std::free(p); }
  };
  size_t n_;
  std::unique_ptr<T, freer> p_;
};

// Sample patterns: uniformly random bytes, or only the values 0, 1 and 255 (where roundings,
// lowering at 0 and saturation meet).
enum class pattern { random, extremes };
inline const char* patname(pattern p) { return p == pattern::random ? "random" : "0/1/255"; }
inline constexpr pattern patterns[] = {pattern::random, pattern::extremes};

inline uint8_t sample(std::mt19937& g, pattern p) {
  static constexpr uint8_t ext[] = {0, 1, 255};
  return p == pattern::random ? static_cast<uint8_t>(g() & 255) : ext[g() % 3];
}
inline void fill(uint8_t* d, size_t n, std::mt19937& g, pattern p) {
  for (size_t i = 0; i < n; ++i) d[i] = sample(g, p);
}

// Sets the frame size for a test and puts back the settings in force before it.
class framesize {
 public:
  framesize(int width, int height) : old_(simdconf()) { setframesize(width, height); }
  ~framesize() { setframesize(old_.lumawidth, old_.lumaheight); }
  framesize(const framesize&) = delete;
  framesize& operator=(const framesize&) = delete;

 private:
  simdcfg old_;
};

// A byte plane of width 4096 (one memory page a line) and `lines` lines, whose lines lie a
// stride of 8192 apart with a protected page after each line and protected pages before the
// first line and after the last: any read of a sample outside the plane, left, right, above or
// below it, faults.
class fencedplane {
 public:
  static constexpr int width = 4096;
  static constexpr int stride = 2 * width;

  explicit fencedplane(int lines) : lines_(lines) {
    if (sysconf(_SC_PAGESIZE) != width) throw std::runtime_error("page size is not 4096");
    bytes_ = static_cast<size_t>(stride) * (lines + 2);
    void* m = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(m);
    for (int y = 0; y < lines; ++y)
      if (mprotect(line(y), width, PROT_READ | PROT_WRITE) != 0)
        throw std::runtime_error("mprotect failed");
  }
  ~fencedplane() { munmap(map_, bytes_); }
  fencedplane(const fencedplane&) = delete;
  fencedplane& operator=(const fencedplane&) = delete;

  uint8_t* base() { return map_ + stride; }
  uint8_t* line(int y) { return base() + static_cast<ptrdiff_t>(y) * stride; }
  int lines() const { return lines_; }
  void fill(std::mt19937& g, pattern p) {
    for (int y = 0; y < lines_; ++y) test::fill(line(y), width, g, p);
  }

 private:
  int lines_;
  size_t bytes_ = 0;
  uint8_t* map_ = nullptr;
};

// A buffer of n bytes whose last byte is followed by a protected page and whose first byte
// follows one (n rounded up to whole pages, the buffer placed at the end).
class fencedbuf {
 public:
  explicit fencedbuf(size_t n) : n_(n) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t data = (n + page - 1) / page * page;
    bytes_ = data + 2 * page;
    void* m = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(m);
    if (mprotect(map_ + page, data, PROT_READ | PROT_WRITE) != 0)
      throw std::runtime_error("mprotect failed");
    p_ = map_ + page + (data - n);
  }
  ~fencedbuf() { munmap(map_, bytes_); }
  fencedbuf(const fencedbuf&) = delete;
  fencedbuf& operator=(const fencedbuf&) = delete;
  uint8_t* data() { return p_; }
  size_t size() const { return n_; }

 private:
  size_t n_;
  size_t bytes_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* p_ = nullptr;
};

inline std::string lvl(int level) { return "level " + std::to_string(level); }

}  // namespace ostrel::test
