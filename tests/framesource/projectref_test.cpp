// Projects through our project decoder compared frame by frame with libavcodec's own decode of
// their files joined (used here directly): a sound project gives every picture exactly and no
// damage; a damaged one names exactly the frames it reports damaged and gives for every frame the
// decoder's picture, or where the decoder has none, the nearest picture before it that it gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "framesource/framesrc.h"
#include "framesource/servers/mediafile.h"
#include "tests/framesource/fixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace projectrefcases {

using bytes = std::vector<char>;

bytes readall(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeall(const std::string& path, const bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(b.data(), static_cast<std::streamsize>(b.size()));
}

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool startcode(const bytes& d, std::size_t i, uint8_t code) {
  return i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) == code;
}

// A picture of an elementary stream: where its start code lies, and where the headers of the next
// picture (or the stream's end) begin.
struct picturespan {
  std::size_t at = 0, end = 0;
  int gop = 0;  // GOP headers before it (from 1)
  int tref = 0;
  int type = 0;  // 1 I, 2 P, 3 B
};

std::vector<picturespan> pictures(const bytes& d) {
  std::vector<picturespan> out;
  int gops = 0;
  for (std::size_t i = 0; i + 5 < d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const uint8_t code = static_cast<uint8_t>(d[i + 3]);
    if ((code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) && !out.empty() && out.back().end == 0)
      out.back().end = i;
    if (code == 0xB8) ++gops;
    if (code == 0x00) {
      const uint8_t b4 = static_cast<uint8_t>(d[i + 4]), b5 = static_cast<uint8_t>(d[i + 5]);
      out.push_back({i, 0, gops, (b4 << 2) | (b5 >> 6), (b5 >> 3) & 7});
    }
  }
  if (!out.empty() && out.back().end == 0) out.back().end = d.size();
  return out;
}

// The picture with temporal reference `tref` in GOP `gop`.
picturespan pictureof(const bytes& d, int gop, int tref) {
  for (const picturespan& p : pictures(d))
    if (p.gop == gop && p.tref == tref) return p;
  return {};
}

std::size_t nth(const bytes& d, uint8_t code, int n) {
  for (std::size_t i = 0; i + 3 < d.size(); ++i)
    if (startcode(d, i, code) && n-- == 0) return i;
  return d.size();
}

// How many sequence headers a stream holds.
int headers(const bytes& d) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < d.size(); ++i) n += startcode(d, i, 0xB3);
  return n;
}

bytes cutout(bytes d, std::size_t from, std::size_t to) {
  d.erase(d.begin() + static_cast<std::ptrdiff_t>(from), d.begin() + static_cast<std::ptrdiff_t>(to));
  return d;
}

void noise(bytes& d, std::size_t from, std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  for (std::size_t i = from; i < from + count && i < d.size(); ++i) d[i] = static_cast<char>(rng());
}

// The transport stream without every packet of the video PES that holds the picture of type
// `type` (2 P, 3 B) that is the `which`-th PES of the stream or after it.
bytes withoutpes(const bytes& d, int which, int type) {
  constexpr std::size_t len = 188;
  std::vector<std::size_t> starts;  // packets that start a video PES
  int pid = -1;
  for (std::size_t p = 0; p + len <= d.size(); p += len) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(d.data() + p);
    const int id = ((b[1] & 0x1F) << 8) | b[2];
    const std::size_t payload = (b[3] & 0x20) ? 5u + b[4] : 4u;
    if (!(b[1] & 0x40) || payload + 4 > len || b[payload] != 0 || b[payload + 1] != 0 || b[payload + 2] != 1 ||
        (b[payload + 3] & 0xF0) != 0xE0)
      continue;
    if (pid < 0) pid = id;
    if (id == pid) starts.push_back(p);
  }
  for (std::size_t k = static_cast<std::size_t>(which); k + 1 < starts.size(); ++k) {
    const bytes pes(d.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                    d.begin() + static_cast<std::ptrdiff_t>(starts[k] + len));
    const std::vector<picturespan> pics = pictures(pes);
    if (pics.empty() || pics.front().type != type) continue;
    bytes out;
    for (std::size_t p = 0; p + len <= d.size(); p += len) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(d.data() + p);
      const int id = ((b[1] & 0x1F) << 8) | b[2];
      if (id == pid && p >= starts[k] && p < starts[k + 1]) continue;
      out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + len));
    }
    return out;
  }
  return {};
}

// A place after the last association table of a transport stream of `size`-byte packets (the sync
// byte `size - 188` bytes in): `in` bytes into the packet `packets` packets after the first that
// begins a video PES packet after that table.
std::size_t afterlasttable(const bytes& d, std::size_t size, std::size_t packets, std::size_t in) {
  const std::size_t sync = size - 188;
  auto pid = [&d, sync](std::size_t p) { return (static_cast<uint8_t>(d[p + sync + 1]) & 0x1F) << 8 | static_cast<uint8_t>(d[p + sync + 2]); };
  std::size_t last = 0;
  for (std::size_t p = 0; p + size <= d.size(); p += size)
    if (pid(p) == 0) last = p;
  std::size_t at = last;
  while (at + size <= d.size() && !((d[at + sync + 1] & 0x40) && pid(at) == 0x100)) at += size;
  return at + packets * size + in;
}

// The first packet of the association table (PID 0) from the middle of a transport stream of
// 188-byte packets on.
std::size_t middlepat(const bytes& d) {
  std::size_t at = d.size() / 2 / 188 * 188;
  while (at + 188 <= d.size() && ((static_cast<uint8_t>(d[at + 1]) & 0x1F) != 0 || d[at + 2] != 0)) at += 188;
  return at;
}

// The start of the 204-byte packet that holds the second sequence header of a transport stream of
// 204-byte packets.
std::size_t secondheaderpacket(const bytes& d) { return nth(d, 0xB3, 1) / 204 * 204; }

// The stream with its second and third GOPs made one GOP of 24 pictures whose second I picture is
// the thirteenth: the GOP header between them taken out, the third's temporal references counted
// on from the second's.
bytes secondi(bytes d) {
  for (const picturespan& p : pictures(d))
    if (p.gop == 3) {
      const int t = p.tref + 12;
      d[p.at + 4] = static_cast<char>(t >> 2);
      d[p.at + 5] = static_cast<char>((static_cast<uint8_t>(d[p.at + 5]) & 0x3F) | (t & 3) << 6);
    }
  const std::size_t gop = nth(d, 0xB8, 2);
  return cutout(d, gop, gop + 8);
}

// A sequence end code and 80 bytes of another recording's slice data after it: a slice start code
// (row 22, below a picture of 288 lines) and slice bytes from the middle of `es`.
bytes strayafterend(const bytes& es) {
  std::size_t at = es.size() / 2;
  while (!startcode(es, at, 0x03)) ++at;
  return bytes{0, 0, 1, static_cast<char>(0xB7), 0, 0, 1, 0x16} +
         bytes(es.begin() + static_cast<std::ptrdiff_t>(at + 4), es.begin() + static_cast<std::ptrdiff_t>(at + 80));
}

// The stream without its first I picture and the GOP header before it: P pictures (and B
// pictures) after a sequence header that are predicted from a picture the stream does not hold, up
// to the next GOP's I picture. Empty for a stream without an I picture.
bytes withoutfirsti(bytes d) {
  for (const picturespan& p : pictures(d)) {
    if (p.type != 1) continue;
    std::size_t gop = p.at;
    while (gop > 0 && !startcode(d, gop, 0xB8)) --gop;
    d = cutout(d, p.at, p.end);
    return startcode(d, gop, 0xB8) ? cutout(d, gop, gop + 8) : d;
  }
  return {};
}

// The stream with none of its I pictures and GOP headers: P pictures (and B pictures) only, after
// each of its sequence headers, as an intra-refresh stream holds.
bytes withouti(bytes d) {
  for (bytes less = withoutfirsti(d); !less.empty(); less = withoutfirsti(d)) d = less;
  return d;
}

// The stream from its second sequence header on, that GOP made closed: as far as the decoder knows,
// the B pictures ahead of its I picture are predicted from that I picture alone, and it gives them
// (those of an open GOP there it cannot give).
bytes closedstart(bytes d) {
  d = cutout(d, 0, nth(d, 0xB3, 1));
  d[nth(d, 0xB8, 0) + 7] = static_cast<char>(d[nth(d, 0xB8, 0) + 7] | 0x40);
  return d;
}

// The stream with broken_link set on its third GOP header, and closed_gop too where `closed`.
bytes brokenlink(bytes d, bool closed) {
  const std::size_t gop = nth(d, 0xB8, 2);
  d[gop + 7] = static_cast<char>(d[gop + 7] | 0x20 | (closed ? 0x40 : 0));
  return d;
}

class ProjectRef : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test::tempdir>();
    const std::string ffmpeg = test::ffmpegpath();
    if (ffmpeg.empty()) return;
    // ffmpeg's test picture, one encoder thread: the streams are the same on every machine.
    auto make = [&](const std::string& name, const std::string& size, int frames, std::vector<std::string> codec,
                    const std::string& format) {
      std::vector<std::string> args = {ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
                                       "-threads", "1"};
      args.insert(args.end(), codec.begin(), codec.end());
      args.insert(args.end(), {"-f", format, dir->file(name)});
      return test::run(args) == 0;
    };
    const std::vector<std::string> mpeg2 = {"-c:v", "mpeg2video", "-q:v", "3", "-g", "12", "-bf", "2",
                                            "-sc_threshold", "1000000000"};
    auto with = [&mpeg2](std::vector<std::string> more) {
      std::vector<std::string> a = mpeg2;
      a.insert(a.end(), more.begin(), more.end());
      return a;
    };
    made = make("es.m2v", "352x288", 48, mpeg2, "mpeg2video") && make("ps.mpg", "352x288", 48, mpeg2, "vob") &&
           make("ts.ts", "352x288", 48, mpeg2, "mpegts") &&
           make("tsid.ts", "352x288", 48, with({"-mpegts_transport_stream_id", "7"}), "mpegts") &&
           make("service.ts", "352x288", 48, with({"-mpegts_service_id", "2"}), "mpegts") &&
           make("closed.m2v", "352x288", 48, with({"-flags", "+cgop"}), "mpeg2video") &&
           make("lowdelay.m2v", "352x288", 30, with({"-bf", "0"}), "mpeg2video") &&
           make("mpeg1.m1v", "352x288", 40, {"-c:v", "mpeg1video", "-q:v", "3", "-g", "12", "-bf", "2"},
                "mpeg1video") &&
           make("long.m2v", "176x144", 700, with({"-g", "600"}), "mpeg2video") &&
           // Past 600 pictures a GOP is "experimental" to ffmpeg, which otherwise shortens it to 600
           // and says so only in a warning.
           make("gop1200.m2v", "128x96", 1210, with({"-g", "1200", "-strict", "experimental"}), "mpeg2video") &&
           make("small422.m2v", "176x144", 24, with({"-pix_fmt", "yuv422p"}), "mpeg2video") &&
           make("interlaced.m2v", "352x288", 48, with({"-flags", "+ildct+ilme", "-top", "1"}), "mpeg2video") &&
           make("bd.m2ts", "352x288", 48, with({"-mpegts_m2ts_mode", "1"}), "mpegts") &&
           make("bdtsid.m2ts", "352x288", 48, with({"-mpegts_m2ts_mode", "1", "-mpegts_transport_stream_id", "7"}), "mpegts") &&
           make("pid.ts", "352x288", 48,
                with({"-mpegts_start_pid", "0x1c0", "-mpegts_pmt_start_pid", "0x1100", "-mpegts_transport_stream_id", "7"}),
                "mpegts") &&
           // 47 pictures: the last slice's last byte is a zero the decoder needs.
           make("zeroend.m2v", "352x288", 47, mpeg2, "mpeg2video") &&
           make("b1.m2v", "352x288", 24, with({"-bf", "1"}), "mpeg2video") &&
           make("b3.m2v", "352x288", 24, with({"-bf", "3"}), "mpeg2video") &&
           make("es240.m2v", "352x240", 24, mpeg2, "mpeg2video") &&
           make("es422.m2v", "352x288", 24, with({"-pix_fmt", "yuv422p"}), "mpeg2video") &&
           // Field pictures, which ffmpeg does not write: closed GOPs of 6 frames with two B frames.
           test::writefieldstream(dir->file("fields.m2v"), 30, 128, 96, 6, 2);
    if (!made) return;
    // 16 bytes of error correction after each packet.
    const bytes ts = readall(dir->file("ts.ts"));
    bytes ts204;
    for (std::size_t i = 0; i + 188 <= ts.size(); i += 188)
      ts204 = ts204 + bytes(ts.begin() + static_cast<std::ptrdiff_t>(i), ts.begin() + static_cast<std::ptrdiff_t>(i + 188)) +
              bytes(16, static_cast<char>(0xA5));
    writeall(dir->file("ts204.ts"), ts204);
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!made) GTEST_SKIP() << "the ffmpeg program is needed to make the streams";
    framesrcdir(OSTREL_BIN_DIR);
    int memory = -1;
    ASSERT_EQ(avsinit(memory), 0);  // for the projects that scripts open
  }
  void TearDown() override {
    mpgclose();
    mpgfree();
    avsfree();
  }

  static std::string file(const std::string& name) { return dir->file(name); }
  // The warnings of a script of `text` imported through the script server (the script's import
  // status expected to be `status`).
  static std::vector<std::string> importwarnings(const std::string& text, srcvideo& v, int status = 0) {
    std::ofstream(file("s.avs"), std::ios::binary) << text;
    std::string message;
    EXPECT_EQ(avsimport(file("s.avs"), v, message), status) << message;
    return avswarnings();
  }
  // A stream of the folder changed by `edit`, written under `name`.
  static std::string edited(const std::string& from, const std::string& name, const std::function<bytes(bytes)>& edit) {
    const std::string path = dir->file(name);
    writeall(path, edit(readall(dir->file(from))));
    return path;
  }
  // A stream of the folder as pieces without an extension, named stem0, stem1, ..., that end at
  // the offsets `at` gives for its bytes (the last piece is the rest).
  static std::vector<std::string> pieces(const std::string& from, const std::string& stem,
                                         const std::function<std::vector<std::size_t>(const bytes&)>& at) {
    const bytes d = readall(dir->file(from));
    std::vector<std::size_t> cuts = at(d);
    cuts.push_back(d.size());
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      out.push_back(dir->file(stem + std::to_string(k)));
      writeall(out.back(), bytes(d.begin() + static_cast<std::ptrdiff_t>(start), d.begin() + static_cast<std::ptrdiff_t>(cuts[k])));
      start = cuts[k];
    }
    return out;
  }

  // A stream of the folder whose last `n` bytes are a file of their own, then the stream `next`.
  static std::vector<std::string> lastbytes(const std::string& from, std::size_t n, const std::string& next) {
    std::vector<std::string> out = pieces(from, from + "last" + std::to_string(n) + "_",
                                          [n](const bytes& d) { return std::vector<std::size_t>{d.size() - n}; });
    out.push_back(file(next));
    return out;
  }

  // A stream of the folder whose last bytes are files of these sizes, in order, then the streams
  // `next`.
  static std::vector<std::string> tailfiles(const std::string& from, const std::vector<std::size_t>& sizes,
                                            const std::vector<std::string>& next) {
    std::string stem = from + "tail";
    for (const std::size_t n : sizes) stem += "_" + std::to_string(n);
    std::vector<std::string> out = pieces(from, stem + "_", [&sizes](const bytes& d) {
      std::size_t at = d.size();
      for (const std::size_t n : sizes) at -= n;
      std::vector<std::size_t> cuts = {at};
      for (std::size_t k = 0; k + 1 < sizes.size(); ++k) cuts.push_back(cuts.back() + sizes[k]);
      return cuts;
    });
    for (const std::string& n : next) out.push_back(file(n));
    return out;
  }

  static std::unique_ptr<test::tempdir> dir;
  static bool made;
};
std::unique_ptr<test::tempdir> ProjectRef::dir;
bool ProjectRef::made = false;

// One frame through mpggetframe: the status and the planes.
struct fetched {
  int status = -1;
  std::vector<uint8_t> y, u, v;
  std::string why;
};

fetched fetch(int n, int w, int h) {
  fetched f;
  f.y.assign(static_cast<std::size_t>(w) * h, 0x5A);
  f.u.assign(static_cast<std::size_t>(w / 2) * (h / 2), 0x5A);
  f.v.assign(static_cast<std::size_t>(w / 2) * (h / 2), 0x5A);
  f.status = mpggetframe(n, f.y.data(), f.u.data(), f.v.data());
  f.why = mpgerror();
  return f;
}

bool same(const fetched& f, const test::picture& r) { return f.y == r.y && f.u == r.u && f.v == r.v; }

// The files joined, decoded by libavcodec.
std::vector<test::picture> reference(const std::vector<std::string>& files, const std::string& joined) {
  bytes all;
  for (const std::string& f : files) {
    const bytes b = readall(f);
    all.insert(all.end(), b.begin(), b.end());
  }
  writeall(joined, all);
  return test::decodeall(joined);
}

// The reference pictures of a project's files: of the files joined (written to `joined`), or with
// `separately` of each file decoded on its own, one after the other (streams of their own).
std::vector<test::picture> reference(const std::vector<std::string>& files, const std::string& joined, bool separately) {
  if (!separately) return reference(files, joined);
  std::vector<test::picture> ref;
  for (const std::string& f : files) {
    std::vector<test::picture> own = test::decodeall(f);
    std::move(own.begin(), own.end(), std::back_inserter(ref));
  }
  return ref;
}

std::string listed(const std::vector<int>& frames) {
  std::ostringstream s;
  for (int n : frames) s << n << ' ';
  return s.str();
}

// What a project gives, frame by frame, in order, and then again for frames picked in shuffled
// order (at most 60: in a long GOP each costs a decode from the GOP's start), which must not
// change it.
struct given {
  std::vector<fetched> frames;
  int width = 0, height = 0;
};

given fetchall(const std::string& project) {
  given g;
  srcvideo v;
  EXPECT_EQ(mpgload("DGDecode.dll"), 0);
  if (mpgopen(project, v) != 0) {
    ADD_FAILURE() << "cannot open the project: " << mpgerror();
    return g;
  }
  g.width = v.width;
  g.height = v.height;
  for (int n = 0; n < v.frames; ++n) g.frames.push_back(fetch(n, v.width, v.height));
  std::vector<int> order(static_cast<std::size_t>(v.frames));
  for (int n = 0; n < v.frames; ++n) order[static_cast<std::size_t>(n)] = n;
  std::shuffle(order.begin(), order.end(), std::mt19937(29));
  order.resize(std::min<std::size_t>(order.size(), 60));
  for (int n : order) {
    const fetched again = fetch(n, v.width, v.height);
    const fetched& first = g.frames[static_cast<std::size_t>(n)];
    EXPECT_TRUE(again.status == first.status && again.y == first.y && again.u == first.u && again.v == first.v &&
                again.why == first.why)
        << "frame " << n << " differs when asked for out of order";
  }
  mpgclose();
  EXPECT_EQ(mpgfree(), 0);
  return g;
}

struct soundrow {
  const char* name;
  std::function<std::vector<std::string>()> files;
  // The files are streams of their own, each decoded on its own by the reference.
  bool separately = false;
  // Streams of their own whose decodes, one after the other, are the reference instead (the
  // project's files hold the same streams where libavformat cannot open one of them alone).
  std::function<std::vector<std::string>()> same = nullptr;
};

// Sound projects, each as libavcodec decodes its files joined: every picture, no damage.
TEST_F(ProjectRef, SoundProjectsGiveEveryPictureAsTheReferenceDecoderDoes) {
  // The stream `first`, then the transport stream of 204-byte packets begun `before` bytes before
  // the packet that holds its second sequence header.
  const auto after204 = [](const char* first, std::size_t before) {
    return [first, before] {
      return std::vector<std::string>{file(first), edited("ts204.ts", "ts204_" + std::to_string(before) + ".ts", [before](bytes d) {
                                        return cutout(d, 0, secondheaderpacket(d) - before);
                                      })};
    };
  };
  const soundrow rows[] = {
      {"elementary stream, open GOPs", [] { return std::vector<std::string>{file("es.m2v")}; }},
      {"program stream", [] { return std::vector<std::string>{file("ps.mpg")}; }},
      {"transport stream", [] { return std::vector<std::string>{file("ts.ts")}; }},
      {"closed GOPs", [] { return std::vector<std::string>{file("closed.m2v")}; }},
      {"no B pictures", [] { return std::vector<std::string>{file("lowdelay.m2v")}; }},
      {"MPEG-1", [] { return std::vector<std::string>{file("mpeg1.m1v")}; }},
      {"GOPs of 600 pictures", [] { return std::vector<std::string>{file("long.m2v")}; }},
      {"a GOP of 1200 pictures", [] { return std::vector<std::string>{file("gop1200.m2v")}; }},
      {"GOPs without GOP headers",
       [] {
         return std::vector<std::string>{edited("es.m2v", "noheaders.m2v", [](bytes d) {
           for (std::size_t i = nth(d, 0xB8, 0); i < d.size(); i = nth(d, 0xB8, 0)) d = cutout(d, i, i + 8);
           return d;
         })};
       }},
      {"a stream starting at an open GOP whose leading B pictures were left out",
       [] {
         return std::vector<std::string>{edited("es.m2v", "noleading.m2v", [](bytes d) {
           d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(nth(d, 0xB3, 1)));
           const picturespan b0 = pictureof(d, 1, 0), b1 = pictureof(d, 1, 1);
           return cutout(d, b0.at, b1.end);
         })};
       }},
      {"leading B pictures left out after a broken link",
       [] {
         return std::vector<std::string>{edited("es.m2v", "broken.m2v", [](bytes d) {
           d = brokenlink(d, false);
           const picturespan b0 = pictureof(d, 3, 0), b1 = pictureof(d, 3, 1);
           return cutout(d, b0.at, b1.end);
         })};
       }},
      // An open GOP's B pictures ahead of its I picture after a broken link are left out (the
      // decoder, reading on, would predict them from the GOP before, which the link no longer
      // reaches): the frames are those of the stream without them.
      {"leading B pictures of an open GOP after a broken link",
       [] {
         return std::vector<std::string>{edited("es.m2v", "brokenb.m2v", [](bytes d) { return brokenlink(d, false); })};
       },
       false, [] { return std::vector<std::string>{file("broken.m2v")}; }},
      // A closed GOP's are predicted from its I picture alone: a broken link takes nothing from
      // them.
      {"leading B pictures of a closed GOP after a broken link",
       [] {
         return std::vector<std::string>{edited("es.m2v", "brokenclosed.m2v", [](bytes d) { return brokenlink(d, true); })};
       }},
      // At a stream's start, an open GOP's B pictures ahead of its I picture cannot be decoded; a
      // closed GOP's can, and are frames, also at the start of a stream after another.
      {"a stream starting at an open GOP",
       [] {
         return std::vector<std::string>{
             edited("es.m2v", "opengop.m2v", [](bytes d) { return cutout(d, 0, nth(d, 0xB3, 1)); })};
       }},
      {"a stream starting at a closed GOP with B pictures ahead of its I picture",
       [] { return std::vector<std::string>{edited("es.m2v", "closedstart.m2v", closedstart)}; }},
      {"a transport stream, then an elementary stream starting at a closed GOP with B pictures ahead of its I picture",
       [] { return std::vector<std::string>{file("ts.ts"), edited("es.m2v", "closedstart.m2v", closedstart)}; }, true},
      {"a program stream, then an elementary stream starting at a closed GOP with B pictures ahead of its I picture",
       [] { return std::vector<std::string>{file("ps.mpg"), edited("es.m2v", "closedstart.m2v", closedstart)}; }, true},
      {"an elementary stream, then a transport stream starting at a closed GOP with B pictures ahead of its I picture",
       [] {
         const std::string es = edited("es.m2v", "closedstart.m2v", closedstart), ts = file("closedstart.ts");
         const int rc = test::run({test::ffmpegpath(), "-nostdin", "-y", "-loglevel", "error", "-fflags", "+genpts", "-r",
                                   "25", "-i", es, "-c", "copy", "-f", "mpegts", ts});
         return rc == 0 ? std::vector<std::string>{file("es.m2v"), ts} : std::vector<std::string>{};
       },
       true},
      {"MPEG-1 starting at a closed GOP with B pictures ahead of its I picture",
       [] { return std::vector<std::string>{edited("mpeg1.m1v", "m1closedstart.m1v", closedstart)}; }},
      {"MPEG-1 starting at an open GOP",
       [] {
         return std::vector<std::string>{
             edited("mpeg1.m1v", "m1opengop.m1v", [](bytes d) { return cutout(d, 0, nth(d, 0xB3, 1)); })};
       }},
      {"a stream starting in the middle of a GOP, without its GOP header",
       [] {
         return std::vector<std::string>{edited("es.m2v", "midgop.m2v", [](bytes d) {
           d.erase(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(nth(d, 0xB3, 1)));
           const std::size_t gop = nth(d, 0xB8, 0);
           return cutout(d, gop, gop + 8);
         })};
       }},
      {"a GOP of 24 pictures whose second I picture is the thirteenth",
       [] { return std::vector<std::string>{edited("es.m2v", "secondi.m2v", secondi)}; }},
      // A recording that stops inside a GOP: the stream of three B pictures between anchors after
      // one of one B picture stops after its first six pictures (I P B B B P); the B pictures shown
      // before its last P picture were never recorded. No anchor is missing.
      {"one B picture between anchors, then three, the last GOP cut after six pictures",
       [] {
         return std::vector<std::string>{file("b1.m2v"), edited("b3.m2v", "b3cut.m2v", [](bytes d) {
           return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pictures(d)[6].at));
         })};
       }},
      // The decoder does not take a sequence header whose marker bit is clear: the size it says
      // is no change of the stream's.
      {"a damaged sequence header that says another size",
       [] {
         return std::vector<std::string>{edited("es.m2v", "seqsize.m2v", [](bytes d) {
           const std::size_t seq = nth(d, 0xB3, 2);
           d[seq + 6] = static_cast<char>(0x40);                        // height 0x120 -> 0x140
           d[seq + 4 + 6] = static_cast<char>(d[seq + 4 + 6] & ~0x20);  // marker bit
           return d;
         })};
       }},
      // A project's files are one stream, whatever byte they are split at.
      {"an elementary stream in 300 pieces, most without a start code",
       [] {
         return pieces("es.m2v", "es300_", [](const bytes& d) {
           std::vector<std::size_t> cuts;
           for (std::size_t k = 1; k < 300; ++k) cuts.push_back(d.size() * k / 300);
           return cuts;
         });
       }},
      // An association table whose CRC is wrong is no table, not another recording's: its
      // transport_stream_id changed, the file it begins goes on with the stream.
      {"a transport stream split at an association table whose CRC is wrong",
       [] {
         edited("ts.ts", "badcrc.ts", [](bytes d) {
           d[middlepat(d) + 9] ^= 6;  // transport_stream_id's low byte
           return d;
         });
         return pieces("badcrc.ts", "badcrc_", [](const bytes& d) { return std::vector<std::size_t>{middlepat(d)}; });
       }},
      {"a transport stream split between two packets of a picture's PES packet",
       [] { return pieces("ts.ts", "tssplit_", [](const bytes& d) { return std::vector<std::size_t>{test::tsinsidepes(d, d.size() / 2)}; }); }},
      // Files of different containers: each begins a stream of its own where the stream before it
      // ends whole and it begins with its container's full start.
      {"an elementary stream, then a program stream", [] { return std::vector<std::string>{file("es.m2v"), file("ps.mpg")}; }, true},
      {"a program stream, then an elementary stream", [] { return std::vector<std::string>{file("ps.mpg"), file("es.m2v")}; }, true},
      {"a transport stream, then an elementary stream", [] { return std::vector<std::string>{file("ts.ts"), file("es.m2v")}; }, true},
      {"an elementary stream, then a transport stream", [] { return std::vector<std::string>{file("es.m2v"), file("ts.ts")}; }, true},
      // The stream of another container ends the cut stream: the pictures its last GOP lacks are
      // no loss.
      {"an elementary stream cut inside its last GOP, then a program stream",
       [] {
         return std::vector<std::string>{
             edited("es.m2v", "escutlast.m2v", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pictureof(d, 4, 7).at)); }),
             file("ps.mpg")};
       },
       true},
      {"a program stream, then a transport stream, then a program stream",
       [] { return std::vector<std::string>{file("ps.mpg"), file("ts.ts"), file("ps.mpg")}; }, true},
      {"a program stream, then an elementary stream after two zero bytes",
       [] { return std::vector<std::string>{file("ps.mpg"), edited("es.m2v", "zeros2.m2v", [](bytes d) { return bytes(2, 0) + d; })}; },
       true},
      {"a transport stream, then an elementary stream after four zero bytes",
       [] { return std::vector<std::string>{file("ts.ts"), edited("es.m2v", "zeros4.m2v", [](bytes d) { return bytes(4, 0) + d; })}; },
       true},
      {"an elementary stream, then a transport stream begun inside a packet",
       [] {
         return std::vector<std::string>{file("es.m2v"), edited("ts.ts", "midpacket.ts", [](bytes d) { return cutout(d, 0, 100); })};
       },
       true},
      {"a program stream, then an M2TS begun inside a packet",
       [] {
         return std::vector<std::string>{file("ps.mpg"), edited("bd.m2ts", "midpacket.m2ts", [](bytes d) { return cutout(d, 0, 150); })};
       },
       true},
      {"two transport streams whose video has different PIDs", [] { return std::vector<std::string>{file("ts.ts"), file("pid.ts")}; },
       true},
      {"an M2TS, then a transport stream", [] { return std::vector<std::string>{file("bd.m2ts"), file("ts.ts")}; }, true},
      // A recording cut into files whose last holds no association table, then another recording:
      // the first recording's files are one stream, whatever table the next brings.
      {"a transport stream cut at a video PES packet after its last table, then one of another transport_stream_id",
       [] {
         std::vector<std::string> f = pieces("ts.ts", "tslast_", [](const bytes& d) { return std::vector<std::size_t>{afterlasttable(d, 188, 0, 0)}; });
         f.push_back(file("tsid.ts"));
         return f;
       },
       true, [] { return std::vector<std::string>{file("ts.ts"), file("tsid.ts")}; }},
      {"a transport stream cut inside a packet a few packets after its last table, then one of another service",
       [] {
         std::vector<std::string> f = pieces("ts.ts", "tsin_", [](const bytes& d) { return std::vector<std::size_t>{afterlasttable(d, 188, 3, 100)}; });
         f.push_back(file("service.ts"));
         return f;
       },
       true, [] { return std::vector<std::string>{file("ts.ts"), file("service.ts")}; }},
      {"an M2TS cut at a video PES packet after its last table, then one of another transport_stream_id",
       [] {
         std::vector<std::string> f = pieces("bd.m2ts", "bdlast_", [](const bytes& d) { return std::vector<std::size_t>{afterlasttable(d, 192, 0, 0)}; });
         f.push_back(file("bdtsid.m2ts"));
         return f;
       },
       true, [] { return std::vector<std::string>{file("bd.m2ts"), file("bdtsid.m2ts")}; }},
      {"a transport stream, then an M2TS", [] { return std::vector<std::string>{file("ts.ts"), file("bd.m2ts")}; }, true},
      {"a transport stream that ends inside a packet, then an elementary stream",
       [] {
         return std::vector<std::string>{edited("ts.ts", "tsend.ts", [](bytes d) { return d + bytes(d.begin(), d.begin() + 37); }),
                                         file("es.m2v")};
       },
       true},
      // A transport stream of 204-byte packets begun inside the packet before the one that holds
      // its second sequence header: read from that packet on.
      {"an elementary stream, then a transport stream of 204-byte packets begun one byte before a packet",
       after204("es.m2v", 1), true},
      {"a program stream, then a transport stream of 204-byte packets begun 15 bytes before a packet",
       after204("ps.mpg", 15), true},
      {"an elementary stream, then a transport stream of 204-byte packets begun 16 bytes before a packet",
       after204("es.m2v", 16), true},
      {"a program stream, then a transport stream of 204-byte packets begun 203 bytes before a packet",
       after204("ps.mpg", 203), true},
      {"a program stream with one byte after its last pack, then an elementary stream",
       [] {
         return std::vector<std::string>{edited("ps.mpg", "psend.mpg", [](bytes d) { return d + bytes(1, static_cast<char>(0xFF)); }),
                                         file("es.m2v")};
       },
       true},
      {"an elementary stream split at a user-data block with sync bytes 188 apart",
       [] {
         std::size_t at = 0;
         const bytes d = test::syncgrid(readall(file("es.m2v")), 188, at);
         writeall(file("grid.m2v"), d);
         return pieces("grid.m2v", "grid_", [at](const bytes&) { return std::vector<std::size_t>{at}; });
       }},
      // A recording begun inside its video after another stream: its pictures before its first
      // sequence header, and the B pictures ahead of its first I picture, need references the
      // stream before does not hold for it; the bytes before its first whole structure are no part
      // of the stream before's last picture.
      {"an elementary stream, then a transport stream begun 1000 bytes in",
       [] {
         return std::vector<std::string>{file("es.m2v"), edited("ts.ts", "ts1000.ts", [](bytes d) { return cutout(d, 0, 1000); })};
       },
       true},
      {"a program stream, then an elementary stream begun at an open GOP's sequence header",
       [] {
         return std::vector<std::string>{file("ps.mpg"), edited("es.m2v", "opengop.m2v", [](bytes d) {
           return cutout(d, 0, nth(d, 0xB3, 1));
         })};
       },
       true},
      {"a transport stream, then an elementary stream begun at an open GOP's sequence header",
       [] { return std::vector<std::string>{file("ts.ts"), file("opengop.m2v")}; }, true},
      {"an elementary stream, then a transport stream begun inside a packet in the middle of a GOP",
       [] {
         return std::vector<std::string>{file("es.m2v"), edited("ts.ts", "tsmidgop.ts", [](bytes d) {
           return cutout(d, 0, test::tsinsidepes(d, d.size() * 3 / 7) + 57);
         })};
       },
       true},
      {"an elementary stream, then a program stream begun inside a pack that carries the rest of a picture",
       [] {
         return std::vector<std::string>{file("es.m2v"), edited("ps.mpg", "psmid.mpg", [](bytes d) {
           std::size_t at = d.size() / 3;
           while (at + 4 < d.size() && !startcode(d, at, 0xE0)) ++at;
           return cutout(d, 0, at + 700);
         })};
       },
       true},
      // Zero stuffing up to where the demuxer would give up looking for a sync byte: the
      // transport stream begins at its first packet.
      {"an elementary stream, then a transport stream after 64 KiB of zero bytes",
       [] {
         return std::vector<std::string>{file("es.m2v"), edited("ts.ts", "zeros65536.ts", [](bytes d) { return bytes(65536, 0) + d; })};
       },
       true,
       [] { return std::vector<std::string>{file("es.m2v"), file("ts.ts")}; }},
      {"a program stream, then an M2TS begun inside a packet after 40,000 zero bytes",
       [] {
         return std::vector<std::string>{file("ps.mpg"), edited("bd.m2ts", "zeros40000.m2ts", [](bytes d) {
           return bytes(40000, 0) + cutout(d, 0, 150);
         })};
       },
       true,
       [] { return std::vector<std::string>{file("ps.mpg"), file("midpacket.m2ts")}; }},
      // A recording's last bytes in a file of their own are its own, not the rest of a pack or
      // packet of the stream after it: its last picture whole. The reference: each recording
      // decoded on its own.
      {"an elementary stream whose last 1500 bytes are a file, then a program stream",
       [] { return lastbytes("es.m2v", 1500, "ps.mpg"); }, true, [] { return std::vector<std::string>{file("es.m2v"), file("ps.mpg")}; }},
      {"an elementary stream whose last 40,000 bytes are a file, then a program stream",
       [] { return lastbytes("es.m2v", 40000, "ps.mpg"); }, true, [] { return std::vector<std::string>{file("es.m2v"), file("ps.mpg")}; }},
      {"an elementary stream whose last 100 bytes are a file, then a transport stream",
       [] { return lastbytes("es.m2v", 100, "ts.ts"); }, true, [] { return std::vector<std::string>{file("es.m2v"), file("ts.ts")}; }},
      {"an elementary stream whose last 150 bytes are a file, then an M2TS",
       [] { return lastbytes("es.m2v", 150, "bd.m2ts"); }, true, [] { return std::vector<std::string>{file("es.m2v"), file("bd.m2ts")}; }},
      {"a transport stream whose last packet is a file, then a program stream",
       [] { return lastbytes("ts.ts", 188, "ps.mpg"); }, true, [] { return std::vector<std::string>{file("ts.ts"), file("ps.mpg")}; }},
      {"a transport stream whose last 1000 bytes are a file, then an elementary stream",
       [] { return lastbytes("ts.ts", 1000, "es.m2v"); }, true, [] { return std::vector<std::string>{file("ts.ts"), file("es.m2v")}; }},
      // A recording begun inside a packet, its first file the rest of that packet alone, after an
      // elementary stream that ends with its end code: a stream of its own from that file.
      {"an elementary stream with its end code, then a transport stream begun inside a packet whose rest is a file",
       [] {
         const std::string ended = edited("es.m2v", "esend.m2v", [](bytes d) { return d + bytes{0, 0, 1, static_cast<char>(0xB7)}; });
         std::vector<std::string> out = pieces("midpacket.ts", "midpacket_", [](const bytes&) { return std::vector<std::size_t>{88}; });
         out.insert(out.begin(), ended);
         return out;
       },
       true, [] { return std::vector<std::string>{file("esend.m2v"), file("midpacket.ts")}; }},
      {"an elementary stream with its end code, then a transport stream begun inside a packet whose first file is 50 bytes",
       [] {
         std::vector<std::string> out = pieces("midpacket.ts", "midpacket50_", [](const bytes&) { return std::vector<std::size_t>{50}; });
         out.insert(out.begin(), file("esend.m2v"));
         return out;
       },
       true, [] { return std::vector<std::string>{file("esend.m2v"), file("midpacket.ts")}; }},
      // Without its end code, an elementary stream's end shows only in its last picture: whole
      // where its bytes stop, the rest of a packet or pack after it is the next recording's.
      {"an elementary stream without its end code, then a transport stream begun inside a packet whose rest is a file",
       [] {
         std::vector<std::string> out = pieces("midpacket.ts", "midpacketrest_", [](const bytes&) { return std::vector<std::size_t>{88}; });
         out.insert(out.begin(), file("es.m2v"));
         return out;
       },
       true, [] { return std::vector<std::string>{file("es.m2v"), file("midpacket.ts")}; }},
      {"an elementary stream without its end code, then a program stream begun inside a pack whose rest is a file",
       [] {
         const std::string midpack = edited("ps.mpg", "midpack.mpg", [](bytes d) { return cutout(d, 0, 1000); });
         std::vector<std::string> out = pieces("midpack.mpg", "midpackrest_", [](const bytes&) { return std::vector<std::size_t>{1048}; });
         out.insert(out.begin(), file("es.m2v"));
         return out;
       },
       true, [] { return std::vector<std::string>{file("es.m2v"), file("midpack.mpg")}; }},
      // A recording's last packet or pack in several files smaller than one: every one of them is
      // the recording's, its last picture whole.
      {"a transport stream whose last 100 bytes are files of 89 and 11 bytes, then an elementary stream, then a program stream",
       [] { return tailfiles("ts.ts", {89, 11}, {"es.m2v", "ps.mpg"}); }, true,
       [] { return std::vector<std::string>{file("ts.ts"), file("es.m2v"), file("ps.mpg")}; }},
      {"a transport stream whose last 2 bytes are two files, then a program stream",
       [] { return tailfiles("ts.ts", {1, 1}, {"ps.mpg"}); }, true,
       [] { return std::vector<std::string>{file("ts.ts"), file("ps.mpg")}; }},
      {"a transport stream whose last 25 bytes are files of 10, 10 and 5 bytes, then one of another transport_stream_id",
       [] { return tailfiles("ts.ts", {10, 10, 5}, {"tsid.ts"}); }, true,
       [] { return std::vector<std::string>{file("ts.ts"), file("tsid.ts")}; }},
      {"an M2TS whose last 150 bytes are files of 50 and 100 bytes, then a transport stream",
       [] {
         // Without the null packets that pad the M2TS at its end: its last packets are the video's.
         edited("bd.m2ts", "bdvideo.m2ts", [](bytes d) {
           while (d.size() >= 192 && ((d[d.size() - 191] & 0x1F) << 8 | static_cast<uint8_t>(d[d.size() - 190])) == 0x1FFF)
             d.resize(d.size() - 192);
           return d;
         });
         return tailfiles("bdvideo.m2ts", {50, 100}, {"ts.ts"});
       },
       true, [] { return std::vector<std::string>{file("bdvideo.m2ts"), file("ts.ts")}; }},
      {"a transport stream of 204-byte packets whose last 100 bytes are files of 96 and 4 bytes, then an elementary stream",
       [] { return tailfiles("ts204.ts", {96, 4}, {"es.m2v"}); }, true,
       [] { return std::vector<std::string>{file("ts204.ts"), file("es.m2v")}; }},
      {"a program stream whose last 100 bytes are files of 89 and 11 bytes, then a transport stream",
       [] { return tailfiles("ps.mpg", {89, 11}, {"ts.ts"}); }, true,
       [] { return std::vector<std::string>{file("ps.mpg"), file("ts.ts")}; }},
      // An elementary stream's last byte, a zero its last slice needs, as a file of its own: the
      // stream's, not zero stuffing before the next stream.
      {"an elementary stream whose last byte, a zero, is a file of its own, then a program stream",
       [] { return tailfiles("zeroend.m2v", {1}, {"ps.mpg"}); }, true,
       [] { return std::vector<std::string>{file("zeroend.m2v"), file("ps.mpg")}; }},
      {"an elementary stream whose last byte, a zero, is a file of its own, then a transport stream",
       [] { return tailfiles("zeroend.m2v", {1}, {"ts.ts"}); }, true,
       [] { return std::vector<std::string>{file("zeroend.m2v"), file("ts.ts")}; }},
      // After a sequence end code, bytes up to the next header belong to no picture: another
      // recording's slice data there takes nothing from the last picture.
      {"an elementary stream, then a file of its end code and 80 bytes of another recording's slice data, then a transport stream",
       [] {
         writeall(file("strayend.bin"), strayafterend(readall(file("es.m2v"))));
         return std::vector<std::string>{file("es.m2v"), file("strayend.bin"), file("ts.ts")};
       },
       true, [] { return std::vector<std::string>{file("es.m2v"), file("ts.ts")}; }},
      // The pictures after an end code are decoded where no sequence header comes first, as the
      // decoder decodes them.
      {"an elementary stream whose end code is followed by a GOP without a sequence header",
       [] {
         return std::vector<std::string>{edited("es.m2v", "gopafterend.m2v", [](bytes d) {
           const std::size_t gop = nth(d, 0xB8, 2);
           return d + bytes{0, 0, 1, static_cast<char>(0xB7)} +
                  bytes(d.begin() + static_cast<std::ptrdiff_t>(gop), d.begin() + static_cast<std::ptrdiff_t>(nth(d, 0xB3, 3)));
         })};
       }},
      {"an elementary stream whose end code is followed by another recording's slice data in its own file",
       [] {
         return std::vector<std::string>{edited("es.m2v", "strayinside.m2v", [](bytes d) { return d + strayafterend(d); })};
       },
       false, [] { return std::vector<std::string>{file("es.m2v")}; }},
      {"a program stream split inside a pack",
       [] {
         // 100 bytes into the payload of a PES packet of the video from the middle on.
         return pieces("ps.mpg", "pssplit_", [](const bytes& d) {
           std::size_t at = d.size() / 2;
           while (at + 4 < d.size() && !startcode(d, at, 0xE0)) ++at;
           return std::vector<std::size_t>{at + 100};
         });
       }},
  };
  for (const soundrow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> files = row.files();
    const std::vector<test::picture> ref =
        row.same ? reference(row.same(), file("joined.bin"), true) : reference(files, file("joined.bin"), row.separately);
    ASSERT_FALSE(ref.empty());
    const std::string project = file("sound.d2v");
    test::writed2v(project, files);
    const given g = fetchall(project);
    EXPECT_EQ(g.frames.size(), ref.size());
    if (g.frames.size() != ref.size()) continue;  // the rows after it are still tried
    std::vector<int> notsound;
    for (std::size_t n = 0; n < ref.size(); ++n) {
      const fetched& f = g.frames[n];
      if (f.status != 0) notsound.push_back(static_cast<int>(n));
      EXPECT_TRUE(same(f, ref[n])) << "frame " << n << " (status " << f.status << ": " << f.why << ")";
    }
    EXPECT_EQ(listed(notsound), "");
  }
}

// The decoder's mpeg2enc stream, where the program is installed.
TEST_F(ProjectRef, AStreamOfAnotherEncoder) {
  const std::string enc = "/usr/bin/mpeg2enc";
  if (access(enc.c_str(), X_OK) != 0) GTEST_SKIP() << "mpeg2enc is not installed";
  const std::string y4m = file("in.y4m");
  ASSERT_EQ(test::run({test::ffmpegpath(), "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=352x288:rate=25", "-frames:v", "40", "-pix_fmt", "yuv420p", y4m}),
            0);
  const std::string out = file("mpeg2enc.m2v");
  ASSERT_EQ(test::run({"/bin/sh", "-c", enc + " -f 3 -b 3000 -g 12 -G 12 -o " + out + " < " + y4m}), 0);
  const std::vector<test::picture> ref = test::decodeall(out);
  ASSERT_EQ(ref.size(), 40u);
  const std::string project = file("mpeg2enc.d2v");
  test::writed2v(project, {out});
  const given g = fetchall(project);
  ASSERT_EQ(g.frames.size(), ref.size());
  for (std::size_t n = 0; n < ref.size(); ++n) {
    EXPECT_EQ(g.frames[n].status, 0) << "frame " << n << ": " << g.frames[n].why;
    EXPECT_TRUE(same(g.frames[n], ref[n])) << "frame " << n;
  }
}

// mpeg2enc's 3:2 pulldown stream of 48 pictures (24 of them repeat a field), where the program is
// installed; empty otherwise.
std::string pulldownstream(const std::string& out) {
  const std::string enc = "/usr/bin/mpeg2enc";
  if (access(enc.c_str(), X_OK) != 0) return {};
  const std::string y4m = out + ".y4m";
  if (test::run({test::ffmpegpath(), "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                 "testsrc2=size=352x480:rate=24000/1001", "-frames:v", "48", "-pix_fmt", "yuv420p", y4m}) != 0)
    return {};
  const int rc = test::run({"/bin/sh", "-c", enc + " -v 0 -f 3 -p -b 3000 -o " + out + " < " + y4m});
  std::remove(y4m.c_str());
  return rc == 0 ? out : std::string();
}

// What an elementary stream's headers say of it.
struct esfacts {
  int longestgop = 0;       // pictures between two GOP headers, at most
  int bpictures = 0;
  int gops = 0, closedgops = 0;
  int chroma = 0;           // the sequence extension's chroma_format; 0 without one (MPEG-1)
  int progressive = -1;     // its progressive_sequence
  int fieldframes = 0;      // pictures coded as interlaced frames (progressive_frame clear)
  int repeats = 0;          // pictures with repeat_first_field set
  int mostb = 0;            // B pictures one after the other in decoding order, at most
  int fieldpictures = 0;    // pictures that are one field (picture_structure top or bottom)
};

esfacts factsof(const bytes& d) {
  esfacts f;
  int ingop = 0, brun = 0;
  for (std::size_t i = 0; i + 9 < d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const uint8_t code = static_cast<uint8_t>(d[i + 3]);
    const auto b = [&d, i](std::size_t k) { return static_cast<uint8_t>(d[i + k]); };
    if (code == 0xB8) {
      ++f.gops;
      f.closedgops += (b(7) & 0x40) != 0;
      ingop = 0;
    } else if (code == 0x00) {
      f.longestgop = std::max(f.longestgop, ++ingop);
      f.bpictures += ((b(5) >> 3) & 7) == 3;
      brun = ((b(5) >> 3) & 7) == 3 ? brun + 1 : 0;
      f.mostb = std::max(f.mostb, brun);
    } else if (code == 0xB5 && b(4) >> 4 == 1) {
      f.chroma = (b(5) >> 1) & 3;
      f.progressive = (b(5) >> 3) & 1;
    } else if (code == 0xB5 && b(4) >> 4 == 8) {
      f.fieldframes += (b(8) >> 7) == 0;
      f.repeats += (b(7) >> 1) & 1;
      f.fieldpictures += (b(6) & 3) != 3;
    }
  }
  return f;
}

// The streams the tests are made of are what their names say: ffmpeg takes some options only as
// requests (a GOP of 1200 pictures it shortens to 600 unless allowed more).
TEST_F(ProjectRef, FixturesAreWhatTheirNamesSay) {
  const esfacts es = factsof(readall(file("es.m2v"))), closed = factsof(readall(file("closed.m2v"))),
                low = factsof(readall(file("lowdelay.m2v"))), mpeg1 = factsof(readall(file("mpeg1.m1v"))),
                long600 = factsof(readall(file("long.m2v"))), long1200 = factsof(readall(file("gop1200.m2v"))),
                s422 = factsof(readall(file("small422.m2v"))), inter = factsof(readall(file("interlaced.m2v")));
  EXPECT_GT(es.bpictures, 0);
  EXPECT_LT(es.closedgops, es.gops) << "open GOPs";
  EXPECT_EQ(closed.closedgops, closed.gops);
  EXPECT_EQ(low.bpictures, 0);
  EXPECT_EQ(mpeg1.chroma, 0) << "no sequence extension";
  // I pictures 600 frames apart: the first GOP's last two B pictures follow the next GOP header.
  EXPECT_EQ(long600.longestgop, 598);
  EXPECT_GT(long1200.longestgop, 1024) << "temporal references wrap";
  EXPECT_EQ(s422.chroma, 2);
  EXPECT_EQ(es.chroma, 1);
  EXPECT_EQ(inter.progressive, 0);
  EXPECT_EQ(inter.fieldframes, 48);
  EXPECT_EQ(es.fieldframes, 0);
  EXPECT_EQ(inter.fieldpictures, 0);
  const esfacts b1 = factsof(readall(file("b1.m2v"))), b3 = factsof(readall(file("b3.m2v"))),
                e422 = factsof(readall(file("es422.m2v"))), fields = factsof(readall(file("fields.m2v")));
  EXPECT_EQ(es.mostb, 2);
  EXPECT_EQ(b1.mostb, 1);
  EXPECT_EQ(b3.mostb, 3);
  EXPECT_EQ(e422.chroma, 2);
  const std::vector<test::picture> es240 = test::decodeall(file("es240.m2v"));
  ASSERT_FALSE(es240.empty());
  EXPECT_EQ(es240[0].height, 240);
  // The field-picture stream: 30 frames of two fields each in five closed GOPs, each frame the
  // picture of its number.
  EXPECT_EQ(fields.fieldpictures, 60);
  EXPECT_EQ(fields.gops, 5);
  EXPECT_EQ(fields.closedgops, 5);
  EXPECT_EQ(fields.mostb, 4) << "two B frames of two fields each";
  const std::vector<test::picture> fieldframes = test::decodeall(file("fields.m2v"));
  ASSERT_EQ(fieldframes.size(), 30u);
  for (int n = 0; n < 30; ++n)
    EXPECT_EQ(test::numberof(fieldframes[static_cast<std::size_t>(n)].y.data(), 128, 128, 96), n);
  int score = 0;
  for (const auto& [name, format] : {std::pair<const char*, const char*>{"es.m2v", "mpegvideo"},
                                     {"ps.mpg", "mpeg"},
                                     {"ts.ts", "mpegts"}}) {
    const AVInputFormat* f = probemedia(file(name), score);
    EXPECT_TRUE(f && f->name == std::string(format)) << name;
  }
  const std::string pulldown = pulldownstream(file("pulldown.m2v"));
  if (!pulldown.empty()) {
    const esfacts pd = factsof(readall(pulldown));
    EXPECT_EQ(pd.repeats, 24);
    EXPECT_EQ(pd.progressive, 0);
  }
}

// The pictures a stream holds, each field picture on its own: the picture start codes of its video
// (read through the demuxer), and one more where the stream begins inside a picture (slices come
// before its first picture start code).
int heldpictures(const std::string& path) {
  int count = 0;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) != 0) return -1;
  avformat_find_stream_info(fmt, nullptr);
  const int s = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* pkt = av_packet_alloc();
  bool pictureseen = false;
  while (s >= 0 && av_read_frame(fmt, pkt) >= 0) {
    for (int i = 0; pkt->stream_index == s && i + 3 < pkt->size; ++i) {
      if (pkt->data[i] != 0 || pkt->data[i + 1] != 0 || pkt->data[i + 2] != 1) continue;
      const uint8_t code = pkt->data[i + 3];
      if (code == 0x00 || (!pictureseen && code >= 0x01 && code <= 0xAF)) ++count;
      pictureseen = true;
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return count;
}

// The pictures a project's data lines list against those its streams hold. A project made before
// its stream was cut short lists more: the opening says so, with both counts (every coded picture
// its streams hold, each field picture on its own), and the frames are the ones the stream holds,
// as libavcodec decodes them; a script's MPEG2Source over it says the same in the source's words.
// Projects whose streams hold every picture listed say nothing, however their data lines count
// them: interlaced and 3:2 pulldown frames (one flag word per coded picture), field pictures one
// flag word each, and a stream that begins inside a GOP, each of its pictures counted as
// libavformat's parser counts them (those before its first sequence header, which cannot be shown,
// and the one it begins inside).
// A transport stream begun inside a packet after an elementary stream (of 188, 192 and 204-byte
// packets, begun 1 to size - 1 bytes before the packet that holds its second sequence header):
// where it no longer holds its packets after the opening, the message names its first packet at
// the byte of the file where that packet begins (a 204-byte packet at its sync byte, an M2TS
// packet at its time code), never a byte before the file's start.
TEST_F(ProjectRef, ATransportStreamBegunInsideAPacketNamesItsPacketsAtTheirOwnBytes) {
  const std::vector<test::picture> es = test::decodeall(file("es.m2v"));
  for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"ts.ts", 188}, {"bd.m2ts", 192}, {"ts204.ts", 204}})
    for (const std::size_t before : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, size - 1}) {
      const std::string what = std::string(name) + " begun " + std::to_string(before) + " bytes before a packet";
      SCOPED_TRACE(what);
      const bytes d = readall(file(name));
      const std::size_t packet = nth(d, 0xB3, 1) / size * size;
      ASSERT_GT(packet, before);
      const std::string cut = file("begun.ts");
      writeall(cut, cutout(d, 0, packet - before));
      const std::string project = file("begun.d2v");
      test::writed2v(project, {file("es.m2v"), cut});
      ASSERT_EQ(mpgload("DGDecode.dll"), 0);
      srcvideo v;
      ASSERT_EQ(mpgopen(project, v), 0) << mpgerror();
      ASSERT_GT(v.frames, static_cast<int>(es.size()));
      bytes noisy(d.size() - (packet - before));
      std::mt19937 rng(3);
      for (char& c : noisy) c = static_cast<char>(rng());
      writeall(cut, noisy);
      const fetched f = fetch(static_cast<int>(es.size()), v.width, v.height);
      EXPECT_NE(f.status, 0);
      EXPECT_NE(f.why.find("\"" + cut + "\" no longer holds its packet at byte " + std::to_string(before)), std::string::npos) << f.why;
      EXPECT_EQ(f.why.find("byte -"), std::string::npos) << f.why;
      mpgclose();
      ASSERT_EQ(mpgfree(), 0);
    }
}

TEST_F(ProjectRef, AProjectListingMorePicturesThanItsStreamsHoldIsTold) {
  const std::string pulldown = pulldownstream(file("pulldown.m2v"));
  const struct {
    const char* name;
    std::function<std::string()> stream;
    int listed;      // the pictures the project lists: those made; -1 as libavformat's parser counts them
    bool cutshort;   // the stream was cut after the project was made
  } rows[] = {
      {"an elementary stream", [] { return file("es.m2v"); }, 48, false},
      {"a program stream", [] { return file("ps.mpg"); }, 48, false},
      {"a transport stream", [] { return file("ts.ts"); }, 48, false},
      {"interlaced frame pictures", [] { return file("interlaced.m2v"); }, 48, false},
      {"3:2 pulldown", [&pulldown] { return pulldown; }, 48, false},
      {"an elementary stream cut short",
       [] { return edited("es.m2v", "escut.m2v", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() * 3 / 5)); }); },
       48, true},
      {"a transport stream cut short",
       [] { return edited("ts.ts", "tscut.ts", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2 / 188 * 188)); }); },
       48, true},
      // Its last unit holds the headers of a GOP whose pictures were cut off: no picture.
      {"an elementary stream cut after a sequence header and a GOP header",
       [] { return edited("es.m2v", "escuthdr.m2v", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pictureof(d, 3, 2).at)); }); },
       48, true},
      // As a broadcast recording begins: 500 bytes into the first B picture of the second GOP.
      {"an elementary stream that begins inside a GOP",
       [] { return edited("es.m2v", "esinside.m2v", [](bytes d) { return bytes(d.begin() + static_cast<std::ptrdiff_t>(pictureof(d, 2, 0).at + 500), d.end()); }); },
       -1, false},
      {"field pictures, one flag word each", [] { return file("fields.m2v"); }, 60, false},
      // Every picture the stream holds is a frame, those before its first I picture too.
      {"P and B pictures before a stream's first I picture",
       [] { return edited("es.m2v", "esnofirsti.m2v", withoutfirsti); }, 47, false},
      {"an elementary stream cut short after losing its first I picture",
       [] {
         return edited("es.m2v", "esnoicut.m2v", [](bytes d) {
           d = withoutfirsti(d);
           return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pictureof(d, 2, 2).at));
         });
       },
       47, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string stream = row.stream();
    if (stream.empty()) {
      std::printf("mpeg2enc is not installed: no 3:2 pulldown stream\n");
      continue;
    }
    const int listed = row.listed < 0 ? test::codedpictures({stream}) : row.listed;
    const int held = heldpictures(stream);
    EXPECT_EQ(held < listed, row.cutshort) << held << " pictures";
    std::vector<test::picture> ref = test::decodeall(stream);
    ref.erase(std::remove_if(ref.begin(), ref.end(), test::greystandin), ref.end());
    const std::string project = file("listed.d2v");
    test::writed2v(project, {stream}, 16, "25000 (25/1)", "0,0,0,0", listed);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    ASSERT_EQ(mpgopen(project, v), 0) << mpgerror();
    EXPECT_EQ(mpgwarning(), row.cutshort ? "the project lists " + std::to_string(listed) +
                                               " pictures, its streams hold only " + std::to_string(held)
                                         : std::string());
    EXPECT_EQ(v.frames, static_cast<int>(ref.size()));
    mpgclose();
    EXPECT_EQ(mpgwarning(), "") << "no project is open";
    ASSERT_EQ(mpgfree(), 0);

    const std::vector<std::string> told = importwarnings("MPEG2Source(\"listed.d2v\")", v);
    EXPECT_EQ(told, row.cutshort ? std::vector<std::string>{"MPEG2Source: \"listed.d2v\": the project lists " + std::to_string(row.listed) +
                                                            " pictures, its streams hold only " + std::to_string(held)}
                                 : std::vector<std::string>{});
    EXPECT_EQ(v.frames, static_cast<int>(ref.size()));
  }
}

// A script opening several projects whose streams were cut short tells each, in the order it
// opens them, also one it does not use, each note naming its project as the script names it; the
// warnings belong to the script imported: a script that then fails, or one over a whole project,
// tells none, nor does the server once released.
TEST_F(ProjectRef, EachProjectSourceOfAScriptTellsItsOwnShortStreams) {
  const std::string es = edited("es.m2v", "esshort.m2v", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() * 3 / 5)); });
  const std::string ts = edited("ts.ts", "tsshort.ts", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2 / 188 * 188)); });
  test::writed2v(file("esshort.d2v"), {es}, 16, "25000 (25/1)", "0,0,0,0", 48);
  test::writed2v(file("tsshort.d2v"), {ts}, 16, "25000 (25/1)", "0,0,0,0", 48);
  test::writed2v(file("whole.d2v"), {file("es.m2v")}, 16, "25000 (25/1)", "0,0,0,0", 48);
  auto lacks = [](const std::string& project, const std::string& stream) {
    return "MPEG2Source: \"" + project + "\": the project lists 48 pictures, its streams hold only " +
           std::to_string(test::codedpictures({stream}));
  };
  const struct {
    std::string script;
    int status;  // avsimport's
    std::vector<std::string> told;
  } scripts[] = {
      {"unused = MPEG2Source(\"esshort.d2v\")\nMPEG2Source(\"whole.d2v\")\nMPEG2Source(\"tsshort.d2v\").Trim(0, 9)\n", 0,
       {lacks("esshort.d2v", es), lacks("tsshort.d2v", ts)}},
      {"MPEG2Source(\"esshort.d2v\")\nTrim(999, 0)\nMPEG2Source(\"tsshort.d2v\")\n", 3, {}},
      {"MPEG2Source(\"whole.d2v\")\n", 0, {}},
      {"MPEG2Source(\"tsshort.d2v\")\n", 0, {lacks("tsshort.d2v", ts)}},
      {"MPEG2Source(\"" + file("esshort.d2v") + "\")\n", 0, {lacks(file("esshort.d2v"), es)}},
  };
  for (const auto& c : scripts) {
    SCOPED_TRACE(c.script);
    srcvideo v;
    EXPECT_EQ(importwarnings(c.script, v, c.status), c.told);
  }
  avsfree();
  EXPECT_EQ(avswarnings(), std::vector<std::string>{}) << "no script is imported";
}

struct damagedrow {
  const char* name;
  std::function<std::vector<std::string>()> files;
  std::vector<int> damaged;  // exactly the frames reported damaged
  const char* why;           // in the reason of the first of them
  // Frames the decoder gives no picture of, each given as the frame named after it.
  std::map<int, int> standins = {};
  // The reference decodes each file on its own.
  bool separately = false;
  // The reference is the decode of these intact files instead, frame for frame; of the frames
  // reported damaged only those that `standins` names are compared (libavcodec's own decode of a
  // stream that lost a field picture pairs the fields after it wrongly).
  std::function<std::vector<std::string>()> intact = nullptr;
  // A stream begins with P pictures, no I picture before them: libavcodec gives the grey picture
  // it decodes them from as a frame of its own ahead of them (this version does), which is no
  // picture of the stream and no frame of the project; the reference goes without it.
  bool fromgrey = false;
  // The reference is these files decoded each on its own, one after the other, every frame
  // compared (recordings whose files are cut otherwise in the project).
  std::function<std::vector<std::string>()> apart = nullptr;
  // The file the reasons name, where it is not the one said below (-1).
  int faulty = -1;
};

// The stream with bit `bit` of byte `at` of its sequence header `header` (from 0) flipped.
bytes flipbit(bytes d, int header, std::size_t at, uint8_t bit) {
  d[nth(d, 0xB3, header) + at] = static_cast<char>(d[nth(d, 0xB3, header) + at] ^ bit);
  return d;
}

// Frames from..to.
std::vector<int> framesfrom(int from, int to) {
  std::vector<int> out;
  for (int n = from; n <= to; ++n) out.push_back(n);
  return out;
}

// Frames from..to, each given the picture of frame `standin`.
std::map<int, int> standins(int from, int to, int standin) {
  std::map<int, int> out;
  for (int n = from; n <= to; ++n) out[n] = standin;
  return out;
}

// Damaged projects: exactly the frames named are reported damaged (status 5, with the reason), and
// every frame, damaged or not, is the decoder's picture as libavcodec gives it for the files joined.
TEST_F(ProjectRef, DamagedProjectsNameTheirFramesAndGiveTheDecodersPictures) {
  // A bit of the picture size lost in es.m2v's first sequence header (bit `bit` of its byte `at`),
  // which every later one undoes: the stream's size is theirs. The decoder gives nothing of the
  // first GOP, nor of the B pictures ahead of the second GOP's I picture, which no anchor before
  // it is there for: each is given the picture of that I picture, the nearest after them.
  auto firstheaderbit = [](const char* name, const char* out, std::size_t at, uint8_t bit) {
    return damagedrow{name,
                      [out, at, bit] {
                        const auto edit = [at, bit](bytes d) { return flipbit(d, 0, at, bit); };
                        return std::vector<std::string>{edited("es.m2v", out, edit)};
                      },
                      framesfrom(0, 11),
                      "frame 0 is damaged: the sequence header over the picture at byte",
                      standins(0, 11, 12),
                      false,
                      [] { return std::vector<std::string>{file("es.m2v")}; }};
  };
  // es.m2v cut off inside its last picture (its last 10 bytes lost; with `ownfile` its last 100
  // bytes before that a file of their own), then `next` begun `in` bytes into its first pack or
  // packet (of `unit` bytes), the rest of which is a file of its own. The reference: each
  // recording's bytes decoded on their own; the cut picture is reported concealed.
  auto cutoffthen = [](const char* name, const char* next, std::size_t in, std::size_t unit, bool ownfile) {
    const std::string stem = std::string(next) + std::to_string(in) + (ownfile ? "own" : "");
    auto recordings = [next, in, stem] {
      return std::vector<std::string>{
          edited("es.m2v", "escutoff.m2v", [](bytes d) { return cutout(d, d.size() - 10, d.size()); }),
          edited(next, "from" + stem, [in](bytes d) { return cutout(d, 0, in); })};
    };
    damagedrow row{name,
                   [recordings, in, unit, stem, ownfile] {
                     const std::vector<std::string> apart = recordings();
                     std::vector<std::string> out =
                         ownfile ? pieces("escutoff.m2v", "escutoff" + stem + "_",
                                          [](const bytes& d) { return std::vector<std::size_t>{d.size() - 100}; })
                                 : std::vector<std::string>{apart[0]};
                     const std::vector<std::string> rest = pieces("from" + stem, "rest" + stem + "_", [in, unit](const bytes&) {
                       return std::vector<std::size_t>{unit - in};
                     });
                     out.insert(out.end(), rest.begin(), rest.end());
                     return out;
                   },
                   {46},
                   "frame 46 is damaged: the decoder concealed errors in the picture at byte"};
    row.apart = recordings;
    row.faulty = 0;  // the picture begins in the first file
    return row;
  };
  // es.m2v with bits of its sequence headers flipped, each {header, byte, bit} (byte 10 bit 0x20:
  // the marker bit cleared), which damage its start: frames 0 to `last` reported damaged, of which
  // the decoder gives nothing, each given the picture of frame `last` + 1 (an I picture), the
  // nearest after.
  struct headerbit {
    int header;
    std::size_t at;
    uint8_t bit;
  };
  auto firstheaderdamage = [](const char* name, const char* out, std::vector<headerbit> bits, int last,
                              const char* why) {
    return damagedrow{name,
                      [out, bits] {
                        const auto edit = [bits](bytes d) {
                          for (const headerbit& b : bits) d = flipbit(d, b.header, b.at, b.bit);
                          return d;
                        };
                        return std::vector<std::string>{edited("es.m2v", out, edit)};
                      },
                      framesfrom(0, last),
                      why,
                      standins(0, last, last + 1),
                      false,
                      [] { return std::vector<std::string>{file("es.m2v")}; }};
  };
  // Streams that begin with P pictures, no I picture before them (see damagedrow::fromgrey).
  auto fromgrey = [](const char* name, std::function<std::vector<std::string>()> files, std::vector<int> damaged,
                     const char* why, bool separately = false) {
    return damagedrow{name, std::move(files), std::move(damaged), why, {}, separately, nullptr, true};
  };
  const damagedrow rows[] = {
      // Only the B picture itself: it predicts nothing.
      {"noise in a B picture of a GOP of 600",
       [] {
         return std::vector<std::string>{edited("long.m2v", "longnoise.m2v", [](bytes d) {
           const std::vector<picturespan> pics = pictures(d);
           std::size_t k = 300;
           while (pics[k].type != 3) ++k;
           noise(d, pics[k].at + 40, 64, 3);
           return d;
         })};
       },
       {299},
       "frame 299 is damaged: the decoder concealed errors in the picture at byte"},
      // Temporal references count modulo 1024: the picture past the wrap is the one reported.
      {"noise in a B picture past temporal reference 1024 in a GOP of 1200",
       [] {
         return std::vector<std::string>{edited("gop1200.m2v", "wrapnoise.m2v", [](bytes d) {
           // Temporal reference 1100 is written as 76; the first picture of 76 is shown as 76.
           std::vector<picturespan> b;
           for (const picturespan& p : pictures(d))
             if (p.gop == 1 && p.tref == 1100 % 1024) b.push_back(p);
           if (b.size() != 2 || b[1].type != 3) return bytes{};
           noise(d, b[1].at + 40, 32, 13);
           return d;
         })};
       },
       {1100},
       "frame 1100 is damaged: the decoder concealed errors in the picture at byte"},
      {"noise in a B picture in the middle of a GOP of 12",
       [] {
         return std::vector<std::string>{edited("es.m2v", "bnoise.m2v", [](bytes d) {
           const picturespan b = pictureof(d, 2, 7);
           noise(d, b.at + 200, 64, 5);
           return d;
         })};
       },
       {17},
       "frame 17 is damaged: the decoder concealed errors in the picture at byte"},
      // The last P picture of a GOP and the B pictures predicted from it (frames 19 and 20), not
      // the B pictures ahead of the next GOP's I picture, which is closed: they are predicted from
      // that I picture alone.
      {"noise in the last anchor of the GOP before a closed GOP",
       [] {
         return std::vector<std::string>{edited("es.m2v", "cgnoise.m2v", [](bytes d) {
           const std::size_t gop = nth(d, 0xB8, 2);
           d[gop + 7] = static_cast<char>(d[gop + 7] | 0x40);
           const picturespan p = pictureof(d, 2, 11);
           noise(d, p.at + 200, 64, 7);
           return d;
         })};
       },
       {19, 20, 21},
       "frame 19 is damaged: it is predicted from frame 21, and the decoder concealed errors in the picture at byte"},
      {"a P picture lost whole",
       [] {
         return std::vector<std::string>{edited("es.m2v", "lostp.m2v", [](bytes d) {
           const picturespan p = pictureof(d, 2, 5);
           return cutout(d, p.at, p.end);
         })};
       },
       {12, 13, 15, 16, 17, 18, 19, 20, 21, 22},
       "frame 12 is damaged: a picture is missing from the stream before the picture at byte"},
      {"an I picture lost whole",
       [] {
         return std::vector<std::string>{edited("es.m2v", "losti.m2v", [](bytes d) {
           const picturespan p = pictureof(d, 3, 2);
           return cutout(d, p.at, p.end);
         })};
       },
       {21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34},
       "frame 21 is damaged: a picture is missing from the stream before the picture at byte"},
      // Without B pictures the P pictures after the gap show it: each is predicted across it, up
      // to the next I picture (frame 23).
      {"a P picture lost whole from a stream without B pictures",
       [] {
         return std::vector<std::string>{edited("lowdelay.m2v", "lowlostp.m2v", [](bytes d) {
           const picturespan p = pictureof(d, 2, 5);
           return cutout(d, p.at, p.end);
         })};
       },
       {17, 18, 19, 20, 21, 22},
       "frame 17 is damaged: a picture is missing from the stream before the picture at byte"},
      // A closed GOP's I picture (its GOPs are of 10 pictures): every other picture of the GOP, the
      // first P picture and the B pictures ahead of it among them.
      {"the I picture of a closed GOP lost whole",
       [] {
         return std::vector<std::string>{edited("closed.m2v", "closedlosti.m2v", [](bytes d) {
           const picturespan p = pictureof(d, 2, 0);
           return cutout(d, p.at, p.end);
         })};
       },
       {10, 11, 12, 13, 14, 15, 16, 17, 18},
       "frame 10 is damaged: it is predicted from frame 12, and a picture is missing from the stream before the picture at byte"},
      {"a B picture lost whole",
       [] {
         return std::vector<std::string>{edited("es.m2v", "lostb.m2v", [](bytes d) {
           const picturespan p = pictureof(d, 2, 4);
           return cutout(d, p.at, p.end);
         })};
       },
       {14},
       "frame 14 is damaged: a picture is missing from the stream before the picture at byte"},
      {"the first B picture ahead of an I picture lost whole",
       [] {
         return std::vector<std::string>{edited("es.m2v", "lostlead.m2v", [](bytes d) {
           const picturespan p = pictureof(d, 3, 0);
           return cutout(d, p.at, p.end);
         })};
       },
       {22},
       "frame 22 is damaged: a picture is missing from the stream before the picture at byte"},
      {"a transport stream without the packets of a P picture",
       [] { return std::vector<std::string>{edited("ts.ts", "lostpes.ts", [](bytes d) { return withoutpes(d, 14, 2); })}; },
       {15, 16, 18, 19, 20, 21, 22},
       "frame 15 is damaged: a picture is missing from the stream before the picture in the packet at byte"},
      // A file that ends inside a stream is no end of it: the B picture of temporal reference 7
      // cut off at the file's end is missing before the P picture shown after it.
      {"a stream cut after a picture in its last GOP, then the next",
       [] {
         return std::vector<std::string>{
             edited("es.m2v", "endcut.m2v", [](bytes d) { return bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pictureof(d, 3, 7).at)); }),
             file("es.m2v")};
       },
       {29},
       "frame 29 is damaged: a picture is missing from the stream before the picture at byte"},
      {"noise over the middle of a stream",
       [] {
         return std::vector<std::string>{edited("es.m2v", "noise.m2v", [](bytes d) {
           noise(d, d.size() / 2, 2000, 11);
           return d;
         })};
       },
       {22},
       "frame 22 is damaged: the decoder concealed errors in the picture at byte"},
      // Bytes dropped from the end of a B picture over the start of the next: the first is
      // concealed, the second is missing before the P picture shown after it (frame 302, where it
      // was frame 303). The anchors around them are whole and as far apart as ever: nothing else
      // fails.
      {"bytes dropped across two B pictures in a GOP of 600",
       [] {
         return std::vector<std::string>{edited("long.m2v", "longbb.m2v", [](bytes d) {
           const picturespan b1 = pictureof(d, 1, 301), b2 = pictureof(d, 1, 302);
           if (b1.type != 3 || b2.type != 3 || b1.end != b2.at) return bytes{};
           return cutout(d, b1.end - 40, b2.at + 40);
         })};
       },
       {301, 302},
       "frame 301 is damaged: the decoder concealed errors in the picture at byte"},
      // Its B pictures lost with it, the P picture after it lies five pictures from the one before,
      // where B pictures account for two.
      {"a P picture lost with its B pictures",
       [] {
         return std::vector<std::string>{edited("es.m2v", "lostpbb.m2v", [](bytes d) {
           return cutout(d, pictureof(d, 2, 8).at, pictureof(d, 2, 7).end);
         })};
       },
       {16, 17, 18, 19, 20},
       "frame 16 is damaged: it is predicted from frame 18, and a picture is missing from the stream before the picture at byte"},
      // Two GOPs that lost anchors: the second GOP lost two P pictures whose B pictures remain (six
      // B pictures follow its I picture), the third a P picture with its B pictures and a B picture
      // of the next P picture, so that none of its anchors has all its B pictures. How many B
      // pictures lie between two anchors is learnt from whole GOPs only.
      {"two GOPs that lost anchors",
       [] {
         return std::vector<std::string>{edited("es.m2v", "losttwice.m2v", [](bytes d) {
           d = cutout(d, pictureof(d, 3, 9).at, pictureof(d, 3, 9).end);
           d = cutout(d, pictureof(d, 3, 5).at, pictureof(d, 3, 4).end);
           d = cutout(d, pictureof(d, 2, 8).at, pictureof(d, 2, 8).end);
           return cutout(d, pictureof(d, 2, 5).at, pictureof(d, 2, 5).end);
         })};
       },
       {12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 27, 28, 29},
       "frame 12 is damaged: a picture is missing from the stream before the picture at byte"},
      // The stream ends inside its fourth GOP, which lost a P picture with its B pictures: the P
      // picture after them is predicted across the gap; the B pictures cut off after it are no
      // loss.
      {"a stream cut inside its last GOP that lost an anchor there",
       [] {
         return std::vector<std::string>{edited("es.m2v", "cutlost.m2v", [](bytes d) {
           d.resize(pictureof(d, 4, 7).at);
           return cutout(d, pictureof(d, 4, 5).at, pictureof(d, 4, 4).end);
         })};
       },
       {37, 38},
       "frame 37 is damaged: it is predicted from frame 38, and a picture is missing from the stream before the picture at byte"},
      // The second field of a B frame (frame 13) lost: the first field is a frame of its own,
      // damaged, which the decoder gives no picture for: it is given the picture of the frame
      // before it. The fields after it pair as they did.
      {"a field picture of a B frame lost",
       [] {
         return std::vector<std::string>{edited("fields.m2v", "lostbfield.m2v", [](bytes d) {
           std::vector<picturespan> b1;
           for (const picturespan& p : pictures(d))
             if (p.gop == 3 && p.tref == 1) b1.push_back(p);
           if (b1.size() != 2) return bytes{};
           return cutout(d, b1[1].at, b1[1].end);
         })};
       },
       {13},
       "frame 13 is damaged: the other field of the picture at byte",
       {{13, 12}},
       false,
       [] { return std::vector<std::string>{file("fields.m2v")}; }},
      // The second field of the second GOP's first P frame (frame 9) lost: the first field is a
      // frame of its own, damaged, and so are the frames predicted from it; the fields after it
      // pair as they did, and the GOPs after it are the intact stream's.
      {"a field picture lost",
       [] {
         return std::vector<std::string>{edited("fields.m2v", "lostfield.m2v", [](bytes d) {
           std::vector<picturespan> p3;
           for (const picturespan& p : pictures(d))
             if (p.gop == 2 && p.tref == 3) p3.push_back(p);
           if (p3.size() != 2) return bytes{};
           return cutout(d, p3[1].at, p3[1].end);
         })};
       },
       {7, 8, 9, 10, 11},
       "frame 7 is damaged: it is predicted from frame 9, and the other field of the picture at byte",
       {},
       false,
       [] { return std::vector<std::string>{file("fields.m2v")}; }},
      // One bit of horizontal_size flipped in the third of four sequence headers, its marker bit
      // intact, the fourth saying the first's size again: the pictures it governs (its GOP, the
      // B pictures ahead of its I picture among them) are damaged, each given the picture of the
      // last frame before them; so are the B pictures ahead of the next GOP's I picture, which
      // are predicted from its last anchor. The stream's size does not change.
      {"a lost bit of the picture width in one sequence header",
       [] {
         return std::vector<std::string>{edited("es.m2v", "widthbit.m2v", [](bytes d) {
           const std::size_t seq = nth(d, 0xB3, 2);
           d[seq + 4] = static_cast<char>(d[seq + 4] ^ 0x01);
           return d;
         })};
       },
       {22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35},
       "frame 22 is damaged: the sequence header over the picture at byte",
       {{22, 21}, {23, 21}, {24, 21}, {25, 21}, {26, 21}, {27, 21}, {28, 21}, {29, 21}, {30, 21}, {31, 21}, {32, 21},
        {33, 21}},
       false,
       [] { return std::vector<std::string>{file("es.m2v")}; }},
      // The same in the stream's first sequence header, which every later one undoes: the stream's
      // size is theirs. The decoder gives nothing of the first GOP, nor of the B pictures ahead of
      // the second GOP's I picture, which no anchor before it is there for: each is given the
      // picture of that I picture, the nearest after them.
      firstheaderbit("a lost bit of the picture width in a stream's first sequence header", "widthfirst.m2v", 4, 0x01),
      firstheaderbit("a lost bit of the picture height in a stream's first sequence header", "heightfirst.m2v", 6,
                     0x10),
      // A stream's first sequence header with its marker bit clear, which the decoder does not
      // take: it has no sequence header for the first GOP and gives nothing of it, nor of the B
      // pictures ahead of the second GOP's I picture, predicted from the first GOP's last anchor.
      // Each is given the picture of that I picture, the nearest after them; the size is the next
      // header's. So also at the start of a stream after another, where the nearest picture before
      // them is the stream before's last.
      {"a stream's first sequence header with its marker bit clear",
       [] {
         return std::vector<std::string>{edited("es.m2v", "firstmarker.m2v", [](bytes d) { return flipbit(d, 0, 10, 0x20); })};
       },
       framesfrom(0, 11), "is damaged: its marker bit is clear, and the decoder takes no sequence header before", standins(0, 11, 12),
       false, [] { return std::vector<std::string>{file("es.m2v")}; }},
      {"a transport stream, then a stream whose first sequence header has its marker bit clear",
       [] {
         return std::vector<std::string>{file("ts.ts"), edited("es.m2v", "firstmarker.m2v", [](bytes d) {
                                           return flipbit(d, 0, 10, 0x20);
                                         })};
       },
       framesfrom(48, 59), "frame 48 is damaged: the sequence header over the picture at byte 0 of", standins(48, 59, 47),
       true, [] { return std::vector<std::string>{file("ts.ts"), file("es.m2v")}; }},
      // A damaged header (a bit of its width lost), then one whose marker bit is clear, which the
      // decoder does not take: the damaged one governs the pictures under both, up to the fourth
      // header, and the B pictures ahead of the I picture after that are predicted from its last
      // anchor.
      {"a lost bit of the picture width, then a sequence header whose marker bit is clear",
       [] {
         return std::vector<std::string>{edited("es.m2v", "widthmarker.m2v", [](bytes d) {
           d = flipbit(d, 1, 4, 0x01);
           return flipbit(d, 2, 10, 0x20);  // the marker bit
         })};
       },
       framesfrom(10, 35),
       "frame 10 is damaged: the sequence header over the picture at byte",
       standins(10, 33, 9),
       false,
       [] { return std::vector<std::string>{file("es.m2v")}; }},
      // A lost bit of the first header's width, and a header whose marker bit is clear that does
      // not say the first's size before the third header the decoder takes: it says the stream's
      // size or a third one, or comes after that third header. The first header is damage, and
      // governs the pictures up to the next header the decoder takes. Where the first header's own
      // marker bit is clear, the decoder takes the second first, whose width has lost a bit here:
      // the first says the stream's size, not the second's, and the second is damage.
      firstheaderdamage("a lost bit of the first header's width, then a header whose marker bit is clear",
                        "firstwidthmarker.m2v", {{0, 4, 0x01}, {1, 10, 0x20}}, 23,
                        "frame 0 is damaged: the sequence header over"),
      firstheaderdamage("a lost bit of the first header's width, then a header of a third width, its marker bit clear",
                        "firstwidththird.m2v", {{0, 4, 0x01}, {1, 4, 0x02}, {1, 10, 0x20}}, 23,
                        "frame 0 is damaged: the sequence header over"),
      firstheaderdamage("a lost bit of the first header's width, then the third header's marker bit clear",
                        "firstwidththirdmarker.m2v", {{0, 4, 0x01}, {2, 10, 0x20}}, 11,
                        "frame 0 is damaged: the sequence header over"),
      firstheaderdamage("a lost bit of the first header's width, which the fourth says again, its marker bit clear",
                        "firstwidthfourth.m2v", {{0, 4, 0x01}, {3, 4, 0x01}, {3, 10, 0x20}}, 11,
                        "frame 0 is damaged: the sequence header over"),
      firstheaderdamage("a first header whose marker bit is clear, then a lost bit of the second's width",
                        "firstmarkerwidth.m2v", {{0, 10, 0x20}, {1, 4, 0x01}}, 23,
                        "frame 0 is damaged: the sequence header over the picture at byte 0 of"),
      // A GOP of 24 pictures whose second I picture is the thirteenth, its P picture before that I
      // picture lost with its B pictures: the two B pictures ahead of the I picture are predicted
      // from what stands in for the lost P picture; the P picture after the I picture, and the
      // rest of the GOP, are not.
      {"an anchor lost with its B pictures before a GOP's second I picture",
       [] {
         return std::vector<std::string>{edited("es.m2v", "secondilostp.m2v", [](bytes d) {
           d = secondi(d);
           return cutout(d, pictureof(d, 2, 11).at, pictureof(d, 2, 10).end);
         })};
       },
       {19, 20},
       "frame 19 is damaged: a picture is missing from the stream before the picture at byte"},
      // Only the B picture is lost: the anchors are all there, and only the frame shown after the
      // gap is reported.
      {"a B picture lost before a GOP's second I picture",
       [] {
         return std::vector<std::string>{edited("es.m2v", "secondilostb.m2v", [](bytes d) {
           d = secondi(d);
           return cutout(d, pictureof(d, 2, 10).at, pictureof(d, 2, 10).end);
         })};
       },
       {20},
       "frame 20 is damaged: a picture is missing from the stream before the picture at byte"},
      // P pictures after a sequence header, with no GOP header and no I picture before them (the
      // stream's first I picture lost): the decoder gives each, predicted from a grey picture in
      // place of the one the stream does not hold, and so are the pictures predicted from them, up
      // to the next GOP's I picture.
      fromgrey("P pictures before a stream's first I picture, no GOP header before them",
               [] { return std::vector<std::string>{edited("lowdelay.m2v", "nofirsti.m2v", withoutfirsti)}; },
               framesfrom(0, 10), "frame 0 is damaged: the picture at byte 0 of"),
      // The B pictures after the first P picture are decoded too (from the grey picture and that P
      // picture), and so are those ahead of the next GOP's I picture, predicted from its last P
      // picture.
      fromgrey("P and B pictures before a stream's first I picture, no GOP header before them",
               [] { return std::vector<std::string>{edited("es.m2v", "esnofirsti.m2v", withoutfirsti)}; },
               framesfrom(0, 10), "frame 0 is damaged: the picture at byte"),
      fromgrey("a transport stream, then P pictures before an elementary stream's first I picture",
               [] {
                 return std::vector<std::string>{file("ts.ts"), edited("lowdelay.m2v", "nofirsti.m2v", withoutfirsti)};
               },
               framesfrom(48, 58), "frame 48 is damaged: the picture at byte 0 of", true),
      // The same in a transport stream, whose packets carry the P pictures from its start.
      fromgrey("a transport stream whose first I picture was lost",
               [] {
                 const std::string es = edited("lowdelay.m2v", "nofirsti.m2v", withoutfirsti), ts = file("nofirsti.ts");
                 const int rc = test::run({test::ffmpegpath(), "-nostdin", "-y", "-loglevel", "error", "-fflags", "+genpts",
                                           "-r", "25", "-i", es, "-c", "copy", "-copyinkf", "-f", "mpegts", ts});
                 return rc == 0 ? std::vector<std::string>{ts} : std::vector<std::string>{};
               },
               framesfrom(0, 10), "frame 0 is damaged: the picture in the packet at byte"),
      fromgrey("MPEG-1 P and B pictures before a stream's first I picture",
               [] { return std::vector<std::string>{edited("mpeg1.m1v", "m1nofirsti.m1v", withoutfirsti)}; },
               framesfrom(0, 10), "frame 0 is damaged: the picture at byte"),
      // A stream of P pictures only, as an intra-refresh stream is: every picture is given.
      fromgrey("a stream without an I picture",
               [] { return std::vector<std::string>{edited("lowdelay.m2v", "noi.m2v", withouti)}; }, framesfrom(0, 26),
               "frame 0 is damaged: the picture at byte 0 of"),
      // A recording cut off inside its last picture, then one begun inside its first pack or packet
      // whose rest is a file of its own: the rest, a sequence header or a picture's start after the
      // cut picture, is the next recording's, and the cut picture is its own recording's decode.
      cutoffthen("an elementary stream cut off inside its last picture, then a program stream begun 50 bytes into "
                 "its first pack whose rest is a file",
                 "ps.mpg", 50, 2048, false),
      cutoffthen("an elementary stream cut off inside its last picture, then a program stream begun 100 bytes into "
                 "its first pack whose rest is a file",
                 "ps.mpg", 100, 2048, false),
      cutoffthen("an elementary stream cut off inside its last picture, its last 100 bytes a file of their own, "
                 "then a program stream begun 50 bytes into its first pack whose rest is a file",
                 "ps.mpg", 50, 2048, true),
      cutoffthen("an elementary stream cut off inside its last picture, then a transport stream begun 100 bytes into "
                 "a packet whose rest is a file",
                 "ts.ts", 100, 188, false),
  };
  for (const damagedrow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<std::string> files = row.files();
    std::vector<test::picture> ref = row.apart ? reference(row.apart(), file("joined.bin"), true)
                                               : reference(row.intact ? row.intact() : files, file("joined.bin"), row.separately);
    if (row.fromgrey) ref.erase(std::remove_if(ref.begin(), ref.end(), test::greystandin), ref.end());
    ASSERT_FALSE(ref.empty());
    const std::string project = file("damaged.d2v");
    test::writed2v(project, files);
    const given g = fetchall(project);
    // Every picture the decoder gives is a frame: none left out.
    if (row.fromgrey) {
      EXPECT_EQ(g.frames.size(), ref.size());
    }
    std::vector<int> damaged;
    for (std::size_t n = 0; n < g.frames.size(); ++n) {
      const fetched& f = g.frames[n];
      EXPECT_TRUE(f.status == 0 || f.status == 5) << "frame " << n << " status " << f.status << ": " << f.why;
      EXPECT_EQ(f.why.empty(), f.status == 0) << "frame " << n << ": " << f.why;
      if (f.status != 0) damaged.push_back(static_cast<int>(n));
      const auto standin = row.standins.find(static_cast<int>(n));
      const std::size_t r = standin == row.standins.end() ? n : static_cast<std::size_t>(standin->second);
      if (f.status == 6 || (row.intact && f.status != 0 && standin == row.standins.end())) continue;
      if (r < ref.size() && g.width == ref[r].width && g.height == ref[r].height) {
        EXPECT_TRUE(same(f, ref[r])) << "frame " << n << " is not the decoder's picture " << r << " (status "
                                     << f.status << ": " << f.why << ")";
      } else {
        ADD_FAILURE() << "frame " << n << " has no reference picture " << r;
      }
    }
    EXPECT_EQ(listed(damaged), listed(row.damaged));
    ASSERT_FALSE(damaged.empty());
    EXPECT_NE(g.frames[static_cast<std::size_t>(damaged.front())].why.find(row.why), std::string::npos)
        << g.frames[static_cast<std::size_t>(damaged.front())].why;
    // Where a picture is at fault, the reason names its stream and byte: the first file's, or the
    // last's where that one begins with P pictures or is a stream after another.
    const std::string& faulty = row.faulty >= 0                    ? files[static_cast<std::size_t>(row.faulty)]
                                : row.fromgrey || row.separately ? files.back()
                                                                 : files.front();
    for (int n : damaged)
      if (std::string(row.why).find("byte") != std::string::npos) {
        EXPECT_NE(g.frames[static_cast<std::size_t>(n)].why.find(faulty), std::string::npos)
            << g.frames[static_cast<std::size_t>(n)].why;
      }
  }
}

// A first sequence header that the two after it undo is damaged: the stream's picture size and
// frame rate (without a Frame_Rate line) are what those say, not what it says.
TEST_F(ProjectRef, ADamagedFirstSequenceHeaderGivesNeitherSizeNorFrameRate) {
  const std::string stream = edited("es.m2v", "firstrate.m2v", [](bytes d) {
    d = flipbit(d, 0, 4, 0x01);                // width 352 -> 368
    return flipbit(d, 0, 7, 0x03 ^ 0x05);      // frame_rate_code 3 (25) -> 5 (30)
  });
  const std::string project = file("firstrate.d2v");
  test::writed2v(project, {stream});
  {
    // Without its Frame_Rate line: the stream's own rate.
    std::ifstream in(project, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::size_t at = text.find("Frame_Rate=");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    std::ofstream(project, std::ios::binary | std::ios::trunc) << text;
  }
  ASSERT_EQ(mpgload("DGDecode.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen(project, v), 0) << mpgerror();
  EXPECT_EQ(v.width, 352);
  EXPECT_EQ(v.height, 288);
  EXPECT_EQ(v.ratenum, 25u);
  EXPECT_EQ(v.rateden, 1u);
  EXPECT_EQ(v.frames, 48);
  mpgclose();
  ASSERT_EQ(mpgfree(), 0);
}

// A project whose streams change the picture size or the chroma format is refused at the opening,
// with the file where the change begins and what it changes from and to: its frames cannot all be
// served whole in one size and format (libavcodec goes on decoding a 4:2:2 stream after a 4:2:0
// one of the same size as 4:2:0, wrongly and without a word).
TEST_F(ProjectRef, AProjectWhosePicturesChangeSizeOrFormatIsRefused) {
  const std::string joined = file("twosizes.m2v");
  {
    bytes both = readall(file("es.m2v"));
    const bytes second = readall(file("es240.m2v"));
    both.insert(both.end(), second.begin(), second.end());
    writeall(joined, both);
  }
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string named;  // the file the message names
    const char* change;  // what changes, from what to what
  } rows[] = {
      {"a stream of 352x288, then one of 352x240", {file("es.m2v"), file("es240.m2v")}, file("es240.m2v"),
       "from 352x288 to 352x240"},
      {"a stream of 352x240, then one of 352x288", {file("es240.m2v"), file("es.m2v")}, file("es.m2v"),
       "from 352x240 to 352x288"},
      {"a stream that changes its size and chroma format", {file("es.m2v"), file("small422.m2v")},
       file("small422.m2v"), "from 352x288 to 176x144"},
      {"a stream that changes its size and chroma format and back",
       {file("es.m2v"), file("small422.m2v"), file("es.m2v")}, file("small422.m2v"), "from 352x288 to 176x144"},
      {"a stream that changes its chroma format", {file("es.m2v"), file("es422.m2v")}, file("es422.m2v"),
       "from 4:2:0 to 4:2:2"},
      {"one file that holds both sizes", {joined}, joined, "from 352x288 to 352x240"},
      // A header that says another size is damage only where the next one undoes it: kept by the
      // next, or at the stream's last header, the size changes.
      {"the last two sequence headers of a stream say another width", {edited("es.m2v", "widthlast2.m2v", [](bytes d) {
         const int last = headers(d) - 1;
         for (const int k : {last - 1, last}) d[nth(d, 0xB3, k) + 4] = static_cast<char>(d[nth(d, 0xB3, k) + 4] ^ 0x01);
         return d;
       })},
       file("widthlast2.m2v"), "from 352x288 to 368x288"},
      {"the last sequence header of a stream says another width", {edited("es.m2v", "widthlast.m2v", [](bytes d) {
         const std::size_t at = nth(d, 0xB3, headers(d) - 1);
         d[at + 4] = static_cast<char>(d[at + 4] ^ 0x01);
         return d;
       })},
       file("widthlast.m2v"), "from 352x288 to 368x288"},
      // A first header whose size the second keeps is no damage: the size changes at the third.
      {"the first two of a stream's sequence headers say another width",
       {edited("es.m2v", "widthfirsttwo.m2v", [](bytes d) {
         for (const int k : {0, 1}) d[nth(d, 0xB3, k) + 4] = static_cast<char>(d[nth(d, 0xB3, k) + 4] ^ 0x01);
         return d;
       })},
       file("widthfirsttwo.m2v"), "from 368x288 to 352x288"},
      {"the first two of a stream's sequence headers say one width, the rest another",
       {edited("es.m2v", "widthfirst2.m2v", [](bytes d) {
         for (int k = 2; k < headers(d); ++k) d[nth(d, 0xB3, k) + 4] = static_cast<char>(d[nth(d, 0xB3, k) + 4] ^ 0x01);
         return d;
       })},
       file("widthfirst2.m2v"), "from 352x288 to 368x288"},
      // A header whose marker bit is clear that says the first's size too, before the third header
      // the decoder takes (ahead of the first, between the first and the second, or between the
      // second and the third), keeps the first's size: a lost bit would have to be lost alike in
      // both. The two after the first that say another size are then a change. So also where a bit
      // of the first's width is lost and the next says that width too, its marker bit clear: such
      // headers are those of a change.
      {"a header whose marker bit is clear says the first's size, the two after it another width",
       {edited("es.m2v", "markerkept.m2v", [](bytes d) {
         for (int k = 2; k < headers(d); ++k) d = flipbit(d, k, 4, 0x01);
         return flipbit(d, 1, 10, 0x20);
       })},
       file("markerkept.m2v"), "from 352x288 to 368x288"},
      {"a lost bit of the first header's width, said again by the next, its marker bit clear",
       {edited("es.m2v", "markerlost.m2v", [](bytes d) {
         d = flipbit(flipbit(d, 0, 4, 0x01), 1, 4, 0x01);
         return flipbit(d, 1, 10, 0x20);
       })},
       file("markerlost.m2v"), "from 368x288 to 352x288"},
      {"a first header whose marker bit is clear says the second's size, the two after it another width",
       {edited("es.m2v", "markerfirst.m2v", [](bytes d) {
         for (int k = 2; k < headers(d); ++k) d = flipbit(d, k, 4, 0x01);
         return flipbit(d, 0, 10, 0x20);
       })},
       file("markerfirst.m2v"), "from 352x288 to 368x288"},
      {"a header whose marker bit is clear says the first's size between two that say another width",
       {edited("es.m2v", "markerbetween.m2v", [](bytes d) {
         for (int k = 3; k < headers(d); ++k) d = flipbit(d, k, 4, 0x01);
         return flipbit(flipbit(d, 1, 4, 0x01), 2, 10, 0x20);
       })},
       file("markerbetween.m2v"), "from 352x288 to 368x288"},
      // Three headers, the second's marker bit clear: the decoder takes two, and the last changes
      // the size.
      {"three sequence headers, the second's marker bit clear, the third another width",
       {edited("es.m2v", "markerthree.m2v", [](bytes d) {
         d.resize(nth(d, 0xB3, 3));
         return flipbit(flipbit(d, 1, 10, 0x20), 2, 4, 0x01);
       })},
       file("markerthree.m2v"), "from 352x288 to 368x288"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string project = file("twosizes.d2v");
    test::writed2v(project, row.files);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    EXPECT_EQ(mpgopen(project, v), 131);
    const std::string what = std::string(row.change).find(':') == std::string::npos ? "picture size " : "chroma format ";
    EXPECT_EQ(mpgerror(), "\"" + row.named + "\" changes the " + what + row.change);
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

}  // namespace projectrefcases
}  // namespace
}  // namespace ostrel
