// A GOP header read back from the two-pass database, put where the second pass needs it.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/core/quantmats.h"
#include "encoder/bitstream/dbsfile.h"

namespace ostrel {
namespace {

TEST(dbsgop, restore_wraps_the_ring_and_recomputes_the_reciprocals) {
  const dbslayout lay{2, 3, false, true, false, 36};
  dbsgophdr g;
  g.npics = 4;
  g.closedgop = 1;
  // Row activities are stored by coding position: the picture coded i-th is the coding list's
  // entry, whose temporal reference the tables give.
  g.list = {3, 1, 4, 2};
  g.trefs = {2, 0, 3, 1};
  for (int i = 0; i < 4; ++i)
    for (int row = 0; row < 3; ++row) g.rowact[i][row] = 1000 * i + row + 1;
  for (int k = 0; k < 64; ++k) {
    g.intra.w[k] = uint16_t(k + 1);
    g.inter.w[k] = uint16_t(255 - 2 * k);
  }
  std::vector<frameinfo> info(6);
  hdrvals hv;
  quantmats qm{};
  restoredbsgop(g, lay, 3, info, hv, qm);
  EXPECT_EQ(hv.closed_gop, 1);
  // Temporal reference t lives in ring slot 3 + t + 1 wrapped round 5 slots: 4, 5, 1, 2.
  const int slots[] = {4, 5, 1, 2};
  for (int i = 0; i < 4; ++i)
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(info[std::size_t(slots[g.trefs[std::size_t(g.list[i] - 1)]])].rowact[std::size_t(row + 1)],
                g.rowact[i][row]);
  EXPECT_EQ(info[3].rowact[1], 0);
  EXPECT_EQ(info[4].rowact[4], 0);  // rows beyond the picture's are left alone
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(qm.intra.w[k], g.intra.w[k]);
    EXPECT_EQ(qm.inter.w[k], g.inter.w[k]);
    EXPECT_EQ(qm.intrarecip.w[k], 65535 / g.intra.w[k]);
    EXPECT_EQ(qm.interrecip.w[k], 65535 / g.inter.w[k]);
  }
  // Without adapted matrices the matrices in use stay.
  quantmats kept{};
  kept.intra.w[0] = 99;
  restoredbsgop(g, {2, 3, false, false, false, 36}, 0, info, hv, kept);
  EXPECT_EQ(kept.intra.w[0], 99);
  EXPECT_EQ(kept.intrarecip.w[0], 0);
}

}  // namespace
}  // namespace ostrel
