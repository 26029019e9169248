#include "common/zeroalloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace ostrel {
namespace {

bool allzero(const zvector<int16_t>& v, std::size_t from = 0) {
  return std::all_of(v.begin() + static_cast<std::ptrdiff_t>(from), v.end(),
                     [](int16_t x) { return x == 0; });
}

// Blocks on both sides of the mapping threshold: new elements read as zero when the vector is
// made, when it grows into a fresh block, and when it takes the place of a used one; elements
// given a value keep it through the growth.
TEST(zeroalloc, new_elements_read_as_zero) {
  for (std::size_t n : {std::size_t{1}, std::size_t{1000}, zeroallocdetail::mapbytes / 2 - 1,
                        zeroallocdetail::mapbytes / 2, std::size_t{700001}}) {
    zvector<int16_t> v(n);
    ASSERT_EQ(v.size(), n);
    EXPECT_TRUE(allzero(v)) << n;
    std::fill(v.begin(), v.end(), int16_t{-7});
    v.resize(2 * n + 5);
    EXPECT_TRUE(std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n),
                            [](int16_t x) { return x == -7; }))
        << n;
    EXPECT_TRUE(allzero(v, n)) << n;
    v.resize(3 * n + 10, 5);
    EXPECT_EQ(v.back(), 5) << n;
    zvector<int16_t>(n).swap(v);
    EXPECT_TRUE(allzero(v)) << n;
  }
}

// Raw blocks on both sides of each threshold, with and without huge pages: zero throughout,
// writable to the last byte, and a huge-page block starts on a huge-page boundary. Two blocks
// taken at once do not overlap, so the trimmed pages around a block are not handed out twice.
TEST(zeroalloc, raw_blocks_are_zeroed_writable_and_aligned) {
  using namespace zeroallocdetail;
  for (bool huge : {false, true})
    for (std::size_t n : {std::size_t{1}, mapbytes - 1, mapbytes, hugebytes - 1, hugebytes,
                          3 * hugebytes + 12345}) {
      auto* a = static_cast<uint8_t*>(take(n, huge));
      auto* b = static_cast<uint8_t*>(take(n, huge));
      ASSERT_NE(a, nullptr) << n;
      ASSERT_NE(b, nullptr) << n;
      EXPECT_TRUE(std::all_of(a, a + n, [](uint8_t x) { return x == 0; })) << n << " " << huge;
      if (huge && n >= hugebytes) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % hugebytes, 0u) << n;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % hugebytes, 0u) << n;
      }
      const auto at = reinterpret_cast<std::uintptr_t>(a), bt = reinterpret_cast<std::uintptr_t>(b);
      EXPECT_TRUE(at + n <= bt || bt + n <= at) << n << " " << huge;
      std::fill(a, a + n, uint8_t{0xA5});
      std::fill(b, b + n, uint8_t{0x5A});
      EXPECT_EQ(a[n - 1], 0xA5) << n;
      EXPECT_EQ(a[0], 0xA5) << n;
      give(a, n);
      give(b, n);
    }
}

}  // namespace
}  // namespace ostrel
