// The encoder launch against a stand-in encoder program (fakeencoder.cpp) in a program folder
// made at test time: the settings file first, the decoder library's copy only during the run, the
// hidden window, the wait on a helper thread while the message loop goes on, the end reported by
// the encoder's exit code, the script opened again; the refusals and failures before a start.
// Then one real encode: the real encoder started by the front-end on a short clip.
#include "frontend/shell/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/openinput.h"
#include "frontend/shell/readini.h"
#include "platform/fakeclock.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "resources/resources.h"
#include "tests/framesource/fixtures.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The value lines of one kind ("arg", "fd", ...) of the stand-in's record.
std::vector<std::string> recorded(const std::vector<std::string>& record, const std::string& kind) {
  std::vector<std::string> v;
  for (const std::string& l : record) {
    if (l.rfind(kind + "=", 0) == 0) v.push_back(l.substr(kind.size() + 1));
  }
  return v;
}

std::string infotext(const guirun& g) { return std::string(rtrim(g.infoline)); }

// The front-end with its pages in their defaults, in a program folder of its own: the stand-in
// as the encoder program, the frame servers of the build beside it.
class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    std::error_code ec;  // there already when a test starts over
    fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/avisynth.dll", dir / "avisynth.dll", ec);
    fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/DGDecode", dir / "DGDecode", ec);
    fs::copy_file(OSTREL_FAKEENCODER, dir / "Ostrel_026.exe", fs::copy_options::overwrite_existing);
    exitcode(0);
    routines = shellroutines();
    g->routines = &routines;
    ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
    attachcallbacks(*g, routines);
    startvalues(*g);
    setpaths(*g, dir / "Pavlune");
    setdefaults(*g);
    g->dlg.main->showmodeless(g->queue, 1);
    setmsgboxanswerer([this](const msgboxrequest& r) {
      boxes.push_back(r);
      return answer;
    });
    script("BlankClip(length=10, width=64, height=48, pixel_type=\"YV12\", fps=25)");
    g->paths.inname = dir / "clip.avs";
    g->state.isavs = true;
    openavs(*g);
    ASSERT_TRUE(g->flags.inputopen) << g->infoline;
    g->paths.outname = dir / "clip.m2v";
    g->seen[guikey::outfile] = true;
    g->flags.outputset = true;
    g->dlg.main->setenabled(ctl_encode, true);
  }
  void TearDown() override {
    setmsgboxanswerer(nullptr);
    g.reset();
    avsfree();
    mpgfree();
  }

  void script(const std::string& text) { std::ofstream(dir / "clip.avs") << text << "\r\n"; }
  // The stand-in's exit code.
  void exitcode(int code) { std::ofstream(dir / "exitcode") << code; }

  // A D2V input as the input check leaves it, without opening it.
  void project() {
    avsfree();
    g->state.isavs = false;
    g->state.isd2v = true;
    g->state.d2vversion = 16;
    g->paths.dgdll = g->paths.dgdir + "DGDecode16.dll";
  }

  // Presses the start button; while the encode runs, `during` plays the user. Then the message
  // loop runs until the launch is over.
  void start(const std::function<void()>& during = {}) {
    g->dlg.main->userclick(ctl_encode);
    message m;
    ASSERT_TRUE(g->queue.get(m));
    ASSERT_TRUE(g->dlg.main->filter(m));
    if (during) during();
    while (encoding(*g)) {
      ASSERT_TRUE(g->queue.get(m));
      launchfilter(*g, m);
    }
    pump();
  }

  // Hands the waiting messages to the message loop's steps.
  void pump() {
    message m;
    while (g->queue.pending() > 0 && g->queue.get(m)) {
      if (launchfilter(*g, m)) continue;
      if (g->dlg.main->filter(m)) continue;
      for (auto& page : g->dlg.pages) {
        if (page->filter(m)) break;
      }
    }
  }

  std::vector<std::string> record() const { return textlines(dir / "fakeenc.txt"); }

  fakeclock clock;
  scopedclock useclock{clock};
  tempdir dir;
  guiroutines routines;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
  std::vector<msgboxrequest> boxes;
  int answer = idyes;
};

TEST_F(Launch, AScriptEncodeRunsTheEncoderAndOpensTheScriptAgain) {
  envkeeper keep("PAVLUNE_LAUNCH_MARK");
  ::setenv("PAVLUNE_LAUNCH_MARK", "a b;c", 1);
  // A descriptor that is not closed on exec: the encoder must not get it either.
  const int open = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(open, 3);
  // The stand-in waits while "hold" exists: meanwhile the script is edited, a second start is
  // refused, and a click that would write the settings file is ignored.
  std::ofstream(dir / "hold") << "";
  bool hidden = false, ran = false;
  start([&] {
    hidden = !g->dlg.main->visible();
    ran = eventually([&] { return fs::exists(dir / "fakeenc.txt"); });
    fs::remove(dir / "QV.ini");
    script("BlankClip(length=40, width=128, height=96, pixel_type=\"YUY2\", fps=30)");
    enclaunch(*g);
    g->dlg.page(103)->userclick(1116);
    fs::remove(dir / "hold");
  });
  ::close(open);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(fs::exists(dir / "QV.ini"));
  EXPECT_TRUE(g->dlg.main->visible());
  EXPECT_EQ(infotext(*g), " encoding finished, Avisynth successfully re-initialized");

  const std::vector<std::string> r = record();
  EXPECT_EQ(recorded(r, "arg"), std::vector<std::string>{dir / "Ostrel_026.exe"});  // one run, no options
  EXPECT_EQ(recorded(r, "cwd"), std::vector<std::string>{fs::current_path().string()});
  EXPECT_EQ(recorded(r, "fd"), (std::vector<std::string>{"0", "1", "2"}));
  const std::vector<std::string> env = recorded(r, "env");
  EXPECT_NE(std::find(env.begin(), env.end(), "PAVLUNE_LAUNCH_MARK=a b;c"), env.end());
  EXPECT_EQ(recorded(r, "dll"), std::vector<std::string>{"none"});
  // The settings file was there before the encoder started, with the input and output.
  const std::vector<std::string> ini = recorded(r, "ini");
  EXPECT_NE(std::find(ini.begin(), ini.end(), "*INFILE           " + (dir / "clip.avs") + "\r"), ini.end());
  EXPECT_NE(std::find(ini.begin(), ini.end(), "*OUTFILE          " + (dir / "clip.m2v") + "\r"), ini.end());

  // Everything the script now says, also what a plain re-import would leave stale.
  EXPECT_TRUE(g->flags.inputopen);
  EXPECT_TRUE(g->state.avsloaded);
  EXPECT_EQ(g->video.width, 128);
  EXPECT_EQ(g->video.height, 96);
  EXPECT_EQ(g->state.nframes, 40);
  EXPECT_FLOAT_EQ(g->state.fps, 30.0f);
  EXPECT_EQ(g->video.colorspace, 2);
  EXPECT_TRUE(g->flags.isyuy2);
  EXPECT_EQ(g->video.ysize, 128 * 96);
  EXPECT_EQ(g->video.csize, 128 * 96 / 4);
  EXPECT_EQ(g->video.yuy2size, 2 * 128 * 96);
  EXPECT_EQ(g->video.ypitch, 128);
  EXPECT_EQ(g->video.cpitch, 64);
  EXPECT_EQ(g->video.curframe, 0);
  // The range chosen before stays.
  EXPECT_EQ(g->state.startframe, 0);
  EXPECT_EQ(g->state.endframe, 9);
  EXPECT_EQ(g->state.encframes, 10);
}

TEST_F(Launch, AProjectGetsItsLibraryCopyForTheRunOnly) {
  const std::string copy = dir / "DGDecode.dll";
  const std::string lib16 = slurp(dir / "DGDecode/DGDecode16.dll");
  ASSERT_FALSE(lib16.empty());
  const struct {
    const char* what;
    std::string there;  // "DGDecode.dll" in the program folder before, when not empty
    std::string during;
    bool stays;
  } cases[] = {
      {"no library in the folder", "", lib16, false},
      {"a copy left by an interrupted launch", slurp(dir / "DGDecode/DGDecode06.dll"), lib16, false},
      {"the folder's own library serves every version", "own library", "own library", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "fakeenc.txt");
    fs::remove(dir / "dllseen");
    if (!c.there.empty()) std::ofstream(copy, std::ios::binary) << c.there;
    project();
    start();
    EXPECT_EQ(slurp(dir / "dllseen"), c.during);
    EXPECT_EQ(infotext(*g), " encoding finished");
    EXPECT_EQ(fs::exists(copy), c.stays);
    fs::remove(copy);
  }
}

TEST_F(Launch, ASettingsFileOutsideTheProgramFolderIsNamedOnTheCommandLine) {
  fs::create_directories(dir / "config with blanks");
  g->paths.defini = dir / "config with blanks/QV.ini";
  start();
  const std::vector<std::string> r = record();
  EXPECT_EQ(recorded(r, "arg"), (std::vector<std::string>{dir / "Ostrel_026.exe", "-ini", g->paths.defini}));
  const std::vector<std::string> ini = recorded(r, "ini");
  EXPECT_NE(std::find(ini.begin(), ini.end(), "*INFILE           " + (dir / "clip.avs") + "\r"), ini.end());
  EXPECT_FALSE(fs::exists(dir / "QV.ini"));
}

TEST_F(Launch, NoStartAndNoLibraryLeftWhenAStepBeforeTheStartFails) {
  const struct {
    const char* what;
    std::function<void()> setup;
    std::string info;  // the info line afterwards
    bool iniwritten;   // the settings file is there
    int boxes;         // questions asked
  } cases[] = {
      {"the scene-change scan runs", [this] { g->state.scanning = true; },
       " can't start encode while scene change detection scan is running", false, 0},
      {"the output exists and may not be overwritten",
       [this] {
         std::ofstream(dir / "clip.m2v") << "old";
         answer = idno;
       },
       " please rename outputfile", false, 1},
      {"the settings cannot be written",
       [this] {
         g->dlg.page(104)->setchecked(1211, true);
         g->dlg.page(104)->settext(1212, "x");
       },
       // The writer leaves no file behind (nor a stump of an older one).
       " QV.ini write aborted, invalid CQ value, not a number, can't start encode...", false, 0},
      {"the encoder program is missing", [this] { fs::remove(dir / "Ostrel_026.exe"); },
       " encoder " + (dir / "Ostrel_026.exe") + " NOT found", true, 0},
      {"the encoder program cannot be run",
       [this] { fs::permissions(dir / "Ostrel_026.exe", fs::perms::owner_read | fs::perms::owner_write); },
       " failed to start encoding, can't create process", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g.reset();
    avsfree();
    g = std::make_unique<guirun>();
    boxes.clear();
    answer = idyes;
    fs::remove_all(dir / "clip.m2v");
    fs::remove(dir / "QV.ini");
    fs::copy_file(OSTREL_FAKEENCODER, dir / "Ostrel_026.exe", fs::copy_options::overwrite_existing);
    SetUp();
    project();
    c.setup();
    start();
    EXPECT_EQ(infotext(*g), c.info);
    EXPECT_EQ(fs::exists(dir / "QV.ini"), c.iniwritten);
    EXPECT_EQ(boxes.size(), static_cast<std::size_t>(c.boxes));
    EXPECT_FALSE(fs::exists(dir / "fakeenc.txt"));
    EXPECT_FALSE(fs::exists(dir / "DGDecode.dll"));
    EXPECT_FALSE(encoding(*g));
    EXPECT_TRUE(g->dlg.main->visible());
  }
}

// A settings file that cannot be written for the limit of open files: the write's refusal gives the
// file with what writing it needs, what the program holds beside it and the limit; the encoder is
// not started and the library copy is not left. In a child process, whose limit is lowered for
// good.
TEST_F(Launch, ASettingsFileTheLimitOfOpenFilesKeepsFromBeingWrittenSaysSoAndNothingStarts) {
  project();
  const std::string said = underfilelimit(leavefree{0}, [&](rlim_t limit) {
    start();
    return std::to_string(limit) + " " + g->infotext;  // whole: the line shown is cut at 200 characters
  });
  std::size_t end = 0;
  const rlim_t limit = std::stoul(said, &end);
  EXPECT_EQ(said.substr(end + 1), " QV.ini write aborted, can't write " + shortpath(dir / "QV.ini") +
                                      ": Too many open files (writing it needs one open file beside the " +
                                      std::to_string(limit) + " the program holds open, over the limit of open files, " +
                                      std::to_string(limit) + "), can't start encode...");
  EXPECT_FALSE(fs::exists(dir / "QV.ini"));
  EXPECT_FALSE(fs::exists(dir / "fakeenc.txt"));
  EXPECT_FALSE(fs::exists(dir / "DGDecode.dll"));
}

// The info line tells how the encoder ended: finished, finished with errors (exit code 2: the
// stream was written, but the source had bad frames or changed between the passes), or failed.
TEST_F(Launch, TheEndIsReportedByTheEncodersExitCode) {
  const struct {
    int code;
    std::string info;
  } cases[] = {
      {0, " encoding finished, Avisynth successfully re-initialized"},
      {2, " encoding finished, WARNING, encoder reported errors (exit code 2), Avisynth successfully re-initialized"},
      {1, " encoding failed, ERROR, encoder exit code 1, Avisynth successfully re-initialized"},
      {9, " encoding failed, ERROR, encoder exit code 9, Avisynth successfully re-initialized"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    exitcode(c.code);
    start();
    EXPECT_EQ(infotext(*g), c.info);
    EXPECT_TRUE(g->dlg.main->visible());
    EXPECT_FALSE(g->dlg.main->userblocked());
  }
  EXPECT_EQ(encodermessage(-1), " encoding failed, ERROR, the encoder ended without an exit code");
}

TEST_F(Launch, AnOutputThatExistsIsAskedAboutAndYesGoesOn) {
  std::ofstream(dir / "clip.m2v") << "old";
  start();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "m2v output file already exists, OVERWRITE ?");
  EXPECT_EQ(boxes[0].title, "QV message");
  EXPECT_EQ(boxes[0].style, mb_yesno | mb_iconwarning | mb_foreground);
  EXPECT_EQ(boxes[0].owner, g->dlg.main.get());
  EXPECT_EQ(recorded(record(), "arg").size(), 1u);
  EXPECT_EQ(slurp(dir / "clip.m2v"), "old");  // replacing it is the encoder's business
}

TEST_F(Launch, AScriptThatNoLongerOpensLeavesTheInputClosed) {
  start([&] { script("BlankClip(length=10, width=2000, height=48, pixel_type=\"YV12\")"); });
  EXPECT_EQ(infotext(*g),
            " encoding finished, error re-loading Avisynth script, width > 1920, not a valid MPEG2 resolution");
  EXPECT_FALSE(g->flags.inputopen);
  EXPECT_EQ(g->dlg.page(103)->gettext(1160), "-");
  EXPECT_FALSE(g->dlg.main->enabled(ctl_encode));
}

TEST_F(Launch, AboutAndExit) {
  g->dlg.main->userclick(ctl_about);
  pump();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Pavlune 026");
  EXPECT_EQ(boxes[0].style, mb_ok | mb_iconinfo | mb_foreground);
  EXPECT_NE(boxes[0].text.find("MPEG-2"), std::string::npos);
  EXPECT_NE(boxes[0].text.find("\n\n"), std::string::npos);
  g->dlg.main->userclick(ctl_exit);
  message m;
  ASSERT_TRUE(g->queue.get(m));  // the click
  EXPECT_TRUE(g->dlg.main->filter(m));
  EXPECT_FALSE(g->queue.get(m));  // then the quit message
  EXPECT_EQ(m.value, 0);
}

// The real encoder, started by the front-end from the build's program folder with the settings
// file in a folder of the test's own; the stream must decode.
TEST(LaunchEncoder, TheFrontEndEncodesAShortClip) {
  tempdir dir;
  envkeeper keepx("DISPLAY"), keepw("WAYLAND_DISPLAY");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  guiroutines routines = shellroutines();
  auto g = std::make_unique<guirun>();
  g->routines = &routines;
  ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
  startvalues(*g);
  setpaths(*g, std::string(OSTREL_BIN_DIR) + "/Pavlune");
  g->paths.defini = dir / "QV.ini";
  setdefaults(*g);
  g->dlg.main->showmodeless(g->queue, 1);
  // The encoder's temporary files go to the test's folder.
  g->paths.dbdir = g->paths.lldir = dir.path();
  g->dlg.page(106)->settext(1428, "DB path (set)");
  g->dlg.page(106)->settext(1427, "LL path (set)");
  std::ofstream(dir / "clip.avs") << "ColorBars(length=12, width=176, height=144, pixel_type=\"YV12\", fps=25)\r\n";
  g->paths.inname = dir / "clip.avs";
  g->state.isavs = true;
  openavs(*g);
  ASSERT_TRUE(g->flags.inputopen) << g->infoline;
  g->paths.outname = dir / "out file.m2v";
  g->seen[guikey::outfile] = true;
  g->flags.outputset = true;
  enclaunch(*g);
  message m;
  while (encoding(*g)) {
    ASSERT_TRUE(g->queue.get(m));
    launchfilter(*g, m);
  }
  EXPECT_EQ(std::string(rtrim(g->infoline)), " encoding finished, Avisynth successfully re-initialized");
  const std::vector<test::picture> frames = test::decodeall(dir / "out file.m2v");
  ASSERT_EQ(frames.size(), 12u);
  EXPECT_EQ(frames[0].width, 176);
  EXPECT_EQ(frames[0].height, 144);
  g.reset();
  avsfree();
}

}  // namespace
}  // namespace ostrel
