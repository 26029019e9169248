// The file buttons with a scripted file dialog: what each button asks, the default-extension rule,
// a cancel per button, the input flow over scripts and projects made at test time with the GOP
// length by frame rate, the settings files loaded and saved (asking before one is replaced), and
// names in capitals and with blanks that reach the files as they are.
#include "frontend/shell/filebuttons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/openinput.h"
#include "frontend/shell/readini.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {
namespace filebuttonscases {

namespace fs = std::filesystem;

std::string infotext(const guirun& g) { return std::string(rtrim(g.infoline)); }

std::string slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(FileButtonHelpers, TheDefaultExtensionRule) {
  const struct {
    const char* name;
    const char* defext;
    const char* want;
  } cases[] = {
      {"/v/movie", "output", "/v/movie.out"},
      {"/v/movie", "logfile", "/v/movie.log"},
      {"/v/movie", "ini", "/v/movie.ini"},
      {"/v/movie", "mtx", "/v/movie.mtx"},
      {"/v/movie.m2v", "output", "/v/movie.m2v"},
      {"/v/Movie.M2V", "output", "/v/Movie.M2V"},
      {"/v/My Movie", "txt", "/v/My Movie.txt"},
      {"/v.d/movie", "cqm", "/v.d/movie.cqm"},  // a dot in a folder is no extension
      {"/v/movie.", "txt", "/v/movie."},
      {"movie", "input", "movie.inp"},
      {"/v/", "ini", "/v/"},
  };
  for (const auto& c : cases) EXPECT_EQ(withdefext(c.name, c.defext), c.want) << c.name << " " << c.defext;
}

TEST(FileButtonHelpers, FiltersPadTheirDescriptionToColumnFourteen) {
  for (int id : {1110, 1111, 1112, 1113, 1114, 1504, 1505, 1506, 1612, 1613, 1816, 1817}) {
    const filechoice* c = filechoicefor(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(std::string(c->filter).find('('), 13u) << id;
  }
  for (int id : {1115, 1116, 1109, 1507}) EXPECT_EQ(filechoicefor(id), nullptr) << id;
}

// The pages in their defaults in the build's program folder with the settings files in a folder of
// the test's own; the file dialog answers from `answers` (nothing: cancel) and records the
// requests, the message boxes answer `boxanswer`.
class FileButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    routines = shellroutines();
    routines.refreshdlg = [this](guirun&) { ++refreshes; };
    g->routines = &routines;
    ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
    attachcallbacks(*g, routines);
    startvalues(*g);
    setpaths(*g, std::string(OSTREL_BIN_DIR) + "/Pavlune");
    g->paths.defini = dir / "QV.ini";
    setdefaults(*g);
    for (auto& page : g->dlg.pages) page->showmodeless(g->queue, 1);
    // The output and log buttons wait for an input, the matrix files for the custom matrix; here
    // they are free.
    g->dlg.page(103)->setenabled(1111, true);
    g->dlg.page(103)->setenabled(1112, true);
    for (int id : {1504, 1505, 1506}) g->dlg.page(107)->setenabled(id, true);
    setfiledialoganswerer([this](const filedialogrequest& r) {
      requests.push_back(r);
      std::optional<std::string> a;
      if (!answers.empty()) {
        a = answers.front();
        answers.pop_front();
      }
      return a;
    });
    setmsgboxanswerer([this](const msgboxrequest& r) {
      boxes.push_back(r);
      return boxanswer;
    });
  }
  void TearDown() override {
    setfiledialoganswerer(nullptr);
    setmsgboxanswerer(nullptr);
    g.reset();
    avsfree();
    mpgfree();
  }

  // Clicks button `id` of page `page`, with the dialog answering `answer` (nothing: cancel).
  void click(int page, int id, std::optional<std::string> answer = std::nullopt) {
    answers.clear();
    answers.push_back(answer);
    requests.clear();
    dialog& d = *g->dlg.page(page);
    d.userclick(id);
    message m;
    while (g->queue.pending() > 0 && g->queue.get(m)) d.filter(m);
  }
  void script(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text << "\r\n"; }

  tempdir dir;
  guiroutines routines;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
  std::deque<std::optional<std::string>> answers;
  std::vector<filedialogrequest> requests;
  std::vector<msgboxrequest> boxes;
  int boxanswer = idyes;
  int refreshes = 0;
};

TEST_F(FileButtons, EachDialogAsksWithItsFilterTitleAndFolder) {
  g->paths.inname = "/films/a b/clip.avs";
  g->paths.outname = "/out/clip.m2v";
  g->paths.logname = "/logs/clip.log";
  g->paths.userini = "/cfg/mine.ini";
  const struct {
    int page, id;
    bool save;
    const char* filter;
    const char* patterns;
    const char* title;
    std::string folder;
  } cases[] = {
      {103, 1110, false, "input files  (*.d2v, *.avs)", "*.d2v;*.avs", "select input file", "/films/a b/"},
      {103, 1111, false, "output files (*.m2v)", "*.m2v", "select output file", "/out/"},
      {103, 1112, false, "log files    (*.log)", "*.log", "select log file", "/logs/"},
      {103, 1113, false, "ini file     (*.ini)", "*.ini", "select ini file", "/cfg/"},
  };
  for (const auto& c : cases) {
    click(c.page, c.id);
    ASSERT_EQ(requests.size(), 1u) << c.id;
    const filedialogrequest& r = requests[0];
    EXPECT_EQ(r.save, c.save) << c.id;
    EXPECT_EQ(r.filter, c.filter) << c.id;
    EXPECT_EQ(r.patterns, c.patterns) << c.id;
    EXPECT_EQ(r.title, c.title) << c.id;
    EXPECT_EQ(r.folder, c.folder) << c.id;
    EXPECT_EQ(r.owner, nullptr) << c.id;
  }
  // The settings file cancelled above is blank now: the save dialog starts in the default folder.
  click(103, 1114);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].title, "save ini file");
  EXPECT_EQ(requests[0].folder, "");
}

TEST_F(FileButtons, ACancelKeepsTheFileNamesButNotTheSettingsName) {
  g->paths.inname = "/films/clip.avs";
  g->paths.outname = "/out/clip.m2v";
  g->paths.logname = "/logs/clip.log";
  g->paths.userini = "/cfg/mine.ini";
  g->seen[guikey::outfile] = false;
  click(103, 1110);
  click(103, 1111);
  click(103, 1112);
  EXPECT_EQ(g->paths.inname, "/films/clip.avs");
  EXPECT_EQ(g->paths.outname, "/out/clip.m2v");
  EXPECT_EQ(g->paths.logname, "/logs/clip.log");
  EXPECT_FALSE(g->seen[guikey::outfile]);
  EXPECT_FALSE(g->flags.outputset);
  click(103, 1113);
  EXPECT_EQ(g->paths.userini, "");
  g->paths.userini = "/cfg/mine.ini";
  click(103, 1114);
  EXPECT_EQ(g->paths.userini, "");
  EXPECT_EQ(infotext(*g), "");  // a cancel is silent
}

TEST_F(FileButtons, OutputAndLogNamesTakeTheirExtensionAndTheirKey) {
  const int before = refreshes;
  click(103, 1111, dir / "My Film");
  EXPECT_EQ(g->paths.outname, dir / "My Film.out");
  EXPECT_TRUE(g->seen[guikey::outfile]);
  EXPECT_TRUE(g->flags.outputset);
  click(103, 1112, dir / "RUN.LOG");
  EXPECT_EQ(g->paths.logname, dir / "RUN.LOG");
  EXPECT_TRUE(g->seen[guikey::logfile]);
  EXPECT_EQ(refreshes, before + 2);
}

// A name of exactly `length` characters ending in `ext`, in folders made under `dir`.
std::string nameoflength(const std::string& dir, std::size_t length, const std::string& ext) {
  std::string name = dir;
  while (length - name.size() > 200 + ext.size() + 1) {
    name += "/" + std::string(200, 'f');
    fs::create_directory(name);
  }
  return name + "/" + std::string(length - name.size() - 1 - ext.size(), 'n') + ext;
}

// The input, output and log buttons take names up to the longest the settings file takes after
// their keywords, which the encoder reads back; a longer one is refused as it is chosen, with the
// limit, and the name before it stays. A name that the button then takes replaces its refusal on
// the info line; another button's refusal stays, as it still holds.
TEST_F(FileButtons, NamesLongerThanTheSettingsFileTakesAreRefused) {
  const std::string input = nameoflength(dir.path(), 489, ".avs");
  std::ofstream(input) << "BlankClip(length=30, width=64, height=48, pixel_type=\"YV12\", fps=25)\r\n";
  click(103, 1110, input);
  ASSERT_TRUE(g->flags.inputopen) << infotext(*g);
  EXPECT_EQ(g->paths.inname.size(), 489u);
  const std::string opened = g->paths.inname;
  const std::string inputrefused = " input file name longer than the 489 characters the settings file takes, not chosen";
  const struct {
    int id;
    std::string name;
    std::string guipaths::*field;
    bool taken;
    std::string info;  // the info line afterwards
  } cases[] = {
      {1110, nameoflength(dir.path(), 490, ".avs"), &guipaths::inname, false, inputrefused},
      {1111, nameoflength(dir.path(), 490, ".m2v"), &guipaths::outname, true, inputrefused},
      {1111, nameoflength(dir.path(), 491, ".m2v"), &guipaths::outname, false,
       " output file name longer than the 490 characters the settings file takes, not chosen"},
      {1111, nameoflength(dir.path(), 490, ".m2v"), &guipaths::outname, true, ""},
      {1112, nameoflength(dir.path(), 491, ".log"), &guipaths::logname, false,
       " log file name longer than the 490 characters the settings file takes, not chosen"},
      {1112, nameoflength(dir.path(), 490, ".log"), &guipaths::logname, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.name.size()));
    const std::string before = g->paths.*c.field;
    click(103, c.id, c.name);
    EXPECT_EQ(g->paths.*c.field, c.taken ? c.name : before);
    EXPECT_EQ(infotext(*g), c.info);
  }
  EXPECT_TRUE(g->flags.inputopen);
  EXPECT_EQ(g->paths.inname, opened);
}

TEST_F(FileButtons, TheInputFlow) {
  script("pal.avs", "BlankClip(length=30, width=64, height=48, pixel_type=\"YV12\", fps=25)");
  script("FILM CLIP.AVS", "AssumeFPS(BlankClip(length=30, width=64, height=48, pixel_type=\"YV12\"), 24000, 1001)");
  script("ntsc.avs", "AssumeFPS(BlankClip(length=30, width=64, height=48, pixel_type=\"YV12\"), 30000, 1001)");
  script("rgb.avs", "BlankClip(length=30, width=64, height=48, pixel_type=\"RGB32\", fps=25)");
  std::ofstream(dir / "v14.d2v") << "DGIndexProjectFile14\r\n1\r\n" << (dir / "pal.avs") << "\r\n";
  std::ofstream(dir / "lost.d2v") << "DGIndexProjectFile16\r\n1\r\n" << (dir / "gone.m2v") << "\r\n";
  const struct {
    const char* what;
    std::string name;
    bool open;
    std::string info;
    const char* goplen;  // the GOP-length edit afterwards (it holds "9" before)
  } cases[] = {
      // An opening ends with the DVD check: these small pictures fit no DVD size.
      {"a 25 fps script", dir / "pal.avs", true,
       " AVS file opened, Avisynth.dll loaded, Avisynth successfully initialized, WARNING, resolution/frame rate "
       "mismatch",
       "15"},
      {"a 23.976 fps script, its name in capitals with a blank", dir / "FILM CLIP.AVS", true,
       " AVS file opened, Avisynth.dll loaded, Avisynth successfully initialized, use pulldown for DVD compliancy, "
       "WARNING, resolution/frame rate mismatch",
       "12"},
      {"a 29.97 fps script", dir / "ntsc.avs", true,
       " AVS file opened, Avisynth.dll loaded, Avisynth successfully initialized, WARNING, resolution/frame rate "
       "mismatch",
       "9"},
      {"a script that fails", dir / "rgb.avs", false, " no YV12 or YUY2 color space", "9"},
      {"a missing file", dir / "absent.avs", false, " input file not found", "9"},
      {"a project of a version without a library", dir / "v14.d2v", false,
       " ERROR, invalid D2V project, DGIndex/DGDecode mismatch", "9"},
      {"a project whose sources are gone", dir / "lost.d2v", false,
       " ERROR, invalid D2V project, can't find the VOB/MPEG files", "9"},
      {"neither kind", dir / "pal.mpg", false, " unknown input file type, choose a .avs or .d2v file", "9"},
  };
  std::ofstream(dir / "pal.mpg") << "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    g = std::make_unique<guirun>();
    SetUp();
    g->dlg.page(103)->settext(1154, "9");
    g->dlg.page(103)->setint(1155, 9);
    g->chapters.count = 2;
    g->seen[guikey::frames] = true;
    g->state.startframe = 5;
    g->state.endframe = 6;
    g->dlg.page(105)->settext(1325, "HIGH");
    const int before = refreshes;
    click(103, 1110, c.name);
    std::string info = infotext(*g);
    std::replace(info.begin(), info.end(), '\n', ' ');  // the line's break, wherever it falls
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(g->flags.inputopen, c.open);
    EXPECT_EQ(g->seen[guikey::infile], c.open);
    EXPECT_EQ(g->paths.inname, c.open ? c.name : "");
    EXPECT_EQ(g->dlg.page(103)->gettext(1154), c.goplen);
    EXPECT_EQ(g->dlg.page(103)->getint(1155), std::stoi(c.goplen));
    EXPECT_EQ(refreshes, before + 1);
    if (c.info == " input file not found") {
      EXPECT_EQ(g->chapters.count, 2);  // the lists stay
      continue;
    }
    EXPECT_EQ(g->chapters.count, 0);
    EXPECT_TRUE(g->dlg.page(103)->enabled(1111));
    EXPECT_TRUE(g->dlg.page(103)->enabled(1112));
    if (c.open) {
      EXPECT_EQ(g->state.startframe, 0);  // the new input is taken whole
      EXPECT_EQ(g->state.endframe, 29);
      EXPECT_EQ(g->dlg.page(105)->gettext(1325), "AUTO");
    } else {
      EXPECT_EQ(g->dlg.page(103)->gettext(1110), "input file name (*.d2v, *.avs)");
    }
  }
}

TEST_F(FileButtons, ACancelledInputDialogStillSetsTheGopLengthByTheRate) {
  g->state.fps = 25.0f;
  g->dlg.page(103)->settext(1154, "9");
  click(103, 1110);
  EXPECT_EQ(g->dlg.page(103)->gettext(1154), "15");
}

TEST_F(FileButtons, SettingsFilesAreSavedAskingFirstAndLoadedWithTheirInput) {
  script("pal.avs", "BlankClip(length=30, width=64, height=48, pixel_type=\"YV12\", fps=25)");
  g->paths.inname = dir / "pal.avs";
  g->seen[guikey::infile] = true;
  // Saved under a name typed without extension, in capitals and with a blank.
  click(103, 1114, dir / "My SETTINGS");
  const std::string saved = dir / "My SETTINGS.ini";
  EXPECT_EQ(g->paths.userini, saved);
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(slurp(saved).find("*INFILE           " + (dir / "pal.avs")), std::string::npos);

  // Over the existing file: "No" writes nothing, "Yes" replaces it.
  std::ofstream(saved) << "mine";
  boxanswer = idno;
  click(103, 1114, saved);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, saved + " already exists, OVERWRITE ?");
  EXPECT_EQ(boxes[0].style & mb_yesno, mb_yesno);
  EXPECT_EQ(slurp(saved), "mine");
  EXPECT_EQ(g->paths.userini, "");
  boxanswer = idyes;
  click(103, 1114, saved);
  EXPECT_NE(slurp(saved).find("*INFILE"), std::string::npos);

  // Loading it opens the input it names.
  g->paths.inname.clear();
  g->flags.inputopen = false;
  click(103, 1113, saved);
  EXPECT_EQ(g->paths.userini, saved);
  EXPECT_EQ(g->paths.inname, dir / "pal.avs");
  EXPECT_TRUE(g->flags.inputopen);
  EXPECT_NE(infotext(*g).find("Avisynth successfully initialized"), std::string::npos);

  // The program's own file: saved and loaded without a dialog; without an input line none opens.
  g->seen[guikey::infile] = false;
  click(103, 1116);
  EXPECT_TRUE(requests.empty());
  ASSERT_TRUE(fs::exists(dir / "QV.ini"));
  click(103, 1115);
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(g->flags.inputopen);
}

TEST_F(FileButtons, TheListAndMatrixButtonsCancelToABlankName) {
  g->chapters.count = 1;
  g->chapters.frame[0] = 5;
  g->panscan.count = 1;
  const struct {
    int page, id;
    std::string* name;
  } cases[] = {{107, 1504, &g->paths.mtxname}, {107, 1505, &g->paths.mtxname}, {107, 1506, &g->paths.mtxname},
               {108, 1612, &g->paths.chapname}, {108, 1613, &g->paths.chapname}, {110, 1816, &g->paths.psname},
               {110, 1817, &g->paths.psname}};
  for (const auto& c : cases) {
    *c.name = "/earlier/name.txt";
    click(c.page, c.id);
    EXPECT_EQ(requests.size(), 1u) << c.id;
    EXPECT_EQ(*c.name, "") << c.id;
  }
  EXPECT_EQ(g->chapters.count, 1);
  EXPECT_EQ(g->panscan.count, 1);
  EXPECT_EQ(infotext(*g), "");
}

TEST_F(FileButtons, EmptyListsAreNotExported) {
  click(108, 1613, dir / "chapters.txt");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(infotext(*g), " no chapters in list");
  click(110, 1817, dir / "panscan.txt");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(infotext(*g), " no panscan positions in list");
  EXPECT_FALSE(fs::exists(dir / "chapters.txt"));
  EXPECT_FALSE(fs::exists(dir / "panscan.txt"));
}

TEST_F(FileButtons, MatrixFilesKeepTheirNamesAsChosen) {
  // Exported under a typed name without extension, then over it only after a "Yes".
  g->matrix.custintra.fill(20);
  g->matrix.custnonintra.fill(30);
  click(107, 1505, dir / "My Matrix");
  EXPECT_EQ(requests.at(0).folder, "");
  EXPECT_TRUE(requests.at(0).save);
  EXPECT_EQ(g->paths.mtxname, dir / "My Matrix.mtx");
  EXPECT_EQ(infotext(*g), " matrix file successfully written");
  boxanswer = idno;
  click(107, 1505, dir / "My Matrix.mtx");
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(g->paths.mtxname, "");

  // A cqm file whose name is in capitals is read by that name (nothing lower-cases it).
  std::string cqm(128, '\x11');
  std::ofstream(dir / "FLAT.CQM", std::ios::binary) << cqm;
  g->state.matrixno = 5;
  click(107, 1504, dir / "FLAT.CQM");
  EXPECT_EQ(requests.at(0).folder, g->paths.mtxdir);
  EXPECT_EQ(g->paths.mtxname, dir / "FLAT.CQM");
  EXPECT_EQ(infotext(*g), " matrix file successfully read");
  EXPECT_EQ(g->state.matrixno, 0);
  EXPECT_EQ(g->matrix.custnonintra[10], 17);
  EXPECT_EQ(g->dlg.page(107)->gettext(2111), "17");  // the custom pair is the one shown
  // A file that is not there leaves the matrix as it was.
  click(107, 1504, dir / "gone.mtx");
  EXPECT_NE(infotext(*g), " matrix file successfully read");
  EXPECT_EQ(g->matrix.custnonintra[10], 17);
}

TEST_F(FileButtons, ChapterAndPanScanListsGoOutAndComeBack) {
  g->state.nframes = 100;
  g->chapters.count = 2;
  g->chapters.frame[0] = 10;
  g->chapters.frame[1] = 20;
  g->paths.userini = dir / "mine.ini";
  click(108, 1613, dir / "Chapter List");
  EXPECT_EQ(requests.at(0).folder, dir.path());
  ASSERT_TRUE(fs::exists(dir / "Chapter List.txt"));
  g->chapters.count = 0;
  const int before = refreshes;
  click(108, 1612, dir / "Chapter List.txt");
  EXPECT_EQ(g->chapters.count, 2);
  EXPECT_EQ(g->chapters.frame[1], 20);
  EXPECT_EQ(refreshes, before + 1);

  g->video.width = 720;
  g->panscan.count = 1;
  g->panscan.frame[0] = 7;
  g->panscan.offset[0] = 16;
  click(110, 1817, dir / "PAN");
  EXPECT_FALSE(requests.at(0).save);  // the pan-scan export asks in an open-file dialog
  ASSERT_TRUE(fs::exists(dir / "PAN.txt"));
  g->panscan.count = 0;
  click(110, 1816, dir / "PAN.txt");
  EXPECT_EQ(g->panscan.count, 1);
  EXPECT_EQ(g->panscan.frame[0], 7);
}

}  // namespace filebuttonscases
}  // namespace
}  // namespace ostrel
