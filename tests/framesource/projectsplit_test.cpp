// ".d2v" projects whose files are pieces of one stream, split at any byte: an elementary stream
// split inside a start code or into pieces that hold none (or into 300 equal pieces without an
// extension), a transport stream split between packets in the middle of a PES packet, a program
// stream split inside a pack. Every frame must be the picture the reference decoder (libavcodec,
// used here directly) gives for the files joined, and none is damaged. A project whose last
// file is cut short after the opening fails exactly the frames whose bytes it lost.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "framesource/framesrc.h"
#include "framesource/servers/mediafile.h"
#include "framesource/servers/videoinfo.h"
#include "tests/framesource/fixtures.h"

namespace ostrel {
namespace {
// Its own namespace, so that the test sources of one executable can be compiled as one.
namespace splitcases {

constexpr int W = 352, H = 288, N = 40;

std::vector<char> readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writebytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

bool startcodein(const std::vector<char>& d, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i + 2 < to; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return true;
  return false;
}

// Where 600 bytes of slice data without a start code begin, from the middle of an elementary
// stream on; 0 when there are none.
std::size_t quietpiece(const std::vector<char>& es) {
  for (std::size_t at = es.size() / 2; at + 620 < es.size(); at += 97)
    if (!startcodein(es, at, at + 620)) return at + 10;
  return 0;
}

class ProjectSplit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<test::tempdir>();
    made_ok = test::makempeg2({{dir->file("whole.m2v"), "mpeg2video", 420},
                               {dir->file("whole.mpg"), "vob", 420},
                               {dir->file("whole.ts"), "mpegts", 420}},
                              N, W, H);
    if (!made_ok) return;
    es = readbytes(dir->file("whole.m2v"));
    ps = readbytes(dir->file("whole.mpg"));
    ts = readbytes(dir->file("whole.ts"));
    piece = quietpiece(es);
    tscut = test::tsinsidepes(ts, ts.size() / 2);
    // Inside a pack: neither on its start nor on a PES packet's.
    pscut = ps.size() / 2 / 2048 * 2048 + 1001;
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    if (!made_ok) GTEST_SKIP() << "the ffmpeg program is needed to make the streams";
    framesrcdir(OSTREL_BIN_DIR);
  }
  void TearDown() override {
    mpgclose();
    mpgfree();
  }

  // The stream `whole` written as pieces that end at the given offsets (the last piece is the
  // rest), named name1, name2, ... (or as `names` gives them), and the pieces joined again as
  // one file, which the reference decoder reads.
  static std::vector<std::string> split(const std::string& whole, const std::string& name, std::vector<std::size_t> cuts,
                                        std::string& joined) {
    const std::vector<char> d = readbytes(dir->file(whole));
    cuts.push_back(d.size());
    std::vector<std::string> files;
    std::size_t from = 0;
    for (std::size_t k = 0; k < cuts.size(); ++k) {
      char suffix[24];
      std::snprintf(suffix, sizeof suffix, "%03zu", k + 1);
      files.push_back(dir->file(name + suffix));
      writebytes(files.back(), d.data() + from, cuts[k] - from);
      from = cuts[k];
    }
    // The pieces joined, as `cat` joins them.
    std::vector<char> all;
    for (const std::string& f : files) {
      const std::vector<char> piece = readbytes(f);
      all.insert(all.end(), piece.begin(), piece.end());
    }
    joined = dir->file(name + "_joined" + whole.substr(whole.rfind('.')));
    writebytes(joined, all.data(), all.size());
    return files;
  }

  // The pieces of `whole` as a project, opened; the reference decoder's pictures of the files
  // joined in `ref`.
  static void openpieces(const std::string& whole, const std::string& name, const std::vector<std::size_t>& cuts,
                         std::vector<std::string>& files, std::vector<test::picture>& ref) {
    std::string joined;
    files = split(whole, name, cuts, joined);
    ref = test::decodeall(joined);
    ASSERT_EQ(static_cast<int>(ref.size()), N);
    const std::string project = dir->file(name + ".d2v");
    test::writed2v(project, files);
    ASSERT_EQ(mpgload("DGDecode.dll"), 0);
    srcvideo v;
    ASSERT_EQ(mpgopen(project, v), 0) << mpgerror();
    ASSERT_EQ(v.frames, N);
  }

  static std::unique_ptr<test::tempdir> dir;
  static bool made_ok;
  static std::vector<char> es, ps, ts;  // the three streams' bytes
  // Where the elementary stream's 600 bytes without a start code begin, a transport stream
  // packet inside a PES packet of the video, a byte inside a pack of the program stream.
  static std::size_t piece, tscut, pscut;
};
bool ProjectSplit::made_ok = false;
std::unique_ptr<test::tempdir> ProjectSplit::dir;
std::vector<char> ProjectSplit::es, ProjectSplit::ps, ProjectSplit::ts;
std::size_t ProjectSplit::piece = 0, ProjectSplit::tscut = 0, ProjectSplit::pscut = 0;

// Where the last PES packet of the video in a program stream begins.
std::size_t lastvideo(const std::vector<char>& d) {
  for (std::size_t at = d.size() - 4; at > 0; --at)
    if (d[at] == 0 && d[at + 1] == 0 && d[at + 2] == 1 && static_cast<uint8_t>(d[at + 3]) == 0xE0) return at;
  return 0;
}

// The frame numbers in order, or shuffled with a seed other than 0.
std::vector<int> frameorder(unsigned seed) {
  std::vector<int> order(N);
  for (int n = 0; n < N; ++n) order[static_cast<std::size_t>(n)] = n;
  if (seed) std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  return order;
}

// Frame n through the library: its status and planes.
int fetch(int n, std::vector<uint8_t>& y, std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
  y.assign(W * H, 0);
  u.assign(W * H / 4, 0);
  v.assign(W * H / 4, 0);
  return mpggetframe(n, y.data(), u.data(), v.data());
}

TEST_F(ProjectSplit, EveryPictureAsTheFilesJoinedDecode) {
  ASSERT_TRUE(piece > 0 && tscut > 0);
  // A start code of the fourth sequence header, its zero bytes in one file and the rest in the next.
  std::size_t seq = 0;
  for (int seen = 0; seq + 3 < es.size(); ++seq)
    if (es[seq] == 0 && es[seq + 1] == 0 && es[seq + 2] == 1 && static_cast<uint8_t>(es[seq + 3]) == 0xB3 && ++seen == 4)
      break;
  ASSERT_LT(seq + 3, es.size());
  std::vector<std::size_t> equal;
  for (std::size_t k = 1; k < 300; ++k) equal.push_back(es.size() * k / 300);
  ASSERT_FALSE(ps[pscut] == 0 && ps[pscut + 1] == 0 && ps[pscut + 2] == 1);
  const struct {
    const char* name;
    const char* whole;
    std::vector<std::size_t> cuts;
  } cases[] = {
      {"elementary stream split inside a start code", "whole.m2v", {seq + 2}},
      {"elementary stream split around a piece without a start code", "whole.m2v", {piece, piece + 600}},
      {"elementary stream in 300 equal pieces", "whole.m2v", equal},
      {"transport stream split between packets inside a PES packet", "whole.ts", {tscut}},
      {"transport stream split inside a packet", "whole.ts", {tscut + 101}},
      {"program stream split inside a pack", "whole.mpg", {pscut}},
  };
  ASSERT_FALSE(startcodein(es, piece, piece + 600));
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    std::vector<test::picture> ref;
    ASSERT_NO_FATAL_FAILURE(openpieces(c.whole, "s" + std::to_string(++row) + "_", c.cuts, files, ref));
    std::vector<int> order = frameorder(0);
    const std::vector<int> shuffled = frameorder(5);
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    std::vector<uint8_t> y, u, w;
    for (const int n : order) {
      ASSERT_EQ(fetch(n, y, u, w), 0) << "frame " << n << ": " << mpgerror();
      const test::picture& r = ref[static_cast<std::size_t>(n)];
      ASSERT_TRUE(y == r.y && u == r.u && w == r.v) << "frame " << n;
    }
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

// What a file alone probes as ("mpegts", "mpegvideo", ...), empty when nothing.
std::string probedalone(const std::string& path) {
  int score = 0;
  const AVInputFormat* f = probemedia(path, score);
  return f && f->name ? f->name : "";
}

// The first sequence header from `from` on.
std::size_t seqheaderfrom(const std::vector<char>& d, std::size_t from) {
  for (std::size_t i = from; i + 3 < d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && static_cast<uint8_t>(d[i + 3]) == 0xB3) return i;
  return 0;
}

// Pieces whose own few bytes look like another container than their stream's: each is read as a
// piece of the stream, as the files joined are. Each row first shows that the piece alone probes
// as that other container, or begins with an elementary stream's sequence header.
TEST_F(ProjectSplit, PiecesThatLookLikeAnotherContainerStayInTheirStream) {
  // An elementary stream piece of 400 bytes without a start code that begins with a sync byte.
  std::size_t sync = 0;
  for (std::size_t i = es.size() / 3; i + 400 < es.size() && !sync; ++i)
    if (es[i] == 0x47 && !startcodein(es, i, i + 400)) sync = i;
  // A sequence header inside the payload of a program stream's pack and of a transport stream's
  // packet, from the middle on.
  const std::size_t psseq = seqheaderfrom(ps, ps.size() / 2), tsseq = seqheaderfrom(ts, ts.size() / 2);
  ASSERT_TRUE(sync > 0 && psseq > 0 && tsseq > 0);
  ASSERT_NE(psseq % 2048, 0u) << "the program stream's sequence header begins a pack";
  ASSERT_NE(tsseq % 188, 0u) << "the transport stream's sequence header begins a packet";
  // The first piece of the transport stream that probes alone as an elementary stream: a few
  // packets, their payloads holding the stream's first headers.
  std::size_t tsfront = 0;
  for (std::size_t size = 400; size <= 4000 && !tsfront; ++size) {
    writebytes(dir->file("front.probe"), ts.data(), size);
    if (probedalone(dir->file("front.probe")) == "mpegvideo") tsfront = size;
  }
  ASSERT_GT(tsfront, 0u) << "no first piece of the transport stream probes as an elementary stream";
  const struct {
    const char* name;
    const char* whole;
    std::vector<std::size_t> cuts;
    std::size_t piece;      // which file
    const char* looks;      // what it probes as alone; empty: it begins with a sequence header
  } cases[] = {
      {"elementary stream, a middle piece that probes as a transport stream", "whole.m2v", {sync, sync + 400}, 1,
       "mpegts"},
      {"transport stream, a first piece that probes as an elementary stream", "whole.ts", {tsfront}, 0, "mpegvideo"},
      // The pieces end 100 bytes into the pack or packet after the one that holds the sequence
      // header.
      {"program stream, a piece beginning at a sequence header inside a pack", "whole.mpg",
       {psseq, (psseq / 2048 + 1) * 2048 + 100}, 1, ""},
      {"transport stream, a piece beginning at a sequence header inside a packet", "whole.ts",
       {tsseq, (tsseq / 188 + 1) * 188 + 100}, 1, "mpegvideo"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    std::vector<test::picture> ref;
    ASSERT_NO_FATAL_FAILURE(openpieces(c.whole, "l" + std::to_string(++row) + "_", c.cuts, files, ref));
    if (*c.looks) {
      EXPECT_EQ(probedalone(files[c.piece]), c.looks);
    } else {
      const std::vector<char> head = readbytes(files[c.piece]);
      EXPECT_TRUE(head.size() > 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && static_cast<uint8_t>(head[3]) == 0xB3);
    }
    std::vector<uint8_t> y, u, w;
    for (const int n : frameorder(0)) {
      const int status = fetch(n, y, u, w);
      const test::picture& r = ref[static_cast<std::size_t>(n)];
      if (status != 0 || !(y == r.y && u == r.u && w == r.v)) {
        ADD_FAILURE() << "frame " << n << " status " << status << ": " << mpgerror();
        break;
      }
    }
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

// A split project whose last file is cut short after the opening: by its last byte, or inside its
// last packet. The last coded picture loses bytes and fails, with the file and the byte where it
// ended at the opening; every other frame is the joined files' picture.
TEST_F(ProjectSplit, ALastFileCutShortAfterTheOpeningFailsTheFramesItLost) {
  ASSERT_TRUE(piece > 0 && tscut > 0);
  const struct {
    const char* name;
    const char* whole;
    std::vector<std::size_t> cuts;
    std::size_t lose;          // bytes the last file loses
    std::vector<int> failed;   // the frames that fail
  } cases[] = {
      {"transport stream by one byte", "whole.ts", {tscut}, 1, {38}},
      {"transport stream inside its last packet", "whole.ts", {tscut}, 100, {38}},
      // Its last byte is one of the program end code's: no picture loses a byte.
      {"program stream by one byte", "whole.mpg", {pscut}, 1, {}},
      {"program stream inside its last video packet", "whole.mpg", {pscut}, ps.size() - lastvideo(ps) - 100, {38}},
      {"elementary stream by one byte", "whole.m2v", {piece, piece + 600}, 1, {38}},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    std::vector<test::picture> ref;
    ASSERT_NO_FATAL_FAILURE(openpieces(c.whole, "c" + std::to_string(++row) + "_", c.cuts, files, ref));
    const std::vector<char> last = readbytes(files.back());
    writebytes(files.back(), last.data(), last.size() - c.lose);
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<int> failed;
      std::vector<uint8_t> y, u, w;
      for (const int n : frameorder(pass ? 11 : 0)) {
        if (fetch(n, y, u, w) != 0) {
          failed.push_back(n);
          EXPECT_NE(mpgerror().find("\"" + files.back() + "\" ends before byte " + std::to_string(last.size())),
                    std::string::npos)
              << mpgerror();
          continue;
        }
        const test::picture& r = ref[static_cast<std::size_t>(n)];
        EXPECT_TRUE(y == r.y && u == r.u && w == r.v) << "frame " << n;
      }
      std::sort(failed.begin(), failed.end());
      EXPECT_EQ(failed, c.failed) << (pass ? "in shuffled order" : "in order");
    }
    mpgclose();
    ASSERT_EQ(mpgfree(), 0);
  }
}

}  // namespace splitcases
}  // namespace
}  // namespace ostrel
