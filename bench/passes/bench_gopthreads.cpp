// The pass-1 loop on a DVD-sized clip (720x576, 4:2:0, 240 frames, GOPs of 12 with 2 B pictures),
// single-thread and threaded, with the speed the threaded loop's structure allows at most: its
// anchors (I and P pictures) run one after the other, so no number of cores codes the clip in
// less than the sum of the anchors' coding times. `bound_fps` is frames / that sum, measured with
// every picture coded in turn on one thread, in CPU time (so that neither the other pictures nor
// the machine's other work take the core away).
// Give the process 1, 2, 4 or 8 cores with taskset -c; bench/gopthreads.sh does that.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encoder/app/cmdline.h"
#include "encoder/app/entry.h"
#include "encoder/core/runfiles.h"
#include "encoder/app/setupenc.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/ipcoding/picjob.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/goplayout.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using benchclock = std::chrono::steady_clock;

constexpr int frames = 240;

// The clip, made once per process: ffmpeg's test picture with noise, stored uncompressed (Y4M),
// so that reading it costs little beside the coding: a compressed source would make the reader
// thread, not the picture threads, set the pace.
const fs::path& clipdir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("ostrel-bench-" + std::to_string(getpid()));
    fs::create_directories(d);
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i \"testsrc2=size=720x576:rate=25,noise=alls=4:allf=t\" -frames:v " +
        std::to_string(frames) + " -pix_fmt yuv420p " + (d / "src.y4m").string();
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::ofstream(d / "clip.avs") << "FFVideoSource(\"" << (d / "src.y4m").string() << "\")\r\n";
    std::ofstream(d / "QV.ini") << "*DBPATH " << d.string() << "\r\n*LLPATH " << d.string() << "\r\n";
    std::atexit([] { fs::remove_all(clipdir()); });
    return d;
  }();
  return dir;
}

// The real set-up of a one-pass constant-quality encode of the clip with multi-threading on.
std::unique_ptr<encrun> setuprun() {
  auto r = std::make_unique<encrun>();
  const fs::path& d = clipdir();
  r->exepath = std::string(OSTREL_BIN_DIR) + "/Ostrel_026.exe";
  r->opts = std::make_unique<optslots>();
  readargs({"Ostrel_026.exe", "-ini", (d / "QV.ini").string(), "-i", (d / "clip.avs").string(), "-o",
            (d / "clip.m2v").string(), "-cq", "4", "-gop", "12", "2", "-noscene", "-smp"},
           *r->opts, r->flags);
  setupenc(*r, r->rec);
  if (r->rec.result != 0 || !r->flags.smp) std::abort();
  r->params.passno = 1;
  r->flags.writestream = true;
  r->flags.writedbs = false;
  m2vreset(r->m2v);
  return r;
}

void endrun(encrun& r) {
  closerunfiles(r.files, r.flags);
  deletetempfiles(r.files, r.paths, r.flags);
  exitsteps(r);
}

// CPU seconds of the calling thread and of the whole process.
double cpusecs(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One whole pass in `form`: its seconds, the process's CPU seconds, and the CPU seconds its
// anchors took on the loop's thread (each picture's time runs from the previous picture's end, or
// the GOP's start, to its own end; meaningful when the loop codes the pictures itself). CPU time
// does not count the time the machine's other work takes the core away.
struct passtimes {
  double secs = 0.0;
  double cpu = 0.0;
  double anchorsecs = 0.0;
};

passtimes pass(loopform form) {
  std::unique_ptr<encrun> r = setuprun();
  passtimes t;
  double last = 0.0;
  modehooks mode;
  mode.quant = [&](const gopattempt&, std::array<float, 4>&) { last = cpusecs(CLOCK_THREAD_CPUTIME_ID); };
  loophooks hooks;
  hooks.picdone = [&](const picjob& job) {
    const double now = cpusecs(CLOCK_THREAD_CPUTIME_ID);
    if (job.pictype != typeb) t.anchorsecs += now - last;
    last = now;
  };
  const double cpu0 = cpusecs(CLOCK_PROCESS_CPUTIME_ID);
  const benchclock::time_point start = benchclock::now();
  const passresult res = goploop(*r, form, mode, hooks);
  t.secs = std::chrono::duration<double>(benchclock::now() - start).count();
  t.cpu = cpusecs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  if (res.status != 0 || res.framesdone != frames) std::abort();
  endrun(*r);
  return t;
}

// frames / the anchors' time of the last single-thread pass, and frames / its CPU time.
double boundfps = 0.0, cpufps = 0.0;

// The cores the process may run on (taskset).
int cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

void BM_pass1_single(benchmark::State& state) {
  for (auto _ : state) {
    const passtimes t = pass(singleform);
    state.SetIterationTime(t.secs);
    boundfps = frames / t.anchorsecs;
    cpufps = frames / t.cpu;
    state.counters["fps"] = frames / t.secs;
    state.counters["cpu_fps"] = cpufps;  // what an idle core would give
    state.counters["bound_fps"] = boundfps;
  }
}

void BM_pass1_threaded(benchmark::State& state) {
  for (auto _ : state) {
    const passtimes t = pass(threadedform);
    state.SetIterationTime(t.secs);
    state.counters["fps"] = frames / t.secs;
    state.counters["cpu_s"] = t.cpu;
    // The most these cores allow: each core at the single-thread speed, and never beyond the
    // anchors' bound.
    const double most = std::min(cores() * cpufps, boundfps);
    if (boundfps > 0.0) {
      state.counters["cores_bound_fps"] = most;
      state.counters["of_bound"] = frames / t.secs / most;
    }
  }
}

BENCHMARK(BM_pass1_single)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pass1_threaded)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ostrel
