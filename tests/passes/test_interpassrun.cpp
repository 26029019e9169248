// The intermediate pass as the second-pass stage runs it: the dialog's mode, caption, bar and
// result line, the log's heading block and result lines, and a failed log write reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/passes/interpassrun.h"
#include "encoder/passes/progress.h"
#include "tests/app/harness.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// 40 GOPs of 12 pictures at 10 Mbit/s in pass 1 (25 frames a second), asked for `avg`.
void firstpass(encrun& run, int32_t avg, int32_t max) {
  const int gops = 40, frames = gops * 12;
  encparams& ep = run.params;
  ep.firstframe = 0;
  ep.lastframe = frames - 1;
  ep.nframes = frames;
  ep.mbcount = 1350;
  ep.bitrate = avg;
  ep.maxbitrate = max;
  ep.bias = 0;
  ep.vbvbytes = 229376;
  run.flags.fps = 25.0;
  run.flags.duration = frames / 25.0;
  run.flags.minbrfactor = 1.0f;
  run.count.gops = gops;
  encmem& m = run.mem;
  const auto g = static_cast<std::size_t>(gops) + 4;
  m.gopstats.zonemean.assign(g, 1.0f);
  m.gopstats.bits.assign(g, 4800000);
  m.gopstats.pictures.assign(g, 12);
  m.gopstats.piclist.assign(frames + 1, static_cast<int32_t>(1u << 30 | 50000u));
  m.src.lumasums.alloc(0, frames - 1);
  m.src.cutflags.alloc(0, frames - 1);
  m.src.gopactindex.assign(g, 8);
  for (int f = 0; f < frames; ++f) m.src.lumasums[f] = 100 * 256 * 1350;
  gopplan& p = m.gopplan;
  for (auto* v : {&p.target, &p.p1rate, &p.trate, &p.gopluma}) v->assign(g, 0);
  p.qplan.assign(g, 0.0f);
  p.cum.assign(g, 0);
  p.fixed.assign(g, 0);
  m.piccap.assign(frames + 1, 0);
  m.trendmarks.alloc(0, frames - 1);
}

TEST(interpassrun, dialogAndLog) {
  const struct {
    int32_t avg;
    std::string info, kbits;
  } cases[] = {
      {8000000, " bitrate set to  8000", "8000"},
      // Every GOP equally dark (mean 10) is fixed: no stage moves the plan, which stays at pass
      // 1's 10 Mbit/s x the dark boost 1.15.
      {6000000, " WARNING, bitrate set to  11500   , different from specified bitrate", "11500"},
  };
  for (const auto& c : cases) {
    tempdir dir;
    runharness h(true);
    firstpass(h.run, c.avg, 15000000);
    if (c.avg == 6000000)
      for (int f = 0; f < h.run.params.nframes; ++f) h.run.mem.src.lumasums[f] = 10 * 256 * 1350;
    h.run.flags.haslog = true;
    file& log = h.run.files[encunit::log];
    ASSERT_TRUE(log.open(dir / "run.log", openmode::create));
    int32_t planned = 0;
    EXPECT_TRUE(interpassrun(h.run, planned));
    log.close();
    dialog& d = *h.run.job.dlg;
    EXPECT_EQ(d.gettext(ctl_passmode), "intermediate");
    EXPECT_EQ(d.gettext(ctl_statsgroup), " encoding statistics intermediate pass");
    EXPECT_EQ(d.getint(ctl_passbar), 100);
    EXPECT_EQ(d.gettext(ctl_infoline), c.info);
    const std::vector<std::string> lines = textlines(dir / "run.log");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "              --------------------------------");
    EXPECT_EQ(lines[2], "              | encoding - intermediate pass |");
    EXPECT_EQ(lines[5], "bitrate set to:                  " + c.kbits + " kb/s");
    EXPECT_EQ(lines[6].rfind("estimated output file length:    ", 0), 0u);
    EXPECT_EQ(lines[7].rfind("intermediate encoding time:      0.00 s", 0), 0u);
    EXPECT_EQ(h.run.mem.gopplan.plantotal, h.run.mem.gopplan.cum[40]);
  }
  // A log that cannot be written: reported, the plan made all the same; a silent run writes no dialog.
  runharness h(false);
  firstpass(h.run, 8000000, 15000000);
  h.run.flags.haslog = true;
  ASSERT_TRUE(h.run.files[encunit::log].open("/dev/full", openmode::append));
  int32_t planned = 0;
  EXPECT_FALSE(interpassrun(h.run, planned));
  EXPECT_EQ(planned, 8000000);
}

}  // namespace
}  // namespace ostrel
