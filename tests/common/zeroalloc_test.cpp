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

}  // namespace
}  // namespace ostrel
