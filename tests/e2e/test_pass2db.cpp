// The second-pass stage on real clips, in-process after the real set-up: its log report line by
// line under the fake clock (pauses left out of the times) with the source mismatches the pass-2
// reader finds, and databases damaged between the passes, which end the run with the read error
// and never take the coders outside their records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/app/stagemachine.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/interpassrun.h"
#include "encoder/passes/pass2loop.h"
#include "encoder/passes/passjobs.h"
#include "encoder/passes/progress.h"
#include "tests/e2e/clipkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

std::ptrdiff_t lineat(const std::vector<std::string>& l, const std::string& want) {
  const auto it = std::find(l.begin(), l.end(), want);
  return it == l.end() ? -1 : it - l.begin();
}

// Pass 1's fingerprints of some frames changed between the passes, as if the source had changed:
// by `pct` percent of the frame's own fingerprint, so that the pass-2 reader finds a mismatch of
// that size.
struct shift {
  int frame;
  int pct;
};

struct reportcase {
  const char* name;
  std::vector<shift> shifts;
  int small, large, firstlarge;
};

void PrintTo(const reportcase& c, std::ostream* os) { *os << c.name; }

class Pass2Report : public ::testing::TestWithParam<reportcase> {};

TEST_P(Pass2Report, LogLinesTimesAndMismatches) {
  const reportcase c = GetParam();
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(true);
  encrun& r = h.run;
  const int frames = 24;
  clipopts o;
  o.ini = {"*FRAMELOG"};
  setupclip(h, dir, frames,
            {"-b", "3000", "-maxbitrate", "8000", "-2pass", "-gop", "8", "2", "-log", (dir / "clip.log").string()},
            o);
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, singleform);
  r.job.bufview.store(true);  // the user ticked the buffer view
  ASSERT_EQ(r.job.command(), cmd_pass2);
  const int32_t p1gops = r.count.gops;

  for (const shift& s : c.shifts) {
    int32_t& b = r.mem.src.srcsums[s.frame];
    b = static_cast<int32_t>(std::lround(b * (1.0 + s.pct / 100.0)));
  }
  // Seven seconds held during the first pass; in the second, five seconds held after the first
  // picture and two seconds of coding.
  h.clock.advance(7000);
  r.job.pausedsecs.store(7.0f);
  const float before = r.clock.wallsecs();
  bool paused = false;
  loophooks hooks;
  hooks.picdone = [&](const picjob&) {
    if (paused) return;
    paused = true;
    h.clock.advance(7000);
    r.job.pausedsecs.store(r.job.pausedsecs.load() + 5.0f);
  };
  pass2job(r, r.rec, singleform, hooks);
  EXPECT_EQ(r.rec.result, 0);
  EXPECT_EQ(r.job.command(), cmd_end);
  closerunfiles(r.files, r.flags);

  const passcount& n = r.count;
  EXPECT_EQ(n.gops, p1gops);
  EXPECT_EQ(n.icount + n.pcount + n.bcount, frames);
  const std::vector<std::string> l = textlines(dir / "clip.log");
  for (const char* want : {"              | encoding - intermediate pass |", "              ---------------------",
                           "              | encoding - pass 2 |", "pass 2 encoding time:            0:00:02 (2.00 s)",
                           "fps:                             12.0", "nr. of frames:        24"})
    EXPECT_GE(lineat(l, want), 0) << want;
  EXPECT_GE(lineat(l, "nr. of gops:          " + std::to_string(p1gops)), 0);
  for (const auto& [label, v] : {std::pair{"nr. of I-frames:      ", n.icount}, {"nr. of P-frames:      ", n.pcount},
                                 {"nr. of B-frames:      ", n.bcount}})
    EXPECT_GE(lineat(l, label + std::to_string(v)), 0) << label;
  const int64_t bytes = static_cast<int64_t>(fs::file_size(dir / "clip.m2v"));
  EXPECT_GE(lineat(l, "bytes in bitstream:   " + std::to_string(bytes)), 0);
  EXPECT_GE(lineat(l, "average bitrate:      " + std::to_string(std::lround(n.sumbits * 25.0 / 24000.0))), 0);
  // The total leaves out both pauses: everything before this pass less its pause, and the pass.
  const float total = before - 7.0f + 2.0f;
  EXPECT_GE(lineat(l, "total elapsed time:   " + timefigure(total) + " s)"), 0);
  EXPECT_EQ(r.job.dlg->gettext(ctl_totaltime), hhmmss(roundhalf(total)));

  // The mismatch lines (and the run's notes) come right after the heading of the stats, then one
  // empty line, then the matrix block's empty line.
  const std::ptrdiff_t at = lineat(l, "              | encoding stats |");
  ASSERT_GE(at, 0);
  std::vector<std::string> want;
  if (c.small) want.push_back("*** WARNING, " + fmti(c.small, 8) + " frames found with small mismatch errors");
  if (c.large) want.push_back("*** ERROR,   " + fmti(c.large, 8) + " frames found with large mismatch errors");
  // A clip of three GOPs may miss its average by more than two-pass holds: the note follows.
  const loglines rate = ratewarnings(r);
  want.insert(want.end(), rate.begin(), rate.end());
  if (!want.empty()) want.push_back("");
  want.insert(want.end(), {"", "intra matrix used"});
  ASSERT_GE(l.size(), std::size_t(at) + 3 + want.size());
  EXPECT_EQ(std::vector<std::string>(l.begin() + at + 3, l.begin() + at + 3 + long(want.size())), want);

  // The info line's last mismatch text, and the second half of the title's percentage.
  const std::vector<shown> texts = h.texts();
  std::string last;
  for (const shown& t : texts)
    if (t.text.find("mismatch") != std::string::npos) last = t.text;
  if (c.large)
    EXPECT_NE(last.find(" ERROR, large source mismatch found in pass 2 starting at frame: " +
                        std::to_string(c.firstlarge) + ",   count: "),
              std::string::npos)
        << last;
  else if (c.small)
    EXPECT_NE(last.find(" WARNING, small source mismatch found in pass 2,   count: "), std::string::npos) << last;
  else
    EXPECT_EQ(last, "");
  EXPECT_EQ(r.job.dlg->title().substr(0, 3), "100");
  EXPECT_EQ(r.job.dlg->gettext(ctl_passmode), "pass 2");
  EXPECT_EQ(r.job.dlg->getint(ctl_bufferbar),
            roundhalf(static_cast<float>(r.vbv.lowest) * 100.0f / static_cast<float>(r.vbv.bufsize)));

  // The frame log: its two heading lines, then one line per picture of the stream in coding order.
  const std::vector<std::string> fl = textlines(dir / "framelog.txt");
  ASSERT_EQ(fl.size(), std::size_t(2 + frames));
  for (int k = 0; k < frames; ++k) EXPECT_EQ(fl[std::size_t(2 + k)].substr(0, 6), fmti(k, 6));
  endclip(r, dir);
}

INSTANTIATE_TEST_SUITE_P(
    Mismatches, Pass2Report,
    ::testing::Values(reportcase{"none", {}, 0, 0, 0},
                      reportcase{"small", {{5, 3}, {6, -3}, {17, 1}}, 3, 0, 0},
                      reportcase{"large", {{9, 12}, {20, -40}}, 0, 2, 9},
                      reportcase{"both", {{3, 2}, {11, 30}, {12, 4}, {14, 50}}, 2, 2, 11}),
    [](const ::testing::TestParamInfo<reportcase>& i) { return std::string(i.param.name); });

// A database cut short or damaged between the passes: the second pass ends with the read error
// (or, where the damage still reads as a valid database, codes every frame), a picture never
// fails, and nothing reads outside its records (the sanitizer runs watch that).
TEST(Pass2Database, DamagedDatabasesEndWithTheReadError) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(true);
  encrun& r = h.run;
  const int frames = 21;
  clipopts o;
  o.lavfi = "testsrc2=size=176x144:rate=25,scroll=h=0.02:v=0.01";
  setupclip(h, dir, frames, {"-b", "2000", "-maxbitrate", "8000", "-2pass", "-gop", "7", "2"}, o);
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, singleform);
  ASSERT_EQ(r.job.command(), cmd_pass2);
  int32_t planned = 0;
  ASSERT_TRUE(interpassrun(r, planned));
  const passcount pass1 = r.count;
  const std::vector<uint8_t> good = slurp(r.paths.dbsname);
  ASSERT_GE(good.size(), 2u * 8192);
  const std::size_t data = good.size() - 8192;  // the last record is written twice

  // One run of the second pass over `db`; true when it ended with the read error.
  const auto pass2 = [&](const std::vector<uint8_t>& db) {
    std::ofstream(r.paths.dbsname, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(db.data()), long(db.size()));
    r.flags.fatalio.store(false);
    r.count = pass1;
    r.params.passno = 2;
    r.flags.writestream = true;
    r.flags.writedbs = false;
    m2vreset(r.m2v);
    srccheck chk;
    const passresult res = pass2gops(r, singleform, chk);
    EXPECT_EQ(res.status, 0);
    const bool failed = r.flags.fatalio.load();
    if (!failed) {
      EXPECT_EQ(res.framesdone, frames);
    }
    return failed;
  };
  ASSERT_FALSE(pass2(good));

  int readerrors = 0;
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, data / 3, data, good.size() - 1}) {
    std::vector<uint8_t> db(good.begin(), good.begin() + long(cut));
    EXPECT_TRUE(pass2(db)) << "cut at " << cut;
    ++readerrors;
  }
  std::mt19937 rng(2026);
  const int mutations = 300;
  int failed = 0;
  for (int k = 0; k < mutations; ++k) {
    std::vector<uint8_t> db = good;
    const int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) db[rng() % data] ^= uint8_t(1u << (rng() % 8));
    failed += pass2(db);
    if (HasFailure()) break;
  }
  readerrors += failed;
  // Most damage shows; what does not still codes the whole range.
  EXPECT_GT(failed, mutations / 4);
  // Every failure was the database's read error.
  int shownerrors = 0;
  for (const shown& t : h.texts()) {
    if (t.text.find("ERROR,") == std::string::npos) continue;
    EXPECT_NE(t.text.find("can't read from dbs file, aborting..."), std::string::npos) << t.text;
    ++shownerrors;
  }
  EXPECT_EQ(shownerrors, readerrors);
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
