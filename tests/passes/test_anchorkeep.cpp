// Anchor keeping: the spare slot takes an anchor's reconstruction and size and gives them back;
// only a GOP with a B picture at coding position 2 keeps the previous GOP's last anchor.
#include <gtest/gtest.h>

#include <cstring>

#include "encoder/passes/gopcode.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

TEST(AnchorKeep, SpareSlotTakesAndGivesBackReconstructionAndSize) {
  ipkit::ipcase c;
  c.width = 64;
  c.height = 48;
  c.slots = 4;
  ipkit::ipbench b(c);
  const int spare = spareslot(b.ep);
  ASSERT_GT(spare, 3);
  const planetab& t = b.mem.refpics;
  const auto fill = [&](int slot, uint8_t v) {
    std::memset(b.mem.pic(t.yoff[slot]), v, std::size_t(b.ep.lumasize));
    std::memset(b.mem.pic(t.uoff[slot]), v + 1, std::size_t(b.ep.chromasize));
    std::memset(b.mem.pic(t.voff[slot]), v + 2, std::size_t(b.ep.chromasize));
  };
  const auto same = [&](int a, int s) {
    return std::memcmp(b.mem.pic(t.yoff[a]), b.mem.pic(t.yoff[s]), std::size_t(b.ep.lumasize)) == 0 &&
           std::memcmp(b.mem.pic(t.uoff[a]), b.mem.pic(t.uoff[s]), std::size_t(b.ep.chromasize)) == 0 &&
           std::memcmp(b.mem.pic(t.voff[a]), b.mem.pic(t.voff[s]), std::size_t(b.ep.chromasize)) == 0;
  };
  fill(3, 50);
  fill(spare, 0);
  anchorsizes sizes;
  sizes.bytes[3] = 1234;
  saverecon(b.ep, b.mem, sizes, 3);
  EXPECT_TRUE(same(3, spare));
  EXPECT_EQ(sizes.bytes[std::size_t(spare)], 1234);
  fill(3, 90);  // the next GOP's I picture overwrites the slot
  sizes.bytes[3] = 77;
  EXPECT_FALSE(same(3, spare));
  restrecon(b.ep, b.mem, sizes, 3);
  EXPECT_TRUE(same(3, spare));
  EXPECT_EQ(sizes.bytes[3], 1234);
  EXPECT_EQ(b.mem.pic(t.uoff[3])[0], 51);
}

TEST(AnchorKeep, OnlyOpenGopsWithLeadingBPicturesKeepTheAnchor) {
  for (int bc = 0; bc <= maxgopbs; ++bc)
    for (int n = 1; n <= maxgoppics; ++n)
      for (bool closed : {false, true}) {
        goplayout lay;
        gopstruct(bc, n, closed, lay);
        // A B picture displayed before the I picture exists exactly in an open GOP with B pictures.
        bool leading = false;
        for (int k = 1; k <= n; ++k)
          if (lay.typeat(k) == typeb && lay.trefat(k) < lay.trefat(1)) leading = true;
        EXPECT_EQ(keepsanchor(lay), leading) << bc << " " << n << " " << closed;
        if (closed) {
          EXPECT_FALSE(keepsanchor(lay));
        }
      }
}

}  // namespace
}  // namespace ostrel
