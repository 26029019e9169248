// One-pass variable bitrate, in-process after the real set-up on clips of 1000 frames made at test
// time: the analysis plans the clip and the final encode keeps near the target average bitrate,
// within the maximum and the decoder buffer; the single-thread and the threaded stage, and a
// silent and a dialog run, code the same bytes; the dialog shows the stages, the log names the mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "encoder/app/progressdlg.h"
#include "encoder/app/stagemachine.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/onepassvbr.h"
#include "encoder/passes/passjobs.h"
#include "encoder/passes/progress.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/streamread.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

constexpr int frames = 1000;

// Small pictures whose detail changes over the clip: a quiet first half and a grainy second.
clipopts vbrclip() {
  clipopts o;
  o.lavfi = "testsrc2=size=176x144:rate=25,noise=alls=24:allf=t:enable='gte(n,500)'";
  return o;
}

struct vbrout {
  std::vector<uint8_t> es;
  std::map<int, int32_t> quant;  // qx1000 of the attempt kept, by coding-order frame
  int samples = 0;               // pictures coded while sampling
  std::vector<std::string> log;
  int32_t result = -1;
  int command = -1;
  double plantotal = 0.0;        // the plan's size of the whole clip, bytes
  std::map<int, std::string> texts;  // dialog texts at the end, by control
  std::string title;
};

vbrout encode(const fs::path& dir, std::vector<std::string> args, loopform form, bool dialogrun) {
  vbrout out;
  runharness h(dialogrun);
  encrun& r = h.run;
  args.insert(args.end(), {"-log", (dir / "clip.log").string()});
  setupclip(h, dir, frames, args, vbrclip());
  if (::testing::Test::HasFatalFailure()) return out;
  EXPECT_TRUE(r.flags.vbr1p);
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    if (r.flags.vbrsampling.load()) {
      ++out.samples;
      return;
    }
    out.quant[job.codedframe] = job.qx1000;
  };
  pass1job(r, r.rec, form, hooks);
  out.result = r.rec.result;
  out.command = r.job.command();
  out.plantotal = static_cast<double>(r.mem.vbrplan.plansize[r.params.lastframe]);
  if (dialogrun) {
    const dialog& d = *r.job.dlg;
    for (int id : std::initializer_list<int>{ctl_passmode, 1082, 1083, ctl_statsgroup, ctl_framecount}) out.texts[id] = d.gettext(id);
    out.title = d.title();
  }
  closerunfiles(r.files, r.flags);
  out.es = slurp(dir / "clip.m2v");
  out.log = textlines(dir / "clip.log");
  endclip(r, dir);
  return out;
}

// The whole run: the stream near the target, within the maximum bitrate and the decoder buffer,
// the same bytes from the threaded stage and from a dialog run.
TEST(OnePassVbr, EveryFormCodesOneStreamNearTheTarget) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const double target = 500000.0, maxbits = 900000.0;
  const std::vector<std::string> args{"-1pass", "-b", "500", "-maxbitrate", "900", "-gop", "12", "2"};
  std::vector<std::string> a = args;
  a.push_back("-nosmp");
  const vbrout ref = encode(dir, a, singleform, false);
  ASSERT_EQ(ref.result, 0);
  ASSERT_EQ(ref.command, cmd_end);
  // Stage 1 codes 3 x 3 pictures a group, stage 2 three: 4 % and 8 % of 1000 frames, 13 and 26
  // groups planned.
  EXPECT_EQ(ref.samples, 13 * 9 + 26 * 3);
  const streaminfo s = parsestream(ref.es);
  const std::vector<int> gops = expectbufferandmaximum(s, 25.0, maxbits, ref.quant);
  EXPECT_EQ(std::accumulate(gops.begin(), gops.end(), 0), frames);
  const double rate = static_cast<double>(ref.es.size()) * 8.0 * 25.0 / frames;
  EXPECT_NEAR(rate, target, 0.1 * target) << rate;
  EXPECT_NEAR(ref.plantotal, target * frames / 8.0 / 25.0, 0.002 * target * frames / 8.0 / 25.0);
  EXPECT_NE(std::find(ref.log.begin(), ref.log.end(), "              | encoding - 1 pass VBR |"), ref.log.end());

  std::vector<std::string> t = args;
  t.push_back("-smp");
  const vbrout threaded = encode(dir, t, threadedform, false);
  EXPECT_EQ(threaded.result, 0);
  EXPECT_TRUE(threaded.es == ref.es);

  const vbrout shown = encode(dir, a, singleform, true);
  EXPECT_EQ(shown.result, 0);
  EXPECT_TRUE(shown.es == ref.es);
  EXPECT_EQ(shown.texts.at(ctl_passmode), "1 pass VBR");
  EXPECT_EQ(shown.texts.at(1082), "sampling");
  EXPECT_EQ(shown.texts.at(1083), "pass 1");
  EXPECT_EQ(shown.texts.at(ctl_framecount), "1000  frames");
  // The percentage prefix once, at the analysis's start: the final encode's percentage fills it.
  EXPECT_EQ(shown.title.substr(0, 6), "100%  ") << shown.title;
  EXPECT_EQ(std::count(shown.title.begin(), shown.title.end(), '%'), 1) << shown.title;
}

// The fit through the three sweep points: 1/Q = r gives Q = 1 / R; points whose quadratic dips
// below 0 at the target, a quantiser under 1, or no data at all give no prediction.
TEST(OnePassVbr, FitOfTheSweep) {
  const struct {
    int64_t sums[3];  // bytes of the clip at Q 10, 5, 2 (1000 frames at 25 Hz: 5000000 bytes = 1 Mbit/s)
    int32_t bitrate;
    bool ok;
    float base;
  } cases[] = {
      {{500000, 1000000, 2500000}, 250000, true, 4.0f},
      {{500000, 1000000, 2500000}, 2000000, true, 1.0f},    // Q 0.5: fewer bits than asked, quantiser 1
      {{500000, 1000000, 2500000}, 20000, true, 31.0f},     // Q 50: the coarsest
      {{2500000, 1000000, 500000}, 250000, true, 10.0f},    // a fit that falls with the rate
      {{2500000, 1000000, 500000}, 375000, true, 31.0f},    // its quadratic is negative there: the coarsest
      {{0, 0, 0}, 250000, false, 0.0f},                     // singular: no model
  };
  for (const auto& c : cases) {
    float base = -1.0f;
    EXPECT_EQ(vbrfit(c.sums, 1000, 25.0, c.bitrate, base), c.ok) << c.sums[0] << " " << c.bitrate;
    if (c.ok) {
      EXPECT_NEAR(base, c.base, 1e-3f);
    } else {
      EXPECT_EQ(base, -1.0f);
    }
  }
  const int shapes[][4] = {{12, 12, 3, 8}, {1, 1, 0, 0}, {2, 2, 0, 1}, {15, 15, 4, 10}, {36, 36, 11, 24}};
  for (const auto& sh : shapes) {
    encparams ep;
    encflags ef;
    ep.goplen = sh[0];
    const vbrgopshape g = vbrshape(ep, ef);
    EXPECT_EQ(g.l, sh[1]);
    EXPECT_EQ(g.np, sh[2]);
    EXPECT_EQ(g.nb, sh[3]);
  }
}

// The feedback after an accepted GOP reads the plan at the GOP's last frame, where the plan steps
// up at the next GOP's first frame: the step is never seen a GOP early.
TEST(OnePassVbr, FeedbackReadsThePlanAtTheGopsLastFrame) {
  encparams ep;
  ep.firstframe = 10;
  ep.lastframe = 49;
  ep.nframes = 40;
  ep.bitrate = 4000000;
  framearray<int64_t> plan;
  plan.alloc(10, 49);
  for (int f = 10; f <= 49; ++f) plan[f] = f < 22 ? 1000 * (f - 9) : 5000000 + 1000 * (f - 9);
  const struct {
    int framesdone, n;
    int64_t planbytes;
    int32_t framesleft;
  } cases[] = {{0, 12, 12000, 40}, {12, 12, 5024000, 28}, {24, 16, 5040000, 16}};
  for (const auto& c : cases) {
    const vbrstep s = vbrstepof(ep, plan, 777, c.framesdone, c.n);
    EXPECT_EQ(s.planbytes, c.planbytes) << c.framesdone;
    EXPECT_EQ(s.framesleft, c.framesleft) << c.framesdone;
    EXPECT_EQ(s.bitswritten, 777);
    EXPECT_EQ(s.bitrate, 4000000);
  }
}

// The analysis on ranges too short for the mode's own use (the set-up turns it off below 1000
// frames): without a complete sample group there is nothing to fit; with overlapping groups the
// group that the range cuts short has no size and keeps no flag.
TEST(OnePassVbr, AnalysisOfShortRanges) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const struct {
    int frames;
    int32_t code;
    int groups1, groups2;
    std::vector<int> flagged;  // positions from 1 that keep a flag
  } cases[] = {{5, 290, 0, 0, {}}, {12, 0, 2, 2, {3, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    runharness h(false);
    encrun& r = h.run;
    setupclip(h, dir, c.frames, {"-b", "500", "-maxbitrate", "900", "-nosmp"}, vbrclip());
    if (HasFatalFailure()) return;
    r.flags.pfactor = r.flags.bfactor = 1.0f;
    r.flags.vbrsampling.store(true);
    const vbrresult got = vbranalysis(r, false);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.groups1, c.groups1);
    EXPECT_EQ(got.groups2, c.groups2);
    if (c.code == 0) {
      std::vector<int> flagged;
      for (int f = r.params.firstframe; f <= r.params.lastframe; ++f)
        if (r.mem.vbrplan.sampled[f] != 0) flagged.push_back(f - r.params.firstframe + 1);
      EXPECT_EQ(flagged, c.flagged);
      const auto& plan = r.mem.vbrplan.plansize;
      EXPECT_GT(plan[r.params.firstframe], 0);
      for (int f = r.params.firstframe + 1; f <= r.params.lastframe; ++f) EXPECT_GT(plan[f], plan[f - 1]);
    }
    endclip(r, dir);
  }
}

// Content that needs fewer bits than asked for (bars that never move, a grey picture, at 4000
// kbit/s) is encoded, the bars at the finest quantiser, not refused. Only a fit without a solution
// ends the run with the error of the prediction stage, saying why (here: a range too short for
// one sample group, which the set-up never lets this mode run on).
TEST(OnePassVbr, UniformClipsAtTheEdgesOfTheModel) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const struct {
    const char* name;
    std::string lavfi;
    int frames;
    bool encoded;
    float base;  // the fitted base quantiser, 0: not checked
  } cases[] = {
      {"bars that need fewer bits than asked", "smptebars=size=176x144:rate=25", frames, true, 1.0f},
      {"one grey picture", "color=c=gray:size=176x144:rate=25", frames, true, 0.0f},
      {"no sample group to fit", "color=c=gray:size=176x144:rate=25", 5, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runharness h(false);
    encrun& r = h.run;
    clipopts o;
    o.lavfi = c.lavfi;
    setupclip(h, dir, c.frames, {"-1pass", "-b", "4000", "-maxbitrate", "8000", "-nosmp", "-log", (dir / "clip.log").string()}, o);
    if (HasFatalFailure()) return;
    if (c.frames < 1000) {  // what the set-up turned off
      r.flags.vbr1p = true;
      r.params.passes = 1;
    }
    pass1job(r, r.rec, singleform);
    closerunfiles(r.files, r.flags);
    const std::vector<std::string> log = textlines(dir / "clip.log");
    const std::string error = std::string(" *** ERROR, error during 1pass prediction stage") + vbrfitdetail;
    EXPECT_EQ(std::find(log.begin(), log.end(), error) != log.end(), !c.encoded);
    if (c.encoded) {
      EXPECT_EQ(r.job.command(), cmd_end);
      if (c.base > 0.0f) EXPECT_FLOAT_EQ(r.flags.cqvalue, c.base);
      EXPECT_FALSE(slurp(dir / "clip.m2v").empty());
    } else {
      EXPECT_EQ(r.rec.result, 700);
      EXPECT_EQ(r.flags.exitcode.load(), 1);
    }
    endclip(r, dir);
  }
}

// A script that delivers other video when it is opened again before the second sampling ends the
// stage with the error of the prediction stage: exit code 1, the log says why, no stream.
TEST(OnePassVbr, AScriptThatChangedEndsThePredictionStage) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  clipopts o = vbrclip();
  setupclip(h, dir, frames, {"-1pass", "-b", "500", "-maxbitrate", "900", "-nosmp", "-log", (dir / "clip.log").string()}, o);
  if (HasFatalFailure()) return;
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 10 -pix_fmt yuv420p -c:v ffv1 " +
                         (dir / "other.mkv").string()).c_str()), 0);
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "other.mkv").string() << "\")\r\n";
  int samples = 0;
  loophooks hooks;
  hooks.picdone = [&](const picjob&) { ++samples; };
  pass1job(r, r.rec, singleform, hooks);
  EXPECT_EQ(r.rec.result, 700);
  EXPECT_EQ(r.flags.exitcode.load(), 1);
  EXPECT_NE(r.job.command(), cmd_end);
  EXPECT_EQ(samples, 13 * 9);  // stage 1 only
  closerunfiles(r.files, r.flags);
  const std::vector<std::string> log = textlines(dir / "clip.log");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      " *** ERROR, Avisynth message: the script delivers other video than at the start of the "
                      "encode - prediction, stage 2"),
            log.end());
  EXPECT_TRUE(slurp(dir / "clip.m2v").empty());
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
