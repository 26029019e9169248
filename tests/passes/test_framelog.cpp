// Frame-log lines: their columns for a table of pictures, the PSNR and its running mean, and the
// checked writes to the frame-log file, whose failure ends the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/passes/framelog.h"
#include "encoder/passes/goplayout.h"
#include "tests/app/harness.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// The heading the set-up writes with PSNR on, as wide as each line under it.
const std::string headingpsnr =
    " frame  type  length  enc.type  %   scantype  intraVLC  PSNR(Y)   avg. PSNR";

struct linecase {
  flogpic pic;
  std::string want;
};

TEST(framelog, linecolumns) {
  const linecase cases[] = {
      {{0, typei, 45678, false, false, 12, 0, 0},
       "     0    I    45678       P   12    zigzag      14"},
      {{123456, typeb, 1234567, true, true, 87, 1, 0},
       "123456    B  1234567       I   87       alt      15"},
      {{17, typep, 0, false, true, 100, 1, 0},
       "    17    P        0       P  100       alt      15"},
  };
  for (const linecase& c : cases) {
    flogstate st;
    const std::string line = framelogline(st, c.pic, false, 414720);
    EXPECT_EQ(line, c.want);
    EXPECT_EQ(line.size(), 51u);
    EXPECT_EQ(st.count, 0);
  }
}

// Pictures of 2000 luma samples: an error of 130050 is a mean square of 65.025, 30 dB; 13005 is
// 40 dB. A picture without error shows "inf" and leaves the mean as it was.
TEST(framelog, psnrandrunningmean) {
  struct {
    int64_t err;
    std::string tail;
  } pics[] = {
      {0, "     inf          0.0000"},
      {130050, "     30.0000     30.0000"},
      {0, "     inf         30.0000"},
      {-5, "     inf         30.0000"},
      {13005, "     40.0000     32.5964"},
  };
  flogstate st;
  int frame = 0;
  for (const auto& p : pics) {
    flogpic pic{frame++, typep, 1000, false, false, 0, 0, p.err};
    const std::string line = framelogline(st, pic, true, 2000);
    EXPECT_EQ(line.size(), headingpsnr.size());
    EXPECT_EQ(line.substr(51), p.tail) << "frame " << pic.frame;
  }
  EXPECT_EQ(st.count, 2);
  EXPECT_EQ(st.errsum, 143055);
}

// A run with the frame log open in a temporary folder, two contexts and two ring slots.
class framelogrun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    encrun& r = h.run;
    r.flags.flogon = true;
    r.params.lumasize = 2000;
    mem.ctx.resize(3);
    mem.info.resize(3);
    mem.lumaerr.assign(4, 0);
    mem.ctx[1].sizebytes = 5000;
    mem.ctx[2].sizebytes = 700;
    mem.ctx[2].interlaced = true;
    mem.ctx[2].altscan = true;
    mem.info[1].fieldpct = 3;
    mem.info[2].fieldpct = 64;
    mem.lumaerr[2] = 130050;
    mem.lumaerr[3] = 13005;
    ASSERT_TRUE(r.files[encunit::framelog].open(dir_ / "framelog.txt", openmode::create));
    ASSERT_TRUE(r.files[encunit::log].open(dir_ / "run.log", openmode::create));
  }

  // The lines of one of the run's files, once both are closed.
  std::vector<std::string> lines(const char* f) {
    h.run.files[encunit::framelog].close();
    h.run.files[encunit::log].close();
    return textlines(dir_ / f);
  }

  tempdir dir_;
  runharness h{false};
  encmem mem;
  flogstate st;
};

TEST_F(framelogrun, writesonelinepicture) {
  h.run.flags.psnr = true;
  EXPECT_TRUE(framelog(h.run, st, mem, 2, typei, 1, 1, 0));
  EXPECT_TRUE(framelog(h.run, st, mem, 3, typeb, 2, 2, 1));
  EXPECT_EQ(lines("framelog.txt"),
            (std::vector<std::string>{
                "     2    I     5000       P    3    zigzag      14     30.0000     30.0000",
                "     3    B      700       I   64       alt      15     40.0000     32.5964"}));
  EXPECT_EQ(h.run.job.command(), cmd_none);
}

TEST_F(framelogrun, frameslogoffwritesnothing) {
  h.run.flags.flogon = false;
  EXPECT_TRUE(framelog(h.run, st, mem, 2, typei, 1, 1, 0));
  EXPECT_TRUE(lines("framelog.txt").empty());
}

// A write that fails ends the run at once through the fatal path; nothing more is written.
TEST_F(framelogrun, afailedwriteisfatal) {
  ASSERT_TRUE(h.run.files[encunit::framelog].open("/dev/full", openmode::append));
  EXPECT_FALSE(framelog(h.run, st, mem, 2, typei, 1, 1, 0));
  EXPECT_TRUE(h.run.flags.fatalio.load());
  EXPECT_EQ(h.run.job.command(), cmd_fatal);
  h.run.job.storecommand(cmd_end);  // a stage's later command does not replace it
  EXPECT_EQ(h.run.job.command(), cmd_fatal);

  ASSERT_TRUE(h.run.files[encunit::framelog].open(dir_ / "framelog.txt", openmode::append));
  EXPECT_FALSE(framelog(h.run, st, mem, 3, typeb, 2, 2, 1));
  EXPECT_TRUE(lines("framelog.txt").empty());
  EXPECT_EQ(lines("run.log"),
            (std::vector<std::string>{" *** ERROR, can't write to framelog file, aborting..."}));
}

}  // namespace
}  // namespace ostrel
