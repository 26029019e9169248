// The threaded GOP loop against the single-thread one on real clips: the same stream, database,
// lossless file and log, byte for byte, run after run; every picture the decoder shows equals
// the encoder's reconstruction; a quit in the middle of a threaded GOP ends the loop with every
// thread joined and no temporary file left; a thread that cannot start ends the pass with its
// message; and a decision that always asks for a redo is held to its bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/core/encerror.h"
#include "encoder/core/stopworkers.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "platform/threads.h"
#include "platform/workpool.h"
#include "tests/bitstream/streamkit.h"
#include "tests/e2e/clipkit.h"
#include "tests/support/testutil.h"
#include "common/clocks.h"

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
        clipcase{"interlaced", scrolling(small), 22, {"-cq", "4", "-gop", "6", "2", "-noscene", "-interlaced"}},
        clipcase{"profile_best", scrolling(small), 22, {"-cq", "4", "-gop", "6", "2", "-noscene", "-profile", "best"}},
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

// A quit while the second GOP's first P picture is coded (the shell's steps: keep-going off,
// stopworkers, files closed, temporary files deleted): the loop starts no further picture, every
// worker it started has ended when the stage thread ends, and the database and lossless file are
// gone.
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
  int afterquit = 0;  // pictures started once the quit had begun
  bool quitting = false;
  loophooks hooks;
  hooks.picstart = [&](const picjob& job) {  // on the loop's thread or a picture worker
    bool now = false;
    {
      std::unique_lock lk(m);
      if (quitting) ++afterquit;
      // The second GOP's first P picture (the first GOP has six pictures).
      if (!quitting && job.codedframe >= 6 && job.pictype == typep) now = quitting = true;
    }
    if (now) {
      // The quit arrives while the loop's thread codes this picture: it goes on only once that
      // thread has been asked to stop (after the workers).
      cv.notify_all();
      EXPECT_TRUE(eventually([] { return stoprequested(); }));
    }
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

// A picture worker or the reader's worker that cannot start ends the pass with the thread-start
// error, whose message the run shows; nothing is left running. The picture workers start with
// the first GOP, the reader's worker with the first read ahead, after it (on one processor the
// pass starts neither).
TEST(GopThreadsStart, AFailedStartEndsThePassWithItsMessage) {
  for (bool reader : {false, true}) {
    SCOPED_TRACE(reader ? "the reader's worker refused" : "the first picture worker refused");
    const tempdir tmp;
    const fs::path dir = tmp / "clip";
    runharness h(false);
    encrun& r = h.run;
    setup(h, dir, {"start", scrolling(small), 24, {"-cq", "4", "-gop", "6", "2", "-noscene"}});
    if (HasFatalFailure()) return;
    startcq(r);
    // The loop's thread codes pictures too: worksets - 1 picture workers, then the reader's.
    const int workers = r.params.worksets - 1;
    const int refuse = reader ? workers + 1 : 1;
    int started = 0;
    loophooks hooks;
    hooks.startthread = [&](std::function<void()> body, int prio) {
      return ++started == refuse ? workthread{} : startworker(std::move(body), prio);
    };
    const passresult res = pass1smp(r, hooks);
    if (workers == 0) {  // one processor: the pass starts no thread
      EXPECT_EQ(res.status, 0);
      EXPECT_EQ(started, 0);
      endclip(r, dir);
      continue;
    }
    EXPECT_EQ(res.status, err_threadstart);
    EXPECT_EQ(res.gops, reader ? 1 : 0);
    EXPECT_EQ(errtext(res.status, "", 0), "can't start worker thread");
    EXPECT_TRUE(waitlivethreads(5000));
    endclip(r, dir);
  }
}

// The threaded loop starts its workers once per pass (the picture workers and the reader's),
// however many pictures the pass has, and its pictures keep their order: every anchor starts
// after the anchors before it have ended, every B picture after the anchor coded before it, the
// last P picture of an open GOP after the GOP's early B pictures (made slow here, so that one
// left running would be seen), and no picture of a GOP before every picture of the GOP before it
// has ended. The loop reports a picture ended only after it has waited for it, so "ended" below is
// never early.
TEST(GopThreadsOrder, WorkersStartOncePerPassAndPicturesKeepTheirOrder) {
  for (const clipcase& c : {clipcase{"open_2b", scrolling(small), 40, {"-cq", "4", "-gop", "9", "2", "-noscene"}},
                            clipcase{"open_3b", scrolling(small), 40, {"-cq", "4", "-gop", "12", "3", "-noscene"}},
                            clipcase{"scene_cuts", threescenes(small), 39, {"-cq", "4"}, {"*AUTOGOP 8"}}}) {
    SCOPED_TRACE(c.name);
    const tempdir tmp;
    const fs::path dir = tmp / "clip";
    runharness h(false);
    encrun& r = h.run;
    setup(h, dir, c);
    if (HasFatalFailure()) return;
    startcq(r);

    struct gopinfo {
      int first = 0;  // coding-order frame number of its first picture
      std::vector<int> types;  // by coding position
    };
    std::vector<gopinfo> gops;
    std::mutex m;
    std::vector<std::pair<char, int>> events;  // ('s' start | 'e' ended, coding-order frame number)
    std::atomic<int> starts{0};
    std::map<int, bool> early;  // coding-order frame numbers of early B pictures
    modehooks mode;
    mode.quant = [&](const gopattempt& a, std::array<float, 4>&) {  // before the GOP's pictures
      gopinfo g;
      g.first = a.framesdone;
      bool seenp = false;
      for (int i = 1; i <= a.lay->n; ++i) {
        g.types.push_back(a.lay->typeat(i));
        seenp = seenp || a.lay->typeat(i) == typep;
        if (a.lay->typeat(i) == typeb && !seenp) early[a.framesdone + i - 1] = true;
      }
      gops.push_back(g);
    };
    loophooks hooks;
    hooks.startthread = [&](std::function<void()> body, int prio) {
      ++starts;
      return startworker(std::move(body), prio);
    };
    hooks.picstart = [&](const picjob& job) {
      {
        std::lock_guard lk(m);
        events.emplace_back('s', job.codedframe);
      }
      if (early.count(job.codedframe)) sleepms(30);  // written before the GOP's pictures start
    };
    hooks.picdone = [&](const picjob& job) {
      std::lock_guard lk(m);
      events.emplace_back('e', job.codedframe);
    };
    const passresult res = goploop(r, threadedform, mode, hooks);
    ASSERT_EQ(res.status, 0);
    ASSERT_EQ(res.framesdone, c.frames);
    EXPECT_FALSE(early.empty());
    // A picture worker per processor beside the loop's thread, and the reader's worker (with one
    // processor neither: the loop codes and reads itself).
    EXPECT_EQ(starts.load(), r.params.worksets > 1 ? r.params.worksets : 0);
    EXPECT_LE(r.params.worksets, usablecores());
    EXPECT_LT(starts.load(), c.frames);

    std::map<std::pair<char, int>, int> at;  // event -> its place in the sequence
    for (std::size_t k = 0; k < events.size(); ++k) at[events[k]] = int(k);
    ASSERT_EQ(int(at.size()), 2 * c.frames);
    const auto before = [&](int endedframe, int startedframe) {
      return at.at({'e', endedframe}) < at.at({'s', startedframe});
    };
    for (std::size_t g = 0; g < gops.size(); ++g) {
      const gopinfo& gi = gops[g];
      const int n = int(gi.types.size());
      int lastp = 0;
      for (int i = 1; i <= n; ++i)
        if (gi.types[std::size_t(i - 1)] == typep) lastp = i;
      int lastanchor = 0;  // coding position of the anchor coded last so far
      for (int i = 1; i <= n; ++i) {
        const int f = gi.first + i - 1;
        const bool anchor = gi.types[std::size_t(i - 1)] != typeb;
        for (int k = 1; k < i; ++k) {
          const int fk = gi.first + k - 1;
          const bool kanchor = gi.types[std::size_t(k - 1)] != typeb;
          if (kanchor && (anchor || k == lastanchor))
            EXPECT_TRUE(before(fk, f)) << "GOP " << g + 1 << ": position " << k << " still ran when " << i << " started";
          if (i == lastp && early.count(fk))
            EXPECT_TRUE(before(fk, f)) << "GOP " << g + 1 << ": early B at " << k << " still ran when the last P started";
        }
        if (anchor) lastanchor = i;
        if (g > 0) {  // the GOP before has ended
          const gopinfo& prev = gops[g - 1];
          for (int k = 0; k < int(prev.types.size()); ++k)
            EXPECT_TRUE(before(prev.first + k, f)) << "GOP " << g + 1 << " position " << i << " before GOP " << g << " ended";
        }
      }
    }
    endclip(r, dir);
  }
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
