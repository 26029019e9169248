// What the rate-control modes promise, read back from what they write: the quantisers and factors
// of constant quality in the stream, a redo bound that one GOP reaches and the next does not feel,
// redos that stop once they change nothing, the decoder-buffer model against an independent one
// over the written stream, the second pass under a maximum close to its average, and the end of
// the run's notes where the stream breaks what it declares or the source changed between the
// passes. In-process after the real set-up, on small clips made at test time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "encoder/core/encdone.h"
#include "encoder/app/stagemachine.h"
#include "encoder/passes/cqmbrloop.h"
#include "encoder/passes/encreport.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/streamread.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

const std::string rcstill = "testsrc2=size=176x144:rate=25";
const std::string rcgrain = "testsrc2=size=176x144:rate=25,noise=alls=60:allf=t:all_seed=4";

// At most 138 attempts at a GOP of 4 pictures with a maximum bitrate: the first coding, 117
// raises of the smallest 3 % that take a quantiser from 1.0 to above 30.9, and per picture 4
// buffer and 1 window redos.
constexpr int fourpicturebound = 138;

// What a one-pass encode (constant quality, with or without a maximum) left.
struct rcrun {
  std::vector<uint8_t> es;
  std::vector<std::string> log;
  std::map<int, int> codings;    // by coding-order frame: how often it was coded
  std::map<int, int32_t> quant;  // by coding-order frame: qx1000 of the last coding
  std::vector<endnote> notes;
  int32_t result = -1;
  int command = -1;
};

// The first-pass stage of a one-pass encode of `frames` frames; `watch` sees every coded picture.
rcrun rcencode(const fs::path& dir, int frames, std::vector<std::string> args, const clipopts& o,
               std::function<void(encrun&, const picjob&)> watch = {},
               std::function<passresult(encrun&, const loophooks&)> loop = {}) {
  rcrun out;
  runharness h(false);
  encrun& r = h.run;
  args.insert(args.end(), {"-log", (dir / "clip.log").string(), "-nosmp"});
  setupclip(h, dir, frames, args, o);
  if (::testing::Test::HasFatalFailure()) return out;
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    ++out.codings[job.codedframe];
    out.quant[job.codedframe] = job.qx1000;
    if (watch) watch(r, job);
  };
  if (loop) {
    startcq(r);
    const passresult res = loop(r, hooks);
    out.result = res.status;
  } else {
    pass1job(r, r.rec, singleform, hooks);
    out.result = r.rec.result;
  }
  out.command = r.job.command();
  out.notes = r.flags.endnotes;
  closerunfiles(r.files, r.flags);
  out.es = slurp(dir / "clip.m2v");
  out.log = textlines(dir / "clip.log");
  endclip(r, dir);
  return out;
}

bool rchasline(const std::vector<std::string>& log, const std::string& line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// The quantiser_scale_codes of every slice of every picture, by picture type (1 I, 2 P, 3 B).
std::map<int, std::vector<int>> rccodes(const streaminfo& s) {
  std::map<int, std::vector<int>> out;
  for (const auto& gop : s.gops)
    for (const clipkit::streampic& p : gop) out[p.type].insert(out[p.type].end(), p.slicecodes.begin(), p.slicecodes.end());
  return out;
}

// The P and B factors reach the pictures of both constant-quality modes: under a maximum that
// raises nothing, every slice of an I picture carries the quantiser given, of a P picture 1.5
// times it, of a B picture twice it (the non-linear scale's codes 1..8 are the quantisers).
TEST(CqFactors, PAndBFactorsReachEverySliceOfTheirPictures) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const struct {
    const char* name;
    std::vector<std::string> args;
  } modes[] = {
      {"constant quality", {"-cq", "4"}},
      {"constant quality with a maximum", {"-cq_maxbitrate", "4", "-maxbitrate", "15000"}},
  };
  clipopts o;
  o.lavfi = rcstill;
  o.ini = {"*PSYOFF", "*AQ 0"};  // every macroblock takes its picture's quantiser
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    std::vector<std::string> a = m.args;
    a.insert(a.end(), {"-cq_pfactor", "1.5", "-cq_bfactor", "2", "-gop", "9", "2"});
    const rcrun got = rcencode(dir, 9, a, o);
    ASSERT_EQ(got.result, 0);
    ASSERT_EQ(got.command, cmd_end);
    for (const auto& [frame, n] : got.codings) EXPECT_EQ(n, 1) << "frame " << frame;  // nothing raised
    const std::map<int, std::vector<int>> codes = rccodes(parsestream(got.es));
    const std::map<int, int> want = {{1, 4}, {2, 6}, {3, 8}};
    for (const auto& [type, q] : want) {
      ASSERT_TRUE(codes.contains(type)) << "type " << type;
      for (int c : codes.at(type)) EXPECT_EQ(c, q) << "type " << type;
    }
  }
}

// Two GOPs of constant quality with a maximum; the anchors of only the first are made to overfill
// the decoder buffer on every attempt (2 % more or less each time, so that every attempt's window
// caps differ from the one before and no attempt would repeat it). The first GOP ends at its bound; the second starts afresh: each of its pictures
// is coded once, at the constant-quality quantisers, with no window cap.
TEST(CqMbrBound, OnlyTheGopThatNeverFitsReachesItsBound) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  clipopts o;
  o.lavfi = rcstill;
  int attempt = 0;
  std::map<int, int32_t> limits;  // by coding-order frame: the size limit of its last coding
  const rcrun got = rcencode(dir, 8, {"-cq_maxbitrate", "4", "-maxbitrate", "15000", "-gop", "4", "0"}, o,
                             [&](encrun& r, const picjob& job) {
                               limits[job.codedframe] = job.sizelimit;
                               if (job.codedframe < 4 && job.pictype != typeb)
                                 r.mem.ctx[std::size_t(job.ctxslot)].sizebytes =
                                     r.params.vbvbytes * 3 / 5 + (attempt++ / 4) % 2 * (r.params.vbvbytes / 50);
                             });
  ASSERT_EQ(got.result, 0);
  const int bound = fourpicturebound;
  for (int f = 0; f < 4; ++f) EXPECT_EQ(got.codings.at(f), bound) << "frame " << f;
  EXPECT_TRUE(rchasline(got.log, boundline(1, bound)));
  ASSERT_EQ(got.codings.size(), 8u);
  for (int f = 4; f < 8; ++f) {
    EXPECT_EQ(got.codings.at(f), 1) << "frame " << f;
    EXPECT_EQ(limits.at(f), limits.at(4)) << "frame " << f;  // the base limit, no window cap
  }
  EXPECT_EQ(got.quant.at(4), 4000);  // the I picture
  for (int f = 5; f < 8; ++f) EXPECT_EQ(got.quant.at(f), got.quant.at(5)) << "frame " << f;
  EXPECT_LE(got.quant.at(5), 8000);  // the P pictures at 4 x their factor, never raised
  EXPECT_EQ(parsestream(got.es).gops.size(), 2u);
}

// A decoder buffer so small that no picture of a grainy clip fits it even at quantiser 31: once
// the quantisers are at 31 an attempt is coded as the one before it, and the GOP keeps it with a
// line in the log, long before the bound.
TEST(CqMbrBound, AnAttemptThatChangesNothingIsKept) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  clipopts o;
  o.lavfi = "testsrc2=size=352x288:rate=25,noise=alls=100:allf=t:all_seed=4";
  o.ini = {"*VBVSIZE 16384"};
  const rcrun got = rcencode(dir, 8, {"-cq_maxbitrate", "2", "-maxbitrate", "15000", "-gop", "4", "0"}, o);
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(got.command, cmd_end);
  const int bound = fourpicturebound;
  for (int gop = 1; gop <= 2; ++gop) {
    const int n = got.codings.at(4 * (gop - 1));
    EXPECT_LT(n, bound / 2) << "GOP " << gop;
    EXPECT_TRUE(rchasline(got.log, unchangedline(gop, n))) << "GOP " << gop << " after " << n << "\n" << [&] { std::string a; for (auto& l : got.log) if (l.find("INFO") != std::string::npos || l.find("WARN") != std::string::npos) a += l + "\n"; return a; }();
    for (int f = 4 * (gop - 1); f < 4 * gop; ++f) EXPECT_EQ(got.quant.at(f), 31000) << "frame " << f;
  }
}

// The decoder-buffer model of constant quality with a maximum against an independent model run
// over the written stream: each picture takes its bits from the stream (the GOP's headers with its
// first) plus 144, the buffer starts full, fills at the declared rate per picture period and holds
// the declared size. After every accepted GOP the committed fullness and the lowest level are the
// independent model's: a GOP without forced pictures commits the model's fullness even where it
// is below empty (a debt the GOPs after it pay back); one with forced pictures, kept because no
// redo could change them, commits what a decoder's buffer is left with (a picture that underflows
// empties it), from the fullness the GOP started with.
TEST(BufferModel, CommittedFullnessFollowsTheWrittenStream) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const struct {
    const char* name;
    std::string lavfi;
    int frames;
    std::vector<std::string> args, ini;
    std::set<int> forced;  // the GOPs (from 0) with forced pictures
  } cases[] = {
      // A small buffer: the window caps and the buffer check act.
      {"no forced pictures", "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005,noise=alls=12:allf=t:all_seed=3", 24,
       {"-cq_maxbitrate", "2", "-maxbitrate", "2000", "-gop", "8", "2"}, {"*VBVSIZE 327680"}, {}},
      // No picture fits the buffer, nor any GOP the maximum: the first two GOPs, without forced
      // pictures, are kept at quantiser 31 in debt.
      {"GOPs in debt before a forced one", "testsrc2=size=352x288:rate=25,noise=alls=100:allf=t:all_seed=4", 12,
       {"-cq_maxbitrate", "2", "-maxbitrate", "100", "-gop", "4", "0"}, {"*VBVSIZE 16384", "*QIFORCE 8 8 20"}, {2}},
      // The second GOP's last B picture, forced, leaves the buffer below its critical level but
      // not empty: only that picture would be made coarser, so the GOP is kept as it is.
      {"a forced GOP ending low", "testsrc2=size=176x144:rate=25,noise=alls=20:allf=t:all_seed=5", 24,
       {"-cq_maxbitrate", "4", "-maxbitrate", "500", "-gop", "8", "2", "-closedgops"}, {"*VBVSIZE 327680", "*QBFORCE 14 14 2"}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipopts o;
    o.lavfi = c.lavfi;
    o.ini = c.ini;
    // The fullness and lowest level when a coding-order frame is first coded: what the GOP before
    // it committed, for a GOP's first picture.
    std::map<int, std::pair<int64_t, int64_t>> seen;
    std::pair<int64_t, int64_t> last;
    const rcrun got = rcencode(dir, c.frames, c.args, o, {}, [&](encrun& r, const loophooks& hooks) {
      loophooks h = hooks;
      h.picdone = [&, inner = hooks.picdone](const picjob& job) {
        seen.try_emplace(job.codedframe, r.vbv.fullness, r.vbv.lowest);
        inner(job);
      };
      const passresult res = cqmbrgops(r, singleform, !c.forced.empty(), h);
      last = {r.vbv.fullness, r.vbv.lowest};
      return res;
    });
    ASSERT_EQ(got.result, 0);
    const streaminfo s = parsestream(got.es);
    const int64_t perperiod = int64_t(double(s.bitrate) / 25.0);
    int64_t full = s.vbvbits;
    int start = 0;
    for (std::size_t g = 0; g < s.gops.size(); ++g) {
      int64_t lowest = 268435455, decoder = full;
      for (const clipkit::streampic& p : s.gops[g]) {
        const int64_t bits = p.bits + p.headerbits + 144;
        full -= bits;
        lowest = std::min(lowest, full);
        if (full < 0) lowest = 0;
        full = std::min(full + perperiod, s.vbvbits);
        decoder = std::min(std::max<int64_t>(decoder - bits, 0) + perperiod, s.vbvbits);
      }
      if (c.forced.contains(int(g))) full = decoder;
      start += int(s.gops[g].size());
      const auto committed = g + 1 < s.gops.size() ? seen.at(start) : last;
      EXPECT_EQ(committed.first, full) << "GOP " << g + 1;
      EXPECT_EQ(committed.second, lowest) << "GOP " << g + 1;
    }
  }
}

// A two-pass encode whose maximum is close to its average, on a clip whose GOPs alternate between
// grain and a clean picture: no GOP goes over the maximum unless all its pictures reached the
// coarsest quantiser, the grainy GOPs take more than the average (up to the maximum), and the
// stream lands near the average.
TEST(Pass2Maximum, GopsUpToAMaximumCloseToTheAverage) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  clipopts o;
  o.lavfi = "testsrc2=size=176x144:rate=25,noise=alls=40:allf=t:all_seed=2:enable='lt(mod(n\\,16)\\,8)'";
  const int frames = 64, kbits = 800, maxkbits = 1000;
  setupclip(h, dir, frames,
            {"-b", std::to_string(kbits), "-maxbitrate", std::to_string(maxkbits), "-gop", "8", "2", "-nosmp"}, o);
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, singleform);
  ASSERT_EQ(r.job.command(), cmd_pass2);
  std::map<int, int32_t> quant;
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) { quant[job.codedframe] = job.qx1000; };
  pass2job(r, r.rec, singleform, hooks);
  ASSERT_EQ(r.rec.result, 0);
  closerunfiles(r.files, r.flags);
  const std::vector<uint8_t> es = slurp(dir / "clip.m2v");
  const streaminfo s = parsestream(es);
  const std::vector<int> gops = expectbufferandmaximum(s, 25.0, maxkbits * 1000.0, quant);
  ASSERT_EQ(int(gops.size()), frames / 8);
  int above = 0;
  for (const auto& gop : s.gops) {
    int64_t bits = 0;
    for (const clipkit::streampic& p : gop) bits += p.bits;
    above += double(bits) * 25.0 / double(gop.size()) > kbits * 1000.0;
  }
  EXPECT_GE(above, 2);
  EXPECT_NEAR(double(es.size()) * 8.0 * 25.0 / frames / 1000.0, kbits, 0.1 * kbits);
  endclip(r, dir);
}

// Every GOP above the old start value of the lowest GOP bitrate (16777215 bit/s): the log's
// "minimum bitrate" is the lowest GOP's, read back from the stream.
TEST(PassReport, MinimumBitrateOfFastGops) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  clipopts o;
  o.lavfi = "testsrc2=size=352x288:rate=50,noise=alls=80:allf=t:all_seed=9";
  const rcrun got = rcencode(dir, 6, {"-cq", "1", "-gop", "3", "0"}, o);
  ASSERT_EQ(got.result, 0);
  const streaminfo s = parsestream(got.es);
  ASSERT_EQ(s.gops.size(), 2u);
  int64_t lowest = INT64_MAX;
  for (const auto& gop : s.gops) {
    int64_t bits = 0;
    for (const clipkit::streampic& p : gop) bits += p.bits;
    lowest = std::min<int64_t>(lowest, int64_t(double(bits) * 50.0 / double(gop.size())));
  }
  ASSERT_GT(lowest, 16777215);
  EXPECT_TRUE(rchasline(got.log, "minimum bitrate:      " + std::to_string(lowest / 1000))) << lowest;
}

// The written stream against what its header declares, at the end of the pass: an average above
// the declared rate and pictures that underflow the declared buffer are WARNING notes with their
// figures, in the log's statistics block; a stream within what it declares has none. Plain
// constant quality without a maximum declares its level's rate.
TEST(RunNotes, TheStreamAgainstWhatItDeclares) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const struct {
    const char* name;
    std::string lavfi;
    std::vector<std::string> args;
    int64_t declared;          // bit/s in the sequence header
    bool rate, underflow;      // the notes expected
  } cases[] = {
      {"grain at quantiser 1 under a small maximum", rcgrain, {"-cq", "1", "-maxbitrate", "600"}, 600000, true, true},
      {"grain at quantiser 1, no maximum given", rcgrain, {"-cq", "1"}, 15000000, false, false},
      {"a calm clip within its maximum", rcstill, {"-cq", "8", "-maxbitrate", "8000"}, 8000000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clipopts o;
    o.lavfi = c.lavfi;
    const rcrun got = rcencode(dir, 6, c.args, o);
    ASSERT_EQ(got.result, 0);
    const streaminfo s = parsestream(got.es);
    EXPECT_EQ(s.bitrate, c.declared);
    const double avg = double(got.es.size()) * 8.0 * 25.0 / 6.0;
    EXPECT_EQ(avg > double(c.declared), c.rate) << avg;
    const std::string kb = std::to_string(c.declared / 1000) + " kbit/s";
    auto hasnote = [&](const std::string& start, const std::string& part) {
      for (const endnote& n : got.notes)
        if (!n.error && n.text.starts_with(start) && n.text.find(part) != std::string::npos) {
          EXPECT_TRUE(rchasline(got.log, "*** WARNING, " + n.text));
          return true;
        }
      return false;
    };
    EXPECT_EQ(hasnote("the stream averages ", ", above the " + kb + " its header declares"), c.rate);
    EXPECT_EQ(hasnote("", " of 6 pictures underflow the decoder buffer of " + std::to_string(s.vbvbits) + " bits filled at the " +
                              kb + " the header declares (largest shortfall "),
              c.underflow) << [&] { std::string a; for (auto& n : got.notes) a += n.text + "\n"; return a; }();
    EXPECT_EQ(got.notes.size(), std::size_t(c.rate) + std::size_t(c.underflow));
  }
}

// The set-up of an encode of the calm clip on the calling thread, with a log in the clip's folder.
void setupcalm(runharness& h, const fs::path& dir, int frames, std::vector<std::string> args) {
  clipopts o;
  o.lavfi = rcstill;
  args.insert(args.end(), {"-nosmp", "-log", (dir / "clip.log").string()});
  setupclip(h, dir, frames, args, o);
}

// A source that changed between the passes (here: the first pass's fingerprints of two frames
// altered before the second) is still encoded, but the run ends with exit code 2 ("finished, with
// errors"), the ERROR line on standard error and in the log.
TEST(RunNotes, ASourceThatChangedEndsWithErrors) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setupcalm(h, dir, 16, {"-b", "1500", "-maxbitrate", "3000", "-gop", "8", "2"});
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, singleform);
  ASSERT_EQ(r.job.command(), cmd_pass2);
  for (int f : {5, 11}) r.mem.src.srcsums[f] += 5000;
  pass2job(r, r.rec, singleform);
  ASSERT_EQ(r.rec.result, 0);
  ASSERT_EQ(r.job.command(), cmd_end);
  closerunfiles(r.files, r.flags);
  const std::string errname = (dir / "stderr.txt").string();
  r.job.errorfd = ::open(errname.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(r.job.errorfd, 0);
  encdone(r, r.rec);
  ::close(r.job.errorfd);
  EXPECT_EQ(r.flags.exitcode.load(), exit_witherrors);
  std::ifstream in(errname);
  const std::string err{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(err.find("ERROR, 2 frames found with large mismatch errors\n"), std::string::npos) << err;
  EXPECT_TRUE(rchasline(textlines(dir / "clip.log"), "*** ERROR,          2 frames found with large mismatch errors"));
  endclip(r, dir);
}

// *1PASS on fewer than 1000 frames runs two passes, and the log says so after the source box.
TEST(RunNotes, OnePassVbrOnTooFewFramesIsLogged) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setupcalm(h, dir, 8, {"-1pass", "-b", "1500", "-maxbitrate", "3000"});
  if (HasFatalFailure()) return;
  pass1job(r, r.rec, singleform);
  EXPECT_EQ(r.job.command(), cmd_pass2);
  closerunfiles(r.files, r.flags);
  EXPECT_TRUE(rchasline(textlines(dir / "clip.log"),
                         " *** INFO, one-pass VBR needs 1000 frames or more: these 8 frames are encoded in two passes"));
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
