// Constant quality with a maximum bitrate, in-process after the real set-up on clips made at test
// time: every loop form codes the same stream, which keeps to the maximum bitrate and the decoder
// buffer and decodes to the encoder's reconstruction; forced quantisers reach the pictures they
// name in both forms and the log says where, leave the GOPs without forced pictures as they are
// without the lines and are the pictures' quantisers for every type; a GOP whose windows never fit
// ends at the redo bound; a picture that cannot be coded ends the run with its error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <tuple>
#include <vector>

#include "common/edits.h"
#include "encoder/app/stagemachine.h"
#include "encoder/bitstream/bits.h"
#include "encoder/passes/progress.h"
#include "encoder/passes/cqmbrloop.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/pass2loop.h"
#include "encoder/passes/passjobs.h"
#include "tests/e2e/clipkit.h"
#include "tests/e2e/reconkit.h"
#include "tests/e2e/streamread.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;

// A hard clip for CIF: the test picture scrolling under fresh grain.
const std::string hardclip = "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005,noise=alls=20:allf=t:all_seed=3";

// What a whole encode of this mode left.
struct cqmbrout {
  std::vector<uint8_t> es;
  reconlog rl;
  std::map<int, int32_t> quant;  // qx1000 of the attempt kept, by coding-order frame
  int coded = 0;                 // pictures coded, every attempt
  std::map<int, int> codings;    // times coded, by coding-order frame
  int capped = 0;                // pictures coded under a window's size cap
  std::vector<std::string> log;
  int32_t result = -1;
  int command = -1;
};

cqmbrout encode(const fs::path& dir, int frames, std::vector<std::string> args, loopform form, const clipopts& o,
                std::function<void(encrun&, const picjob&)> watch = {}) {
  cqmbrout out;
  runharness h(false);
  encrun& r = h.run;
  args.insert(args.end(), {"-log", (dir / "clip.log").string()});
  setupclip(h, dir, frames, args, o);
  if (::testing::Test::HasFatalFailure()) return out;
  const int32_t base = p2sizelimit(r.params, r.flags);
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    out.rl.take(r, job);
    out.quant[job.codedframe] = job.qx1000;
    ++out.coded;
    ++out.codings[job.codedframe];
    if (job.sizelimit != base) ++out.capped;
    if (watch) watch(r, job);
  };
  pass1job(r, r.rec, form, hooks);
  out.result = r.rec.result;
  out.command = r.job.command();
  closerunfiles(r.files, r.flags);
  out.es = slurp(dir / "clip.m2v");
  out.log = textlines(dir / "clip.log");
  endclip(r, dir);
  return out;
}

bool haslogline(const cqmbrout& o, const std::string& line) {
  return std::find(o.log.begin(), o.log.end(), line) != o.log.end();
}

// The single-thread loop and the threaded one code the same bytes; the
// GOPs keep to the maximum bitrate unless coded at quantiser 31, the decoder buffer never runs
// dry, and the stream decodes to the reconstruction. A declared buffer small enough to overfill
// with a window of three pictures brings the window caps in.
TEST(CqMbrForms, EveryFormCodesOneStreamWithinTheMaximumAndTheBuffer) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 30;  // more than three GOPs: the set-up leaves multi-threading on
  const struct {
    const char* name;
    std::vector<std::string> args, ini;
    bool windows;  // window caps expected
  } modes[] = {
      {"maximum bitrate", {"-cq_maxbitrate", "2", "-maxbitrate", "2500", "-gop", "8", "2"}, {}, false},
      {"small decoder buffer", {"-cq_maxbitrate", "3", "-maxbitrate", "6000", "-gop", "8", "2"}, {"*VBVSIZE 655360"}, true},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    clipopts o;
    o.lavfi = hardclip;
    o.ini = m.ini;
    o.ini.push_back("*FRAMELOG PSNR");  // B pictures keep their luma reconstruction only with PSNR logging
    std::vector<std::string> a = m.args;
    a.push_back("-nosmp");
    const cqmbrout ref = encode(dir, frames, a, singleform, o);
    ASSERT_EQ(ref.result, 0);
    ASSERT_EQ(ref.command, cmd_end);
    EXPECT_GT(ref.coded, frames);  // GOPs were coded again
    EXPECT_EQ(ref.capped > 0, m.windows);
    const streaminfo s = parsestream(ref.es);
    const double maxbits = std::stod(m.args[3]) * 1000.0;
    const std::vector<int> gops = expectbufferandmaximum(s, 25.0, maxbits, ref.quant);
    EXPECT_EQ(std::accumulate(gops.begin(), gops.end(), 0), frames);
    expectdecodestorecon(ref.es, ref.rl, frames, 3);

    const struct {
      const char* name;
      loopform form;
      const char* smp;
    } forms[] = {{"threaded", threadedform, "-smp"}};
    for (const auto& f : forms) {
      SCOPED_TRACE(f.name);
      std::vector<std::string> fa = m.args;
      fa.push_back(f.smp);
      const cqmbrout got = encode(dir, frames, fa, f.form, o);
      EXPECT_EQ(got.result, 0);
      EXPECT_TRUE(got.es == ref.es);
      EXPECT_EQ(got.coded, ref.coded);
    }
  }
}

// Forced quantisers reach the pictures of the frames they name, B pictures included, in the
// single-thread loop as in the threaded one: every slice of such a picture carries the forced
// quantiser, every other picture a quantiser of its type's constant-quality value. A forced value
// for another type than the picture's changes nothing. The log names the pictures, in coding
// order.
TEST(CqMbrForced, ForcedQuantisersReachThePicturesTheyName) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 40;  // more than three GOPs: the set-up leaves multi-threading on
  clipopts o;
  o.lavfi = "testsrc2=size=352x288:rate=25";
  // Display order of the two 12-frame GOPs: I 0, B 1, P 2, B 3, B 4, P 5, ...; then, the GOP
  // open, B 12, B 13, I 14, B 15, B 16, P 17, ... No picture's coding position is its display
  // position. Without adaptive quantisation every macroblock of a picture takes its quantiser.
  o.ini = {"*PSYOFF", "*AQ 0", "*QPFORCE 5 5 17", "*QBFORCE 3 4 19", "*QIFORCE 3 3 25", "*QBFORCE 16 16 23",
           "*QIFORCE 14 14 11"};
  const std::map<int, std::map<int, int>> forced = {
      {1, {{3, 25}, {14, 11}}}, {2, {{5, 17}}}, {3, {{3, 19}, {4, 19}, {16, 23}}}};
  const std::vector<std::string> args{"-cq_maxbitrate", "4", "-maxbitrate", "15000", "-gop", "12", "2"};
  std::vector<uint8_t> first;
  for (const auto& [name, form, smp] : {std::tuple{"single", singleform, "-nosmp"}, std::tuple{"threaded", threadedform, "-smp"}}) {
    SCOPED_TRACE(name);
    std::vector<std::string> a = args;
    a.push_back(smp);
    const cqmbrout got = encode(dir, frames, a, form, o);
    ASSERT_EQ(got.result, 0);
    const streaminfo s = parsestream(got.es);
    int gopstart = 0, hits = 0;
    std::vector<std::string> named(s.gops.size());
    for (std::size_t g = 0; g < s.gops.size(); ++g) {
      for (const streampic& p : s.gops[g]) {
        const int frame = gopstart + p.tref;
        const auto& bytype = forced.at(p.type == 1 ? 1 : p.type == 2 ? 2 : 3);
        const auto f = bytype.find(frame);
        ASSERT_FALSE(p.slicecodes.empty());
        for (int code : p.slicecodes) {
          if (f != bytype.end()) {
            EXPECT_EQ(code, f->second) << "frame " << frame;
          } else {
            EXPECT_LE(code, 8) << "frame " << frame;
          }
        }
        if (f != bytype.end()) {
          ++hits;
          named[g] += std::string(named[g].empty() ? "" : ",") + " " + std::to_string(frame) + " " +
                      "?IPB"[p.type] + " " + std::to_string(f->second);
        }
      }
      gopstart += int(s.gops[g].size());
    }
    EXPECT_EQ(hits, 5);  // B 3, B 4, P 5, I 14, B 16; no I picture at 3
    for (std::size_t g = 0; g < named.size(); ++g)
      if (!named[g].empty()) {
        EXPECT_TRUE(haslogline(got, forcedline(int32_t(g) + 1, named[g]))) << named[g];
      }
    if (first.empty()) first = got.es;
    EXPECT_TRUE(got.es == first);
  }
}

// Forced quantisers hold against the maximum bitrate: a grainy clip far above its maximum, its
// pictures forced to quantiser 1. Every slice of a forced picture carries 1. With every picture
// forced no raise, factor or cap can change a picture, so each GOP is coded once and the log says
// that the attempt was kept; with only the I pictures forced the raises fall on the P and B
// pictures, which end coarser than the constant-quality value.
TEST(CqMbrForced, ForcedQuantisersHoldAgainstTheMaximum) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 16;  // two GOPs of 8: I B B P B B P B
  const struct {
    const char* name;
    std::vector<std::string> ini;
    std::array<bool, 4> forced;  // by picture type 1..3
  } cases[] = {
      {"every picture", {"*QIFORCE 0 99 1", "*QPFORCE 0 99 1", "*QBFORCE 0 99 1"}, {false, true, true, true}},
      {"the I pictures", {"*QIFORCE 0 99 1"}, {false, true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> first;
    for (const auto& [name, form, smp] : {std::tuple{"single", singleform, "-nosmp"}, std::tuple{"threaded", threadedform, "-smp"}}) {
      SCOPED_TRACE(name);
      clipopts o;
      o.lavfi = "testsrc2=size=176x144:rate=25,noise=alls=20:allf=t:all_seed=5";
      o.ini = c.ini;
      o.ini.insert(o.ini.end(), {"*PSYOFF", "*AQ 0"});  // every macroblock takes the picture's quantiser
      const cqmbrout got = encode(dir, frames, {"-cq_maxbitrate", "4", "-maxbitrate", "300", "-gop", "8", "2", smp}, form, o);
      ASSERT_EQ(got.result, 0);
      const streaminfo s = parsestream(got.es);
      ASSERT_EQ(s.gops.size(), 2u);
      for (const auto& gop : s.gops)
        for (const streampic& p : gop) {
          ASSERT_FALSE(p.slicecodes.empty());
          for (int code : p.slicecodes) {
            if (c.forced[std::size_t(p.type)]) {
              EXPECT_EQ(code, 1) << "type " << p.type;
            } else {
              EXPECT_GT(code, 4) << "type " << p.type;
            }
          }
        }
      if (c.forced[1] && c.forced[2] && c.forced[3]) {
        EXPECT_EQ(got.coded, frames);
        EXPECT_TRUE(haslogline(got, keptline(1, 1)));
        EXPECT_TRUE(haslogline(got, keptline(2, 1)));
      } else {
        EXPECT_GT(got.coded, frames);
      }
      if (first.empty()) first = got.es;
      EXPECT_TRUE(got.es == first);
    }
  }
}

// The lines naming the end of GOP `gop`'s attempts: the bound's, or the note that an attempt was
// kept (one account per GOP).
std::vector<std::string> accounts(const cqmbrout& o, int gop) {
  const std::string head = " *** INFO, GOP " + std::to_string(gop) + ": ";
  std::vector<std::string> out;
  for (const std::string& l : o.log)
    if (l.starts_with(head + "attempt ") || l.starts_with(head + "redo bound ")) out.push_back(l);
  return out;
}

// The lines of GOP `gop` that say an attempt or a window was kept as coded.
std::vector<std::string> keptlines(const cqmbrout& o, int gop) {
  const std::string head = " *** INFO, GOP " + std::to_string(gop) + ": ";
  std::vector<std::string> out;
  for (const std::string& l : o.log)
    if (l.starts_with(head) && l.find("kept") != std::string::npos) out.push_back(l);
  return out;
}

// Forced lines change only the GOPs whose pictures they force, and the GOPs that start from what
// those left. A clip above its maximum whose second GOP has forced pictures, in each row more
// than the maximum or the decoder buffer allows: the GOPs before it take the attempts and code the
// pictures of the run without the lines, and with closed GOPs those after it too, since the buffer
// the forced pictures overdraw is left empty, not in a debt for the next GOPs to pay back (an open
// GOP after it predicts its leading B pictures from the forced GOP's last anchor: not compared).
// The forced GOP keeps every forced picture at its value, whatever window caps its other pictures
// take, raises its other pictures at the mode's pace without the forced pictures' factors, and is
// kept within the attempts that the type quantisers take from the constant-quality value to 31 at
// the smallest raise of 5 %, with one account of its end in the log: where no cap can make a
// window fit, or a redo would code an attempt again, it ends there. Where its forced pictures
// overfill windows by themselves, the log says how many and from which picture on. A GOP without
// forced pictures has no such line and no account of a kept attempt.
TEST(CqMbrForced, GopsWithoutForcedPicturesAreCodedAsWithoutTheLines) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int forcedgop = 1;
  int raises = 0;
  for (float q = 4.0f; q <= 30.9f; q *= 1.05f) ++raises;
  const struct {
    const char* name;
    std::string lavfi;
    int frames;
    std::vector<std::string> args, ini, lines;
    std::map<int, int> forced;  // coding-order frame: qx1000 of the kept attempt
    bool after;                 // the GOPs after the forced one are compared
    bool alike;                 // the forced GOP's other pictures share one quantiser
    bool sentback;              // the maximum sends every GOP back
    std::string overfill;       // the forced GOP's line of windows its forced pictures overfill; not checked when empty
  } cases[] = {
      {"every P and B picture at 1", hardclip, 40,
       {"-cq_maxbitrate", "4", "-maxbitrate", "4000", "-gop", "8", "2", "-closedgops"}, {},
       {"*QPFORCE 8 15 1", "*QBFORCE 8 15 1"}, {}, true, false, true, ""},
      // The forced P picture alone is larger than the buffer (40960 bytes): its windows never fit.
      // Coded ninth (frame 10, after the I picture of frame 8), it lies in four windows: with that
      // I picture, with it and the B picture after it, with the next P picture, and with that P
      // picture and the B picture after it.
      {"one P picture over the buffer", "testsrc2=size=176x144:rate=25,noise=alls=20:allf=t:all_seed=5", 24,
       {"-cq_maxbitrate", "4", "-maxbitrate", "1500", "-gop", "8", "2", "-closedgops", "-cq_pfactor", "1", "-cq_bfactor", "1"},
       {"*VBVSIZE 327680"}, {"*QPFORCE 10 10 1"}, {{9, 1000}}, true, true, true,
       " *** INFO, GOP 2: pictures with forced quantisers overfill the decoder buffer in 4 window(s) from picture 9 on, "
       "kept as coded"},
      // Display order B 8, B 9, I 10, ...: the I picture and the B picture before it, which is
      // predicted from it and from the first GOP's last P picture.
      {"an open GOP's I picture and a B picture before it", "testsrc2=size=352x288:rate=25,noise=alls=20:allf=t:all_seed=3", 24,
       {"-cq_maxbitrate", "4", "-maxbitrate", "8000", "-gop", "8", "2"},
       {"*VBVSIZE 655360"}, {"*QBFORCE 9 9 2", "*QIFORCE 10 10 3"}, {{8, 3000}, {10, 2000}}, false, false, true, ""},
      // A small buffer: the windows of the first P picture and the B pictures cap the I picture
      // and the unforced pictures; the forced ones, predicted from them, keep their value.
      {"a P and a B picture under window caps", "testsrc2=size=176x144:rate=25,scroll=h=0.01:v=0.005", 24,
       {"-cq_maxbitrate", "3", "-maxbitrate", "15000", "-gop", "8", "2", "-closedgops"},
       {"*VBVSIZE 65536"}, {"*QPFORCE 10 10 3", "*QBFORCE 9 9 3"}, {{9, 3000}, {10, 3000}}, true, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int gops = c.frames / 8;
    std::vector<uint8_t> first;
    for (const auto& [name, form, smp] : {std::tuple{"single", singleform, "-nosmp"}, std::tuple{"threaded", threadedform, "-smp"}}) {
      SCOPED_TRACE(name);
      std::vector<std::string> args = c.args;
      args.push_back(smp);
      clipopts o;
      o.lavfi = c.lavfi;
      o.ini = c.ini;
      const cqmbrout without = encode(dir, c.frames, args, form, o);
      ASSERT_EQ(without.result, 0);
      o.ini.insert(o.ini.end(), c.lines.begin(), c.lines.end());
      const cqmbrout with = encode(dir, c.frames, args, form, o);
      ASSERT_EQ(with.result, 0);
      const streaminfo a = parsestream(without.es), b = parsestream(with.es);
      ASSERT_EQ(int(a.gops.size()), gops);
      ASSERT_EQ(int(b.gops.size()), gops);
      for (int g = 0; g < gops; ++g) {
        SCOPED_TRACE("GOP " + std::to_string(g + 1));
        const int attempts = with.codings.at(8 * g);
        if (g != forcedgop) {
          // No account of a kept attempt and no forced pictures' overfill line for a GOP without
          // forced pictures, with the lines or without.
          EXPECT_EQ(keptlines(with, g + 1), std::vector<std::string>{});
          EXPECT_EQ(keptlines(without, g + 1), std::vector<std::string>{});
        }
        if (g == forcedgop) {
          const std::vector<std::string> ends = accounts(with, g + 1);
          const std::string kept = " *** INFO, GOP " + std::to_string(g + 1) + ": attempt " + std::to_string(attempts) +
                                   " kept, a redo would code every picture as ";
          EXPECT_EQ(ends.size(), 1u) << testing::PrintToString(ends);
          EXPECT_TRUE(!ends.empty() && ends.back().starts_with(kept)) << testing::PrintToString(ends);
          if (!c.overfill.empty()) {
            const std::string head = " *** INFO, GOP " + std::to_string(g + 1) + ": pictures with forced quantisers ";
            std::vector<std::string> overfills;
            for (const std::string& l : with.log)
              if (l.starts_with(head)) overfills.push_back(l);
            EXPECT_EQ(overfills, std::vector<std::string>{c.overfill});
          }
          EXPECT_LE(attempts, raises + 1);
          for (const auto& [frame, q] : c.forced) EXPECT_EQ(with.quant.at(frame), q) << "frame " << frame;
          if (c.alike)
            for (int f = 8 * g; f < 8 * g + 8; ++f)
              if (!c.forced.contains(f)) {
                EXPECT_EQ(with.quant.at(f), with.quant.at(8 * g)) << "frame " << f;
              }
          continue;
        }
        if (g > forcedgop && !c.after) continue;
        if (c.sentback) {
          EXPECT_GT(without.codings.at(8 * g), 1);  // the maximum sent it back
        }
        EXPECT_EQ(attempts, without.codings.at(8 * g));
        const auto& pa = a.gops[std::size_t(g)];
        const auto& pb = b.gops[std::size_t(g)];
        ASSERT_EQ(pa.size(), pb.size());
        for (std::size_t k = 0; k < pa.size(); ++k) {
          EXPECT_EQ(pa[k].bits, pb[k].bits) << "picture " << k;
          EXPECT_EQ(pa[k].slicecodes, pb[k].slicecodes) << "picture " << k;
        }
      }
      if (first.empty()) first = with.es;
      EXPECT_TRUE(with.es == first);
    }
  }
}

// A forced quantiser is the picture's quantiser, as the constant-quality value is an unforced
// picture's, whatever its type: forcing every picture to the value it would take anyway codes the
// same stream. With adaptive quantisation on, the slices of I, P and B pictures alike vary around
// it (finer where a macroblock is flat or dark, coarser where it is busy); with it off and without
// the brightness factors every slice carries it.
TEST(CqMbrForced, AForcedQuantiserIsThePicturesQuantiserForEveryType) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 16;
  const int q = 6;
  const struct {
    const char* name;
    std::vector<std::string> args, ini;
    bool varies;
  } cases[] = {
      {"adaptive quantisation", {}, {}, true},
      {"no adaptive quantisation", {"-aq", "0"}, {"*PSYOFF"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-cq_maxbitrate", std::to_string(q), "-maxbitrate", "15000", "-gop", "8", "2", "-smp"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    clipopts o;
    o.lavfi = hardclip;
    o.ini = c.ini;
    const cqmbrout without = encode(dir, frames, args, threadedform, o);
    ASSERT_EQ(without.result, 0);
    EXPECT_EQ(without.coded, frames);  // within the maximum at once: every picture at q
    for (const char* t : {"*QIFORCE", "*QPFORCE", "*QBFORCE"}) o.ini.push_back(std::string(t) + " 0 99 " + std::to_string(q));
    const cqmbrout with = encode(dir, frames, args, threadedform, o);
    ASSERT_EQ(with.result, 0);
    EXPECT_TRUE(with.es == without.es);
    std::array<std::map<int, int>, 4> bytype;  // slices by quantiser code
    for (const auto& gop : parsestream(with.es).gops)
      for (const streampic& p : gop)
        for (int code : p.slicecodes) ++bytype[std::size_t(p.type)][code];
    for (int t = 1; t <= 3; ++t) {
      const std::map<int, int>& m = bytype[std::size_t(t)];
      ASSERT_FALSE(m.empty()) << "type " << t;
      if (c.varies) {
        EXPECT_LT(m.begin()->first, q) << "type " << t;
        EXPECT_GT(m.rbegin()->first, q) << "type " << t;
      } else {
        EXPECT_EQ(m.size(), 1u) << "type " << t;
        EXPECT_EQ(m.begin()->first, q) << "type " << t;
      }
    }
  }
}

// In a dialog run the progress display names the mode, shows the whole percentage in the title,
// the quantisers of the last GOP's first coding position as its quantiser line and the decoder
// buffer's lowest fullness of the last check as its bar; the frame log has one line per picture
// of the stream.
TEST(CqMbrDialog, ModeQuantiserLineBufferBarAndFrameLog) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(true);
  encrun& r = h.run;
  const int frames = 21;
  clipopts o;
  o.lavfi = "testsrc2=size=176x144:rate=25,scroll=h=0.02:v=0.01";
  o.ini = {"*FRAMELOG", "*QIFORCE 0 20 11"};
  setupclip(h, dir, frames, {"-cq_maxbitrate", "5", "-maxbitrate", "15000", "-gop", "7", "2", "-nosmp"}, o);
  if (HasFatalFailure()) return;
  r.job.bufview.store(true);
  pass1job(r, r.rec, singleform);
  ASSERT_EQ(r.rec.result, 0);
  ASSERT_EQ(r.job.command(), cmd_end);
  const dialog& d = *r.job.dlg;
  EXPECT_EQ(d.gettext(ctl_passmode), "CQ, MBR");
  EXPECT_EQ(d.title().substr(0, 3), "100");
  const auto clampq = [](float q) { return std::min(std::max(q, 1.0f), 31.0f); };
  EXPECT_EQ(d.gettext(ctl_statusline), quantline(11.0f, clampq(5.0f * r.flags.pfactor), clampq(5.0f * r.flags.bfactor)));
  EXPECT_EQ(d.getint(ctl_bufferbar), roundhalf(static_cast<float>(r.vbv.lowest) * 100.0f / static_cast<float>(r.vbv.bufsize)));
  closerunfiles(r.files, r.flags);
  const std::vector<std::string> fl = textlines(dir / "framelog.txt");
  ASSERT_EQ(fl.size(), std::size_t(2 + frames));
  for (int k = 0; k < frames; ++k) EXPECT_EQ(fl[std::size_t(2 + k)].substr(0, 6), fmti(k, 6));
  endclip(r, dir);
}

// A coder whose anchor pictures never come down to their caps: each attempt finds the first
// window overfull again, until the attempt bound keeps the last attempt and the log says so.
TEST(CqMbrBound, WindowsThatNeverFitEndAtTheBound) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const int frames = 4;  // one GOP: I P P P
  for (const auto& [name, form, smp] : {std::tuple{"single", singleform, "-nosmp"}, std::tuple{"threaded", threadedform, "-smp"}}) {
    SCOPED_TRACE(name);
    clipopts o;
    o.lavfi = "testsrc2=size=176x144:rate=25";  // small pictures: every attempt up to the bound is coded
    const cqmbrout got = encode(dir, frames, {"-cq_maxbitrate", "4", "-maxbitrate", "15000", "-gop", "4", "0", smp},
                                form, o, [n = 0](encrun& r, const picjob& job) mutable {
                                  // Each anchor 60 % of the buffer as the window check reads it, 2 %
                                  // more or less from one attempt to the next: every attempt's
                                  // caps differ from the one before, so no attempt would repeat it.
                                  if (job.pictype != typeb)
                                    r.mem.ctx[std::size_t(job.ctxslot)].sizebytes =
                                        r.params.vbvbytes * 3 / 5 + (n++ / 4) % 2 * (r.params.vbvbytes / 50);
                                });
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(got.command, cmd_end);
    // At most 138 attempts at a GOP of 4 pictures: the first coding, 117 raises of the smallest
    // 3 % that take a quantiser from 1.0 to above 30.9, and per picture 4 buffer and 1 window redos.
    const int bound = 138;
    EXPECT_EQ(got.coded, bound * frames);
    EXPECT_TRUE(haslogline(got, boundline(1, bound)));
    EXPECT_EQ(parsestream(got.es).gops.size(), 1u);
  }
}

// A picture whose buffer cannot grow ends the run with its error: the GOPs before it are written,
// its own is not.
TEST(CqMbrFailure, APictureThatCannotBeCodedEndsTheRun) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  clipopts o;
  // From the second GOP on, grain: pictures larger than any buffer the first GOP grew.
  o.lavfi = "testsrc2=size=352x288:rate=25,noise=alls=60:allf=t:enable='gte(n,8)'";
  setupclip(h, dir, 40, {"-cq_maxbitrate", "4", "-maxbitrate", "15000", "-gop", "8", "2", "-smp", "-log", (dir / "clip.log").string()}, o);
  if (HasFatalFailure()) return;
  for (picctx& c : r.mem.ctx) c.stream.assign(64, 0);
  std::atomic<bool> refuse{false};
  loophooks hooks;
  hooks.grow = [&](std::size_t) { return !refuse.load(); };
  hooks.picdone = [&](const picjob& job) {
    if (job.codedframe >= 7) refuse.store(true);  // from the first GOP's last picture on
  };
  pass1job(r, r.rec, threadedform, hooks);
  EXPECT_EQ(r.rec.result, 270);
  EXPECT_EQ(r.flags.exitcode.load(), 1);
  EXPECT_NE(r.job.command(), cmd_end);
  EXPECT_FALSE(r.workers.reader());
  // The threads of the second GOP may have grown their buffers before the first refusal.
  EXPECT_GE(r.count.gops, 1);
  EXPECT_LE(r.count.gops, 2);
  closerunfiles(r.files, r.flags);
  const std::vector<std::string> l = textlines(dir / "clip.log");
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), " *** ERROR, can't re-allocate memory for bit buffer");
  endclip(r, dir);
}

}  // namespace
}  // namespace ostrel
