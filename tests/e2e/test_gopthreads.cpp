// The threaded GOP loop against the single-thread one on real clips: the same stream, database,
// lossless file and log, byte for byte, run after run; every picture the decoder shows equals
// the encoder's reconstruction; a quit in the middle of a threaded GOP ends the loop with every
// thread joined and no temporary file left; a thread that cannot start ends the pass with its
// message; and a decision that always asks for a redo is held to its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/app/encerror.h"
#include "encoder/app/stopworkers.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "platform/threads.h"
#include "tests/bitstream/streamkit.h"
#include "tests/e2e/clipkit.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace clipkit;
using testkit::frame;

// Scene cuts: three different pictures one after the other.
std::string threescenes(const std::string& size) {
  return "testsrc2=size=" + size + ":rate=25:duration=0.56[a];smptebars=size=" + size +
         ":rate=25:duration=0.4[b];testsrc=size=" + size + ":rate=25:duration=0.6,hue=h=90[c];[a][b][c]concat=n=3[out0]";
}
std::string scrolling(const std::string& size) {
  return "testsrc2=size=" + size + ":rate=25,scroll=h=0.01:v=0.005";
}
const std::string small = "176x144", cif = "352x288";

// How often each comparison codes the clip threaded: many times in the plain build; under the
// sanitizers (slow) once, the threaded runs' memory accesses being what they check.
// The cross-check of the other reader runs in the plain build only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int threadedruns = 1;
constexpr bool directreader = false;
#else
constexpr int threadedruns = 4;
constexpr bool directreader = true;
#endif

// A clip and its encode. Every encode here runs with multi-threading on ("-smp"), so the set-up
// gives the ring of the threaded loops (three of the longest GOPs; the clip must be longer).
struct clipcase {
  const char* name;
  std::string lavfi;
  int frames;
  std::vector<std::string> args;
  std::vector<std::string> ini = {};
};

void setup(runharness& h, const fs::path& dir, const clipcase& c, std::vector<std::string> ini = {}) {
  std::vector<std::string> args = c.args;
  args.push_back("-smp");
  clipopts o;
  o.lavfi = c.lavfi;
  o.ini = c.ini;
  o.ini.insert(o.ini.end(), ini.begin(), ini.end());
  setupclip(h, dir, c.frames, args, o);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(h.run.flags.smp);
}

void PrintTo(const clipcase& c, std::ostream* os) { *os << c.name; }

// Everything an encode leaves, the log without its time figures.
struct encoded {
  std::vector<uint8_t> stream, database, lossless;
  std::vector<std::string> log;
  passcount count;
  std::vector<int32_t> activity;  // per GOP
  bool operator==(const encoded&) const = default;
};

bool istimeline(const std::string& l) {
  for (const char* t : {"time", "fps:", "CPU", "sec"})
    if (l.find(t) != std::string::npos) return true;
  return false;
}

// One whole first stage of a clip, the loop in `form`; `ini` adds settings lines.
encoded encode(const clipcase& c, const fs::path& dir, loopform form, std::vector<std::string> ini = {}) {
  encoded out;
  runharness h(false);
  encrun& r = h.run;
  clipcase withlog = c;
  withlog.args.insert(withlog.args.end(), {"-log", (dir / "clip.log").string()});
  setup(h, dir, withlog, ini);
  if (::testing::Test::HasFatalFailure()) return out;
  pass1job(r, r.rec, form);
  EXPECT_EQ(r.rec.result, 0);
  closerunfiles(r.files, r.flags);
  out.stream = slurp(dir / "clip.m2v");
  if (r.params.passes == 2) out.database = slurp(r.paths.dbsname);
  if (r.flags.lossless) out.lossless = slurp(r.paths.llsname);
  for (const std::string& l : textlines(dir / "clip.log"))
    if (!istimeline(l)) out.log.push_back(l);
  out.count = r.count;
  out.activity.assign(r.mem.src.gopactindex.begin(), r.mem.src.gopactindex.begin() + r.count.gops + 1);
  endclip(r, dir);
  return out;
}

class GopThreads : public ::testing::TestWithParam<clipcase> {};

// Every loop form gives what the single-thread loop with its direct reader (`pass1loop`) gives,
// every time: the threaded loop (`pass1smp`) with the reader reading a GOP ahead (SMP decode on)
// and with it called before each GOP (off), and the cross pairings of executor and reader.
TEST_P(GopThreads, SameBytesAsSingleThread) {
  const clipcase c = GetParam();
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  const encoded single = encode(c, dir, singleform);
  if (HasFatalFailure()) return;
  ASSERT_GT(single.count.gops, 2);
  ASSERT_FALSE(single.log.empty());
  EXPECT_GT(single.stream.size() + single.database.size(), 1000u);

  struct variant {
    const char* name;
    loopform form;
    bool smpdecode;
    int runs;
  };
  const variant variants[] = {
      {"pass1smp, SMP decode on", threadedform, true, threadedruns},
      {"pass1smp, SMP decode off", threadedform, false, 1},
      {"threaded executor, direct reader", {true, false}, true, directreader ? 1 : 0},
      {"single executor, reader block", {false, true}, true, directreader ? 1 : 0},
  };
  for (const variant& v : variants) {
    for (int run = 1; run <= v.runs; ++run) {
      SCOPED_TRACE(std::string(v.name) + ", run " + std::to_string(run));
      std::vector<std::string> ini;
      if (!v.smpdecode) ini.push_back("*NOSMPDECODE");
      const encoded other = encode(c, dir, v.form, ini);
      if (HasFatalFailure()) return;
      EXPECT_TRUE(other.stream == single.stream);
      EXPECT_TRUE(other.database == single.database);
      EXPECT_TRUE(other.lossless == single.lossless);
      EXPECT_EQ(other.log, single.log);
      EXPECT_EQ(other.activity, single.activity);
      EXPECT_EQ(other.count.gops, single.count.gops);
      EXPECT_EQ(other.count.bcount, single.count.bcount);
      EXPECT_EQ(other.count.sumbits, single.count.sumbits);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, GopThreads,
    ::testing::Values(
        clipcase{"open_1b", scrolling(small), 20, {"-cq", "4", "-gop", "5", "1", "-noscene"}},
        clipcase{"open_2b", scrolling(small), 22, {"-cq", "5", "-gop", "6", "2", "-noscene"}},
        clipcase{"open_3b", scrolling(small), 26, {"-cq", "4", "-gop", "8", "3", "-noscene"}},
        clipcase{"short_3_2b", scrolling(small), 19, {"-cq", "4", "-gop", "3", "2", "-noscene"}},
        clipcase{"scene_cuts_auto", threescenes(small), 39, {"-cq", "4"}, {"*AUTOGOP 8"}},
        clipcase{"twopass_lossless", threescenes(small), 39, {"-b", "5000", "-maxbitrate", "8000", "-2pass", "-lossless"},
                 {"*AUTOGOP 8"}}),
    [](const ::testing::TestParamInfo<clipcase>& i) { return std::string(i.param.name); });

// The reconstruction in a context slot.
frame recon(const encrun& r, int slot) {
  const encparams& ep = r.params;
  const planetab& t = r.mem.refpics;
  frame f;
  f.width = ep.width, f.height = ep.height, f.cwidth = ep.cwidth, f.cheight = ep.cheight;
  const uint8_t* y = r.mem.pic(t.yoff[slot]);
  const uint8_t* u = r.mem.pic(t.uoff[slot]);
  const uint8_t* v = r.mem.pic(t.voff[slot]);
  f.y.assign(y, y + ep.lumasize);
  f.u.assign(u, u + ep.chromasize);
  f.v.assign(v, v + ep.chromasize);
  return f;
}

// Threaded, open GOPs with one to three B pictures and scene cuts: libavcodec decodes every
// picture to the encoder's reconstruction (B pictures: luma, the only plane they keep).
TEST(GopThreadsDecode, EveryPictureIsTheReconstruction) {
  for (const clipcase& c : {clipcase{"open_3b", scrolling(cif), 22, {"-cq", "4", "-gop", "7", "3", "-noscene"}},
                            clipcase{"scene_cuts", threescenes(cif), 39, {"-cq", "3"}, {"*AUTOGOP 8"}}}) {
    SCOPED_TRACE(c.name);
    const tempdir tmp;
    const fs::path dir = tmp / "clip";
    runharness h(false);
    encrun& r = h.run;
    setup(h, dir, c, {"*FRAMELOG PSNR"});  // B pictures keep their luma reconstruction only with PSNR logging
    if (HasFatalFailure()) return;
    startcq(r);
    std::map<int, frame> shown;
    std::map<int, bool> isb;
    loophooks hooks;
    hooks.picdone = [&](const picjob& job) {  // on the loop's thread, once the picture has ended
      shown[job.srcframe] = recon(r, job.ctxslot);
      isb[job.srcframe] = job.pictype == typeb;
    };
    const passresult res = pass1smp(r, hooks);
    ASSERT_EQ(res.status, 0);
    EXPECT_GT(r.count.bcount, 0);
    closerunfiles(r.files, r.flags);

    std::string errors;
    const std::vector<frame> avc = testkit::decodeavc(slurp(dir / "clip.m2v"), errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(int(avc.size()), c.frames);
    ASSERT_EQ(int(shown.size()), c.frames);
    for (int f = 0; f < c.frames; ++f) {
      frame want = shown.at(f);
      const frame& got = avc[std::size_t(f)];
      if (isb.at(f)) want.u = got.u, want.v = got.v;
      // libavcodec's inverse transform is within one step of ours at each picture; along the P
      // pictures of a GOP of eight the steps can add up to three.
      EXPECT_LE(testkit::compareframes(got, want, want.width, want.height).maxdiff, 3) << "frame " << f;
    }
    endclip(r, dir);
  }
}

// The files of a folder (names only).
std::vector<std::string> filesin(const fs::path& dir) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
  std::sort(v.begin(), v.end());
  return v;
}

// A quit while the second GOP's pictures run (the shell's steps: keep-going off, stopworkers,
// files closed, temporary files deleted): the loop starts no further thread, every thread it
// started has ended when the stage thread ends, and the database and lossless file are gone.
TEST(GopThreadsQuit, MidGopEveryThreadJoinedNoTempFile) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setup(h, dir, {"quit", scrolling(cif), 30, {"-b", "5000", "-maxbitrate", "8000", "-2pass", "-lossless", "-gop", "6", "2", "-noscene"}});
  if (HasFatalFailure()) return;
  const std::vector<std::string> before = filesin(dir);
  ASSERT_TRUE(fs::exists(r.paths.dbsname));
  ASSERT_TRUE(fs::exists(r.paths.llsname));
  startpass1of2(r);

  std::mutex m;
  std::condition_variable cv;
  int started = 0;     // threads the loop started
  int afterquit = 0;   // ... once its thread had been asked to stop
  bool quitting = false;
  loophooks hooks;
  hooks.startthread = [&](std::function<void()> body, int prio) {
    bool now = false;
    {
      std::unique_lock lk(m);
      if (quitting) ++afterquit;
      // The second GOP's third picture (the first GOP: six picture threads and the reader).
      if (++started == 10) now = quitting = true;
    }
    if (now) {
      // The quit arrives while the second GOP's first B picture runs: this start goes on only
      // once the stage thread has been asked to stop.
      cv.notify_all();
      EXPECT_TRUE(eventually([] { return stoprequested(); }));
    }
    return startworker(std::move(body), prio);
  };
  passresult res;
  r.job.stagethread = workthread::create([&] { res = goploop(r, threadedform, {}, hooks); });
  r.job.stagethread.resume();
  {
    std::unique_lock lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return quitting; }));
  }
  r.job.keepgoing.store(false);
  stopworkers(r);
  EXPECT_TRUE(r.job.stagethread.ended());
  r.job.stagethread.wait();
  closerunfiles(r.files, r.flags);
  deletetempfiles(r.files, r.paths, r.flags);

  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.gops, 1);
  EXPECT_EQ(afterquit, 0);
  EXPECT_TRUE(waitlivethreads(5000));
  for (int pos = 1; pos <= gopthreads::maxpictures; ++pos) EXPECT_FALSE(r.workers.picture(pos)) << pos;
  EXPECT_FALSE(r.workers.reader());
  EXPECT_FALSE(fs::exists(r.paths.dbsname));
  EXPECT_FALSE(fs::exists(r.paths.llsname));
  std::vector<std::string> left = before;  // everything but the temporary files
  std::erase_if(left, [](const std::string& f) { return f.ends_with(".dbs") || f.ends_with(".lls"); });
  EXPECT_EQ(before.size(), left.size() + 2);
  EXPECT_EQ(filesin(dir), left);
  endclip(r, dir);
}

// A reader or picture thread that cannot start ends the pass with the thread-start error, whose message the run shows; nothing is left running.
TEST(GopThreadsStart, AFailedStartEndsThePassWithItsMessage) {
  for (int refuse : {7, 9}) {  // the first reader thread (after six pictures); a B picture of GOP 2
    SCOPED_TRACE("start " + std::to_string(refuse) + " refused");
    const tempdir tmp;
    const fs::path dir = tmp / "clip";
    runharness h(false);
    encrun& r = h.run;
    setup(h, dir, {"start", scrolling(small), 24, {"-cq", "4", "-gop", "6", "2", "-noscene"}});
    if (HasFatalFailure()) return;
    startcq(r);
    int started = 0;
    loophooks hooks;
    hooks.startthread = [&](std::function<void()> body, int prio) {
      return ++started == refuse ? workthread{} : startworker(std::move(body), prio);
    };
    const passresult res = pass1smp(r, hooks);
    EXPECT_EQ(res.status, err_threadstart);
    EXPECT_EQ(res.gops, 1);
    EXPECT_EQ(errtext(res.status, "", 0), "can't start worker thread");
    EXPECT_TRUE(waitlivethreads(5000));
    endclip(r, dir);
  }
}

// The early B pictures of an open GOP (coded before its first P picture, reading the previous
// GOP's last anchor) end before the GOP's last P picture starts, whatever their speed: a thread
// starter records when each picture thread begins and ends (every picture but the first of a GOP
// held back at its start, the later ones longer, so that a picture awaited too late would still
// run).
TEST(GopThreadsOrder, EarlyBPicturesEndBeforeTheLastPStarts) {
  const tempdir tmp;
  const fs::path dir = tmp / "clip";
  runharness h(false);
  encrun& r = h.run;
  setup(h, dir, {"order", scrolling(small), 24, {"-cq", "4", "-gop", "6", "2", "-noscene"}}, {"*NOSMPDECODE"});
  if (HasFatalFailure()) return;
  startcq(r);
  struct event {
    int gop, pos;
    bool begin;
  };
  std::mutex m;
  std::vector<event> events;                // in the order they happened
  std::map<int, std::map<int, int>> types;  // by GOP and coding position
  int gop = -1, pos = 0;
  loophooks hooks;
  // Without SMP decode only picture threads start, in coding order, one GOP after the other.
  hooks.startthread = [&](std::function<void()> body, int prio) {
    if (r.count.gops != gop) gop = r.count.gops, pos = 0;
    const int g = gop, p = ++pos;
    return startworker(
        [&m, &events, body = std::move(body), g, p] {
          {
            const std::lock_guard lk(m);
            events.push_back({g, p, true});
          }
          // Later pictures wait longer: an early B picture that is not awaited would still run.
          if (p > 1) std::this_thread::sleep_for(std::chrono::milliseconds(15 * p));
          body();
          const std::lock_guard lk(m);
          events.push_back({g, p, false});
        },
        prio);
  };
  hooks.picdone = [&](const picjob& job) { types[r.count.gops][job.codedframe - r.count.framesdone + 1] = job.pictype; };
  const passresult res = goploop(r, threadedform, {}, hooks);
  ASSERT_EQ(res.status, 0);
  ASSERT_GE(res.gops, 4);
  auto at = [&](int g, int p, bool begin) {
    for (std::size_t k = 0; k < events.size(); ++k)
      if (events[k].gop == g && events[k].pos == p && events[k].begin == begin) return int(k);
    ADD_FAILURE() << "no event of GOP " << g << " picture " << p;
    return -1;
  };
  int checked = 0;
  for (const auto& [g, bypos] : types) {
    int earlyb = 0, lastp = 0;
    for (const auto& [p, type] : bypos) {
      if (type == typep) lastp = p;
      if (type == typeb && lastp == 0) ++earlyb;
    }
    if (earlyb == 0 || lastp == 0) continue;
    ++checked;
    for (int k = 2; k <= earlyb + 1; ++k)
      EXPECT_LT(at(g, k, false), at(g, lastp, true)) << "GOP " << g + 1 << ": B picture " << k << " against P picture " << lastp;
  }
  EXPECT_GE(checked, 2);  // the open GOPs
  endclip(r, dir);
}

// A decision that always asks for a redo: every attempt of a GOP codes the same pictures (the P
// and B pictures reuse their motion search, the anchors restart where the GOP began, and an open
// GOP's head B pictures find the previous GOP's last anchor unchanged). While the attempts differ
// in something (here only in a size limit that these pictures do not read) each GOP is coded
// exactly its bound of times; when an attempt is coded as the one before it, the loop keeps that
// attempt at once. The last attempt is kept and the log says which once per GOP; single-thread
// and threaded alike.
TEST(GopRedo, TheBoundOrAnUnchangedAttemptKeepsTheLastAttemptAndSaysSo) {
  const struct {
    const char* name;
    bool vary;  // each attempt a size limit of its own
  } cases[] = {{"attempts that differ", true}, {"attempts that change nothing", false}};
  for (const auto& c : cases)
    for (loopform form : {singleform, threadedform}) {
      SCOPED_TRACE(std::string(c.name) + (form.threads ? ", threaded" : ", single-thread"));
      const tempdir tmp;
      const fs::path dir = tmp / "clip";
      runharness h(false);
      encrun& r = h.run;
      setup(h, dir, {"redo", scrolling(small), 16, {"-cq", "4", "-gop", "5", "2", "-noscene", "-log", (dir / "clip.log").string()}});
      if (HasFatalFailure()) return;
      startcq(r);
      std::map<int, int> attempts, lengths;                  // by GOP
      std::map<int, std::vector<std::vector<uint8_t>>> coded;  // by GOP: every attempt's pictures
      modehooks mode;
      mode.maxattempts = [](int n) { return n < 5 ? 2 : 3; };
      mode.quant = [&](const gopattempt& a, std::array<float, 4>&) {
        attempts[a.gop] = a.attempt;
        lengths[a.gop] = a.lay->n;
      };
      if (c.vary) mode.picture = [](const gopattempt& a, int, picjob& j) { j.sizelimit = 9000000 + a.attempt; };
      mode.decide = [&](const gopattempt& a) {
        std::vector<uint8_t> bytes;
        for (const picjob& j : a.jobs) {
          const picctx& ctx = r.mem.ctx[std::size_t(j.ctxslot)];
          bytes.insert(bytes.end(), ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
        }
        coded[a.gop].push_back(bytes);
        return gopverdict{true, a.attempt, 0};
      };
      const passresult res = goploop(r, form, mode, {});
      ASSERT_EQ(res.status, 0);
      ASSERT_EQ(res.gops, 4);
      ASSERT_LT(lengths[4], 5);  // the last GOP: fewer pictures, a smaller bound
      closerunfiles(r.files, r.flags);
      const std::vector<std::string> log = textlines(dir / "clip.log");
      for (int g = 1; g <= 4; ++g) {
        const int bound = lengths[g] < 5 ? 2 : 3;
        const int kept = c.vary ? bound : 2;  // the second attempt is coded as the first
        EXPECT_EQ(attempts[g], kept) << "GOP " << g;
        ASSERT_EQ(int(coded[g].size()), kept) << "GOP " << g;
        const std::string line = c.vary ? boundline(g, bound) : unchangedline(g, 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << "GOP " << g;
        for (int k = 1; k < kept; ++k) EXPECT_TRUE(coded[g][std::size_t(k)] == coded[g][0]) << "GOP " << g << " attempt " << k + 1;
      }
      EXPECT_EQ(r.count.icount + r.count.pcount + r.count.bcount, 16);  // the kept attempts only
      endclip(r, dir);
    }
  EXPECT_EQ(boundline(2, 3), " *** INFO, GOP 2: redo bound of 3 attempts reached, attempt 3 kept");
  EXPECT_EQ(unchangedline(2, 3), " *** INFO, GOP 2: attempt 3 coded as the one before it, redo bound reached, attempt 3 kept");
}

}  // namespace
}  // namespace ostrel
