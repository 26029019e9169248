// splitsweep: splits sound MPEG streams into the files of ".d2v" projects at every size in a range
// and checks each project through the project decoder against libavcodec's decode of the whole
// stream (the files joined): the same number of frames, every frame status 0 and the same
// picture. A split of a sound stream must never read differently from the joined file, whatever
// byte the pieces end at and however small they are.
//
//   splitsweep [-f] [-j jobs] source.ext... -- case...
//
// A case is one of
//   front:A-B[/S]     the first file holds bytes 0..s-1, the second the rest, for s = A, A+S, .. B
//   middle:A-B[/S]    three files, the middle one of s bytes, starting at a few places (seeds)
//   end:A-B[/S]       the last file holds the stream's last s bytes
//   random:N:SEEDS    N files cut at random places, one project per seed 1..SEEDS; some pieces
//                     of 1 to 100 bytes
//   equal:N           N files of (nearly) equal size, named without an extension
// With -f every frame is compared; otherwise the frame count, every frame's status and the
// pictures of a spread of frames (the decoder reads the whole stream to give any of them).
// Prints one line per failing project and a summary; exits 1 when a project failed.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "tests/framesource/fixtures.h"

namespace {

using namespace ostrel;

std::vector<char> readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool writebytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// A source: its bytes and the reference decode, hashed per frame.
struct source {
  std::string path, ext;
  std::vector<char> bytes;
  std::vector<test::picture> frames;
};

struct sweepcase {
  std::string text;
  std::vector<std::vector<std::size_t>> cuts;  // one list of cut offsets per project
  bool noext = false;
};

// Cut lists for a case over a stream of `size` bytes.
bool makecase(const std::string& text, std::size_t size, sweepcase& c) {
  c.text = text;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = text.substr(0, colon), arg = text.substr(colon + 1);
  if (kind == "front" || kind == "middle" || kind == "end") {
    unsigned long a = 0, b = 0, step = 1;
    if (std::sscanf(arg.c_str(), "%lu-%lu/%lu", &a, &b, &step) < 2 || a < 1 || b < a || step < 1) return false;
    for (std::size_t s = a; s <= b && s + 2 < size; s += step) {
      if (kind == "front") c.cuts.push_back({s});
      if (kind == "end") c.cuts.push_back({size - s});
      if (kind == "middle")
        for (const std::size_t at : {size / 3 + s * 7 % 1013, size / 2, size * 2 / 3 + 101})
          if (at + s < size) c.cuts.push_back({at, at + s});
    }
    return true;
  }
  if (kind == "random") {
    unsigned long n = 0, seeds = 0;
    if (std::sscanf(arg.c_str(), "%lu:%lu", &n, &seeds) != 2 || n < 2) return false;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      std::mt19937 rng(seed);
      std::vector<std::size_t> cuts;
      while (cuts.size() + 1 < n) {
        std::size_t at = rng() % size;
        // A quarter of the cuts right after another: pieces of 1 to 100 bytes.
        if (!cuts.empty() && rng() % 4 == 0) at = std::min(size - 1, cuts.back() + 1 + rng() % 100);
        if (at > 0) cuts.push_back(at);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      }
      c.cuts.push_back(cuts);
    }
    return true;
  }
  if (kind == "equal") {
    const unsigned long n = std::strtoul(arg.c_str(), nullptr, 10);
    if (n < 2 || n > 1000) return false;
    std::vector<std::size_t> cuts;
    for (std::size_t k = 1; k < n; ++k) cuts.push_back(size * k / n);
    c.cuts.push_back(cuts);
    c.noext = true;
    return true;
  }
  return false;
}

// One project: the pieces written, opened, checked. Empty when it reads as the whole stream.
std::string checkone(const source& s, const std::vector<std::size_t>& cuts, bool noext, bool full,
                     const std::string& dir) {
  std::vector<std::string> files;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(s.bytes.size());
  for (const std::size_t to : ends) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04zu", files.size());
    files.push_back(dir + "/" + name + (noext ? "" : s.ext));
    if (!writebytes(files.back(), s.bytes.data() + from, to - from)) return "cannot write the pieces";
    from = to;
  }
  const std::string project = dir + "/sweep.d2v";
  test::writed2v(project, files);
  std::string fault;
  if (mpgload("DGDecode.dll") != 0) return "cannot load the project decoder";
  srcvideo v;
  if (const int st = mpgopen(project, v); st != 0) {
    fault = "open " + std::to_string(st) + ": " + mpgerror();
  } else if (v.frames != static_cast<int>(s.frames.size())) {
    fault = std::to_string(v.frames) + " frames, the whole stream has " + std::to_string(s.frames.size());
  }
  if (fault.empty()) {
    const test::picture& f0 = s.frames.front();
    std::vector<uint8_t> y(f0.y.size()), u(f0.u.size()), w(f0.v.size());
    const int n = v.frames;
    const mpgout out = f0.chroma == 422 ? mpgout422 : mpgout420;
    int bad = 0;
    for (int k = 0; k < n && bad < 3; ++k) {
      const int st = mpggetframe(k, y.data(), u.data(), w.data(), out);
      const bool compare = full || k % 7 == 0 || k == n - 1;
      const test::picture& r = s.frames[static_cast<std::size_t>(k)];
      if (st != 0) {
        fault += " frame " + std::to_string(k) + " status " + std::to_string(st) + " (" + mpgerror() + ");";
        ++bad;
      } else if (compare && !(y == r.y && u == r.u && w == r.v)) {
        fault += " frame " + std::to_string(k) + " differs;";
        ++bad;
      }
    }
    mpgclose();
  }
  mpgfree();
  for (const std::string& f : files) std::remove(f.c_str());
  std::remove(project.c_str());
  return fault;
}

std::string describe(const std::vector<std::size_t>& cuts, std::size_t size) {
  std::string t;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : size;
    if (cuts.size() > 8 && k > 3 && k + 3 < cuts.size()) {
      if (k == 4) t += " ...";
      from = to;
      continue;
    }
    t += " " + std::to_string(from) + "+" + std::to_string(to - from);
    from = to;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  bool full = false;
  int jobs = 1;
  std::vector<std::string> sources, cases;
  bool incases = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--") incases = true;
    else if (a == "-f") full = true;
    else if (a == "-j" && k + 1 < argc) jobs = std::max(1, std::atoi(argv[++k]));
    else (incases ? cases : sources).push_back(a);
  }
  if (sources.empty() || cases.empty()) {
    std::fprintf(stderr, "usage: splitsweep [-f] [-j jobs] source... -- case...\n");
    return 2;
  }
  framesrcdir(OSTREL_BIN_DIR);
  int projects = 0, failed = 0;
  for (const std::string& path : sources) {
    source s;
    s.path = path;
    const std::size_t dot = path.rfind('.');
    s.ext = dot == std::string::npos ? "" : path.substr(dot);
    s.bytes = readbytes(path);
    s.frames = test::decodeall(path);
    if (s.bytes.empty() || s.frames.empty()) {
      std::fprintf(stderr, "%s: cannot read or decode\n", path.c_str());
      return 2;
    }
    for (const std::string& text : cases) {
      sweepcase c;
      if (!makecase(text, s.bytes.size(), c)) {
        std::fprintf(stderr, "bad case %s\n", text.c_str());
        return 2;
      }
      // The projects of the case shared out among `jobs` processes, each in a folder of its own.
      std::vector<pid_t> pids;
      const test::tempdir tmp;
      for (int j = 0; j < jobs; ++j) {
        const pid_t pid = jobs == 1 ? 0 : fork();
        if (pid < 0) return 2;
        if (pid > 0) {
          pids.push_back(pid);
          continue;
        }
        const std::string dir = tmp.file("j" + std::to_string(j));
        mkdir(dir.c_str(), 0700);
        int bad = 0;
        for (std::size_t k = static_cast<std::size_t>(j); k < c.cuts.size(); k += static_cast<std::size_t>(jobs)) {
          const std::string fault = checkone(s, c.cuts[k], c.noext, full, dir);
          if (!fault.empty()) {
            ++bad;
            std::printf("FAIL %s %s:%s:%s\n", path.c_str(), text.c_str(), describe(c.cuts[k], s.bytes.size()).c_str(),
                        fault.c_str());
            std::fflush(stdout);
          }
        }
        if (jobs == 1) {
          failed += bad;
          break;
        }
        std::fflush(stdout);
        _exit(std::min(bad, 100));
      }
      for (const pid_t pid : pids) {
        int st = 0;
        waitpid(pid, &st, 0);
        failed += WIFEXITED(st) ? WEXITSTATUS(st) : 1;
      }
      projects += static_cast<int>(c.cuts.size());
    }
  }
  std::printf("%d projects, %d failed\n", projects, failed);
  return failed ? 1 : 0;
}
