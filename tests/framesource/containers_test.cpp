// The container rule of the project decoder: which of a project's files begin a stream of their
// own, and of which container. Each row joins real streams made by ffmpeg, changed where the row
// says, and names the streams the files must make: a piece of one stream never begins another,
// whatever its own bytes look like; a file holding the real start of another container (after zero
// stuffing, or the rest of a packet or pack) or another transport stream program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "framesource/servers/d2v/containers.h"
#include "tests/framesource/fixtures.h"

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace containercases {

using bytes = std::vector<char>;
using d2v::container;

bytes readall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeall(const std::string& path, const bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
}

bool startcode(const bytes& d, std::size_t i, uint8_t code) {
  return i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) == code;
}

// The first start code `code` at or after `from`; the size when there is none.
std::size_t find(const bytes& d, uint8_t code, std::size_t from = 0) {
  for (std::size_t i = from; i + 3 < d.size(); ++i)
    if (startcode(d, i, code)) return i;
  return d.size();
}

bytes head(const bytes& d, std::size_t n) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n)); }
bytes tail(const bytes& d, std::size_t from) { return bytes(d.begin() + static_cast<std::ptrdiff_t>(from), d.end()); }
bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
bytes zeros(std::size_t n) { return bytes(n, 0); }

// n bytes of noise without a start code or a sync byte.
bytes noisy(std::size_t n) {
  bytes d(n);
  std::mt19937 rng(7);
  for (char& c : d) c = static_cast<char>(0x48 + rng() % 0xB0);
  return d;
}

// An elementary stream as a transport stream whose video is one PES packet of unbounded length
// (no start code but the video's own after its header), on PID 0x100.
bytes onepes(const bytes& es) {
  bytes payload = {0, 0, 1, static_cast<char>(0xE0), 0, 0, static_cast<char>(0x80), 0, 0};
  payload = payload + es;
  payload.resize((payload.size() + 183) / 184 * 184, 0);
  bytes out;
  for (std::size_t at = 0, cc = 0; at < payload.size(); at += 184, ++cc) {
    const char header[4] = {0x47, static_cast<char>(at == 0 ? 0x41 : 0x01), 0x00, static_cast<char>(0x10 | (cc & 15))};
    out.insert(out.end(), header, header + 4);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at), payload.begin() + static_cast<std::ptrdiff_t>(at + 184));
  }
  return out;
}

// A program stream whose pack headers have a marker bit clear: no pack header any more.
bytes brokenpacks(bytes d) {
  for (std::size_t i = 0; i + 4 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) == 0xBA)
      d[i + 4] = static_cast<char>(d[i + 4] & ~4);
  return d;
}
// The stream as two files, the second from byte `at` on.
std::vector<bytes> twoat(const bytes& d, std::size_t at) { return {head(d, at), tail(d, at)}; }

// The structures of a program stream, walked from its start: where each begins, and in `end`
// where the walk ends.
std::vector<std::size_t> psstructures(const bytes& d, std::size_t* end = nullptr) {
  std::vector<std::size_t> at;
  std::size_t i = 0;
  while (i + 6 <= d.size() && startcode(d, i, static_cast<uint8_t>(d[i + 3]))) {
    at.push_back(i);
    const uint8_t id = static_cast<uint8_t>(d[i + 3]);
    if (id == 0xBA)
      i += (static_cast<uint8_t>(d[i + 4]) & 0xC0) == 0x40 ? 14 + (static_cast<uint8_t>(d[i + 13]) & 7) : 12;
    else if (id == 0xB9)
      i += 4;
    else
      i += 6 + (static_cast<std::size_t>(static_cast<uint8_t>(d[i + 4])) << 8 | static_cast<uint8_t>(d[i + 5]));
  }
  if (end) *end = i;
  return at;
}

// Every MPEG-2 pack header of a program stream given `n` bytes of pack stuffing.
bytes stuffed(const bytes& d, int n) {
  bytes out;
  std::size_t from = 0;
  for (const std::size_t at : psstructures(d)) {
    if (static_cast<uint8_t>(d[at + 3]) != 0xBA) continue;
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from), d.begin() + static_cast<std::ptrdiff_t>(at + 14));
    out.back() = static_cast<char>((static_cast<uint8_t>(out.back()) & 0xF8) | n);
    out.insert(out.end(), static_cast<std::size_t>(n), static_cast<char>(0xFF));
    from = at + 14;
  }
  out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(from), d.end());
  return out;
}

// Where the first pack header lies that the next one follows more than 70000 bytes later (a pack
// of many PES packets, as in an MPEG-1 system stream); 0 when none does.
std::size_t longpack(const bytes& d) {
  for (std::size_t at = find(d, 0xBA); at < d.size(); at = find(d, 0xBA, at + 4))
    if (find(d, 0xBA, at + 4) > at + 70000) return at;
  return 0;
}

// A sequence header (and its extension) inside a pack, from the middle of a program stream on:
// where it begins.
std::size_t seqinpack(const bytes& d) {
  for (std::size_t at = find(d, 0xB3, d.size() / 2); at < d.size(); at = find(d, 0xB3, at + 4)) {
    const std::vector<std::size_t> s = psstructures(d);
    if (std::find(s.begin(), s.end(), at) == s.end()) return at;
  }
  return 0;
}

// A program stream whose last PES packet, a private stream's, holds a pack start code that begins
// no pack and then an elementary stream's start: a sequence header and the start of its
// extension, after zero stuffing. `at`: where the zero stuffing begins.
bytes falsepack(const bytes& ps, const bytes& es, std::size_t& at) {
  const std::size_t end = find(ps, 0xB9) < ps.size() ? find(ps, 0xB9) : ps.size();
  const std::size_t seq = find(es, 0xB3);
  bytes payload = bytes{static_cast<char>(0xFF), 0, 0, 1, static_cast<char>(0xBA)} + bytes(10, 0x00) + zeros(4) +
                  head(tail(es, seq), 24) + bytes(200, 0x55);
  bytes pes = {0, 0, 1, static_cast<char>(0xBD), 0, 0, static_cast<char>(0x81), 0, 0};
  const std::size_t length = pes.size() - 6 + payload.size();
  pes[4] = static_cast<char>(length >> 8);
  pes[5] = static_cast<char>(length & 255);
  at = end + pes.size() + 15;
  return head(ps, end) + pes + payload + tail(ps, end);
}

// ---- transport stream packets (188 bytes) ----

int pidof(const bytes& d, std::size_t at) {
  return (static_cast<uint8_t>(d[at + 1]) & 0x1F) << 8 | static_cast<uint8_t>(d[at + 2]);
}
bool haspayload(const bytes& d, std::size_t at) { return (static_cast<uint8_t>(d[at + 3]) & 0x10) != 0; }
int ccof(const bytes& d, std::size_t at) { return static_cast<uint8_t>(d[at + 3]) & 15; }
void setcc(bytes& d, std::size_t at, int cc) {
  d[at + 3] = static_cast<char>((static_cast<uint8_t>(d[at + 3]) & 0xF0) | (cc & 15));
}

uint32_t sectioncrc(const bytes& d, std::size_t from, std::size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < from + n; ++i) {
    crc ^= static_cast<uint32_t>(static_cast<uint8_t>(d[i])) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// An association table, as the packets that carry it hold it.
struct pattable {
  int tsid = 1, version = 0;
  std::vector<std::pair<int, int>> programs;  // program_number, map PID
};

// The table in the packet at `at` (PID 0, one section after a pointer field of 0).
pattable patat(const bytes& d, std::size_t at) {
  const std::size_t s = at + 5;
  const auto u = [&d](std::size_t i) { return static_cast<uint8_t>(d[i]); };
  pattable p;
  const std::size_t length = static_cast<std::size_t>(u(s + 1) & 15) << 8 | u(s + 2);
  p.tsid = u(s + 3) << 8 | u(s + 4);
  p.version = u(s + 5) >> 1 & 31;
  for (std::size_t i = s + 8; i + 4 <= s + 3 + length - 4; i += 4)
    p.programs.emplace_back(u(i) << 8 | u(i + 1), (u(i + 2) & 0x1F) << 8 | u(i + 3));
  return p;
}

// Writes `p` into every PID-0 packet from byte `from` on, its CRC computed afresh.
bytes withpat(bytes d, std::size_t from, const pattable& p) {
  for (std::size_t at = from / 188 * 188; at + 188 <= d.size(); at += 188) {
    if (pidof(d, at) != 0 || !(static_cast<uint8_t>(d[at + 1]) & 0x40)) continue;
    bytes section = {0, static_cast<char>(0xB0), 0, static_cast<char>(p.tsid >> 8), static_cast<char>(p.tsid & 255),
                     static_cast<char>(0xC1 | p.version << 1), 0, 0};
    for (const auto& [number, pid] : p.programs)
      section.insert(section.end(), {static_cast<char>(number >> 8), static_cast<char>(number & 255),
                                     static_cast<char>(0xE0 | pid >> 8), static_cast<char>(pid & 255)});
    const std::size_t length = section.size() - 3 + 4;
    section[1] = static_cast<char>(0xB0 | length >> 8);
    section[2] = static_cast<char>(length & 255);
    const uint32_t crc = sectioncrc(section, 0, section.size());
    for (int k = 3; k >= 0; --k) section.push_back(static_cast<char>(crc >> (8 * k) & 255));
    std::fill(d.begin() + static_cast<std::ptrdiff_t>(at + 4), d.begin() + static_cast<std::ptrdiff_t>(at + 188),
              static_cast<char>(0xFF));
    d[at + 4] = 0;  // pointer field
    std::copy(section.begin(), section.end(), d.begin() + static_cast<std::ptrdiff_t>(at + 5));
  }
  return d;
}

// `second` with the continuity counter of each PID going on from the last of that PID in `first`,
// as where two recordings meet whose counters happen to line up.
bytes countingon(const bytes& first, bytes second) {
  std::map<int, int> last, shift;
  for (std::size_t at = 0; at + 188 <= first.size(); at += 188)
    if (haspayload(first, at)) last[pidof(first, at)] = ccof(first, at);
  for (std::size_t at = 0; at + 188 <= second.size(); at += 188) {
    if (!haspayload(second, at)) continue;
    const int pid = pidof(second, at);
    if (!shift.count(pid)) shift[pid] = last.count(pid) ? (last[pid] + 1 - ccof(second, at)) & 15 : 0;
    setcc(second, at, ccof(second, at) + shift[pid]);
  }
  return second;
}

// The first packet of PID 0 (the association table).
std::size_t firstpat(const bytes& d) {
  for (std::size_t at = 0; at + 188 <= d.size(); at += 188)
    if (pidof(d, at) == 0) return at;
  return d.size();
}

// The transport stream with `count` packets of its association table before it, their counters
// counting up and the stream's own table's counters going on from them: its first video PES
// packet begins count * 188 bytes in.
bytes patsfirst(const bytes& ts, int count) {
  bytes out;
  for (int k = 0; k < count; ++k) {
    bytes p = head(tail(ts, firstpat(ts)), 188);
    setcc(p, 0, k);
    out = out + p;
  }
  bytes rest = ts;
  for (std::size_t at = 0; at + 188 <= rest.size(); at += 188)
    if (pidof(rest, at) == 0) setcc(rest, at, ccof(rest, at) + count);
  return out + rest;
}

// The start of the last packet of PID `pid` (its time code included) in packets of `size` bytes
// whose sync byte lies `sync` bytes in; the size when there is none.
std::size_t lastpacket(const bytes& d, std::size_t size, std::size_t sync, int pid) {
  std::size_t last = d.size();
  for (std::size_t at = 0; at + size <= d.size(); at += size)
    if (pidof(d, at + sync) == pid) last = at;
  return last;
}

// The last packet of PID `pid` in a transport stream of 188-byte packets; the size when none.
std::size_t lastof(const bytes& d, int pid) { return lastpacket(d, 188, 0, pid); }

// The stream with the association table of the first packet of PID 0 from `from` on saying
// another transport_stream_id, its CRC left as it was (so wrong): where that packet lies, in `at`.
bytes badcrcpat(bytes d, std::size_t from, std::size_t& at) {
  at = from / 188 * 188;
  while (at + 188 <= d.size() && pidof(d, at) != 0) at += 188;
  d[at + 5 + 4] = static_cast<char>(d[at + 5 + 4] ^ 6);  // transport_stream_id's low byte
  return d;
}

// A picture's slice near the end of an elementary stream with six stray bytes in it: the start
// code of a video PES packet and a length that runs past the stream's end. Where they lie.
bytes strayes(const bytes& es, std::size_t& at) {
  bytes d = es;
  std::size_t slice = 0;
  for (std::size_t i = d.size() - 2000; i + 3 < d.size(); ++i)
    if (startcode(d, i, 0x01)) {
      slice = i;
      break;
    }
  at = slice + 20;
  const bytes stray = {0, 0, 1, static_cast<char>(0xE0), static_cast<char>(0xFF), static_cast<char>(0xFF)};
  std::copy(stray.begin(), stray.end(), d.begin() + static_cast<std::ptrdiff_t>(at));
  return d;
}

std::string kindname(container k) {
  switch (k) {
    case container::es: return "es";
    case container::ps: return "ps";
    case container::ts: return "ts";
    case container::unknown: break;
  }
  return "?";
}

// The streams as "file:kind" from each stream's first file.
std::string streamsof(const std::vector<d2v::streamspan>& s) {
  std::ostringstream out;
  for (const d2v::streamspan& x : s) out << x.first << ":" << kindname(x.kind) << " ";
  return out.str();
}

struct containerrow {
  const char* name;
  std::function<std::vector<bytes>()> files;
  std::string streams;  // each stream's first file and container
};

class Containers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test::tempdir>();
    const std::string ffmpeg = test::ffmpegpath();
    if (ffmpeg.empty()) return;
    auto make = [&](const std::string& name, std::vector<std::string> more) {
      std::vector<std::string> args = {ffmpeg,   "-nostdin", "-y",     "-loglevel", "error", "-f", "lavfi", "-i",
                                       "testsrc2=size=176x144:rate=25", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=48000", "-frames:v", "24", "-shortest",
                                       "-c:v", "mpeg2video", "-q:v", "4", "-g", "6", "-bf", "2", "-threads", "1"};
      args.insert(args.end(), more.begin(), more.end());
      args.push_back(dir->file(name));
      return test::run(args) == 0;
    };
    made = make("es.m2v", {"-an", "-f", "mpeg2video"}) && make("ps.vob", {"-c:a", "ac3", "-f", "dvd"}) &&
           make("ts.ts", {"-c:a", "mp2", "-f", "mpegts"}) && make("bd.m2ts", {"-an", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}) &&
           make("pid.ts", {"-c:a", "mp2", "-f", "mpegts", "-mpegts_start_pid", "0x1c0", "-mpegts_pmt_start_pid", "0x1100",
                           "-mpegts_transport_stream_id", "7"}) &&
           make("pidonly.ts", {"-c:a", "mp2", "-f", "mpegts", "-mpegts_start_pid", "0x1c0"}) &&
           make("tsid.ts", {"-c:a", "mp2", "-f", "mpegts", "-mpegts_transport_stream_id", "7"}) &&
           make("service.ts", {"-c:a", "mp2", "-f", "mpegts", "-mpegts_service_id", "2"}) &&
           make("bdtsid.m2ts", {"-an", "-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_transport_stream_id", "7"}) &&
           make("bdservice.m2ts", {"-an", "-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_service_id", "2"}) &&
           make("silent.ts", {"-an", "-f", "mpegts"}) &&
           make("silentpid.ts", {"-an", "-f", "mpegts", "-mpegts_start_pid", "0x1c0"}) &&
           make("ps16k.vob", {"-an", "-f", "vob", "-packetsize", "16384"}) &&
           make("ps2042.vob", {"-an", "-f", "vob", "-packetsize", "2042"}) &&
           make("m1sys.mpg", {"-an", "-s", "352x288", "-q:v", "2", "-c:v", "mpeg1video", "-f", "mpeg"});
    // Two video PIDs in one program: the first (0x100) ends after 12 pictures, the second (0x101)
    // goes on to 24.
    made = made && test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc2=size=176x144:rate=25:duration=0.48", "-f", "lavfi", "-i",
                              "testsrc=size=176x144:rate=25:duration=0.96", "-map", "0:v", "-map", "1:v", "-c:v",
                              "mpeg2video", "-q:v", "4", "-g", "6", "-bf", "2", "-threads", "1", "-f", "mpegts",
                              dir->file("twovideo.ts")}) == 0;
    if (!made) return;
    stream["twovideo.ts"] = readall(dir->file("twovideo.ts"));
    for (const char* name : {"es.m2v", "ps.vob", "ts.ts", "bd.m2ts", "pid.ts", "pidonly.ts", "tsid.ts", "service.ts",
                             "bdtsid.m2ts", "bdservice.m2ts", "silent.ts", "silentpid.ts", "ps16k.vob", "ps2042.vob",
                             "m1sys.mpg"})
      stream[name] = readall(dir->file(name));
    // 204-byte packets: 16 bytes of error correction after each packet.
    for (const auto& [from, to] : {std::pair<const char*, const char*>{"ts.ts", "ts204.ts"}, {"tsid.ts", "tsid204.ts"}}) {
      const bytes& ts = stream[from];
      bytes ts204;
      for (std::size_t i = 0; i + 188 <= ts.size(); i += 188)
        ts204 = ts204 + head(tail(ts, i), 188) + bytes(16, static_cast<char>(0xA5));
      stream[to] = ts204;
    }
  }
  static void TearDownTestSuite() {
    stream.clear();
    dir.reset();
  }
  void SetUp() override {
    if (!made) GTEST_SKIP() << "the ffmpeg program is needed to make the streams";
  }

  // Writes the row's files and checks the streams they make, which it returns.
  static std::vector<d2v::streamspan> expectstreams(const containerrow& r) {
    static int row = 0;
    SCOPED_TRACE(r.name);
    const std::vector<bytes> contents = r.files();
    std::vector<d2v::sourcefile> files;
    for (std::size_t k = 0; k < contents.size(); ++k) {
      files.push_back({dir->file("r" + std::to_string(row) + "_" + std::to_string(k)), static_cast<int64_t>(contents[k].size())});
      EXPECT_GT(contents[k].size(), 0u);
      writeall(files.back().name, contents[k]);
    }
    ++row;
    std::vector<d2v::streamspan> streams;
    std::string error;
    EXPECT_TRUE(d2v::findstreams(files, streams, error)) << error;
    EXPECT_EQ(streamsof(streams), r.streams);
    return streams;
  }

  static std::unique_ptr<test::tempdir> dir;
  static bool made;
  static std::map<std::string, bytes> stream;
};
std::unique_ptr<test::tempdir> Containers::dir;
bool Containers::made = false;
std::map<std::string, bytes> Containers::stream;

TEST_F(Containers, FilesBeginAStreamOnlyWhereAnotherContainerOrProgramReallyBegins) {
  auto s = [](const char* name) -> const bytes& { return stream[name]; };
  const bytes& ts = s("ts.ts");
  const pattable table = patat(ts, firstpat(ts));
  auto added = [&table](int version, int tsid, int number, int pid) {
    pattable p = table;
    p.version = version;
    p.tsid = tsid;
    p.programs.emplace_back(number, pid);
    return p;
  };
  // Inside a video PES packet, from the middle of the recording on.
  const std::size_t middle = test::tsinsidepes(ts, ts.size() / 2);
  const containerrow rows[] = {
      // Pieces of one stream.
      {"an elementary stream split at a user-data block with sync bytes 188 apart",
       [&] {
         std::size_t at = 0;
         const bytes d = test::syncgrid(s("es.m2v"), 188, at);
         return twoat(d, at);
       },
       "0:es "},
      {"an elementary stream split at a user-data block with sync bytes 204 apart",
       [&] {
         std::size_t at = 0;
         const bytes d = test::syncgrid(s("es.m2v"), 204, at);
         return twoat(d, at);
       },
       "0:es "},
      {"an elementary stream split at sync bytes 188 apart whose headers hold adaptation fields alone",
       [&] {
         std::size_t at = 0;
         const bytes d = test::syncgrid(s("es.m2v"), 188, at, true);
         return twoat(d, at);
       },
       "0:es "},
      {"a transport stream split at a sequence header inside a packet",
       [&] { return twoat(s("ts.ts"), find(s("ts.ts"), 0xB3, s("ts.ts").size() / 2)); },
       "0:ts "},
      {"a program stream split at a sequence header inside a pack",
       [&] { return twoat(s("ps.vob"), seqinpack(s("ps.vob"))); },
       "0:ps "},
      {"a program stream of 16 KiB packs split at a sequence header inside a pack",
       [&] { return twoat(s("ps16k.vob"), seqinpack(s("ps16k.vob"))); },
       "0:ps "},
      {"a program stream of 2042-byte packs split at a sequence header inside a pack",
       [&] { return twoat(s("ps2042.vob"), seqinpack(s("ps2042.vob"))); },
       "0:ps "},
      {"a program stream with pack stuffing split at a sequence header inside a pack",
       [&] {
         const bytes d = stuffed(s("ps.vob"), 3);
         return twoat(d, seqinpack(d));
       },
       "0:ps "},
      {"an MPEG-1 system stream split at a sequence header inside a pack",
       [&] { return twoat(s("m1sys.mpg"), seqinpack(s("m1sys.mpg"))); },
       "0:ps "},
      // A pack start code in a private stream's payload near the end: the walk from the pack
      // before it shows the PES packet going on into the next file, whose own bytes begin like an
      // elementary stream.
      {"a program stream split after a false pack start code, at an elementary stream's start in a PES packet",
       [&] {
         std::size_t at = 0;
         const bytes d = falsepack(s("ps.vob"), s("es.m2v"), at);
         return twoat(d, at);
       },
       "0:ps "},
      {"two recordings of one transport stream program", [&] { return std::vector<bytes>{s("ts.ts"), s("ts.ts")}; },
       "0:ts "},
      {"two recordings of one transport stream program whose counters line up",
       [&] { return std::vector<bytes>{ts, countingon(ts, ts)}; }, "0:ts "},
      {"a transport stream, then a recording of the same program after zero bytes",
       [&] { return std::vector<bytes>{ts, zeros(1000) + ts}; }, "0:ts "},
      {"a transport stream split at a sequence header with fewer than sixteen packets after it",
       [&] {
         std::size_t last = 0;
         for (std::size_t at = find(ts, 0xB3); at < ts.size(); at = find(ts, 0xB3, at + 4)) last = at;
         const bytes d = head(ts, (last / 188 + 10) * 188);
         return twoat(d, last);
       },
       "0:ts "},
      // A recording that adds a program raises its association table's version.
      {"a transport stream whose association table gains a program, its version raised, split inside a video PES",
       [&] { return twoat(withpat(ts, middle, added(table.version + 1, table.tsid, 2, 0x1001)), middle); }, "0:ts "},
      {"an elementary stream whose small last file holds a stray start code of a PES packet in a slice",
       [&] {
         std::size_t at = 0;
         const bytes d = strayes(s("es.m2v"), at);
         return twoat(d, at - 300);
       },
       "0:es "},
      {"two program streams", [&] { return std::vector<bytes>{s("ps.vob"), s("ps16k.vob")}; }, "0:ps "},
      // Streams after streams.
      {"an elementary stream, then a program stream", [&] { return std::vector<bytes>{s("es.m2v"), s("ps.vob")}; },
       "0:es 1:ps "},
      {"an elementary stream, then the first three packs of a program stream and a piece of the fourth",
       [&] { return std::vector<bytes>{s("es.m2v"), head(s("ps.vob"), 3 * 2048 + 100)}; }, "0:es 1:ps "},
      {"a program stream, then a last file of a sequence header alone",
       [&] { return std::vector<bytes>{s("ps.vob"), head(tail(s("es.m2v"), find(s("es.m2v"), 0xB3)), 12)}; }, "0:ps "},
      {"a program stream, then an elementary stream after 8 KiB of zero bytes",
       [&] { return std::vector<bytes>{s("ps.vob"), zeros(8192) + s("es.m2v")}; }, "0:ps 1:es "},
      {"a program stream, then an elementary stream after two zero bytes",
       [&] { return std::vector<bytes>{s("ps.vob"), zeros(2) + s("es.m2v")}; }, "0:ps 1:es "},
      {"a program stream, then an elementary stream after four zero bytes",
       [&] { return std::vector<bytes>{s("ps.vob"), zeros(4) + s("es.m2v")}; }, "0:ps 1:es "},
      {"a transport stream, then an elementary stream after four zero bytes",
       [&] { return std::vector<bytes>{s("ts.ts"), zeros(4) + s("es.m2v")}; }, "0:ts 1:es "},
      {"an elementary stream, then a transport stream begun inside a packet",
       [&] { return std::vector<bytes>{s("es.m2v"), tail(s("ts.ts"), 100)}; }, "0:es 1:ts "},
      {"a program stream, then a transport stream begun inside a packet",
       [&] { return std::vector<bytes>{s("ps.vob"), tail(s("ts.ts"), 100)}; }, "0:ps 1:ts "},
      {"an elementary stream, then an M2TS begun inside a packet",
       [&] { return std::vector<bytes>{s("es.m2v"), tail(s("bd.m2ts"), 150)}; }, "0:es 1:ts "},
      {"a program stream, then a transport stream of 204-byte packets begun inside a packet",
       [&] { return std::vector<bytes>{s("ps.vob"), tail(s("ts204.ts"), 190)}; }, "0:ps 1:ts "},
      {"an elementary stream, then a transport stream begun at a sequence header inside a packet",
       [&] {
         const bytes& d = s("ts.ts");
         return std::vector<bytes>{s("es.m2v"), tail(d, find(d, 0xB3, d.size() / 2))};
       },
       "0:es 1:ts "},
      {"an elementary stream, then a program stream begun at a sequence header inside a pack",
       [&] { return std::vector<bytes>{s("es.m2v"), tail(s("ps.vob"), seqinpack(s("ps.vob")))}; }, "0:es 1:ps "},
      {"an elementary stream, then a program stream of 16 KiB packs begun inside a pack",
       [&] { return std::vector<bytes>{s("es.m2v"), tail(s("ps16k.vob"), 16384 + 9000)}; }, "0:es 1:ps "},
      {"an elementary stream, then an MPEG-1 system stream begun inside a pack of many PES packets",
       [&] { return std::vector<bytes>{s("es.m2v"), tail(s("m1sys.mpg"), longpack(s("m1sys.mpg")) + 100)}; }, "0:es 1:ps "},
      {"an elementary stream, then a program stream with pack stuffing begun inside a pack",
       [&] { return std::vector<bytes>{s("es.m2v"), tail(stuffed(s("ps.vob"), 2), 5000)}; }, "0:es 1:ps "},
      {"two transport streams whose video has different PIDs", [&] { return std::vector<bytes>{s("ts.ts"), s("pid.ts")}; },
       "0:ts 1:ts "},
      {"two transport streams whose video has different PIDs under the same association table",
       [&] { return std::vector<bytes>{s("ts.ts"), s("pidonly.ts")}; }, "0:ts 1:ts "},
      {"a transport stream, then one of another program begun inside a packet",
       [&] { return std::vector<bytes>{s("ts.ts"), tail(s("pid.ts"), 77)}; }, "0:ts 1:ts "},
      {"an M2TS, then a transport stream", [&] { return std::vector<bytes>{s("bd.m2ts"), s("ts.ts")}; }, "0:ts 1:ts "},
      {"two transport streams that differ only in their transport_stream_id",
       [&] { return std::vector<bytes>{ts, s("tsid.ts")}; }, "0:ts 1:ts "},
      {"two transport streams that differ only in their transport_stream_id, their counters lined up",
       [&] { return std::vector<bytes>{ts, countingon(ts, s("tsid.ts"))}; }, "0:ts 1:ts "},
      {"two transport streams without audio whose video has different PIDs",
       [&] { return std::vector<bytes>{s("silent.ts"), s("silentpid.ts")}; }, "0:ts 1:ts "},
      {"a transport stream whose association table takes another transport_stream_id, its version kept, split inside a video PES",
       [&] { return twoat(withpat(ts, middle, added(table.version, 7, 2, 0x1001)), middle); }, "0:ts 1:ts "},
      // The table in force before the join, not the stream's first, is what the table after it is
      // compared with.
      {"a transport stream whose association table gained a program, then one under that version with another program",
       [&] {
         const bytes d = withpat(withpat(ts, ts.size() / 4, added(table.version + 1, table.tsid, 2, 0x1001)), middle,
                                 added(table.version + 1, table.tsid, 3, 0x1002));
         return twoat(d, middle);
       },
       "0:ts 1:ts "},
      // An association table whose CRC is wrong is no table: not another recording's.
      {"a transport stream split at an association table of another transport_stream_id whose CRC is wrong",
       [&] {
         std::size_t at = 0;
         const bytes d = badcrcpat(ts, middle, at);
         return twoat(d, at);
       },
       "0:ts "},
      {"a transport stream split inside a video PES, then at an association table whose CRC is wrong",
       [&] {
         std::size_t at = 0;
         const bytes d = badcrcpat(ts, middle, at);
         return std::vector<bytes>{head(d, middle), bytes(d.begin() + static_cast<std::ptrdiff_t>(middle), d.begin() + static_cast<std::ptrdiff_t>(at)),
                                   tail(d, at)};
       },
       "0:ts "},
      // Two video PIDs: the stream's first (0x100) has a packet just after the join, the rest of
      // its last PES packet, while the other goes on; where it has none and the file's video
      // comes on a PID the stream does not carry, another recording begins.
      {"a transport stream of two video PIDs split inside the last PES packet of the first, the second going on",
       [&] { return twoat(s("twovideo.ts"), lastof(s("twovideo.ts"), 0x100)); }, "0:ts "},
      {"a transport stream of two video PIDs split after the last packet of the first, the second going on",
       [&] { return twoat(s("twovideo.ts"), lastof(s("twovideo.ts"), 0x100) + 188 * 40); }, "0:ts "},
      {"a transport stream of two video PIDs cut inside the last PES packet of the first, then one whose video has another PID",
       [&] { return std::vector<bytes>{head(s("twovideo.ts"), lastof(s("twovideo.ts"), 0x100)), s("pid.ts")}; },
       "0:ts 1:ts "},
      // The table in force before a join inside the second recording is looked for in that
      // recording's packets, not in the first's before it, however in step they are.
      {"a transport stream, then one of another program begun at its video, its first file ending before its next table",
       [&] {
         const bytes& p = s("pid.ts");
         std::size_t video = 0;
         while (!(pidof(p, video) == 0x1C0 && (p[video + 1] & 0x40))) video += 188;
         std::size_t next = video;
         while (pidof(p, next) != 0) next += 188;
         const std::size_t cut = video + (next - video) / 2 + 77;
         return std::vector<bytes>{ts, bytes(p.begin() + static_cast<std::ptrdiff_t>(video), p.begin() + static_cast<std::ptrdiff_t>(cut)),
                                   tail(p, cut)};
       },
       "0:ts 1:ts "},
      {"a transport stream whose first video PES packet begins more than 48 KB in, then one whose video has another PID",
       [&] { return std::vector<bytes>{patsfirst(ts, 270), s("pidonly.ts")}; }, "0:ts 1:ts "},
      {"a transport stream, then an M2TS", [&] { return std::vector<bytes>{s("ts.ts"), s("bd.m2ts")}; }, "0:ts 1:ts "},
      {"a transport stream, then one of 204-byte packets", [&] { return std::vector<bytes>{s("ts.ts"), s("ts204.ts")}; },
       "0:ts 1:ts "},
      {"a transport stream of 204-byte packets, then an elementary stream",
       [&] { return std::vector<bytes>{s("ts204.ts"), s("es.m2v")}; }, "0:ts 1:es "},
      {"a transport stream that ends inside a packet, then an elementary stream",
       [&] { return std::vector<bytes>{s("ts.ts") + head(s("ts.ts"), 37), s("es.m2v")}; }, "0:ts 1:es "},
      {"a transport stream that ends inside a packet, then an M2TS",
       [&] { return std::vector<bytes>{s("ts.ts") + head(s("ts.ts"), 37), s("bd.m2ts")}; }, "0:ts 1:ts "},
      {"a program stream with one byte after its last pack, then an elementary stream",
       [&] { return std::vector<bytes>{s("ps.vob") + bytes{static_cast<char>(0xFF)}, s("es.m2v")}; }, "0:ps 1:es "},
      {"a program stream of 16 KiB packs, then an elementary stream",
       [&] { return std::vector<bytes>{s("ps16k.vob"), s("es.m2v")}; }, "0:ps 1:es "},
      {"a program stream with pack stuffing, then a transport stream",
       [&] { return std::vector<bytes>{stuffed(s("ps.vob"), 5), s("ts.ts")}; }, "0:ps 1:ts "},
      {"an MPEG-1 system stream, then an elementary stream", [&] { return std::vector<bytes>{s("m1sys.mpg"), s("es.m2v")}; },
       "0:ps 1:es "},
      {"an elementary stream, then a transport stream begun inside a packet after zero bytes",
       [&] { return std::vector<bytes>{s("es.m2v"), zeros(5000) + tail(ts, 100)}; }, "0:es 1:ts "},
      {"a program stream, then an M2TS after zero bytes",
       [&] { return std::vector<bytes>{s("ps.vob"), zeros(300) + s("bd.m2ts")}; }, "0:ps 1:ts "},
      {"a program stream, an elementary stream and a program stream",
       [&] { return std::vector<bytes>{s("ps.vob"), s("es.m2v"), s("ps2042.vob")}; }, "0:ps 1:es 2:ps "},
      // A recording begun inside its video: an elementary stream whose bytes begin in the middle
      // of a picture or of a GOP, after a stream of another container that does not go on into it.
      {"a transport stream, then an elementary stream begun in the middle of a picture",
       [&] { return std::vector<bytes>{ts, tail(s("es.m2v"), find(s("es.m2v"), 0x00, s("es.m2v").size() / 3) + 50)}; },
       "0:ts 1:es "},
      {"a program stream, then an elementary stream begun at a picture in the middle of a GOP",
       [&] { return std::vector<bytes>{s("ps.vob"), tail(s("es.m2v"), find(s("es.m2v"), 0x00, find(s("es.m2v"), 0xB8, 100) + 2000))}; },
       "0:ps 1:es "},
      {"an M2TS, then an elementary stream begun one byte in",
       [&] { return std::vector<bytes>{s("bd.m2ts"), tail(s("es.m2v"), 1)}; }, "0:ts 1:es "},
      // The bytes of the recording after it are no container's bytes in its own: it ends where
      // that recording begins.
      {"a transport stream, then an elementary stream begun in the middle of a picture, then a program stream",
       [&] { return std::vector<bytes>{ts, tail(s("es.m2v"), find(s("es.m2v"), 0x00, s("es.m2v").size() / 3) + 50), s("ps.vob")}; },
       "0:ts 1:es 2:ps "},
      {"a program stream, then an elementary stream begun in the middle of a picture, then a transport stream begun inside a packet",
       [&] { return std::vector<bytes>{s("ps.vob"), tail(s("es.m2v"), find(s("es.m2v"), 0x00, s("es.m2v").size() / 2) + 9), tail(ts, 100)}; },
       "0:ps 1:es 2:ts "},
      {"an M2TS, then an elementary stream begun one byte in, then a program stream begun inside a pack",
       [&] { return std::vector<bytes>{s("bd.m2ts"), tail(s("es.m2v"), 1), tail(s("ps.vob"), 5000)}; }, "0:ts 1:es 2:ps "},
      {"a program stream, then an elementary stream begun in the middle of a picture, then a file with a stray PES start code",
       [&] {
         return std::vector<bytes>{s("ps.vob"), tail(s("es.m2v"), find(s("es.m2v"), 0x00, s("es.m2v").size() / 3) + 50),
                                   noisy(500) + bytes{0, 0, 1, static_cast<char>(0xE0), 0x10, 0} + noisy(500)};
       },
       "0:ps "},
      // Not so a container's own bytes: packets in step, or PES packets, however damaged the
      // start that would have told them.
      {"a transport stream, then its packets after 1000 bytes of noise",
       [&] { return std::vector<bytes>{ts, noisy(1000) + ts}; }, "0:ts "},
      {"a transport stream, then one whose video is one long PES packet, after 1000 bytes of noise",
       [&] { return std::vector<bytes>{ts, noisy(1000) + tail(onepes(s("es.m2v")), 188 * 40 + 50)}; }, "0:ts "},
      {"a program stream, then a piece of one begun inside a pack, its pack headers damaged",
       [&] { return std::vector<bytes>{s("ps.vob"), brokenpacks(tail(s("ps.vob"), 5000))}; }, "0:ps "},
      // Sync bytes in step whose counters do not count are a piece of the stream before.
      {"a program stream, then a piece of an elementary stream beginning at sync bytes 188 apart",
       [&] {
         std::size_t at = 0;
         const bytes d = test::syncgrid(s("es.m2v"), 188, at);
         return std::vector<bytes>{s("ps.vob"), head(d, at), tail(d, at)};
       },
       "0:ps 1:es "},
  };
  for (const containerrow& r : rows) expectstreams(r);
}

// A recording cut into files anywhere after its last association table (its last file holds none,
// begun at a packet or inside one), then another recording: the first recording's files go on from
// its packets and are one stream, whatever table comes after them; the next recording begins a
// stream of its own where it is another transport_stream_id, another service or other programs
// under the same version, and not where it is the same program (the same table, or its programs
// changed with the version raised).
TEST_F(Containers, ARecordingCutAfterItsLastTableIsOneStreamWhateverRecordingComesAfterIt) {
  const bytes& ts = stream["ts.ts"];
  const pattable table = patat(ts, firstpat(ts));
  pattable otherprograms = table;
  otherprograms.programs.emplace_back(2, 0x1001);
  pattable raised = otherprograms;
  raised.version = table.version + 1;
  struct pair {
    const char* name;
    const char* first;
    bytes second;
    const char* streams;
    std::size_t size = 188;  // the first's packets
  };
  const pair pairs[] = {
      {"another transport_stream_id", "ts.ts", stream["tsid.ts"], "0:ts 2:ts "},
      {"another service", "ts.ts", stream["service.ts"], "0:ts 2:ts "},
      {"other programs under the same version", "ts.ts", withpat(ts, 0, otherprograms), "0:ts 2:ts "},
      {"another program on other PIDs", "ts.ts", stream["pid.ts"], "0:ts 2:ts "},
      {"the same program", "ts.ts", ts, "0:ts "},
      {"the same program, its programs changed with the version raised", "ts.ts", withpat(ts, 0, raised), "0:ts "},
      {"an M2TS of another transport_stream_id", "bd.m2ts", stream["bdtsid.m2ts"], "0:ts 2:ts ", 192},
      {"an M2TS of another service", "bd.m2ts", stream["bdservice.m2ts"], "0:ts 2:ts ", 192},
      {"an M2TS of the same program", "bd.m2ts", stream["bd.m2ts"], "0:ts ", 192},
      {"a stream of 204-byte packets of another transport_stream_id", "ts204.ts", stream["tsid204.ts"], "0:ts 2:ts ", 204},
      {"a stream of 204-byte packets of the same program", "ts204.ts", stream["ts204.ts"], "0:ts ", 204},
  };
  for (const pair& p : pairs) {
    const bytes& first = stream[p.first];
    const std::size_t size = p.size, sync = size == 192 ? 4 : 0;
    const std::size_t last = lastpacket(first, size, sync, 0);
    ASSERT_LT(last + 4 * size, first.size()) << p.first << ": packets after its last table";
    // At each packet from the last table's on, and inside it.
    for (std::size_t at = last; at < first.size(); at += size)
      for (const std::size_t in : {std::size_t{0}, std::size_t{1}, sync + 100, std::size_t{190}, size - 1}) {
        if (in >= size || at + in >= first.size()) continue;
        const std::string name = std::string(p.first) + " cut at byte " + std::to_string(at + in) + ", then " + p.name;
        expectstreams({name.c_str(), [&] { return std::vector<bytes>{head(first, at + in), tail(first, at + in), p.second}; },
                       p.streams});
      }
  }
}

// A transport stream whose last bytes (fewer than sixteen packets, begun at a packet or inside one)
// are a file of their own, then a stream of any container: the file's packets go on from the
// stream's and are its own, however few; the next file begins a stream.
TEST_F(Containers, ATransportStreamsLastFewPacketsAreItsOwnWhateverStreamComesAfterThem) {
  struct pair {
    const char* first;
    const char* second;
    const char* streams;
    std::size_t size = 188;
  };
  const pair pairs[] = {
      {"silent.ts", "es.m2v", "0:ts 2:es "}, {"silent.ts", "ps.vob", "0:ts 2:ps "}, {"ts.ts", "ps.vob", "0:ts 2:ps "},
      {"ts.ts", "pid.ts", "0:ts 2:ts "},     {"bd.m2ts", "es.m2v", "0:ts 2:es ", 192},
  };
  // A file too small to hold a packet is judged by the bytes after it: an elementary stream whose
  // first bytes, its sequence header's start code cut, are a file of their own begins there.
  for (const char* ts : {"ts.ts", "bd.m2ts", "ts204.ts"})
    for (const std::size_t n : {1u, 2u, 3u, 4u, 11u}) {
      const std::string name = std::string(ts) + ", then an elementary stream whose first " + std::to_string(n) +
                               " bytes are a file of their own";
      const bytes& es = stream["es.m2v"];
      expectstreams({name.c_str(), [&] { return std::vector<bytes>{stream[ts], head(es, n), tail(es, n)}; }, "0:ts 1:es "});
    }
  for (const pair& p : pairs) {
    const bytes &first = stream[p.first], &second = stream[p.second];
    for (std::size_t packets = 1; packets < 16; ++packets)
      for (const std::size_t in : {std::size_t{0}, std::size_t{1}, std::size_t{50}, p.size - 1}) {
        const std::size_t at = first.size() - packets * p.size + in;
        const std::string name = std::string(p.first) + " with its last " + std::to_string(first.size() - at) +
                                 " bytes a file of their own, then " + p.second;
        expectstreams({name.c_str(), [&] { return std::vector<bytes>{head(first, at), tail(first, at), second}; }, p.streams});
      }
  }
}

// A recording's last bytes in several small files, each shorter than a packet or a pack (or about
// one long), then a recording of another container or another transport stream: a packet's or a
// pack's bytes are its stream's in however many files they lie, so every one of those files is
// the first recording's, and the next recording begins at its own first file.
// The stream's first `end` bytes (all of them without `end`), its last bytes in files of these
// sizes, in order.
std::vector<bytes> cutinto(const bytes& d, std::size_t end, const std::vector<std::size_t>& sizes) {
  std::size_t at = end;
  for (const std::size_t n : sizes) at -= n;
  std::vector<bytes> files = {head(d, at)};
  for (const std::size_t n : sizes) {
    files.push_back(head(tail(d, at), n));
    at += n;
  }
  return files;
}
std::vector<bytes> cutinto(const bytes& d, const std::vector<std::size_t>& sizes) {
  return cutinto(d, d.size(), sizes);
}

TEST_F(Containers, ARecordingsLastPacketInSeveralSmallFilesStaysItsOwn) {
  struct pair {
    const char* first;
    const char* second;
    const char* kinds;  // the two streams' containers
    std::size_t unit;   // the first's packet or pack size
  };
  const pair pairs[] = {
      {"ts.ts", "es.m2v", "ts es", 188},       {"ts.ts", "ps.vob", "ts ps", 188},
      {"ts.ts", "tsid.ts", "ts ts", 188},      {"ts.ts", "bd.m2ts", "ts ts", 188},
      {"silent.ts", "es.m2v", "ts es", 188},   {"bd.m2ts", "es.m2v", "ts es", 192},
      {"bd.m2ts", "ps.vob", "ts ps", 192},     {"bd.m2ts", "bdtsid.m2ts", "ts ts", 192},
      {"bd.m2ts", "ts.ts", "ts ts", 192},      {"ts204.ts", "es.m2v", "ts es", 204},
      {"ts204.ts", "ps.vob", "ts ps", 204},    {"ts204.ts", "tsid204.ts", "ts ts", 204},
      {"ts204.ts", "ts.ts", "ts ts", 204},     {"ps.vob", "es.m2v", "ps es", 2048},
      {"ps.vob", "ts.ts", "ps ts", 2048},      {"ps.vob", "bd.m2ts", "ps ts", 2048},
  };
  for (const pair& p : pairs) {
    const std::size_t u = p.unit;
    const std::vector<std::vector<std::size_t>> tails = {
        {1, 1},      {50, 100},      {89, 11},       {10, 10, 5},      {96, 4},          {u - 1, 1}, {1, u - 1},
        {u / 2, u / 2}, {u - 2, 1, 1}, {u + 1, u - 1}, {u - 1, u + 1, 1}, {2 * u - 1, 1}, {3, u, 2}};
    for (const std::vector<std::size_t>& sizes : tails) {
      std::string name = std::string(p.first) + " with its last bytes in files of";
      for (const std::size_t n : sizes) name += " " + std::to_string(n);
      name += " bytes, then " + std::string(p.second);
      const std::string kinds = p.kinds;
      const std::string streams = "0:" + kinds.substr(0, 2) + " " + std::to_string(sizes.size() + 1) + ":" + kinds.substr(3) + " ";
      expectstreams({name.c_str(),
                     [&] {
                       std::vector<bytes> files = cutinto(stream[p.first], sizes);
                       files.push_back(stream[p.second]);
                       return files;
                     },
                     streams});
    }
  }
}

// A recording cut off inside its last packet or structure, its last bytes in files of their own
// however far back they begin (several packets back, inside a pack header, at that packet's
// start), stays its own up to the next recording, whatever that begins with: its start, the rest
// of a pack or packet as a file of its own (also one holding a picture's start, which would end
// the cut picture mid-way), or the rest of a picture. An elementary stream whose last picture is a
// B picture of its first GOP, then the rest of a packet, likewise.
TEST_F(Containers, ACutOffRecordingsLastBytesStayItsOwnWhateverBeginsNext) {
  // The stream begun `in` bytes before the end of its pack or packet that ends at `unitend`: that
  // rest a file of its own, then the rest of the stream.
  auto restthen = [](const bytes& d, std::size_t unitend, std::size_t in) {
    return std::vector<bytes>{head(tail(d, unitend - in), in), tail(d, unitend)};
  };
  auto joined = [](std::vector<bytes> a, const std::vector<bytes>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The k-th packet of PID 0x100 (the video) that begins a PES packet, and where the start code of
  // the picture or sequence header its payload begins with lies.
  auto videopes = [](const bytes& ts, std::size_t size, std::size_t sync, int k, std::size_t& code) {
    for (std::size_t at = 0; at + size <= ts.size(); at += size) {
      const std::size_t p = at + sync;
      if (pidof(ts, p) != 0x100 || !(static_cast<uint8_t>(ts[p + 1]) & 0x40) || k-- > 0) continue;
      code = p + 4 + 9 + static_cast<uint8_t>(ts[p + 4 + 8]);
      return at;
    }
    return ts.size();
  };
  // The k-th packet of the video that goes on with a PES packet (begins none).
  auto videomid = [](const bytes& ts, std::size_t size, std::size_t sync, int k) {
    for (std::size_t at = 0; at + size <= ts.size(); at += size) {
      const std::size_t p = at + sync;
      if (pidof(ts, p) == 0x100 && !(static_cast<uint8_t>(ts[p + 1]) & 0x40) && k-- == 0) return at;
    }
    return ts.size();
  };
  // The last pack whose first structure is a video PES packet.
  auto lastvideopack = [](const bytes& ps) {
    std::size_t last = ps.size();
    for (std::size_t at = find(ps, 0xBA); at < ps.size(); at = find(ps, 0xBA, at + 4)) {
      const std::size_t first = at + 14 + (static_cast<uint8_t>(ps[at + 13]) & 7);
      if (first + 4 < ps.size() && startcode(ps, first, 0xE0)) last = at;
    }
    return last;
  };
  const bytes& es = stream["es.m2v"];
  const bytes& ts = stream["ts.ts"];
  const bytes& ps = stream["ps.vob"];
  std::size_t code = 0;
  const std::size_t pes = videopes(ts, 188, 0, 5, code);
  const std::size_t pack = lastvideopack(ps);
  const std::size_t secondgop = find(es, 0xB3, 4);
  ASSERT_LT(pes, ts.size());
  ASSERT_LT(code, pes + 188);
  ASSERT_LT(pack, ps.size());
  ASSERT_LT(secondgop, es.size());
  const containerrow rows[] = {
      // A packet cut 87 bytes short, its last bytes over ten packets.
      {"ts.ts cut off 87 bytes short, its last 2138 bytes in files of 89, 2047 and 2, then es.m2v",
       [&] { return joined(cutinto(ts, ts.size() - 87, {89, 2047, 2}), {es}); }, "0:ts 4:es "},
      {"bd.m2ts cut off 87 bytes short, its last 2138 bytes in files of 89, 2047 and 2, then es.m2v",
       [&] { return joined(cutinto(stream["bd.m2ts"], stream["bd.m2ts"].size() - 87, {89, 2047, 2}), {es}); },
       "0:ts 4:es "},
      {"ts204.ts cut off 87 bytes short, its last 2138 bytes in files of 89, 2047 and 2, then ps.vob",
       [&] { return joined(cutinto(stream["ts204.ts"], stream["ts204.ts"].size() - 87, {89, 2047, 2}), {ps}); },
       "0:ts 4:ps "},
      // Stopped one byte into a packet: its sync byte, in the last of three files.
      {"ts.ts stopped one byte into its last packet, its last 120 bytes in files of 1, 108 and 11, then es.m2v",
       [&] { return joined(cutinto(ts, ts.size() - 187, {1, 108, 11}), {es}); }, "0:ts 4:es "},
      // The last file begins at the cut packet's start (a cut at packets, then a recording cut off).
      {"ts.ts cut 100 bytes into a packet, that packet's bytes a file of their own, then es.m2v",
       [&] { return joined(cutinto(ts, ts.size() / 188 * 188 - 88, {100}), {es}); }, "0:ts 2:es "},
      {"bd.m2ts cut 100 bytes into a packet, that packet's bytes a file of their own, then ps.vob",
       [&] { return joined(cutinto(stream["bd.m2ts"], stream["bd.m2ts"].size() - 92, {100}), {ps}); }, "0:ts 2:ps "},
      // Files after the cut packet's rest: the next stream's rest of a pack.
      {"ts.ts cut off 93 bytes short, its last 259 bytes in files of 67 and 192, then ps.vob begun 462 bytes "
       "before the end of its sixth pack, that rest a file of its own",
       [&] { return joined(cutinto(ts, ts.size() - 93, {67, 192}), restthen(ps, 6 * 2048, 462)); }, "0:ts 3:ps "},
      // Its last bytes from inside its last pack's header on.
      {"ps.vob cut off 157 bytes into its last video pack's PES packet, its bytes from 12 bytes into that pack "
       "in files of 153, 2 and 4, then ts.ts",
       [&] { return joined(cutinto(ps, pack + 14 + 157, {153, 2, 4}), {ts}); }, "0:ps 4:ts "},
      // The rest of another recording's packet that begins a picture: it would end the cut picture
      // after a few of its bytes, and that picture is not whole with them.
      {"ts204.ts cut off 33 bytes into its 40th packet of video that begins no PES packet, then ts.ts begun at "
       "a picture's start code inside its sixth video PES packet's first packet, that rest a file of its own",
       [&] {
         const bytes& t204 = stream["ts204.ts"];
         return joined({head(t204, videomid(t204, 204, 0, 40) + 33)}, restthen(ts, pes + 188, pes + 188 - code));
       },
       "0:ts 1:ts "},
      {"ps.vob cut off 157 bytes into its last video pack's PES packet, then ts.ts begun at a picture's start "
       "code inside its sixth video PES packet's first packet, that rest a file of its own",
       [&] { return joined({head(ps, pack + 14 + 157)}, restthen(ts, pes + 188, pes + 188 - code)); }, "0:ps 1:ts "},
      // A B picture of the stream's first GOP decodes from its own I picture.
      {"es.m2v's first GOP, then ts.ts begun 10 bytes before the end of its sixth video PES packet's first "
       "packet, that rest a file of its own",
       [&] { return joined({head(es, secondgop)}, restthen(ts, pes + 188, 10)); }, "0:es 1:ts "},
  };
  for (const containerrow& r : rows) expectstreams(r);
}

// Zero stuffing before a transport stream, of any length up to what the starts of elementary and
// program streams pass (64 KiB), after each container; a packet's length and more of them too.
TEST_F(Containers, TransportStreamsBeginAfterZeroStuffingOfAnyLength) {
  const bytes &es = stream["es.m2v"], &ps = stream["ps.vob"], &ts = stream["ts.ts"], &other = stream["pid.ts"];
  for (const std::size_t n : {1u, 187u, 188u, 189u, 1000u, 8192u, 40000u, 65536u}) {
    const std::string z = std::to_string(n) + " zero bytes";
    const containerrow rows[] = {
        {"an elementary stream, then a transport stream after", [&] { return std::vector<bytes>{es, zeros(n) + ts}; },
         "0:es 1:ts "},
        {"a program stream, then a transport stream after", [&] { return std::vector<bytes>{ps, zeros(n) + ts}; },
         "0:ps 1:ts "},
        {"a transport stream, then one of another program after", [&] { return std::vector<bytes>{ts, zeros(n) + other}; },
         "0:ts 1:ts "},
        {"an elementary stream, then a transport stream begun inside a packet after",
         [&] { return std::vector<bytes>{es, zeros(n) + tail(ts, 100)}; }, "0:es 1:ts "},
    };
    // Where each transport stream's first whole packet lies in its first file.
    const std::size_t skips[] = {n, n, n, n + 88};
    for (std::size_t k = 0; k < std::size(rows); ++k) {
      SCOPED_TRACE(z);
      const std::vector<d2v::streamspan> streams = expectstreams(rows[k]);
      if (streams.size() == 2) {
        EXPECT_EQ(streams[1].skip, static_cast<int64_t>(skips[k])) << rows[k].name;
      }
    }
  }
}

// A recording's last bytes as a file of their own, then a stream of another container: they are
// the recording's, never the rest of a pack or packet of the stream after them, whatever their
// size (up to where the next stream's first pack, packet or sequence header is looked for). A
// recording of another container begun inside a pack or packet still begins at its first file,
// however small that is, where the stream before ends there: an elementary stream with its end
// code, a program stream whose last structure ends at the file, a transport stream whose last
// packet does.
TEST_F(Containers, ARecordingsLastBytesInAFileOfTheirOwnStayItsOwn) {
  const bytes &es = stream["es.m2v"], &ps = stream["ps.vob"], &ts = stream["ts.ts"];
  auto cut = [](const bytes& d, std::size_t t) { return std::vector<bytes>{head(d, d.size() - t), tail(d, d.size() - t)}; };
  auto with = [](std::vector<bytes> files, const bytes& more) {
    files.push_back(more);
    return files;
  };
  std::vector<std::size_t> sizes;
  for (std::size_t t = 1; t <= 260; ++t) sizes.push_back(t);
  for (std::size_t t = 261; t < 65536; t = t * 9 / 8 + 5) sizes.push_back(t);
  sizes.push_back(65536);
  for (const std::size_t t : sizes) {
    SCOPED_TRACE("last " + std::to_string(t) + " bytes");
    std::vector<containerrow> rows = {
        {"an elementary stream, then a program stream", [&] { return with(cut(es, t), ps); }, "0:es 2:ps "},
        {"an elementary stream, then a program stream of 16 KiB packs", [&] { return with(cut(es, t), stream["ps16k.vob"]); },
         "0:es 2:ps "},
        {"an elementary stream, then an MPEG-1 system stream", [&] { return with(cut(es, t), stream["m1sys.mpg"]); }, "0:es 2:ps "},
        {"a program stream, then an elementary stream", [&] { return with(cut(ps, t), es); }, "0:ps 2:es "},
    };
    if (t <= 4000) {
      const std::vector<containerrow> packets = {
          {"an elementary stream, then a transport stream", [&] { return with(cut(es, t), ts); }, "0:es 2:ts "},
          {"an elementary stream, then an M2TS", [&] { return with(cut(es, t), stream["bd.m2ts"]); }, "0:es 2:ts "},
          {"an elementary stream, then a transport stream of 204-byte packets", [&] { return with(cut(es, t), stream["ts204.ts"]); },
           "0:es 2:ts "},
          {"a program stream, then a transport stream", [&] { return with(cut(ps, t), ts); }, "0:ps 2:ts "},
          {"a transport stream, then a program stream", [&] { return with(cut(ts, t), ps); }, "0:ts 2:ps "},
          {"a transport stream, then an elementary stream", [&] { return with(cut(ts, t), es); }, "0:ts 2:es "},
      };
      rows.insert(rows.end(), packets.begin(), packets.end());
    }
    for (const containerrow& r : rows) expectstreams(r);
  }
  // The rest of a pack before the pack header at `pack`, `n` bytes of it.
  const std::size_t pack = find(ps, 0xBA, 20 * 2048);
  auto rest = [&](std::size_t n) { return std::vector<bytes>{head(tail(ps, pack - n), n), tail(ps, pack)}; };
  const bytes ended = es + bytes{0, 0, 1, static_cast<char>(0xB7)};
  const containerrow rows[] = {
      // Begun inside a pack or packet as one file, after a recording cut into files.
      {"an elementary stream whose last 50 bytes are a file, then a transport stream begun 30 bytes before a packet",
       [&] { return with(cut(es, 50), tail(ts, 188 - 30)); }, "0:es 2:ts "},
      {"an elementary stream whose last 1000 bytes are a file, then a program stream begun inside a pack",
       [&] { return with(cut(es, 1000), tail(ps, 5000)); }, "0:es 2:ps "},
      // Begun inside, its first file a small piece: a stream of its own where the stream before ends.
      {"an elementary stream with its end code, then the rest of a pack as a file, then the program stream",
       [&] { return with(with({ended}, rest(600)[0]), rest(600)[1]); }, "0:es 1:ps "},
      {"an elementary stream with its end code, then the rest of a packet as a file, then the transport stream",
       [&] { return std::vector<bytes>{ended, head(tail(ts, 100), 88), tail(ts, 188)}; }, "0:es 1:ts "},
      {"an elementary stream with its end code, then a transport stream begun inside a packet, cut inside it",
       [&] { return std::vector<bytes>{ended, head(tail(ts, 100), 50), tail(ts, 150)}; }, "0:es 1:ts "},
      {"a program stream, then the rest of a packet as a file, then the transport stream",
       [&] { return std::vector<bytes>{ps, head(tail(ts, 100), 88), tail(ts, 188)}; }, "0:ps 1:ts "},
      {"a transport stream, then the rest of a pack as a file, then the program stream",
       [&] { return with(with({ts}, rest(600)[0]), rest(600)[1]); }, "0:ts 1:ps "},
      {"an elementary stream, then a file holding a start code no video holds, then a transport stream",
       [&] {
         return std::vector<bytes>{es, bytes{0, 0, 1, static_cast<char>(0xC0), 0, 40} + noisy(82), tail(ts, 188)};
       },
       "0:es 1:ts "},
      // Without its end code, an elementary stream's end shows in its last picture: the decoder
      // gives it whole without the file of bytes before the next stream's first packet, and not
      // with them, so they are the next stream's.
      {"an elementary stream without its end code, then a transport stream begun inside a packet, cut inside it",
       [&] { return std::vector<bytes>{es, head(tail(ts, 100), 50), tail(ts, 150)}; }, "0:es 1:ts "},
      {"an elementary stream without its end code, then the rest of a packet as a file, then the transport stream",
       [&] { return std::vector<bytes>{es, head(tail(ts, 100), 88), tail(ts, 188)}; }, "0:es 1:ts "},
  };
  for (const containerrow& r : rows) {
    const std::vector<d2v::streamspan> streams = expectstreams(r);
    if (streams.size() == 2 && streams[1].kind == container::ts && std::string(r.name).find("packet as a file") != std::string::npos) {
      EXPECT_EQ(streams[1].skip, 88) << r.name;
    }
  }
}

// Junk between two program streams, in many small files or in one: the looks at each small file
// go on from what the looks at the files before read, and find what a look of their own would.
TEST_F(Containers, JunkInManyFilesReadsAsInOne) {
  const bytes &ps = stream["ps.vob"], &es = stream["es.m2v"];
  // 1 KiB pieces of `d`, between `before` and `after`.
  auto pieces = [](const bytes& before, const bytes& d, const bytes& after) {
    std::vector<bytes> out = {before};
    for (std::size_t at = 0; at < d.size(); at += 1024) out.push_back(head(tail(d, at), std::min<std::size_t>(1024, d.size() - at)));
    out.push_back(after);
    return out;
  };
  const bytes noise = noisy(150 * 1024), nothing = zeros(150 * 1024);
  // An elementary stream begun inside a picture, its first header 100 KiB in, a PES start code
  // 50 KiB after it, then noise: no elementary stream begins in it before the start code, in one
  // file or in any file of it; one begins after it (the noise before the next stream's header).
  const std::size_t picture = find(es, 0x00, es.size() / 4) + 30;
  const bytes pes = noisy(100 * 1024) + tail(es, picture) + bytes{0, 0, 1, static_cast<char>(0xE0), 0x10, 0} + noisy(4096);
  const containerrow rows[] = {
      {"noise in one file", [&] { return std::vector<bytes>{ps, noise, ps}; }, "0:ps "},
      {"noise in 150 files", [&] { return pieces(ps, noise, ps); }, "0:ps "},
      {"zeros in one file", [&] { return std::vector<bytes>{ps, nothing, ps}; }, "0:ps "},
      {"zeros in 150 files", [&] { return pieces(ps, nothing, ps); }, "0:ps "},
      {"noise, then an elementary stream, in one file", [&] { return std::vector<bytes>{ps, noise + es, ps}; }, "0:ps 1:es 2:ps "},
      {"noise, then an elementary stream, in many files", [&] { return pieces(ps, noise + es, ps); },
       "0:ps 1:es " + std::to_string(1 + (noise.size() + es.size() + 1023) / 1024) + ":ps "},
      {"a PES start code after an elementary stream's header, in one file", [&] { return std::vector<bytes>{ps, pes, es}; },
       "0:ps 2:es "},
      {"a PES start code after an elementary stream's header, in many files", [&] { return pieces(ps, pes, es); },
       "0:ps " + std::to_string(2 + (pes.size() - 4096 - 6) / 1024) + ":es "},
  };
  for (const containerrow& r : rows) expectstreams(r);
}

// The fixtures are what the rows take them for.
TEST_F(Containers, FixturesAreWhatTheirNamesSay) {
  const bytes& ps = stream["ps.vob"];
  const std::vector<std::size_t> packs = [&ps] {
    std::vector<std::size_t> p;
    for (std::size_t at : psstructures(ps))
      if (startcode(ps, at, 0xBA)) p.push_back(at);
    return p;
  }();
  ASSERT_GT(packs.size(), 4u);
  EXPECT_EQ(packs[1] - packs[0], 2048u);
  std::size_t end = 0;
  psstructures(ps, &end);
  EXPECT_EQ(end, ps.size()) << "the walk goes over the whole stream";
  const std::vector<std::size_t> p16 = psstructures(stream["ps16k.vob"]), p2042 = psstructures(stream["ps2042.vob"]);
  std::vector<std::size_t> packs16, packs2042;
  for (std::size_t at : p16)
    if (startcode(stream["ps16k.vob"], at, 0xBA)) packs16.push_back(at);
  for (std::size_t at : p2042)
    if (startcode(stream["ps2042.vob"], at, 0xBA)) packs2042.push_back(at);
  ASSERT_GT(packs16.size(), 2u);
  ASSERT_GT(packs2042.size(), 2u);
  EXPECT_EQ(packs16[1] - packs16[0], 16384u);
  EXPECT_EQ(packs2042[1] - packs2042[0], 2042u);
  // An MPEG-1 pack header, and a pack holding more PES packets than a look of 64 KiB for the first
  // pack header would pass.
  const bytes& m1 = stream["m1sys.mpg"];
  EXPECT_EQ(static_cast<uint8_t>(m1[4]) & 0xF0, 0x20);
  EXPECT_GT(longpack(m1), 0u);
  // Pack stuffing is in the pack headers and the walk still reaches the end code.
  const bytes st = stuffed(ps, 3);
  EXPECT_EQ(static_cast<uint8_t>(st[13]) & 7, 3);
  psstructures(st, &end);
  EXPECT_EQ(end, st.size());
  // Packets of 188, 192 and 204 bytes; the other program's video on another PID.
  EXPECT_EQ(stream["ts.ts"][188], 0x47);
  EXPECT_EQ(stream["bd.m2ts"][4 + 192], 0x47);
  EXPECT_EQ(stream["ts204.ts"][204], 0x47);
  auto videopid = [](const bytes& d, std::size_t size, std::size_t sync) {
    for (std::size_t at = sync; at + 188 <= d.size(); at += size)
      if ((d[at + 1] & 0x40) && startcode(d, at + 4, 0xE0))
        return (static_cast<uint8_t>(d[at + 1]) & 0x1F) << 8 | static_cast<uint8_t>(d[at + 2]);
    return -1;
  };
  EXPECT_EQ(videopid(stream["ts.ts"], 188, 0), 0x100);
  EXPECT_EQ(videopid(stream["pid.ts"], 188, 0), 0x1C0);
  EXPECT_EQ(videopid(stream["pidonly.ts"], 188, 0), 0x1C0);
  // Its association table is the first stream's: the same packet, counter aside.
  bytes pat = head(stream["ts.ts"], 188), patonly = head(stream["pidonly.ts"], 188);
  pat[3] = patonly[3] = 0;
  EXPECT_TRUE(pat == patonly);
  EXPECT_EQ(videopid(stream["silent.ts"], 188, 0), 0x100);
  EXPECT_EQ(videopid(stream["silentpid.ts"], 188, 0), 0x1C0);
  // Association tables: the other recording's differs in its transport_stream_id alone; a table
  // written into the packets reads back, its CRC right; counters made to go on do.
  const bytes& ts = stream["ts.ts"];
  const pattable table = patat(ts, firstpat(ts)), other = patat(stream["tsid.ts"], firstpat(stream["tsid.ts"]));
  EXPECT_EQ(table.tsid, 1);
  EXPECT_EQ(other.tsid, 7);
  EXPECT_EQ(other.version, table.version);
  EXPECT_EQ(other.programs, table.programs);
  pattable more = table;
  more.version = 5;
  more.programs.emplace_back(2, 0x1001);
  const bytes rewritten = withpat(ts, ts.size() / 2, more);
  std::size_t lastpat = 0;
  for (std::size_t p = 0; p + 188 <= ts.size(); p += 188)
    if (pidof(ts, p) == 0) lastpat = p;
  ASSERT_GT(lastpat, ts.size() / 2);
  const pattable back = patat(rewritten, lastpat);
  EXPECT_EQ(back.version, 5);
  EXPECT_EQ(back.programs, more.programs);
  EXPECT_EQ(sectioncrc(rewritten, lastpat + 5, 3 + 5 + 4 * more.programs.size() + 4), 0u);
  EXPECT_TRUE(head(rewritten, firstpat(ts) + 188) == head(ts, firstpat(ts) + 188)) << "the first table is kept";
  const bytes on = countingon(ts, stream["tsid.ts"]);
  for (std::size_t p = ts.size() - 188; p + 188 > 188; p -= 188)
    if (pidof(ts, p) == pidof(on, 0) && haspayload(ts, p)) {
      EXPECT_EQ(ccof(on, 0), (ccof(ts, p) + 1) & 15);
      break;
    }
  // The first video PID's last packet goes on a PES packet begun before it, and the second video
  // PID's packets go on after it.
  const bytes& two = stream["twovideo.ts"];
  const std::size_t end100 = lastof(two, 0x100);
  ASSERT_LT(end100, two.size());
  EXPECT_FALSE(static_cast<uint8_t>(two[end100 + 1]) & 0x40) << "inside a PES packet";
  EXPECT_GT(lastof(two, 0x101), end100 + 16 * 188);
  EXPECT_EQ(videopid(two, 188, 0), 0x100);
  // The damaged table differs from the stream's in its transport_stream_id, its CRC now wrong.
  std::size_t bad = 0;
  const bytes damaged = badcrcpat(ts, ts.size() / 2, bad);
  ASSERT_GT(bad, ts.size() / 2);
  EXPECT_EQ(patat(damaged, bad).programs, table.programs);
  EXPECT_NE(patat(damaged, bad).tsid, table.tsid);
  EXPECT_NE(sectioncrc(damaged, bad + 5, 3 + 5 + 4 * table.programs.size() + 4), 0u);
  EXPECT_EQ(sectioncrc(ts, bad + 5, 3 + 5 + 4 * table.programs.size() + 4), 0u);
  // The first video PES packet lies more than one read of 256 packets in.
  EXPECT_GT(test::tsinsidepes(patsfirst(ts, 270), 0), 256u * 188u);
  // The stray bytes lie in a slice of the elementary stream.
  std::size_t stray = 0;
  const bytes es = strayes(stream["es.m2v"], stray);
  EXPECT_TRUE(startcode(es, stray, 0xE0));
  EXPECT_LT(stream["es.m2v"].size() - stray, 2000u);
  // The sync bytes of the user-data block are in step, with the same header each time.
  std::size_t at = 0;
  const bytes grid = test::syncgrid(stream["es.m2v"], 188, at);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(grid[at + static_cast<std::size_t>(k) * 188], 0x47);
  // The false pack start code lies after the stream's last pack header, before the cut.
  const bytes fp = falsepack(ps, stream["es.m2v"], at);
  const std::size_t falsebA = find(fp, 0xBA, packs.back() + 4);
  EXPECT_LT(falsebA, at);
  EXPECT_TRUE(fp[at] == 0 && startcode(fp, at + 4, 0xB3));
}

// The joined view reads the files joined, whatever their sizes and however a read meets the blocks
// of its cache; where a file holds fewer bytes than its extent (it lost bytes since the project was
// opened) or cannot be read, a read stops there, and reads after it go on.
TEST(JoinedView, ReadsTheFilesJoinedWhateverTheirSizes) {
  test::tempdir dir;
  // 1500 files of 0 to 13 bytes (a block's worth each few hundred), then one of 20,000.
  std::vector<d2v::sourcefile> files;
  bytes all;
  for (int k = 0; k <= 1500; ++k) {
    bytes b(static_cast<std::size_t>(k == 1500 ? 20000 : k * 5 % 14));
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(k * 31 + static_cast<int>(i) * 7);
    files.push_back({dir.file(std::to_string(k)), static_cast<int64_t>(b.size())});
    writeall(files.back().name, b);
    all = all + b;
  }
  d2v::joinedview v(files);
  ASSERT_EQ(v.size(), static_cast<int64_t>(all.size()));
  const std::size_t reads[][2] = {{0, 1}, {0, all.size()}, {4090, 20}, {4096, 4096}, {5, 9000}, {all.size() - 3, 10}, {all.size(), 4}};
  for (const auto& [at, n] : reads) {
    const std::vector<uint8_t> got = v.bytes(static_cast<int64_t>(at), n);
    const std::size_t want = std::min(n, all.size() - at);
    ASSERT_EQ(got.size(), want) << at;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(at),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }))
        << "at " << at;
  }
  // File 701 keeps 2 of its 5 bytes and file 702 goes: a read stops at each, one from after them
  // goes on.
  d2v::joinedview again(files);
  const int64_t lost = again.base(701), gone = again.base(702), next = again.base(703);
  ASSERT_EQ(gone - lost, 5);
  ASSERT_EQ(next - gone, 10);
  writeall(files[701].name, bytes(2, 'x'));
  std::remove(files[702].name.c_str());
  EXPECT_EQ(again.bytes(lost - 5, 100).size(), 7u);
  EXPECT_EQ(again.bytes(gone, 100).size(), 0u);
  const std::vector<uint8_t> after = again.bytes(next, 10);
  ASSERT_EQ(after.size(), 10u);
  EXPECT_EQ(after[0], static_cast<uint8_t>(all[static_cast<std::size_t>(next)]));
}

}  // namespace containercases
}  // namespace
}  // namespace ostrel
