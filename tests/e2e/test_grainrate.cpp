// Two-pass encodes whose content the plan's bits-to-quantiser curve does not describe: a test
// picture under fresh grain in every frame lands on its average bitrate all the same, under the
// maximum, with the decoder's buffer never running dry; and a clip that cannot reach the average
// asked for says so with a WARNING in the log's statistics and on the information line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "encoder/app/stagemachine.h"
#include "encoder/passes/passjobs.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/streamread.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

struct graincase {
  const char* name;
  const char* lavfi;
  int frames;
  int kbits, maxkbits;
  double within;        // the largest miss of the average, as a fraction of it
  const char* warning;  // the start of the WARNING line expected, or null for none
};

std::vector<std::string> loglines(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(f, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

TEST(GrainRate, AverageLandsOrTheMissIsSaid) {
  const graincase cases[] = {
      // Ten GOPs of grain: the curve asks for a quantiser of about 28, the clip needs about 11.
      {"grain", "testsrc2=size=352x288:rate=25,noise=alls=8:allf=t:all_seed=3", 150, 1200, 8000, 0.05, nullptr},
      // Bars that never move: no quantiser gets near 6000 kbit/s.
      {"still bars", "smptebars=size=352x288:rate=25", 45, 6000, 8000, 1.0,
       "*** WARNING, average bitrate "},
  };
  for (const graincase& c : cases) {
    SCOPED_TRACE(c.name);
    const tempdir tmp;
    const fs::path dir = tmp / "clip";
    runharness h(true);
    encrun& r = h.run;
    clipopts o;
    o.lavfi = c.lavfi;
    setupclip(h, dir, c.frames,
              {"-b", std::to_string(c.kbits), "-maxbitrate", std::to_string(c.maxkbits), "-2pass", "-gop", "15", "2",
               "-nosmp", "-log", (dir / "clip.log").string()},
              o);
    if (HasFatalFailure()) return;
    pass1job(r, r.rec, singleform);
    ASSERT_EQ(r.job.command(), cmd_pass2);
    std::map<int, int32_t> quant;  // by coding-order frame: the quantiser of the attempt kept
    loophooks hooks;
    hooks.picdone = [&](const picjob& job) { quant[job.codedframe] = job.qx1000; };
    pass2job(r, r.rec, singleform, hooks);
    ASSERT_EQ(r.rec.result, 0);
    ASSERT_EQ(r.job.command(), cmd_end);
    closerunfiles(r.files, r.flags);
    const std::vector<uint8_t> es = slurp(dir / "clip.m2v");
    const double avg = double(es.size()) * 8.0 * 25.0 / c.frames / 1000.0;
    EXPECT_NEAR(avg, c.kbits, c.within * c.kbits);
    const streaminfo s = parsestream(es);
    expectbufferandmaximum(s, 25.0, c.maxkbits * 1000.0, quant);

    std::vector<std::string> warned;
    for (const std::string& l : loglines(dir / "clip.log"))
      if (l.find("WARNING") != std::string::npos) warned.push_back(l);
    std::vector<std::string> onscreen;
    for (const shown& t : h.texts())
      if (t.text.find("WARNING") != std::string::npos) onscreen.push_back(t.text);
    if (c.warning == nullptr) {
      EXPECT_TRUE(warned.empty()) << warned.front();
      EXPECT_TRUE(onscreen.empty()) << onscreen.front();
    } else {
      // "*** WARNING, average bitrate <got> kb/s is <miss> % below the requested 6000 kb/s", with
      // the same figures as the statistics' average and on the information line.
      ASSERT_EQ(warned.size(), 1u);
      EXPECT_EQ(warned[0].rfind(c.warning, 0), 0u) << warned[0];
      const std::string tail = " % below the requested " + std::to_string(c.kbits) + " kb/s";
      EXPECT_TRUE(warned[0].ends_with(tail)) << warned[0];
      std::string statsavg;
      for (const std::string& l : loglines(dir / "clip.log"))
        if (l.rfind("average bitrate:", 0) == 0) statsavg = l.substr(l.find_last_of(' ') + 1);
      EXPECT_NE(warned[0].find("bitrate " + statsavg + " kb/s is "), std::string::npos) << warned[0];
      ASSERT_EQ(onscreen.size(), 1u);
      EXPECT_EQ(onscreen[0], " " + warned[0].substr(4));
    }
    endclip(r, dir);
  }
}

// The scale's decisions (the second coding of a GOP far below its plan, the learnt scale and
// slope) run between the GOPs on the stage thread: the threaded loops code the same stream.
TEST(GrainRate, ThreadedLoopsCodeTheSameStream) {
  const auto encode = [](const fs::path& dir, loopform form, const char* smp) {
    runharness h(false);
    encrun& r = h.run;
    clipopts o;
    o.lavfi = "testsrc2=size=352x288:rate=25,noise=alls=8:allf=t:all_seed=3";
    setupclip(h, dir, 90, {"-b", "1200", "-maxbitrate", "8000", "-2pass", "-gop", "15", "2", smp}, o);
    if (::testing::Test::HasFatalFailure()) return std::vector<uint8_t>{};
    pass1job(r, r.rec, form);
    pass2job(r, r.rec, form);
    EXPECT_EQ(r.job.command(), cmd_end);
    closerunfiles(r.files, r.flags);
    std::vector<uint8_t> es = slurp(dir / "clip.m2v");
    endclip(r, dir);
    return es;
  };
  const tempdir tmp;
  const std::vector<uint8_t> single = encode(tmp / "single", singleform, "-nosmp");
  ASSERT_FALSE(single.empty());
  // Far from the plan's size, had the scale not started.
  EXPECT_NEAR(double(single.size()) * 8.0 * 25.0 / 90 / 1000.0, 1200.0, 0.1 * 1200.0);
  EXPECT_EQ(encode(tmp / "threaded", threadedform, "-smp"), single);
}

}  // namespace
}  // namespace ostrel
