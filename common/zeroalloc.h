// Vectors whose elements read as zero without an eager clear of every page.
//
// std::vector value-initialises the elements it adds, which for a buffer of megabytes is a
// memset that touches (and so faults in) every page at once. `zeroalloc` maps a large block
// straight from the system as fresh anonymous pages, which read as zero and are faulted in only
// when first touched (calloc would do the same only while the heap happens to hand on such
// pages), takes a small block from calloc, and constructs an element it adds without a value by
// default-initialisation, which for a trivially constructible type writes nothing. Such an
// element reads as zero all the same, because the block it lies in came zeroed. A page that is
// never used is never touched.
//
// That holds only for elements added to never-used storage: a vector that shrinks and grows
// again within its capacity gets back its old values in the regrown elements. The run buffers
// that use it (the stream buffers, the chapter and pan-scan tables, the preview image) never
// shrink: they grow into a fresh block or are replaced by a fresh vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel {

namespace zeroallocdetail {

inline constexpr std::size_t mapbytes = 131072;    // blocks of this size and more are mapped
inline constexpr std::size_t hugebytes = 2097152;  // the system's huge page

// A zeroed block of `bytes` bytes. With `hugepages`, a mapped block starts on a huge-page boundary
// and asks the system for huge pages: a block that the encoder sweeps through for the whole run
// (planes, the input ring) then takes one page fault and one TLB entry per 2 MB instead of 512.
inline void* take(std::size_t bytes, bool hugepages = false) {
  if (bytes < mapbytes) return std::calloc(bytes == 0 ? 1 : bytes, 1);
  const std::size_t slack = hugepages && bytes >= hugebytes ? hugebytes : 0;
  if (bytes > std::numeric_limits<std::size_t>::max() - slack) return nullptr;
  void* p = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (slack == 0) return p;
  // Only the aligned part is kept; the pages before and after it go back.
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t start = (at + hugebytes - 1) & ~std::uintptr_t{hugebytes - 1};
  const std::uintptr_t pagemask = 4095;
  const std::uintptr_t end = (start + bytes + pagemask) & ~pagemask;
  if (start > at) munmap(p, start - at);
  if (at + bytes + slack > end) munmap(reinterpret_cast<void*>(end), at + bytes + slack - end);
  void* block = reinterpret_cast<void*>(start);
  madvise(block, bytes, MADV_HUGEPAGE);  // only advice: without it the block is as good
  return block;
}

inline void give(void* p, std::size_t bytes) noexcept {
  if (bytes < mapbytes)
    std::free(p);
  else
    munmap(p, bytes);
}

}  // namespace zeroallocdetail

template <class T>
struct zeroalloc {
  static_assert(alignof(T) <= alignof(std::max_align_t), "calloc aligns to max_align_t only");
  using value_type = T;

  zeroalloc() = default;
  template <class U>
  zeroalloc(const zeroalloc<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    void* p = zeroallocdetail::take(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept { zeroallocdetail::give(p, n * sizeof(T)); }

  // An element added without a value keeps the zero bytes of its fresh block.
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }

  template <class U>
  bool operator==(const zeroalloc<U>&) const noexcept {
    return true;
  }
};

template <class T>
using zvector = std::vector<T, zeroalloc<T>>;

}  // namespace ostrel
