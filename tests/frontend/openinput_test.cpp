// Opening the input through the frame source, on scripts and D2V projects made at test time: the
// outcomes as status tables (the size limits and one past them, the pixel layouts, script errors
// with their text, projects whose library or contents are wrong), the records an open fills, and
// the frame-range rule.
#include "frontend/shell/openinput.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/filebuttons.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/readini.h"
#include "platform/filedialog.h"
#include "resources/resources.h"
#include "tests/framesource/fixtures.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The info line as one line (it breaks itself after 100 characters).
std::string infotext(const guirun& g) {
  std::string s(rtrim(g.infoline));
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// The pages in their defaults, in the build's program folder (its frame servers and versioned
// decoder libraries).
class OpenInput : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    fresh();
  }
  void TearDown() override {
    g.reset();
    avsfree();
    mpgfree();
  }
  void fresh() {
    g = std::make_unique<guirun>();
    g->routines = &routines;
    ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
    startvalues(*g);
    setpaths(*g, std::string(OSTREL_BIN_DIR) + "/Pavlune");
    setdefaults(*g);
  }
  // Writes `text` as the script `name` and opens it after `before` on the info line.
  void openscript(const std::string& name, const std::string& text, const std::string& before = " AVS file opened") {
    std::ofstream(dir / name) << text << "\r\n";
    g->paths.inname = dir / name;
    g->state.isavs = true;
    infomsg(*g, before, false);
    openavs(*g);
  }

  guiroutines routines;
  tempdir dir;
  std::unique_ptr<guirun> g;
};

std::string blank(int w, int h, const char* type, int frames = 3, const char* fps = "25") {
  return "BlankClip(length=" + std::to_string(frames) + ", width=" + std::to_string(w) + ", height=" +
         std::to_string(h) + ", pixel_type=\"" + type + "\", fps=" + fps + ")";
}

TEST_F(OpenInput, ScriptsAsAStatusTable) {
  const std::string big = " width > 1920, height > 1152, not a valid MPEG2 resolution";
  const struct {
    const char* what;
    std::string script;
    bool open;
    std::string info;
    int width, height, colorspace;  // what the records hold afterwards
  } cases[] = {
      {"the largest size", blank(1920, 1152, "YV12"), true,
       " AVS file opened, Avisynth.dll loaded, Avisynth successfully initialized", 1920, 1152, 1},
      {"YUY2", blank(64, 48, "YUY2"), true, " AVS file opened, Avisynth.dll loaded, Avisynth successfully initialized",
       64, 48, 2},
      {"one column too many", blank(1922, 1152, "YV12"), false, " width > 1920, not a valid MPEG2 resolution", 1922,
       1152, 0},
      {"one line too many", blank(1920, 1154, "YV12"), false, " height > 1152, not a valid MPEG2 resolution", 1920,
       1154, 0},
      {"both too large: the combined message", blank(1922, 1154, "YV12"), false, big, 1922, 1154, 0},
      {"RGB", blank(64, 48, "RGB32"), false, " no YV12 or YUY2 color space", 64, 48, 0},
      {"RGB and too wide: the later check wins", blank(1922, 48, "RGB32"), false,
       " width > 1920, not a valid MPEG2 resolution", 1922, 48, 0},
      {"a script error with its text", "BlankClip(length=3) +* 1", false, "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    g->video.width = g->video.height = 0;
    openscript("clip.avs", c.script);
    EXPECT_EQ(g->flags.inputopen, c.open);
    EXPECT_EQ(g->seen[guikey::infile], c.open);
    EXPECT_TRUE(g->state.avsloaded);
    EXPECT_EQ(g->state.d2vversion, 0);
    if (c.info.empty()) {
      // The server's own message follows right after the comma.
      ASSERT_GE(g->paths.avserror.size(), 10u);
      const std::string head = " error loading Avisynth script,";
      EXPECT_EQ(infotext(*g).substr(0, head.size() + 10), head + g->paths.avserror.substr(0, 10));
    } else {
      EXPECT_EQ(infotext(*g), c.info);
    }
    EXPECT_EQ(g->video.width, c.width);
    EXPECT_EQ(g->video.height, c.height);
    if (c.open) {
      EXPECT_EQ(g->paths.inname, dir / "clip.avs");
      EXPECT_TRUE(g->state.isavs);
      EXPECT_EQ(g->video.colorspace, c.colorspace);
      EXPECT_EQ(g->flags.isyuy2, c.colorspace == 2);
      EXPECT_EQ(g->state.nframes, 3);
      EXPECT_EQ(g->video.ysize, c.width * c.height);
      EXPECT_EQ(g->video.csize, c.width * c.height / 4);
      EXPECT_EQ(g->video.yuy2size, 2 * c.width * c.height);
      EXPECT_EQ(g->video.ypitch, c.width);
      EXPECT_EQ(g->video.cpitch, c.width / 2);
      EXPECT_EQ(g->dlg.page(103)->gettext(1160), "3");
    } else {
      EXPECT_TRUE(g->paths.inname.empty());
      EXPECT_FALSE(g->state.isavs);
      EXPECT_EQ(g->state.nframes, 0);
      EXPECT_EQ(g->dlg.page(103)->gettext(1110), "input file name (*.d2v, *.avs)");
      EXPECT_EQ(g->dlg.page(103)->gettext(1160), "-");
    }
  }
}

TEST_F(OpenInput, TheFrameRangeRule) {
  const struct {
    const char* what;
    int frames;
    bool keyed;  // the settings file gave "*FRAMES" start end
    int start, end;
    int wantstart, wantend, wantenc;
  } cases[] = {
      {"the whole input without the key", 1500, false, 7, 9, 0, 1499, 1500},
      {"the key's range inside the input", 3000, true, 100, 2000, 100, 2000, 1901},
      {"an end beyond the input", 3000, true, 100, 5000, 100, 2999, 2900},
      {"both beyond the input", 3000, true, 5000, 6000, 2999, 2999, 1},
      {"a start after the end", 3000, true, 50, 20, 20, 20, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    g->seen[guikey::frames] = c.keyed;
    g->state.startframe = c.start;
    g->state.endframe = c.end;
    openscript("clip.avs", blank(64, 48, "YV12", c.frames));
    ASSERT_TRUE(g->flags.inputopen) << g->infoline;
    EXPECT_EQ(g->state.startframe, c.wantstart);
    EXPECT_EQ(g->state.endframe, c.wantend);
    EXPECT_EQ(g->state.encframes, c.wantenc);
  }
  // The length follows the rate, which is kept in single precision.
  fresh();
  openscript("clip.avs", blank(64, 48, "YV12", 1500, "25"));
  EXPECT_FLOAT_EQ(g->state.fps, 25.0f);
  EXPECT_FLOAT_EQ(g->state.duration, 60.0f);
  fresh();
  openscript("clip.avs", "AssumeFPS(" + blank(64, 48, "YV12", 24000) + ", 24000, 1001)");
  EXPECT_EQ(g->state.fps, static_cast<float>(24000.0 / 1001.0));
  EXPECT_EQ(g->state.duration, static_cast<float>(24000 / (24000.0 / 1001.0)));
}

// Projects over MPEG-2 streams that ffmpeg makes; each is opened through the versioned library of
// its version from the program folder's "DGDecode/".
class OpenProject : public OpenInput {
 protected:
  // A stream of w x h and a version-16 project `name` over it. The project's data lines list 24
  // pictures; a stream of fewer holds only those.
  std::string project(const std::string& name, int w, int h, int pictures = 24) {
    const std::string m2v = dir / (name + ".m2v");
    if (!test::makempeg2({{m2v, "mpeg2video"}}, pictures, w, h)) return {};
    test::writed2v(dir / name, {m2v}, 16, "25000 (25/1)", "0,0,0,0", 24);
    return dir / name;
  }
  void open(const std::string& path, const std::string& lib = "DGDecode16.dll") {
    g->paths.inname = path;
    g->state.isd2v = true;
    g->state.d2vversion = 16;
    g->paths.dgdll = g->paths.dgdir + lib;
    infomsg(*g, " D2V project file opened", false);
    opend2v(*g);
  }
};

TEST_F(OpenProject, ProjectsAsAStatusTable) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  const std::string loaded = " D2V project file opened, DGDecode.dll (project version 16) loaded";
  std::ofstream(dir / "junk.m2v") << "not a stream";
  test::writed2v(dir / "junk.d2v", {dir / "junk.m2v"});
  const struct {
    const char* what;
    std::string path;
    const char* lib;
    bool open;
    std::string info;
    int frames = 24;
  } cases[] = {
      {"a small project", project("small.d2v", 128, 96), "DGDecode16.dll", true,
       loaded + ", DGDecode successfully initialized"},
      {"streams that hold fewer pictures than the project lists", project("short.d2v", 128, 96, 3),
       "DGDecode16.dll", true,
       loaded + ", DGDecode successfully initialized, WARNING, the project lists 24 pictures, its streams hold only 3",
       3},
      {"too wide", project("wide.d2v", 1936, 96, 3), "DGDecode16.dll", false,
       " width > 1920, not a valid MPEG2 resolution"},
      {"too high", project("high.d2v", 128, 1168, 3), "DGDecode16.dll", false,
       " height > 1152, not a valid MPEG2 resolution"},
      {"both", project("both.d2v", 1936, 1168, 3), "DGDecode16.dll", false,
       " width > 1920, height > 1152, not a valid MPEG2 resolution"},
      {"a stream that is no stream", dir / "junk.d2v", "DGDecode16.dll", false,
       loaded + ", error initializing DGDecode, can't open mpeg file, \"" + (dir / "junk.m2v") +
           "\" is no media file that can be read on its own"},
      {"the library is missing", project("small.d2v", 128, 96), "DGDecode99.dll", false,
       " D2V project file opened, DGDecode.dll NOT found in " + std::string(OSTREL_BIN_DIR) + "/DGDecode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.path.empty());
    fresh();
    open(c.path, c.lib);
    EXPECT_EQ(infotext(*g), c.info);
    EXPECT_EQ(g->flags.inputopen, c.open);
    EXPECT_EQ(g->state.mpgloaded, c.open);
    if (c.open) {
      EXPECT_EQ(g->video.width, 128);
      EXPECT_EQ(g->state.nframes, c.frames);
      EXPECT_EQ(g->video.colorspace, 1);
      EXPECT_EQ(g->video.ysize, 128 * 96);
      EXPECT_EQ(g->state.endframe, c.frames - 1);
      EXPECT_EQ(g->state.d2vversion, 16);
    } else if (c.lib == std::string("DGDecode16.dll")) {
      EXPECT_TRUE(g->paths.inname.empty());
      EXPECT_FALSE(g->state.isd2v);
      EXPECT_EQ(g->dlg.page(103)->gettext(1110), "input file name (*.d2v, *.avs)");
    }
  }
  // A second project while the library is loaded: no library message.
  fresh();
  open(project("small.d2v", 128, 96));
  ASSERT_TRUE(g->flags.inputopen);
  open(dir / "small.d2v");
  EXPECT_EQ(infotext(*g), " D2V project file opened, DGDecode successfully initialized");
  // The warning belongs to the project that has it: the next project opened says nothing of it.
  open(dir / "short.d2v");
  EXPECT_EQ(infotext(*g), " D2V project file opened, DGDecode successfully initialized, WARNING, the project lists "
                          "24 pictures, its streams hold only 3");
  open(dir / "small.d2v");
  EXPECT_EQ(infotext(*g), " D2V project file opened, DGDecode successfully initialized");
}

// A project of more files than the process may have open: the refusal gives the decoder's reason,
// as the encoder does - the file it stopped at, the open files the project needs, those the
// program holds beside them and the limit. In a child process, whose limit of open files is
// lowered for good.
TEST_F(OpenProject, AProjectOfMoreFilesThanMayBeOpenSaysBothNumbers) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  const std::string whole = dir / "whole.m2v";
  ASSERT_TRUE(test::makempeg2({{whole, "mpeg2video"}}, 24, 128, 96));
  std::ifstream in(whole, std::ios::binary);
  const std::string d{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> files;
  for (std::size_t k = 0; k < 1000; ++k) {
    files.push_back(dir / ("many" + std::to_string(k) + ".m2v"));
    const std::size_t from = d.size() * k / 1000, to = d.size() * (k + 1) / 1000;
    std::ofstream(files.back(), std::ios::binary) << d.substr(from, to - from);
  }
  test::writed2v(dir / "many.d2v", files);
  const std::string said = underfilelimit(300, [&] {
    open(dir / "many.d2v");
    return g->infotext;
  });
  const std::string refused = " D2V project file opened, DGDecode.dll (project version 16) loaded, error initializing "
                              "DGDecode, can't open mpeg file, cannot open \"" + (dir / "many");
  EXPECT_EQ(said.substr(0, refused.size()), refused) << said;
  // What the program holds open beside the files it has taken, which with the project's is more
  // than the limit.
  const std::regex why("\\(the project's 1000 source files need 1000 open files beside the ([0-9]+) the program holds open, "
                       "over the limit of open files, 300\\)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(said, m, why)) << said;
  EXPECT_GE(std::stoul(m[1]), 3u) << said;
  EXPECT_LT(std::stoul(m[1]), 300u) << said;
}

// A project at every limit of open files from the lowest up to one that fits it, as Pavlune opens
// it: where the project file, the library, a file's reference or the one descriptor more that reads
// the files does not fit, the information line gives the limit after the refusal's words - what is
// needed, what the program holds beside it and the limit - never sources that cannot be found, a
// library merely not loaded or a stream that is no media; where they fit, the project opens. The
// project file is read first by the input button's check, the road a user opens a project by. The
// project of 1000 files holds two streams (an elementary stream in 999 pieces, then a transport
// stream). In child processes, whose limits are lowered for good.
TEST_F(OpenProject, AProjectAtEveryLimitOfOpenFilesOpensOrSaysWhatItNeeds) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  const std::string es = dir / "es.m2v", ts = dir / "ts.ts";
  ASSERT_TRUE(test::makempeg2({{es, "mpeg2video"}, {ts, "mpegts"}}, 24, 128, 96));
  test::writed2v(dir / "one.d2v", {es});
  std::ifstream in(es, std::ios::binary);
  const std::string d{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> files;
  for (std::size_t k = 0; k < 999; ++k) {
    files.push_back(dir / ("many" + std::to_string(k) + ".m2v"));
    const std::size_t from = d.size() * k / 999, to = d.size() * (k + 1) / 999;
    std::ofstream(files.back(), std::ios::binary) << d.substr(from, to - from);
  }
  files.push_back(ts);
  test::writed2v(dir / "many.d2v", files);
  // The library under a name this process never loaded it by, so that each child's loading opens
  // its file (the loader finds a library it holds already by the name it was loaded by).
  fs::create_directory(dir / "dg");
  fs::create_symlink(g->paths.dgdir + "DGDecode16.dll", dir / "dg/DGDecode16.dll");
  g->paths.dgdir = dir / "dg/";
  const std::string opened = " D2V project file opened";
  const std::string loaded = opened + ", DGDecode.dll (project version 16) loaded";
  const std::string refused = loaded + ", error initializing DGDecode, can't open mpeg file, ";
  const std::string refs = ": Too many open files (the project's 1000 source files need 1000 open files";
  const struct {
    const char* name;
    std::string project;
    std::size_t free;  // descriptors free below the limit as Pavlune loads the library
    std::string info;  // the information line, up to the descriptors the program holds
    bool button = false;  // opened by the input button, the check of the project first
  } rows[] = {
      {"none for the project, by the input button", dir / "one.d2v", 0,
       " ERROR, invalid D2V project, cannot read the project \"" + (dir / "one.d2v") +
           "\": Too many open files (reading it needs one open file",
       true},
      {"none for the library", dir / "one.d2v", 0,
       opened + ", DGDecode.dll NOT loaded, cannot load \"" + g->paths.dgdir +
           "DGDecode16.dll\": Too many open files (loading it needs one open file"},
      {"one file: its reference, not its reading", dir / "one.d2v", 1,
       refused + "cannot read \"" + es + "\": Too many open files (the project's 1 source file needs 1 open file "
                 "and one more to read it,"},
      {"one file", dir / "one.d2v", 2, loaded + ", DGDecode successfully initialized"},
      {"1000 files: all references but one", dir / "many.d2v", 999, refused + "cannot open \"" + ts + "\"" + refs},
      {"1000 files: their references, not their reading", dir / "many.d2v", 1000,
       refused + "cannot read \"" + files[0] + "\"" + refs + " and one more to read them,"},
      {"1000 files", dir / "many.d2v", 1001, loaded + ", DGDecode successfully initialized"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The limit, then the information line whole (the line shown is cut at its 200 characters).
    const std::string said = underfilelimit(leavefree{row.free}, [&](rlim_t limit) {
      if (row.button) {
        setfiledialoganswerer([&row](const filedialogrequest&) { return std::optional<std::string>(row.project); });
        filebuttons(*g, *g->dlg.page(103), 1110, dlgevent::deflt);
      } else {
        open(row.project);
      }
      return std::to_string(limit) + " " + g->infotext;
    });
    std::size_t end = 0;
    const rlim_t limit = std::stoul(said, &end);
    const bool opens = row.info.ends_with("initialized");
    EXPECT_EQ(said.substr(end + 1), row.info + (opens ? "" : " beside the " + std::to_string(limit - row.free) +
                                                               " the program holds open, over the limit of open files, " +
                                                               std::to_string(limit) + ")"));
  }
}

// The other files on the road of an opening, where the limit of open files leaves none to open:
// the script server's library, as the input button opens a script, and the user's settings file,
// which names the input to open. The information line gives the limit after its own words, with
// what is needed, what the program holds beside it and the limit, never a library merely not loaded
// or a settings file that merely cannot be opened. In child processes, whose limits are lowered for
// good.
TEST_F(OpenInput, TheFilesOfAnOpeningAtTheLimitOfOpenFilesSayWhatTheyNeed) {
  std::ofstream(dir / "clip.avs") << blank(64, 48, "YV12") << "\r\n";
  std::ofstream(dir / "user.ini") << "*INFILE           " << (dir / "clip.avs") << "\r\n";
  // The script server in a program folder of the test's own, under a name this process never loaded
  // it by, so that the child's loading opens its file.
  fs::create_directory(dir / "prog");
  fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/avisynth.dll", dir / "prog/avisynth.dll");
  g->paths.progdir = dir / "prog/";
  const struct {
    const char* name;
    int button;        // of the input page
    std::string file;  // the file dialog's answer
    std::string info;  // the information line, up to the descriptors the program holds
  } rows[] = {
      {"a script: none for the script server", 1110, dir / "clip.avs",
       " AVS file opened, Avisynth.dll NOT loaded, cannot load \"" + (dir / "prog/avisynth.dll") +
           "\": Too many open files (loading it needs one open file"},
      {"the user's settings: none for the file", 1113, dir / "user.ini",
       " error openening ini file, " + shortpath(dir / "user.ini") + ": Too many open files (reading it needs one open file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string said = underfilelimit(leavefree{0}, [&](rlim_t limit) {
      setfiledialoganswerer([&row](const filedialogrequest&) { return std::optional<std::string>(row.file); });
      filebuttons(*g, *g->dlg.page(103), row.button, dlgevent::deflt);
      return std::to_string(limit) + " " + g->infotext;
    });
    std::size_t end = 0;
    const rlim_t limit = std::stoul(said, &end);
    EXPECT_EQ(said.substr(end + 1), row.info + " beside the " + std::to_string(limit) +
                                        " the program holds open, over the limit of open files, " +
                                        std::to_string(limit) + ")");
  }
}

}  // namespace
}  // namespace ostrel
