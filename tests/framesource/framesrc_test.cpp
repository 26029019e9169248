// The frame-source interface's status codes, through stand-in libraries, and the pixel-type
// classification.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "framesource/servers/videoinfo.h"
#include "platform/dynlib.h"

namespace ostrel {
namespace {

const std::string fakes = OSTREL_FAKES_DIR;

// Reads a counter that a stand-in library exports (the same library, loaded once more).
int counter(const std::string& lib, const char* name) {
  dynlib l;
  if (!l.load(fakes, lib)) return -999;
  auto f = l.function<int (*)()>(name);
  return f ? f() : -998;
}

class FrameSource : public ::testing::Test {
 protected:
  void TearDown() override {
    dynlibfailunload(false);
    mpgclose();
    mpgfree();
    avsfree();
    framesrcdir(OSTREL_BIN_DIR);
  }

  // Loads the stand-in script server and imports `script`; returns avsimport's status.
  static int importfake(const std::string& script, std::string& message, std::size_t capacity = 512) {
    framesrcdir(fakes + "/good");
    int memory = -1;
    if (avsinit(memory) != 0) return -1;
    srcvideo v;
    return avsimport(script, v, message, capacity);
  }
};

// The status of each library, and why it was refused where the library tells: only a server of
// an earlier interface says so (it accepts an earlier version than the one asked for).
TEST_F(FrameSource, AvsinitStatusByLibrary) {
  struct {
    const char* folder;
    int status;
    const char* why;
  } cases[] = {
      {"missing", 1, ""},   // no file
      {"broken", 1, ""},    // a file that is no library
      {"noexport", 2, ""},  // no CreateScriptEnvironment
      {"noenv", 2, ""},     // it returns no environment, whatever the version
      // A server from before GetWarnings refuses the version asked for.
      {"v3", 2, "the library's interface version 3 is older than the 4 needed"},
      // One of the first interface: the search for its version goes down to 1.
      {"v1", 2, "the library's interface version 1 is older than the 4 needed"},
      {"good", 0, ""},
      {"noenv", 2, ""},  // the reason of the refusal before does not stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    framesrcdir(fakes + "/" + c.folder);
    int memory = -1;
    EXPECT_EQ(avsinit(memory), c.status);
    EXPECT_EQ(avsrefusal(), c.why);
    EXPECT_EQ(avsfree(), 0);
  }
}

// A server of the interface before GetWarnings, asked for that version on purpose, serves its
// scripts; what their sources lack is not asked of it, as it has no such method to call.
TEST_F(FrameSource, AServerOfAnEarlierInterfaceIsNotAskedForWarnings) {
  framesrcdir(fakes + "/v3");
  int memory = -1;
  ASSERT_EQ(avsinit(memory, 3), 0);
  srcvideo v;
  std::string message;
  ASSERT_EQ(avsimport("ok.avs", v, message), 0) << message;
  EXPECT_EQ(v.width, 64);
  EXPECT_EQ(avswarnings(), std::vector<std::string>{});
}

TEST_F(FrameSource, LibrariesLoadOnlyByAbsolutePath) {
  framesrcdir("tests/fakes/good");  // relative: refused, whatever the working folder holds
  int memory = -1;
  EXPECT_EQ(avsinit(memory), 1);
  EXPECT_EQ(mpgload("fakedg.dll"), 128);
}

TEST_F(FrameSource, MemorySettingIsStoredBackOnlyWhenGiven) {
  framesrcdir(fakes + "/good");
  int memory = -5;
  ASSERT_EQ(avsinit(memory), 0);
  EXPECT_EQ(memory, -5);
  EXPECT_EQ(counter("good/avisynth.dll", "fakeavs_memoryset"), -1000);  // never called
  ASSERT_EQ(avsfree(), 0);
  memory = 64;
  ASSERT_EQ(avsinit(memory), 0);
  EXPECT_EQ(memory, 777);
  EXPECT_EQ(counter("good/avisynth.dll", "fakeavs_memoryset"), 64);
}

TEST_F(FrameSource, AvsimportStatusByScript) {
  struct {
    const char* script;
    int status;
    const char* message;  // start of the message after status 3
  } cases[] = {
      {"ok.avs", 0, ""},
      {"error.avs", 3, "Script error: fake failure in error.avs"},
      {"throwother.avs", 3, "other failure"},
      {"notclip.avs", 4, ""},
      {"width0.avs", 4, ""},
  };
  framesrcdir(fakes + "/good");
  int memory = -1;
  ASSERT_EQ(avsinit(memory), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    srcvideo v;
    std::string message;
    EXPECT_EQ(avsimport(c.script, v, message), c.status);
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    if (c.status == 0) {
      EXPECT_EQ(v.width, 64);
      EXPECT_EQ(v.height, 48);
      EXPECT_EQ(v.frames, 20);
      EXPECT_EQ(v.ratenum, 30000u);
      EXPECT_EQ(v.rateden, 1001u);
      EXPECT_EQ(v.pixeltype, pixel_yv12);
      EXPECT_EQ(v.format, 1);
    }
  }
}

TEST_F(FrameSource, ImportMessageIsCutToTheCapacity) {
  std::string message;
  ASSERT_EQ(importfake("error.avs", message), 3);
  EXPECT_EQ(message.size(), 512u);
  ASSERT_EQ(avsfree(), 0);
  ASSERT_EQ(importfake("error.avs", message, 200), 3);
  EXPECT_EQ(message.size(), 200u);
}

TEST_F(FrameSource, NothingWorksBeforeInit) {
  srcvideo v;
  std::string message;
  std::vector<uint8_t> buf(64 * 48 * 2, 9);
  EXPECT_EQ(avsimport("ok.avs", v, message), 1);
  EXPECT_EQ(avsgetframe(0, 64, 32, buf.data(), buf.data(), buf.data(), 48), 6);
  EXPECT_EQ(avsgetpacked(0, 100, buf.data()), 6);
  EXPECT_EQ(avsfree(), 0);  // never loaded
  EXPECT_EQ(mpgopen("x.d2v", v), 128);
  EXPECT_EQ(mpgfree(), 0);
  EXPECT_EQ(buf[0], 9);
}

TEST_F(FrameSource, FailedFetchKeepsTheHeldFrameAndTheDestination) {
  std::string message;
  ASSERT_EQ(importfake("ok.avs", message), 0);
  std::vector<uint8_t> y(64 * 48, 0), u(32 * 24, 0), w(32 * 24, 0);
  ASSERT_EQ(avsgetframe(5, 64, 32, y.data(), u.data(), w.data(), 48), 0);
  EXPECT_EQ(y[0], 5);
  EXPECT_EQ(u[0], 105);
  EXPECT_EQ(w[32 * 24 - 1], 205);
  EXPECT_EQ(counter("good/avisynth.dll", "fakeavs_liveframes"), 1);
  EXPECT_EQ(avsgetframe(13, 64, 32, y.data(), u.data(), w.data(), 48), 6);
  EXPECT_EQ(avserror(), "frame 13 is damaged");  // the server's own words
  EXPECT_EQ(avsgetpacked(13, 64, y.data()), 6);
  EXPECT_EQ(avserror(), "frame 13 is damaged");
  EXPECT_EQ(counter("good/avisynth.dll", "fakeavs_liveframes"), 1);  // frame 5 still held
  EXPECT_EQ(y[0], 5);
  ASSERT_EQ(avsgetframe(7, 64, 32, y.data(), u.data(), w.data(), 48), 0);
  EXPECT_EQ(avserror(), "");
  EXPECT_EQ(counter("good/avisynth.dll", "fakeavs_liveframes"), 1);  // frame 5 released
  EXPECT_EQ(y[0], 7);
  ASSERT_EQ(avsfree(), 0);
}

TEST_F(FrameSource, UnloadFailuresReport7And129) {
  framesrcdir(fakes + "/good");
  int memory = -1;
  ASSERT_EQ(avsinit(memory), 0);
  ASSERT_EQ(mpgload(fakes + "/fakedg.dll"), 0);
  dynlibfailunload(true);
  EXPECT_EQ(avsfree(), 7);
  EXPECT_EQ(mpgfree(), 129);
}

TEST_F(FrameSource, MpgStatusByLibraryAndProject) {
  framesrcdir(fakes);
  EXPECT_EQ(mpgload("nosuch.dll"), 128);
  srcvideo v;
  EXPECT_EQ(mpgopen("a.d2v", v), 128);

  ASSERT_EQ(mpgload("fakedg_noclose.dll"), 0);
  EXPECT_EQ(mpgopen("a.d2v", v), 130);
  EXPECT_EQ(mpgopen("a.d2v", v), 130);  // looked up again, still missing
  EXPECT_EQ(counter("fakedg_noclose.dll", "fakedg_opens"), 0);
  ASSERT_EQ(mpgfree(), 0);

  ASSERT_EQ(mpgload(fakes + "/fakedg.dll"), 0);  // an absolute name works as well
  EXPECT_EQ(mpgopen("null.d2v", v), 131);
  for (const char* zero : {"zeroframes.d2v", "zerowidth.d2v", "zerorate.d2v"}) {
    SCOPED_TRACE(zero);
    const int closes = counter("fakedg.dll", "fakedg_closes");
    EXPECT_EQ(mpgopen(zero, v), 132);
    // The library's project is closed again, and mpgclose has nothing left to close.
    EXPECT_EQ(counter("fakedg.dll", "fakedg_closes"), closes + 1);
    mpgclose();
    EXPECT_EQ(counter("fakedg.dll", "fakedg_closes"), closes + 1);
    std::vector<uint8_t> y(32 * 16, 1);
    const int gets = counter("fakedg.dll", "fakedg_gets");
    mpggetframe(0, y.data(), y.data(), y.data());
    EXPECT_EQ(counter("fakedg.dll", "fakedg_gets"), gets);
  }
  ASSERT_EQ(mpgopen("yv12.d2v", v), 0);
  EXPECT_EQ(v.width, 32);
  EXPECT_EQ(v.height, 16);
  EXPECT_EQ(v.frames, 10);
  EXPECT_EQ(v.format, 1);
  const int closes = counter("fakedg.dll", "fakedg_closes");
  mpgclose();
  EXPECT_EQ(counter("fakedg.dll", "fakedg_closes"), closes + 1);
}

// Unloading the decoder library closes its open project first: a library that stays in memory
// (here held by a reference of the test's own, as the loader keeps one whose symbols it cannot
// drop) would otherwise keep the project, and the files it holds, open.
TEST_F(FrameSource, UnloadingTheDecoderClosesItsOpenProject) {
  framesrcdir(fakes);
  dynlib held;
  ASSERT_TRUE(held.load(fakes, "fakedg.dll"));
  const auto closes = held.function<int (*)()>("fakedg_closes");
  ASSERT_TRUE(closes);
  ASSERT_EQ(mpgload("fakedg.dll"), 0);
  srcvideo v;
  ASSERT_EQ(mpgopen("yv12.d2v", v), 0);
  const int before = closes();
  EXPECT_EQ(mpgfree(), 0);
  EXPECT_EQ(closes(), before + 1);
  // Nothing is left open to close a second time.
  EXPECT_EQ(mpgfree(), 0);
  EXPECT_EQ(closes(), before + 1);
}

// The copy sizes by pixel type and output layout: exact-size destinations (any write past them
// is caught by the address sanitizer) with a guard byte after each.
TEST_F(FrameSource, MpggetframeCopiesWhatThePlanesHold) {
  struct {
    const char* project;
    mpgout out;
    std::size_t chroma;  // bytes of each chroma destination
    int format;
  } cases[] = {
      {"yv12.d2v", mpgout420, 32 * 16 / 4, 1},
      {"yv12.d2v", mpgout422, 32 * 16 / 4, 1},
      {"yuy2.d2v", mpgout422, 32 * 16 / 2, 2},
      {"yuy2.d2v", mpgout420, 32 * 16 / 4, 2},
      {"yuy2.d2v", mpgout420i, 32 * 16 / 4, 2},
      {"rgb.d2v", mpgout420, 0, 0},
  };
  framesrcdir(fakes);
  ASSERT_EQ(mpgload("fakedg.dll"), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    srcvideo v;
    ASSERT_EQ(mpgopen(c.project, v), 0);
    EXPECT_EQ(v.format, c.format);
    std::vector<uint8_t> y(32 * 16 + 1, 0xEE), u(c.chroma + 1, 0xEE), w(c.chroma + 1, 0xEE);
    mpggetframe(3, y.data(), u.data(), w.data(), c.out);
    EXPECT_EQ(y[0], 3);
    EXPECT_EQ(y[32 * 16 - 1], 3);
    EXPECT_EQ(y.back(), 0xEE);
    if (c.chroma) {
      EXPECT_EQ(u[0], 103);
      EXPECT_EQ(u[c.chroma - 1], 103);
      EXPECT_EQ(w[c.chroma - 1], 203);
    }
    EXPECT_EQ(u.back(), 0xEE);
    EXPECT_EQ(w.back(), 0xEE);
    mpgclose();
  }
}

TEST(PixelFormat, Classification) {
  struct {
    uint32_t pixeltype;
    int format;
  } cases[] = {
      {0xA0000008u, 1},  // YV12
      {0xA0000010u, 1},  // U-first planar 4:2:0
      {0xA000000Cu, 1},
      {0xB0000008u, 1},
      {0x60000004u, 2},  // YUY2
      {0xE000000Cu, 2},  // both tests hold: YUY2 wins
      {0x50000002u, 0},  // RGB32
      {0x50000001u, 0},  // RGB24
      {0xA0000004u, 0},
      {0x20000008u, 0},
      {0x80000008u, 0},
      {0x40000004u, 0},
      {0x00000000u, 0},
      {0xFFFFFFFFu, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pixelformat(static_cast<int32_t>(c.pixeltype)), c.format) << std::hex << c.pixeltype;
}

}  // namespace
}  // namespace ostrel
