// The decoder buffer that the stream's headers declare, run over the written pictures: calm
// pictures before large ones leave the buffer full, never fuller, so the large ones that follow
// underflow it by exactly what the declared rate cannot bring in; the end-of-run note gives those
// figures, with the largest shortfall wherever it falls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/passes/streamcheck.h"
#include "tests/app/harness.h"

namespace ostrel {
namespace {

TEST(DeclaredBuffer, UnderflowsAndShortfallAfterCalmPictures) {
  // 16384 bits filled at 40000 bit/s, 4000 bits a picture period; each row's last GOP after three
  // calm pictures, which leave the buffer full (a model that stored the surplus would start the
  // large ones from 24984 bits).
  const struct {
    const char* name;
    std::vector<int32_t> large;  // the last GOP's pictures, after 400 bits of headers
    int64_t underflows, shortfall, full;
  } cases[] = {
      // 16384 - 400 - 20000 = -4016, then from empty and one period, 4000 - 20000 = -16000.
      {"the larger shortfall last", {20000, 20000}, 2, 16000, 4000},
      // 16384 - 400 - 30000 = -14016, then 4000 - 6000 = -2000: the largest is the first.
      {"the larger shortfall first", {30000, 6000}, 2, 14016, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runharness h(false);
    encrun& r = h.run;
    r.params.mpeglevel = 1;
    r.hdr.vbv_buffer_size_value = 1;  // 16384 bits
    r.hdr.bit_rate_value = 100;       // 40000 bit/s
    r.flags.fps = 10.0;               // 4000 bits a picture period
    r.mem.ctx.assign(8, picctx{});
    // A GOP's pictures of `bits` each, in context slots 1.., after `headerbits` of headers.
    const auto gop = [&](int64_t headerbits, const std::vector<int32_t>& bits) {
      std::vector<picjob> jobs(bits.size());
      for (std::size_t k = 0; k < bits.size(); ++k) {
        jobs[k].ctxslot = static_cast<int>(k) + 1;
        r.mem.ctx[k + 1].sizebits = bits[k];
      }
      declaredgop(r, headerbits, jobs);
    };
    gop(400, {1000, 1000, 1000});
    EXPECT_EQ(r.count.declfull, 16384);
    EXPECT_EQ(r.count.underflows, 0);
    gop(400, c.large);
    EXPECT_EQ(r.count.underflows, c.underflows);
    EXPECT_EQ(r.count.shortfall, c.shortfall);
    EXPECT_EQ(r.count.declpics, 5);
    EXPECT_EQ(r.count.declfull, c.full);

    r.count.framesdone = 5;
    r.m2v.streambits = 0;
    streamnotes(r);
    ASSERT_EQ(r.flags.endnotes.size(), 1u);
    EXPECT_FALSE(r.flags.endnotes[0].error);
    EXPECT_EQ(r.flags.endnotes[0].text,
              std::to_string(c.underflows) + " of 5 pictures underflow the decoder buffer of 16384 bits filled at the " +
                  "40 kbit/s the header declares (largest shortfall " + std::to_string(c.shortfall) + " bits)");
  }
}

}  // namespace
}  // namespace ostrel
