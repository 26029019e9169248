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
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "tests/framesource/fixtures.h"

extern "C" {
#include <libavutil/log.h>
}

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

// A project of `files` opened and checked against `ref`: the same number of frames, every frame
// status 0 and the same picture, no warning at the opening. Empty when it reads so.
std::string checkproject(const std::vector<std::string>& files, const std::vector<test::picture>& ref, bool full,
                         const std::string& dir) {
  const std::string project = dir + "/sweep.d2v";
  // Listing the pictures the files hold, as an indexing tool lists them: one per frame.
  test::writed2v(project, files, 16, "25000 (25/1)", "0,0,0,0", static_cast<int>(ref.size()));
  std::string fault;
  if (mpgload("DGDecode.dll") != 0) return "cannot load the project decoder";
  srcvideo v;
  if (const int st = mpgopen(project, v); st != 0) {
    fault = "open " + std::to_string(st) + ": " + mpgerror();
  } else if (v.frames != static_cast<int>(ref.size())) {
    fault = std::to_string(v.frames) + " frames, the reference decode has " + std::to_string(ref.size());
  } else if (const std::string w = mpgwarning(); !w.empty()) {
    fault = "the opening warns: " + w;
  }
  if (fault.empty()) {
    const test::picture& f0 = ref.front();
    std::vector<uint8_t> y(f0.y.size()), u(f0.u.size()), w(f0.v.size());
    const int n = v.frames;
    const mpgout out = f0.chroma == 422 ? mpgout422 : mpgout420;
    int bad = 0;
    for (int k = 0; k < n && bad < 3; ++k) {
      const int st = mpggetframe(k, y.data(), u.data(), w.data(), out);
      const bool compare = full || k % 7 == 0 || k == n - 1;
      const test::picture& r = ref[static_cast<std::size_t>(k)];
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
  std::remove(project.c_str());
  return fault;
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
  const std::string fault = checkproject(files, s.frames, full, dir);
  for (const std::string& f : files) std::remove(f.c_str());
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

// Shares `count` projects out among `jobs` processes, each in a folder of its own; `one(k, dir)`
// checks project k and returns its fault (empty when sound), `name(k)` names it. The failures.
int sweep(std::size_t count, int jobs, const std::function<std::string(std::size_t, const std::string&)>& one,
          const std::function<std::string(std::size_t)>& name) {
  std::vector<pid_t> pids;
  const test::tempdir tmp;
  int failed = 0;
  for (int j = 0; j < jobs; ++j) {
    const pid_t pid = jobs == 1 ? 0 : fork();
    if (pid < 0) return static_cast<int>(count);
    if (pid > 0) {
      pids.push_back(pid);
      continue;
    }
    const std::string dir = tmp.file("j" + std::to_string(j));
    mkdir(dir.c_str(), 0700);
    int bad = 0;
    for (std::size_t k = static_cast<std::size_t>(j); k < count; k += static_cast<std::size_t>(jobs)) {
      const std::string fault = one(k, dir);
      if (!fault.empty()) {
        ++bad;
        std::printf("FAIL %s:%s\n", name(k).c_str(), fault.c_str());
        std::fflush(stdout);
      }
    }
    if (jobs == 1) return bad;
    std::fflush(stdout);
    _exit(std::min(bad, 100));
  }
  for (const pid_t pid : pids) {
    int st = 0;
    waitpid(pid, &st, 0);
    failed += WIFEXITED(st) ? WEXITSTATUS(st) : 1;
  }
  return failed;
}

// The container of a source from its first bytes: a transport stream's packet size (188, 192 or
// 204), else 1 for a program stream, 0 for an elementary stream.
int packetsof(const std::vector<char>& d) {
  for (const int size : {188, 192, 204}) {
    const std::size_t sync = size == 192 ? 4 : 0;
    if (d.size() > sync + 3 * static_cast<std::size_t>(size) && d[sync] == 0x47 && d[sync + static_cast<std::size_t>(size)] == 0x47 &&
        d[sync + 2 * static_cast<std::size_t>(size)] == 0x47)
      return size;
  }
  return d.size() > 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && static_cast<uint8_t>(d[3]) == 0xBA ? 1 : 0;
}

// A join case: every ordered pair of sources (a, b) as a project of two files, changed by n bytes
// for n in the range, each checked against the files' own decodes one after the other:
//   zeros:A-B[/S]  b begins with n zero bytes (zero stuffing before its first start code, or before
//                  a transport stream's first packet)
//   head:A-B[/S]   b, a transport stream, without its first n bytes (a recording begun inside a
//                  packet; n below the packet size)
//   tail:A-B[/S]   a, a transport or program stream, followed by the first n bytes of its own first
//                  packet or pack header (a recording stopped inside one; n below the packet size,
//                  or 14: no picture's bytes)
struct joinproject {
  std::size_t a = 0, b = 0, n = 0;
};

bool makejoin(const std::string& text, const std::vector<source>& s, std::string& kind,
              std::vector<joinproject>& out) {
  const std::size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
  if (c1 == std::string::npos || c2 == std::string::npos) return false;
  kind = text.substr(c1 + 1, c2 - c1 - 1);
  unsigned long lo = 0, hi = 0, step = 1;
  if (std::sscanf(text.c_str() + c2 + 1, "%lu-%lu/%lu", &lo, &hi, &step) < 2 || hi < lo || step < 1) return false;
  if (kind != "zeros" && kind != "head" && kind != "tail") return false;
  for (std::size_t a = 0; a < s.size(); ++a)
    for (std::size_t b = 0; b < s.size(); ++b) {
      if (a == b) continue;
      const int pa = packetsof(s[a].bytes), pb = packetsof(s[b].bytes);
      for (std::size_t n = lo; n <= hi; n += step) {
        if (kind == "head" && (pb < 188 || n >= static_cast<std::size_t>(pb))) continue;
        if (kind == "tail" && (pa == 0 || n >= static_cast<std::size_t>(pa >= 188 ? pa : 14))) continue;
        out.push_back({a, b, n});
      }
    }
  return true;
}

std::string checkjoin(const std::vector<source>& s, const std::string& kind, const joinproject& j, bool full,
                      const std::string& dir) {
  std::vector<char> a = s[j.a].bytes, b = s[j.b].bytes;
  if (kind == "zeros") b.insert(b.begin(), j.n, 0);
  if (kind == "head") b.erase(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(j.n));
  if (kind == "tail") a.insert(a.end(), s[j.a].bytes.begin(), s[j.a].bytes.begin() + static_cast<std::ptrdiff_t>(j.n));
  const std::vector<std::string> files = {dir + "/a" + s[j.a].ext, dir + "/b" + s[j.b].ext};
  if (!writebytes(files[0], a.data(), a.size()) || !writebytes(files[1], b.data(), b.size())) return "cannot write the files";
  // What libavcodec gives for each file on its own, one after the other.
  std::vector<test::picture> ref = j.n && kind == "tail" ? test::decodeall(files[0]) : s[j.a].frames;
  const std::vector<test::picture> second = j.n && kind != "tail" ? test::decodeall(files[1]) : s[j.b].frames;
  ref.insert(ref.end(), second.begin(), second.end());
  const std::string fault = checkproject(files, ref, full, dir);
  for (const std::string& f : files) std::remove(f.c_str());
  return fault;
}

int main(int argc, char** argv) {
  bool full = false;
  int jobs = 1;
  std::vector<std::string> paths, cases;
  bool incases = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--") incases = true;
    else if (a == "-f") full = true;
    else if (a == "-j" && k + 1 < argc) jobs = std::max(1, std::atoi(argv[++k]));
    else (incases ? cases : paths).push_back(a);
  }
  if (paths.empty() || cases.empty()) {
    std::fprintf(stderr, "usage: splitsweep [-f] [-j jobs] source... -- case...\n");
    return 2;
  }
  framesrcdir(OSTREL_BIN_DIR);
  av_log_set_level(AV_LOG_QUIET);  // the reference decodes' own complaints
  std::vector<source> sources;
  for (const std::string& path : paths) {
    source s;
    s.path = path;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    s.ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
    s.bytes = readbytes(path);
    s.frames = test::decodeall(path);
    if (s.bytes.empty() || s.frames.empty()) {
      std::fprintf(stderr, "%s: cannot read or decode\n", path.c_str());
      return 2;
    }
    sources.push_back(std::move(s));
  }
  int projects = 0, failed = 0;
  for (const std::string& text : cases) {
    if (text.rfind("join:", 0) == 0) {
      std::string kind;
      std::vector<joinproject> js;
      if (!makejoin(text, sources, kind, js)) {
        std::fprintf(stderr, "bad case %s\n", text.c_str());
        return 2;
      }
      failed += sweep(
          js.size(), jobs, [&](std::size_t k, const std::string& dir) { return checkjoin(sources, kind, js[k], full, dir); },
          [&](std::size_t k) {
            return sources[js[k].a].path + " + " + sources[js[k].b].path + " " + kind + " " + std::to_string(js[k].n);
          });
      projects += static_cast<int>(js.size());
      continue;
    }
    for (const source& s : sources) {
      sweepcase c;
      if (!makecase(text, s.bytes.size(), c)) {
        std::fprintf(stderr, "bad case %s\n", text.c_str());
        return 2;
      }
      failed += sweep(
          c.cuts.size(), jobs, [&](std::size_t k, const std::string& dir) { return checkone(s, c.cuts[k], c.noext, full, dir); },
          [&](std::size_t k) { return s.path + " " + text + ":" + describe(c.cuts[k], s.bytes.size()); });
      projects += static_cast<int>(c.cuts.size());
    }
  }
  std::printf("%d projects, %d failed\n", projects, failed);
  return failed ? 1 : 0;
}
