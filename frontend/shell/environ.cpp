#include "frontend/shell/environ.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "common/version.h"
#include "frontend/shell/infoline.h"
#include "kernels/simdcfg.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace ostrel {

namespace {

bool bit(uint32_t word, int n) { return (word >> n) & 1u; }

bool writablefolder(const std::string& dir) { return !dir.empty() && ::access(dir.c_str(), W_OK | X_OK) == 0; }

// The user's configuration folder with its trailing '/'; empty when neither it nor the home
// folder is known.
std::string configdir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/";
  return {};
}

// The whole content of a regular file; nothing when it cannot be read.
std::optional<std::string> readwhole(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return std::move(s).str();
}

// "major.minor.build.revision" at the start of `s`, each part a number of 0..65535, ended by NUL.
bool readversion(std::string_view s, std::array<int32_t, 4>& v) {
  for (int k = 0; k < 4; ++k) {
    int n = -1;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || n < 0 || n > 65535) return false;
    s.remove_prefix(static_cast<std::size_t>(p - s.data()));
    const char end = k < 3 ? '.' : '\0';
    if (s.empty() || s.front() != end) return false;
    s.remove_prefix(1);
    v[k] = n;
  }
  return true;
}

}  // namespace

bool launchcopy(const std::string& dll, const std::string& dgdir) {
  const auto copy = readwhole(dll);
  if (!copy) return false;
  for (const char* v : {"06", "10", "11", "12", "13", "15", "16"}) {
    const auto lib = readwhole(dgdir + "DGDecode" + v + ".dll");
    if (lib && *lib == *copy) return true;
  }
  return false;
}

cpufeatures probecpu() {
  int32_t words[8] = {};
  cpuidinfo(words);
  return {static_cast<uint32_t>(words[0]), static_cast<uint32_t>(words[1])};
}

int cpufeaturelevel(const cpufeatures& f) {
  int level = 0;
  // The level-1 kernels use the integer SSE instructions besides MMX: MMX alone runs none of them.
  if (bit(f.edx, 23) && bit(f.edx, 25)) level = 1;
  if (bit(f.edx, 26)) level = 2;
  if (bit(f.ecx, 0)) {
    level = 3;
    if (bit(f.ecx, 9)) level = 4;
    if (bit(f.ecx, 19)) level = 5;
    if (bit(f.ecx, 20)) level = 6;
  }
  return level;
}

void cpucheck(guirun& g, const cpuprobe& probe) {
  const int level = cpufeaturelevel(probe());
  g.state.cpuext = level;
  if (level > 0) {
    setsimdlevel(level);
    return;
  }
  infomsg(g, " no MMX detected, aborting...", false);
  sysclock().sleep(5000);
  g.queue.postquit(0);
}

void setpaths(guirun& g, const std::string& exepath) {
  guipaths& p = g.paths;
  p.progdir = dirname(exepath);
  g.video.progdirlen = static_cast<int>(p.progdir.size());
  p.dgdir = p.progdir + "DGDecode/";
  g.video.dgdirlen = static_cast<int>(p.dgdir.size());
  p.mtxdir = p.progdir + "matrix/";
  // The settings file stays beside the program where the user may write there; an installed
  // program keeps it in the user's configuration folder instead.
  if (writablefolder(p.progdir) || configdir().empty()) {
    p.defini = p.progdir + "QV.ini";
  } else {
    p.defini = configdir() + "Pavlune/QV.ini";
  }
  g.flags.iniexists = fileexists(p.defini);
  p.encpath = p.progdir + "Ostrel_026.exe";
  // A copy that an interrupted encoder launch left behind; no error when there is none. The
  // library of that name that the build puts beside the encoder is not such a copy and stays.
  if (const std::string dll = p.progdir + "DGDecode.dll"; launchcopy(dll, p.dgdir)) removeregular(dll);
  p.avsdll = p.progdir + "avisynth.dll";
  p.avsdate = filedate(p.avsdll);
}

void findavisynth(guirun& g, bool& found) {
  guipaths& p = g.paths;
  found = !p.progdir.empty() && fileexists(p.avsdll);
  if (!found) {
    infomsg(g, " Avisynth installation NOT found", false);
    return;
  }
  std::string folder = dirname(p.avsdll);
  if (folder.size() > 1) folder.pop_back();  // the folder's name, without its trailing '/'
  infomsg(g, " Avisynth installation found: " + folder, false);
  p.avsdate = filedate(p.avsdll);
}

std::string filedate(const std::string& name) {
  struct statx sx {};
  if (::statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::string(10, ' ');
  const time_t t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  std::tm tm {};
  if (!::localtime_r(&t, &tm)) return std::string(10, ' ');
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d-%2d-%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

int fileversion(const std::string& name, std::array<int32_t, 4>& version) {
  version = {0, 0, 0, 0};
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EISDIR;  // a folder, device or pipe holds no program
  }
  // Read in blocks; each block keeps the end of the one before, so that a marker across the
  // border is found whole.
  constexpr std::size_t block = 1 << 20;
  constexpr std::size_t keep = 64;
  std::vector<char> buf;
  buf.reserve(block + keep);
  int status = -1;
  for (;;) {
    const std::size_t old = buf.size();
    buf.resize(old + block);
    ssize_t n;
    do {
      n = ::read(fd, buf.data() + old, block);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      status = errno;
      break;
    }
    buf.resize(old + static_cast<std::size_t>(n));
    const std::string_view all(buf.data(), buf.size());
    for (std::size_t at = all.find(versionprefix); at != std::string_view::npos;
         at = all.find(versionprefix, at + 1)) {
      std::array<int32_t, 4> v{};
      if (readversion(all.substr(at + versionprefix.size()), v)) {
        version = v;
        ::close(fd);
        return 0;
      }
    }
    if (n == 0) break;
    if (buf.size() > keep) buf.erase(buf.begin(), buf.end() - keep);
  }
  ::close(fd);
  return status;
}

std::string dirname(std::string_view path) {
  const std::string_view p = rtrim(path);
  const std::size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(p.substr(0, slash + 1));
}

std::string shortpath(std::string_view path) {
  const std::string_view p = rtrim(path);
  // Counted by characters: a name in Japanese or another script of several bytes a character is
  // never cut inside one.
  if (u8count(p) <= 40) return std::string(p);
  return std::string(u8first(p, 5)) + "..." + std::string(u8last(p, 32));
}

}  // namespace ostrel
