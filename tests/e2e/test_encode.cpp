// Whole encodes through the program of small clips (352x288 and one 720x480): quick enough to
// run again under the sanitizers.
#include "tests/e2e/encodeclip.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace ostrel {
namespace {

INSTANTIATE_TEST_SUITE_P(
    Clips, Encode,
    ::testing::Values(
        // First run: 49.3 dB.
        encodecase{"pal_gop12_b2", "testsrc2=size=352x288:rate=25", 352, 288, 40, 12, 2, "", scan::found, false,
                   40.0},
        // Open GOPs of three pictures with two B pictures: every later GOP's head B pictures
        // predict from the previous GOP's last anchor, which the I picture's slot would overwrite.
        // First run: 47.7 dB.
        encodecase{"early_b", "testsrc2=size=352x288:rate=25,scroll=h=0.01:v=0.005", 352, 288, 31, 3, 2, "",
                   scan::found, false, 40.0},
        // First run: 51.0 dB.
        encodecase{"ntsc_gop15_b3", "testsrc2=size=720x480:rate=30000/1001", 720, 480, 33, 15, 3, "-b3",
                   scan::found, false, 40.0},
        // First run: 44.8 dB.
        encodecase{"ip_only", "mandelbrot=size=352x288:rate=25", 352, 288, 23, 5, 0, "", scan::found, false,
                   35.0},
        // Film at 23.976 Hz shown at 29.97 Hz by 3:2 pulldown, over GOPs of odd and even lengths, so
        // that the cadence runs on from every phase into the next GOP.
        encodecase{"film_pulldown", "testsrc2=size=352x288:rate=24000/1001,scroll=h=0.004", 352, 288, 31, 9, 2,
                   "-pulldown -progressive", scan::pulldown, false, 40.0}),
    [](const ::testing::TestParamInfo<encodecase>& info) { return std::string(info.param.name); });

// ---- what settings files put into the stream

// An encode of the clip in `dir` ("clip.avs") to dir/clip.m2v at quantiser 4 through the program,
// with a settings file of `ini` lines and more arguments; the program's exit code.
int encodewith(const fs::path& dir, const std::vector<std::string>& ini, const std::string& args) {
  {
    std::ofstream f(dir / "QV.ini");
    for (const std::string& l : ini) f << l << "\r\n";
  }
  const int status = run(std::string(OSTREL_BIN_DIR) + "/ostrel -ini " + (dir / "QV.ini").string() + " -i " +
                        (dir / "clip.avs").string() + " -o " + (dir / "clip.m2v").string() + " -wait 0 " + args);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a shell command writes to its standard output.
std::string commandoutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The picture types of a stream in display order as ffprobe reads them ('I', 'P', 'B').
std::string displaytypes(const fs::path& m2v) {
  std::string types;
  for (const char ch : commandoutput("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 " +
                                     m2v.string()))
    if (ch == 'I' || ch == 'P' || ch == 'B') types += ch;
  return types;
}

// Chapter marks reach the stream: a chapter frame starts a closed GOP with its I picture, and with
// *LASTIFRAME the last frame is an I picture, whether the marks come from *CHAPTER lines or from
// a chapter file. Without marks the same frames are B and P pictures of the fixed GOPs.
TEST(StreamMarks, ChapterFramesAndTheLastFrameAreIPictures) {
  const int frames = 40;
  const struct {
    const char* name;
    std::vector<std::string> ini;
    const char* chapterfile;  // null: none
    const char* at10_30_39;   // the types of display frames 10, 30 and 39
  } cases[] = {
      {"no marks", {}, nullptr, "BBP"},
      {"*CHAPTER lines and *LASTIFRAME", {"*CHAPTER 2", "10", "30", "*LASTIFRAME"}, nullptr, "III"},
      {"a chapter file and *LASTIFRAME", {"*LASTIFRAME"}, "10\n30\n", "III"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tempdir tmp;
    const fs::path dir = tmp.path();
    ASSERT_NO_FATAL_FAILURE(makeclip(dir, "testsrc2=size=352x288:rate=25", frames));
    std::string args = "-cq 4 -gop 12 2";
    if (c.chapterfile) {
      std::ofstream(dir / "chapters.txt") << c.chapterfile;
      args += " -chapter " + (dir / "chapters.txt").string();
    }
    ASSERT_EQ(encodewith(dir, c.ini, args), 0);
    const std::string types = displaytypes(dir / "clip.m2v");
    ASSERT_EQ(int(types.size()), frames) << types;
    EXPECT_EQ(types.substr(10, 1) + types.substr(30, 1) + types.substr(39, 1), c.at10_30_39) << types;
    if (c.at10_30_39 != std::string("III")) continue;
    // Each mark starts a closed GOP.
    std::vector<int> closedstarts;
    int at = 0;
    for (const streamgop& g : gopsof(slurp(dir / "clip.m2v"))) {
      if (g.closed) closedstarts.push_back(at);
      at += int(g.pics.size());
    }
    for (int mark : {10, 30, 39})
      EXPECT_NE(std::find(closedstarts.begin(), closedstarts.end(), mark), closedstarts.end()) << mark;
  }
}

// The frame-centre offsets of every picture_display_extension of a stream, in coding order, as
// ffmpeg's header trace shows them: per picture its horizontal and vertical offsets.
struct displayext {
  std::vector<int> h, v;
};

std::vector<displayext> displayexts(const fs::path& m2v) {
  std::vector<displayext> out;
  std::istringstream trace(commandoutput("ffmpeg -hide_banner -v info -i " + m2v.string() +
                                         " -c:v copy -bsf:v trace_headers -f null - 2>&1"));
  for (std::string line; std::getline(trace, line);) {
    if (line.find("trace_headers") == std::string::npos) continue;
    if (line.find("Picture Display Extension") != std::string::npos) out.push_back({});
    const bool h = line.find("frame_centre_horizontal_offset") != std::string::npos;
    const bool v = line.find("frame_centre_vertical_offset") != std::string::npos;
    const std::size_t eq = line.rfind(" = ");
    if ((h || v) && eq != std::string::npos && !out.empty())
      (h ? out.back().h : out.back().v).push_back(std::atoi(line.c_str() + eq + 3));
  }
  return out;
}

// *PANSCAN offsets reach the stream: every picture (I, P and B) of a frame with offsets carries a
// picture_display_extension with its frame's offsets, two entries each in an interlaced sequence;
// unlisted frames take the offsets of the listed frame before them.
TEST(StreamMarks, PanScanOffsetsAreInEveryPicture) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  const int frames = 6;
  ASSERT_NO_FATAL_FAILURE(makeclip(dir, "testsrc2=size=720x576:rate=25", frames));
  ASSERT_EQ(encodewith(dir, {"*PANSCAN 544 576 2", "0 160 -80", "3 -320 48"}, "-cq 8 -gop 6 2"), 0);
  const std::vector<displayext> got = displayexts(dir / "clip.m2v");
  // One GOP: the pictures in coding order, each with its frame number (its temporal reference).
  const std::vector<streamgop> gops = gopsof(slurp(dir / "clip.m2v"));
  ASSERT_EQ(gops.size(), 1u);
  ASSERT_EQ(int(gops[0].pics.size()), frames);
  ASSERT_EQ(int(got.size()), frames);
  int types[4] = {};
  for (int k = 0; k < frames; ++k) {
    const streampic& pic = gops[0].pics[std::size_t(k)];
    ++types[pic.type];
    const bool second = pic.tref >= 3;
    const int h = second ? -320 : 160, v = second ? 48 : -80;
    EXPECT_EQ(got[std::size_t(k)].h, std::vector<int>({h, h})) << "frame " << pic.tref;
    EXPECT_EQ(got[std::size_t(k)].v, std::vector<int>({v, v})) << "frame " << pic.tref;
  }
  EXPECT_TRUE(types[1] > 0 && types[2] > 0 && types[3] > 0);
  // Without *PANSCAN there is none.
  ASSERT_EQ(encodewith(dir, {}, "-cq 8 -gop 6 2"), 0);
  EXPECT_TRUE(displayexts(dir / "clip.m2v").empty());
}

// A 720-line progressive sequence with 3:2 pulldown is coded as an interlaced sequence (pulldown
// turns progressive_sequence off), so its 45 macroblock rows are coded as 46: ffmpeg, stopping at
// the first error, decodes every picture.
TEST(StreamMarks, PulldownAt720LinesDecodesWithoutAnError) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  const int frames = 8;
  ASSERT_NO_FATAL_FAILURE(makeclip(dir, "testsrc2=size=352x720:rate=24000/1001", frames));
  ASSERT_EQ(encodewith(dir, {"*PROGRESSIVE", "*PROG_SEQ", "*PULLDOWN"}, "-cq 6 -gop 4 1"), 0);
  const std::string m2v = (dir / "clip.m2v").string();
  EXPECT_EQ(run("ffmpeg -v error -xerror -err_detect explode -i " + m2v + " -f null -"), 0);
  const std::vector<uint8_t> es = slurp(m2v);
  std::string errors;
  EXPECT_EQ(int(testkit::decodeavc(es, errors).size()), frames);
  EXPECT_EQ(errors, "");
  // Slices of the first picture: one a macroblock row.
  int slices = 0, pictures = 0;
  for (std::size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    if (es[i + 3] == 0x00 && ++pictures > 1) break;
    if (pictures == 1 && es[i + 3] >= 0x01 && es[i + 3] <= 0xAF) ++slices;
  }
  EXPECT_EQ(slices, 46);
}

// Every mode has its loops: each replaces the old stream and ends the program with exit code 0
// (a mode without them would end it with exit code 1 and leave the old stream as it was).
TEST(StreamMarks, EveryModeEndsTheRunWithExitCode0) {
  const tempdir tmp;
  const fs::path dir = tmp.path();
  ASSERT_NO_FATAL_FAILURE(makeclip(dir, "testsrc2=size=352x288:rate=25", 6));
  const struct {
    const char* args;
    int code;
  } cases[] = {
      {"-b 4000 -maxbitrate 8000", 0},  // two-pass, the default mode
      {"-cq_maxbitrate 4 -maxbitrate 8000", 0},
      {"-cq 4", 0},
      {"-1pass -b 4000 -maxbitrate 8000", 0},  // below 1000 frames: two-pass
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::ofstream(dir / "clip.m2v") << "old";
    EXPECT_EQ(encodewith(dir, {}, std::string("-silent ") + c.args), c.code);
    const std::vector<uint8_t> out = slurp(dir / "clip.m2v");
    EXPECT_EQ(std::string(out.begin(), out.end()) == "old", c.code != 0);
  }
}

}  // namespace
}  // namespace ostrel
