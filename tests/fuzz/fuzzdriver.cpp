// A small driver for the fuzz targets (g++ has no libFuzzer): each target defines the usual
// LLVMFuzzerTestOneInput entry, and this driver feeds it the seed files of a folder and then
// mutations of them (bytes flipped, set, inserted, removed, runs duplicated, seeds spliced),
// from a fixed random seed so that a run can be repeated exactly.
//
//   fuzz_<reader> SEEDFOLDER [-runs=N] [-seconds=S] [-seed=K] [-timeout=T]
//
// It stops after N inputs or S seconds, whichever comes first (defaults: 1000 inputs, no time
// bound). A crash or sanitizer report ends the process; the input that caused it is written
// first to "fuzz-crash.bin" in the current folder (in the sanitizer build, which the targets are
// made for). So does an input that takes more than T seconds (default 60), a reader that does
// not end.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using bytes = std::vector<uint8_t>;

bytes readall(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Values that often reach the edges of a reader's checks.
const char* const interesting[] = {"0", "-1", "2147483647", "-2147483648", "2147483648",
                                   "99999999999", "4294967295", "65536", "(", "((((((((", "\n",
                                   "\r\n", "\"", ",", "-", "*", "ff", "FF"};

bytes mutate(const std::vector<bytes>& seeds, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  bytes b = seeds[pick(seeds.size())];
  const int steps = 1 + static_cast<int>(pick(8));
  for (int s = 0; s < steps; ++s) {
    const std::size_t at = pick(b.size() + 1);
    switch (pick(7)) {
      case 0:
        if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1:
        if (!b.empty()) b[pick(b.size())] = static_cast<uint8_t>(rng());
        break;
      case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
      case 3:
        if (at < b.size()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                                   b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), at + 1 + pick(16))));
        break;
      case 4: {  // a run of the input repeated
        if (b.empty()) break;
        const std::size_t from = pick(b.size()), len = 1 + pick(std::min<std::size_t>(64, b.size() - from));
        const bytes run(b.begin() + static_cast<std::ptrdiff_t>(from),
                        b.begin() + static_cast<std::ptrdiff_t>(from + len));
        for (std::size_t k = 0, n = 1 + pick(32); k < n; ++k)
          b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
      }
      case 5: {
        const char* v = interesting[pick(std::size(interesting))];
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), v, v + std::strlen(v));
        break;
      }
      default: {  // the tail of another seed
        const bytes& o = seeds[pick(seeds.size())];
        b.resize(at);
        const std::size_t from = pick(o.size() + 1);
        b.insert(b.end(), o.begin() + static_cast<std::ptrdiff_t>(from), o.end());
      }
    }
  }
  if (b.size() > (1u << 16)) b.resize(1u << 16);
  return b;
}

bytes* g_current = nullptr;

void savecrash() {
  if (g_current) {
    if (FILE* f = std::fopen("fuzz-crash.bin", "wb")) {
      std::fwrite(g_current->data(), 1, g_current->size(), f);
      std::fclose(f);
    }
  }
}

// An input that runs past the time bound: written out with the calls a signal handler may make.
void overtime(int) {
  static const char text[] = "an input ran past the time bound: written to fuzz-crash.bin\n";
  if (g_current) {
    const int fd = ::open("fuzz-crash.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      for (std::size_t at = 0; at < g_current->size();) {
        const ssize_t n = ::write(fd, g_current->data() + at, g_current->size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }
  (void)!::write(2, text, sizeof text - 1);
  ::_exit(1);
}

// One input, under the time bound.
void runone(bytes& b, unsigned timeout) {
  g_current = &b;
  ::alarm(timeout);
  LLVMFuzzerTestOneInput(b.data(), b.size());
  ::alarm(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SEEDFOLDER [-runs=N] [-seconds=S] [-seed=K]\n", argv[0]);
    return 2;
  }
  long long runs = 1000, seconds = 0;
  unsigned long long seed = 1;
  unsigned timeout = 60;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "-timeout=", 9) == 0) timeout = static_cast<unsigned>(std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "-runs=", 6) == 0) runs = std::atoll(argv[i] + 6);
    if (std::strncmp(argv[i], "-seconds=", 9) == 0) seconds = std::atoll(argv[i] + 9);
    if (std::strncmp(argv[i], "-seed=", 6) == 0) seed = std::strtoull(argv[i] + 6, nullptr, 10);
  }
  std::vector<bytes> seeds;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], ec))
    if (e.is_regular_file()) seeds.push_back(readall(e.path()));
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files in %s\n", argv[1]);
    return 2;
  }
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_set_death_callback(savecrash);
#endif
  ::signal(SIGALRM, overtime);
  std::mt19937_64 rng(seed);
  const auto start = std::chrono::steady_clock::now();
  long long n = 0;
  for (bytes& s : seeds) {  // every seed as it is first
    runone(s, timeout);
    ++n;
  }
  for (; n < runs; ++n) {
    if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
    bytes b = mutate(seeds, rng);
    runone(b, timeout);
  }
  g_current = nullptr;
  std::printf("%lld inputs, no failure\n", n);
  return 0;
}
