// The pass start: the decoder-buffer model of the run starts full at every pass, sized by the MPEG
// level and the declared buffer, filled at the header's bit rate, its redo counters at 0.
#include <gtest/gtest.h>

#include <array>

#include "encoder/passes/gopcode.h"
#include "tests/app/harness.h"

namespace ostrel {
namespace {

TEST(PassStart, SetsUpTheDecoderBufferModel) {
  struct startcase {
    const char* what;
    int level;
    int vbvbytes;
    int32_t brv;
    double fps;
    int32_t bufsize, perperiod;
    std::array<int32_t, 4> critical;
  };
  const startcase cases[] = {
      {"Main level, its own buffer, 25 fps", 1, 1835008 / 8, 20000, 25.0, 1835008, 320000, {0, 500000, 2000000, 2400000}},
      {"High level, a smaller declared buffer", 3, 1835008 / 8, 25000, 29.97, 1835008, 333667, {0, 93802, 375209, 450251}},
      {"High-1440, a larger declared buffer keeps the level's", 2, 9781248 / 8, 20000, 25.0, 7340032, 320000, {0, 500000, 2000000, 2400000}},
  };
  for (const startcase& c : cases) {
    SCOPED_TRACE(c.what);
    runharness h(false);
    encrun& r = h.run;
    r.params.mpeglevel = c.level;
    r.params.vbvbytes = c.vbvbytes;
    r.hdr.bit_rate_value = c.brv;
    r.flags.fps = c.fps;
    // What a previous pass left behind.
    r.vbv.fullness = 17;
    r.vbv.redos = r.vbv.winredos = r.vbv.bcount = 3;
    r.vbv.picbits[5] = 999;
    for (int pass = 1; pass <= 2; ++pass) {
      initpass(r);
      EXPECT_EQ(r.vbv.bufsize, c.bufsize);
      EXPECT_EQ(r.vbv.fullness, c.bufsize);
      EXPECT_EQ(r.vbv.perperiod, c.perperiod);
      EXPECT_EQ(r.vbv.level, c.level);
      EXPECT_EQ(r.vbv.critical, c.critical);
      EXPECT_EQ(r.vbv.redos, 0);
      EXPECT_EQ(r.vbv.winredos, 0);
      EXPECT_EQ(r.vbv.bcount, 0);
      EXPECT_EQ(r.vbv.picbits[5], 0);
      EXPECT_EQ(r.hdr.closed_gop, 1);
      r.vbv.fullness = 5;  // the pass ran
    }
  }
}

}  // namespace
}  // namespace ostrel
