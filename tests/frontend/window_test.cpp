// The front-end at work in its Qt window (Qt's offscreen platform), driven as a user drives it:
// mouse clicks and keys on the widgets, the program's own message loop running the callbacks. A
// program folder of the test's own holds a stand-in encoder (fakeencoder.cpp) and the build's
// frame servers; a settings file there names a generated clip as the input.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "framesource/framesrc.h"
#include "frontend/preview/image.h"
#include "frontend/preview/navigate.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/launch.h"
#include "platform/clock.h"
#include "platform/fakeclock.h"
#include "platform/filedialog.h"
#include "platform/files.h"
#include "platform/qtview.h"
#include "resources/resources.h"
#include "tests/framesource/fixtures.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

const bool offscreenplatform = [] { return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

std::string slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class PavluneAtWork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(offscreenplatform);
    ASSERT_FALSE(dir.path().empty());
    std::error_code ec;
    fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/avisynth.dll", dir / "avisynth.dll", ec);
    fs::create_symlink(std::string(OSTREL_BIN_DIR) + "/DGDecode", dir / "DGDecode", ec);
    fs::copy_file(OSTREL_FAKEENCODER, dir / "Ostrel_026.exe", fs::copy_options::overwrite_existing);
    routines = shellroutines();
    home = dir.path();
    routines.setpaths = [this](guirun& gg) { setpaths(gg, home + "Pavlune"); };
    ASSERT_TRUE(guisetup(*g, routines, pavluneresources()));
    win = std::make_unique<qtwindow>(*g->dlg.main, g->queue);
  }
  void TearDown() override {
    setfiledialoganswerer(nullptr);
    win.reset();
    g.reset();
    avsfree();
  }

  // The main window among the top-level windows, into `top`.
  void findtop() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName().toStdString() == windowname(maindlgid)) top = w;
  }

  // The program starts in its folder with `clip` (a script, or the text of the file `input`) as its
  // input, as a settings file there names it, and its window comes to the front.
  void start(const std::string& clip, const std::string& input = "clip.avs") {
    std::ofstream(dir / input) << clip << "\r\n";
    std::ofstream(home + "QV.ini") << "*INFILE           " << (dir / input) << "\r\n"
                                  << "*OUTFILE          " << (dir / "clip.m2v") << "\r\n";
    guistart(*g, routines);
    ASSERT_TRUE(g->flags.inputopen) << g->infoline;
    serve();
    findtop();
    ASSERT_TRUE(top);
    bar = top->findChild<QTabBar*>();
    ASSERT_TRUE(bar);
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    serve();
    // The window's first focus leaves the start-up's report on the info line.
    auto* line = control<QLabel>(maindlgid, ctl_infoline);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral(" QV.ini successfully processed"))) << line->text().toStdString();
  }

  // The window and the message loop until neither has anything left.
  void serve() {
    for (int round = 0; round < 50; ++round) {
      win->serve();
      if (g->queue.pending() == 0) return;
      message m;
      while (g->queue.pending() > 0 && g->queue.get(m)) guidispatch(*g, routines, m);
    }
  }

  QWidget* window(int dlgid) const {
    return dlgid == maindlgid ? top : top->findChild<QWidget*>(QString::fromStdString(windowname(dlgid)));
  }
  template <class W = QWidget>
  W* control(int dlgid, int id) const {
    for (QObject* o : window(dlgid)->children()) {
      if (o->property("controlid").toInt() == id) return qobject_cast<W*>(o);
    }
    return nullptr;
  }

  void clicktab(int k) {  // k from 1
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(k - 1).center());
    serve();
  }
  void click(int dlgid, int id) {
    QWidget* w = control(dlgid, id);
    ASSERT_TRUE(w) << dlgid << "/" << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    serve();
  }
  // Into an edit with a click, its text replaced by typing, then out of it with the Tab key, or
  // with a click on tab `leavetab` (from 1) when one is given.
  void enter(int dlgid, int id, const QString& text, int leavetab = 0) {
    auto* e = control<QLineEdit>(dlgid, id);
    ASSERT_TRUE(e) << dlgid << "/" << id;
    ASSERT_TRUE(e->isEnabled()) << dlgid << "/" << id;
    QTest::mouseClick(e, Qt::LeftButton);
    ASSERT_TRUE(e->hasFocus()) << dlgid << "/" << id;
    serve();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    if (leavetab > 0) {
      clicktab(leavetab);
      EXPECT_FALSE(e->hasFocus()) << dlgid << "/" << id;
      return;
    }
    QTest::keyClick(e, Qt::Key_Tab);
    serve();
  }
  // The Tab key, pressed until control `id` has the keyboard focus.
  void tabto(int id) {
    for (int k = 0; k < 100 && focusid() != id; ++k) {
      QWidget* f = QApplication::focusWidget();
      ASSERT_TRUE(f);
      QTest::keyClick(f, Qt::Key_Tab);
      serve();
    }
    ASSERT_EQ(focusid(), id);
  }
  // The id of the control that has the keyboard focus (0: none).
  int focusid() const {
    QWidget* f = QApplication::focusWidget();
    return f ? f->property("controlid").toInt() : 0;
  }
  QString shows(int dlgid, int id) const {
    auto* e = control<QLineEdit>(dlgid, id);
    return e ? e->text() : QString();
  }
  std::string infoline() const { return std::string(rtrim(g->infoline)); }
  // "create SCD chapter list" on the Chapters page, and the program's loop until the scan ended.
  void scan() {
    click(108, 1617);
    for (int k = 0; k < 1000 && g->state.scanning; ++k) {
      QTest::qWait(5);
      serve();
    }
    ASSERT_FALSE(g->state.scanning);
  }

  // What the pointer resting on control `id` of the main window shows as its tooltip, as the
  // user reads it: a rich text's tags gone (they are drawn, not shown), the breaks the tooltip
  // may take inside a long word not counted. `where` receives the tooltip's place on the screen.
  std::string tooltipof(int id, QRect* where = nullptr) {
    QWidget* w = control(maindlgid, id);
    if (!w) return "?";
    QToolTip::hideText();
    const QPoint at(w->width() / 2, w->height() / 2);
    QHelpEvent rest(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &rest);
    if (!QToolTip::isVisible()) return {};
    QLabel* tip = nullptr;
    for (QWidget* t : QApplication::topLevelWidgets()) {
      if (t->inherits("QTipLabel") && t->isVisible()) tip = static_cast<QLabel*>(t);
    }
    if (!tip) return "?";
    if (where) *where = tip->frameGeometry();
    tipshot = tip->grab().toImage();
    QString shown = tip->text();
    if (tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown))) {
      QTextDocument d;
      d.setHtml(shown);
      shown = d.toPlainText();
    }
    shown.remove(QChar(0x200B));
    return shown.toStdString();
  }
  QImage tipshot;  // the tooltip tooltipof last found, as drawn

  // The encode started with the start button, and the program's loop until it ended.
  void encode() {
    click(maindlgid, ctl_encode);
    for (int k = 0; k < 500 && encoding(*g); ++k) {
      QTest::qWait(10);
      serve();
    }
    ASSERT_FALSE(encoding(*g));
  }
  // The info line's whole text, its break as a blank.
  std::string infowhole() const {
    std::string s = g->infotext;
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
  }

  tempdir dir;
  std::string home;  // the program folder, ending in '/': the test's folder unless a test moves it
  fakeclock clock;
  guiroutines routines;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
  std::unique_ptr<qtwindow> win;
  QWidget* top = nullptr;
  QTabBar* bar = nullptr;
};

// The program with a project over a stream that was cut, through the stand-in project decoder
// (fakeproject.cpp): 20 frames, frame n of luma n, Cb n + 100 and Cr n + 200; frame 7 damaged and
// given as the decoder made it; nothing for frame 13.
class PavluneOverACutStream : public PavluneAtWork {
 protected:
  // `fake`: lines of the stand-in's own that change the project ("FakeFrames=14").
  void startproject(const std::string& fake = "") {
    std::error_code ec;
    fs::remove(home + "DGDecode", ec);
    fs::create_symlink(std::string(OSTREL_FAKES_DIR) + "/project", home + "DGDecode", ec);
    ASSERT_FALSE(ec) << ec.message();
    std::ofstream(dir / "cut.m2v") << "stream";
    start("DGIndexProjectFile16\r\n1\r\n" + (dir / "cut.m2v") + "\r\n" + fake, "cut.d2v");
    ASSERT_TRUE(g->state.isd2v);
    clicktab(7);  // Preview/Zones
    pressonpage(109);  // the first press shows the frame
  }
  // A mouse press on the page away from its controls.
  void pressonpage(int page) {
    QTest::mouseClick(window(page), Qt::LeftButton, {}, QPoint(4, 4));
    serve();
  }
  // Whether the page's preview box shows frame n's colour.
  bool showsframe(int n, int page = 109) {
    const QImage shot = window(page)->grab().toImage();
    const previewplace place = previewgeom(previewframe(*g->dlg.page(page)), g->state.aspect);
    const dlgrect box = intersect(place.area, place.clip);
    const QRgb c = shot.pixel(box.x + box.w / 2, box.y + box.h / 2);
    const rgb want = yuvtorgb(n, n + 100, n + 200);
    return std::abs(qRed(c) - want.r) <= 2 && std::abs(qGreen(c) - want.g) <= 2 && std::abs(qBlue(c) - want.b) <= 2;
  }
  // Whether snapshot `name` holds frame n's colour.
  bool snapshotof(const std::string& name, int n) {
    const std::string b = slurp(dir / name);
    const rgb want = yuvtorgb(n, n + 100, n + 200);
    return b.size() > bmpheadlen + 2 && uint8_t(b[bmpheadlen]) == want.b && uint8_t(b[bmpheadlen + 1]) == want.g &&
           uint8_t(b[bmpheadlen + 2]) == want.r;
  }
  QString infotext() const { return control<QLabel>(maindlgid, ctl_infoline)->text(); }
};

// A step onto a frame the decoder has nothing for leaves the page at the frame before, says so,
// and a snapshot then is one of that frame under its own name.
TEST_F(PavluneOverACutStream, AFrameTheDecoderHasNothingForLeavesThePageWhereItWas) {
  startproject();
  enter(109, 1603, "12");
  ASSERT_EQ(g->video.curframe, 12);
  ASSERT_TRUE(showsframe(12));
  click(109, 1606);  // >
  EXPECT_EQ(g->video.curframe, 12);
  EXPECT_TRUE(showsframe(12));
  EXPECT_EQ(shows(109, 1603), QStringLiteral("12"));
  EXPECT_EQ(infotext().toStdString(), " can't read frame 13 of the input, the preview stays at frame 12");
  click(109, 1715);  // snapshot
  EXPECT_TRUE(snapshotof("000012.bmp", 12)) << infoline();
  EXPECT_FALSE(fs::exists(dir / "000013.bmp"));
}

// Runs only with a decoder that gives the picture of a damaged frame with its own status: the
// frame is shown as the decoder gave it, the info line says that it is damaged and why, and a
// snapshot saves that picture under its own number.
TEST_F(PavluneOverACutStream, ADamagedFrameIsShownAsDecodedAndNamedOnTheInfoLine) {
  startproject();
  const std::string why = " frame 7 is damaged: the decoder concealed errors in the picture at byte 2048 of \"cut.m2v\"";
  enter(109, 1603, "6");
  click(109, 1606);  // >
  EXPECT_EQ(g->video.curframe, 7);
  EXPECT_TRUE(showsframe(7));
  EXPECT_EQ(shows(109, 1603), QStringLiteral("7"));
  EXPECT_EQ(infotext().toStdString(), why);
  click(109, 1715);
  EXPECT_TRUE(snapshotof("000007.bmp", 7));
  std::string line = infoline();
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  EXPECT_EQ(line, " bitmap created:   " + (dir / "000007.bmp") + "," + why);
  click(109, 1606);
  EXPECT_TRUE(showsframe(8));
  EXPECT_EQ(infotext().toStdString(), "");
}

// The first press after a tab change draws the current frame on the three pages; a damaged one is
// named on the info line as every other drawing of it names it: alone on a line the tab change
// emptied, after the page's own words where the page has some, and not twice. A sound frame adds
// nothing.
TEST_F(PavluneOverACutStream, TheFirstPressAfterATabChangeNamesADamagedFrame) {
  startproject();
  const std::string why = "frame 7 is damaged: the decoder concealed errors in the picture at byte 2048 of \"cut.m2v\"";
  enter(109, 1603, "7");
  ASSERT_EQ(infotext().toStdString(), " " + why);
  clicktab(6);  // Preview/Chapters
  EXPECT_EQ(infotext().toStdString(), "");
  EXPECT_EQ(shows(108, 1603), QStringLiteral("7"));
  pressonpage(108);
  EXPECT_TRUE(showsframe(7, 108));
  EXPECT_EQ(infotext().toStdString(), " " + why);
  // The pan-scan page, not in use at this aspect, says so; the note follows.
  clicktab(8);
  ASSERT_EQ(infotext().toStdString(), " PanScan not activated");
  pressonpage(110);
  std::string line = infoline();
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  EXPECT_EQ(line, " PanScan not activated, " + why);
  // The frame edit, reached by the Tab key and left by it, has named it since the tab change: the
  // press does not name it again.
  clicktab(7);
  ASSERT_NO_FATAL_FAILURE(tabto(1603));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  serve();
  ASSERT_EQ(infotext().toStdString(), " " + why);
  pressonpage(109);
  EXPECT_EQ(infotext().toStdString(), " " + why);
  // A sound frame drawn by the first press adds nothing.
  click(109, 1606);  // > to frame 8
  clicktab(6);
  pressonpage(108);
  EXPECT_TRUE(showsframe(8, 108));
  EXPECT_EQ(infotext().toStdString(), "");
}

// The information line's two lines hold a note with a long path in it whole: a path longer than a
// line goes on at the second line where it meets the right edge (snapshot of frame 6), also when
// the note's own break comes only after it (frame 7's damage follows the path).
TEST_F(PavluneOverACutStream, ALongPathOnTheInfoLineGoesOnAtItsSecondLine) {
  // A program folder of a long name: the snapshot's note names the file in it.
  home = dir.path() + std::string(120, 'a') + "/" + std::string(10, 'b') + "/";
  fs::create_directories(home);
  startproject();
  auto* label = control<QLabel>(maindlgid, ctl_infoline);
  for (const char* frame : {"6", "7"}) {
    SCOPED_TRACE(frame);
    enter(109, 1603, frame);
    click(109, 1715);  // BMP snapshot
    const std::string shown = label->text().toStdString();
    const std::string note = " bitmap created:   " + home + "00000" + frame + ".bmp";
    ASSERT_EQ(shown.substr(0, note.size()), note);
    // The rows of the label that hold text, in bands: two lines, the first running to the
    // label's right edge, the second ending inside it.
    const QImage shot = label->grab().toImage();
    std::vector<std::pair<int, int>> bands;  // the first and last row of each band
    std::vector<int> right;                  // the rightmost text pixel of each band
    for (int y = 2; y < shot.height() - 2; ++y) {
      int r = -1;
      for (int x = 4; x < shot.width() - 4; ++x) {
        if (qGray(shot.pixel(x, y)) < 110) r = x;
      }
      if (r < 0) continue;
      if (bands.empty() || bands.back().second < y - 1) {
        bands.emplace_back(y, y);
        right.push_back(r);
      }
      bands.back().second = y;
      right.back() = std::max(right.back(), r);
    }
    ASSERT_EQ(bands.size(), 2u) << "bands of text rows";
    EXPECT_GT(right[0], shot.width() * 9 / 10);
    EXPECT_LT(right[1], shot.width() * 9 / 10);
  }
}

// A note that does not fit the information line's 200 characters ends with an ellipsis where it
// is cut, and the whole note, the file and the decoder's byte too, shows as the line's tooltip when
// the pointer rests on it; the line emptied has none.
TEST_F(PavluneOverACutStream, ANoteCutAtTheLinesEndShowsWholeAsItsTooltip) {
  home = dir.path() + std::string(120, 'a') + "/" + std::string(10, 'b') + "/";
  fs::create_directories(home);
  startproject();
  auto* label = control<QLabel>(maindlgid, ctl_infoline);
  auto tooltip = [this] { return tooltipof(ctl_infoline); };
  enter(109, 1603, "7");
  click(109, 1715);  // BMP snapshot
  const std::string whole = " bitmap created:   " + home + "000007.bmp, frame 7 is damaged: the decoder concealed errors "
                            "in the picture at byte 2048 of \"cut.m2v\"";
  ASSERT_GT(whole.size(), 200u);
  std::string shown = label->text().toStdString();
  std::replace(shown.begin(), shown.end(), '\n', ' ');  // the line's break
  EXPECT_EQ(shown, whole.substr(0, 197) + "...");
  EXPECT_EQ(tooltip(), whole);
  click(109, 1606);  // > to frame 8: the line empties, and so does its tooltip
  EXPECT_EQ(label->text().toStdString(), "");
  EXPECT_EQ(tooltip(), "");
}

// A chapter import on the Chapters page draws the first frame at once: a damaged one is named after
// the import's own words.
TEST_F(PavluneOverACutStream, AChapterImportThatDrawsADamagedFirstFrameNamesIt) {
  startproject("FakeDamaged=0\r\n");
  clicktab(6);
  std::ofstream(dir / "chapters.txt") << "3\r\n9\r\n";
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "chapters.txt"); });
  click(108, 1612);
  ASSERT_EQ(g->chapters.count, 2) << infoline();
  EXPECT_TRUE(showsframe(0, 108));
  std::string line = infotext().toStdString();
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  const std::string note =
      ", frame 0 is damaged: the decoder concealed errors in the picture at byte 2048 of \"cut.m2v\"";
  ASSERT_GE(line.size(), note.size());
  EXPECT_EQ(line.substr(line.size() - note.size()), note) << line;
  EXPECT_EQ(line.find(", frame 0"), line.size() - note.size()) << line;  // once, after the import's words
}

// A scan whose last frame the decoder has nothing for ends with the pages at the frame their
// picture shows, and says why; another page then draws that frame under that number.
TEST_F(PavluneOverACutStream, AScanWhoseLastFrameCannotBeReadNamesThePictureItLeaves) {
  startproject("FakeFrames=14\r\nFakeLost=13\r\n");
  ASSERT_EQ(g->state.nframes, 14);
  clicktab(6);
  pressonpage(108);
  ASSERT_TRUE(showsframe(0, 108));
  scan();
  ASSERT_EQ(g->chapters.count, 0);  // the frames differ too little for a cut
  EXPECT_EQ(g->video.curframe, 0);
  EXPECT_EQ(shows(108, 1603), QStringLiteral("0"));
  EXPECT_EQ(control<QSlider>(108, 1611)->value(), 0);
  EXPECT_TRUE(showsframe(0, 108));
  std::string line = infoline();
  std::replace(line.begin(), line.end(), '\n', ' ');
  EXPECT_EQ(line, " no scene change found, damaged frames scanned as decoded: 1, frames that could not be read left "
                  "out: 1, can't read frame 13 of the input, the preview stays at frame 0");
  clicktab(7);
  EXPECT_EQ(shows(109, 1603), QStringLiteral("0"));
  pressonpage(109);
  EXPECT_TRUE(showsframe(0));
  EXPECT_EQ(g->video.curframe, 0);
}

// "BMP snapshot" of a frame the input cannot deliver saves nothing and says why, in the source's
// words: here the first frame, which the opening could not show either.
TEST_F(PavluneOverACutStream, ASnapshotOfAFrameThatCannotBeReadSaysWhy) {
  startproject("FakeLost=0\r\n");
  ASSERT_EQ(g->video.curframe, 0);
  EXPECT_EQ(infotext().toStdString(), " can't read frame 0 of the input");  // the first press found nothing to draw
  click(109, 1715);
  std::string line = infoline();
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  EXPECT_EQ(line, " bitmap creation failed, can't read frame 0 of the input: frame 0 is damaged: the picture at byte "
                  "4096 of \"cut.m2v\" did not come out of the decoder");
  EXPECT_FALSE(fs::exists(dir / "000000.bmp"));
}

// 1000 frames of a DVD-sized picture, red.
const std::string dvdclip = "BlankClip(length=1000, width=720, height=576, pixel_type=\"YV12\", fps=25, color=$FF0000)";

// A clip of 64x48 frames as a Y4M file: four scenes from frames 0, 12, 24 and 39 (the last frame),
// each of one grey level in the middle of the picture with a texture of its own along the top.
constexpr int scenestarts[] = {0, 12, 24, 39};
constexpr int scenelevels[] = {40, 200, 90, 160};

int scenelevel(int n) {
  int s = 0;
  while (s < 3 && n >= scenestarts[s + 1]) ++s;
  return scenelevels[s];
}

void writescenes(const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  f << "YUV4MPEG2 W64 H48 F25:1 Ip A1:1 C420jpeg\n";
  for (int n = 0; n < 40; ++n) {
    const int level = scenelevel(n);
    std::string y(64 * 48, static_cast<char>(level));
    for (int r = 0; r < 16; ++r) {
      for (int x = 0; x < 64; ++x) y[static_cast<std::size_t>(r * 64 + x)] = static_cast<char>(level + (x * 7 + r * 13 + level) % 23);
    }
    f << "FRAME\n" << y << std::string(2 * 64 * 12, static_cast<char>(128));
  }
}

// After a scan the preview stands at the last frame the scan reached: the Chapters page draws it
// and every page names it, so the next page drawn shows the picture its number names (not the last
// cut's picture under the last frame's number).
TEST_F(PavluneAtWork, AScanEndsWithThePreviewAtItsLastFrame) {
  writescenes(dir / "scenes.y4m");
  start("FFVideoSource(\"" + (dir / "scenes.y4m") + "\")");
  ASSERT_EQ(g->state.nframes, 40);
  clicktab(6);
  QTest::mouseClick(window(108), Qt::LeftButton, {}, QPoint(4, 4));  // the first press shows the frame
  serve();
  // The grey of a frame's picture in the middle of the page's box.
  auto grey = [this](int page) {
    const QImage shot = window(page)->grab().toImage();
    const previewplace place = previewgeom(previewframe(*g->dlg.page(page)), g->state.aspect);
    const dlgrect box = intersect(place.area, place.clip);
    return qGreen(shot.pixel(box.x + box.w / 2, box.y + box.h / 2));
  };
  // Within a few steps of the last frame's grey (the levels of the scenes lie far apart).
  const int lastgrey = yuvtorgb(scenelevel(39), 128, 128).g;
  auto last = [lastgrey](int grey) { return std::abs(grey - lastgrey) <= 4; };
  ASSERT_FALSE(last(grey(108)));
  scan();
  ASSERT_EQ(std::vector<int32_t>(g->chapters.frame.begin(), g->chapters.frame.begin() + g->chapters.count),
            (std::vector<int32_t>{12, 24}));
  EXPECT_EQ(g->video.curframe, 39);
  EXPECT_EQ(shows(108, 1603), QStringLiteral("39"));
  EXPECT_TRUE(last(grey(108))) << grey(108);
  EXPECT_EQ(infoline(), " scene change chapters put into list");
  clicktab(7);
  EXPECT_EQ(shows(109, 1603), QStringLiteral("39"));
  EXPECT_EQ(control<QSlider>(109, 1611)->value(), sliderpos(39, 40, 1000));
  QTest::mouseClick(window(109), Qt::LeftButton, {}, QPoint(4, 4));
  serve();
  EXPECT_TRUE(last(grey(109))) << grey(109);
}

// Values typed into the edits are checked when the focus leaves them, as each edit's lost-focus
// routine does, and reach what depends on them.
TEST_F(PavluneAtWork, TypedValuesAreCheckedWhenTheFocusLeavesTheEdit) {
  start(dvdclip);
  struct entry {
    int dlg, id;
    const char* typed;
  };
  struct shown {
    int dlg, id;
    const char* text;
  };
  const struct {
    const char* what;
    int tab;
    std::vector<int> clicks;  // controls of the tab's page clicked first
    std::vector<entry> typed;
    std::vector<shown> after;
    std::function<void()> more;
    int leavetab = 0;  // the edits are left by a click on this tab (from 1), else by the Tab key
  } cases[] = {
      {"an average above the maximum raises the maximum", 1, {}, {{103, 1124, "9000"}, {103, 1123, "9500"}},
       {{103, 1123, "9500"}, {103, 1124, "9500"}}, [this] { EXPECT_EQ(g->state.maxrate, 9500); }},
      {"a maximum below the average lowers the average", 1, {}, {{103, 1123, "6000"}, {103, 1124, "5000"}},
       {{103, 1123, "5000"}, {103, 1124, "5000"}}, {}},
      // 4000 kbit/s over 40 seconds, in kbytes of 1024 bytes; the 7000's length was 34179.
      {"a maximum that lowers the average refreshes the file length", 1, {},
       {{103, 1123, "7000"}, {103, 1124, "4000"}}, {{103, 1123, "4000"}, {103, 1122, "19531"}},
       [this] { EXPECT_EQ(g->state.filekb, 19531); }},
      {"a start after the end becomes the end", 1, {}, {{103, 1127, "719"}, {103, 1126, "800"}},
       {{103, 1126, "719"}, {103, 1127, "719"}}, [this] { EXPECT_EQ(g->state.encframes, 1); }},
      {"an end beyond the input becomes its last frame", 1, {}, {{103, 1126, "0"}, {103, 1127, "5000"}},
       {{103, 1127, "999"}}, [this] { EXPECT_EQ(g->state.encframes, 1000); }},
      // 20000 kB over 40 seconds: 20000 x 8.192 / 40 kbit/s.
      {"a file length sets the average", 1, {1121}, {{103, 1124, "9000"}, {103, 1122, "20000"}},
       {{103, 1123, "4096"}}, [this] { EXPECT_EQ(g->state.avgrate, 4096); }},
      {"a constant quantiser that is no number keeps the one before", 2, {1211}, {{104, 1212, "abc"}},
       {{104, 1212, "5.000"}}, {}},
      {"a constant quantiser above 31 becomes 31", 2, {}, {{104, 1212, "45"}}, {{104, 1212, "31.000"}},
       [this] { EXPECT_EQ(g->state.cqvalue, 31.0f); }},
      {"the minimum-bitrate factor, masks and shift are held", 3, {},
       {{105, 1305, "3"}, {105, 1322, "7"}, {105, 1323, "9"}, {105, 1324, "2001"}},
       {{105, 1305, "2.00"}, {105, 1322, "6"}, {105, 1323, "8"}, {105, 1324, "1152"}},
       [this] {
         EXPECT_EQ(g->state.masktop, 6);
         EXPECT_EQ(g->state.lineshift, 1152);
       }},
      {"masks are held to the lines the encoder takes", 3, {}, {{105, 1322, "5000"}, {105, 1323, "1153"}},
       {{105, 1322, "1152"}, {105, 1323, "1152"}},
       [this] {
         EXPECT_EQ(g->state.masktop, 1152);
         EXPECT_EQ(g->state.maskbottom, 1152);
         clicktab(1);
         click(103, 1116);
         const std::vector<std::string> ini = textlines(dir / "QV.ini");
         EXPECT_NE(std::find(ini.begin(), ini.end(), "*MASK_SHIFT       1152 1152 1152\r"), ini.end());
       }},
      // The factor's lost-focus routine empties the info line; the PanScan page's tab change then
      // says that pan-scan is off (the aspect is 16:9), which shows only when the routine ran first.
      {"an edit left by a click on a tab is checked before the tab changes", 3, {}, {{105, 1305, "3"}},
       {{105, 1305, "2.00"}},
       [this] {
         EXPECT_EQ(g->state.minbrfac, 2.0f);
         EXPECT_EQ(g->dlg.main->getint(ctl_tabs), 8);
         auto* line = control<QLabel>(maindlgid, ctl_infoline);
         ASSERT_TRUE(line);
         EXPECT_EQ(line->text().toStdString(), " PanScan not activated");
       },
       8},
      {"typed matrix cells reach the custom pair", 5, {1502},
       {{107, 2002, "300"}, {107, 2101, "77"}, {107, 2164, ""}},
       {{107, 2002, "255"}, {107, 2101, "77"}, {107, 2164, "16"}},
       [this] {
         EXPECT_EQ(g->matrix.custintra[1], 255);
         EXPECT_EQ(g->matrix.custnonintra[0], 77);
         EXPECT_EQ(g->matrix.custnonintra[63], 16);
         // And the settings file, saved with the Main page's button.
         clicktab(1);
         click(103, 1116);
         const std::vector<std::string> ini = textlines(dir / "QV.ini");
         const auto at = std::find(ini.begin(), ini.end(), "*CUSTOMMATRIX\r");
         ASSERT_NE(at, ini.end());
         ASSERT_GT(ini.end() - at, 10);
         EXPECT_EQ(at[1].substr(0, 8), "   8 255");
         EXPECT_EQ(at[10].substr(0, 4), "  77");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clicktab(c.tab);
    for (int id : c.clicks) click(102 + c.tab, id);
    for (const entry& e : c.typed) enter(e.dlg, e.id, QString::fromUtf8(e.typed), c.leavetab);
    for (const shown& s : c.after) EXPECT_EQ(shows(s.dlg, s.id).toStdString(), s.text) << s.id;
    if (c.more) c.more();
  }
}

// A preset's bitrates reach the file length as typed ones do: after "DVD 準拠で作成" or
// "BD 準拠で作成" lowers the average, the file length shows the new average's size, and a file
// length mode chosen then (its edit entered and left with Tab) keeps the preset's average, which
// the saved "QV.ini" holds.
TEST_F(PavluneAtWork, APresetsAverageReachesTheFileLength) {
  start(dvdclip);
  const struct {
    const char* what;
    int button;
  } presets[] = {{"DVD", 1102}, {"Blu-ray", 1103}};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.what);
    click(103, 1120);  // average bitrate mode
    enter(103, 1124, "15000");
    enter(103, 1123, "12000");
    // 12000 kbit/s over 40 seconds, in kbytes of 1024 bytes.
    ASSERT_EQ(shows(103, 1122).toStdString(), "58593");
    click(103, p.button);
    EXPECT_EQ(shows(103, 1123).toStdString(), "9000");
    EXPECT_EQ(shows(103, 1124).toStdString(), "9800");
    EXPECT_EQ(shows(103, 1122).toStdString(), "43945");
    click(103, 1121);  // file length mode
    auto* kbyte = control<QLineEdit>(103, 1122);
    ASSERT_TRUE(kbyte && kbyte->isEnabled());
    QTest::mouseClick(kbyte, Qt::LeftButton);
    ASSERT_TRUE(kbyte->hasFocus());
    serve();
    QTest::keyClick(kbyte, Qt::Key_Tab);
    serve();
    EXPECT_FALSE(kbyte->hasFocus());
    EXPECT_EQ(shows(103, 1123).toStdString(), "9000");
    EXPECT_EQ(shows(103, 1122).toStdString(), "43945");
    click(103, 1116);  // "QV.ini を保存"
    const std::vector<std::string> ini = textlines(dir / "QV.ini");
    EXPECT_NE(std::find(ini.begin(), ini.end(), "*BITRATE          9000\r"), ini.end());
    EXPECT_NE(std::find(ini.begin(), ini.end(), "*MAXBITRATE       9800\r"), ini.end());
  }
}

// The pan-scan offset typed on the PanScan page is held to the window's room and moves the window
// of the current frame when the edit is left.
TEST_F(PavluneAtWork, ATypedPanScanOffsetIsHeldAndAppliedWhenTheEditIsLeft) {
  start(dvdclip);
  click(103, 1137);  // 4:3 pan-scan
  clicktab(8);
  for (const auto& [typed, held] : {std::pair{"2000", 1440}, {"-2000", -1440}, {"160", 160}, {"abc", 160}}) {
    enter(110, 1812, typed);
    EXPECT_EQ(shows(110, 1812).toStdString(), std::to_string(held)) << typed;
    EXPECT_EQ(g->panscan.perframe[0], held) << typed;
  }
}

// While the encoder runs the window is hidden and nothing the user does reaches the program; its
// end is told by the encoder's exit code.
TEST_F(PavluneAtWork, TheWindowHidesAndTakesNoInputWhileTheEncoderRuns) {
  start(dvdclip);
  std::ofstream(dir / "exitcode") << 2;
  std::ofstream(dir / "hold") << "";
  click(maindlgid, ctl_encode);
  ASSERT_TRUE(encoding(*g)) << infoline();
  EXPECT_FALSE(top->isVisible());

  // Clicks, keys and a tab change meanwhile change nothing.
  dialog& s1 = *g->dlg.page(104);
  const bool onepass = s1.checked(1211);
  auto* box = control<QAbstractButton>(104, 1211);
  ASSERT_TRUE(box);
  box->click();
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(3).center());
  auto* avg = control<QLineEdit>(103, 1123);
  const std::string rate = g->dlg.page(103)->gettext(1123);
  QTest::keyClicks(avg, "77");
  QTest::keyClick(avg, Qt::Key_Return);
  serve();
  EXPECT_EQ(s1.checked(1211), onepass);
  EXPECT_EQ(g->dlg.main->getint(ctl_tabs), 1);
  EXPECT_EQ(g->dlg.page(103)->gettext(1123), rate);
  EXPECT_FALSE(top->isVisible());

  fs::remove(dir / "hold");
  for (int k = 0; k < 500 && encoding(*g); ++k) {
    QTest::qWait(10);
    serve();
  }
  ASSERT_FALSE(encoding(*g));
  EXPECT_TRUE(top->isVisible());
  EXPECT_EQ(infoline(), " encoding finished, WARNING, encoder reported errors (exit code 2), Avisynth successfully re-initialized");
  auto* line = control<QLabel>(maindlgid, ctl_infoline);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->text().startsWith(QStringLiteral(" encoding finished, WARNING")));
  // The window takes input again.
  box->click();
  serve();
  EXPECT_NE(s1.checked(1211), onepass);
}

// A script that no longer opens after an encode: the report of how the encode ended stays and the
// frame server's reason follows it; the start button is disabled at once, so that a click neither
// writes the settings file nor starts the encoder without an input.
TEST_F(PavluneAtWork, AScriptThatNoLongerOpensAfterTheEncodeIsReportedAndNotEncoded) {
  start(dvdclip);
  std::ofstream(dir / "clip.avs") << "BlankClip(length=0, width=720, height=576, pixel_type=\"YV12\", fps=25)\r\n";
  click(maindlgid, ctl_encode);  // the stand-in ends with exit code 1
  for (int k = 0; k < 500 && encoding(*g); ++k) {
    QTest::qWait(10);
    serve();
  }
  ASSERT_FALSE(encoding(*g));
  std::string line = infoline();
  std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
  EXPECT_EQ(line,
            " encoding failed, ERROR, encoder exit code 1, error re-loading Avisynth script, "
            "Script error: BlankClip: the length must be at least 1 (clip.avs, line 1)");
  EXPECT_FALSE(g->flags.inputopen);
  EXPECT_EQ(g->dlg.page(103)->gettext(1160), "-");
  auto* startbutton = control<QPushButton>(maindlgid, ctl_encode);
  ASSERT_TRUE(startbutton);
  EXPECT_FALSE(startbutton->isEnabled());
  const std::string ini = slurp(dir / "QV.ini");
  const std::string runs = slurp(dir / "fakeenc.txt");
  QTest::mouseClick(startbutton, Qt::LeftButton);
  serve();
  EXPECT_FALSE(encoding(*g));
  EXPECT_EQ(slurp(dir / "QV.ini"), ini);
  EXPECT_EQ(slurp(dir / "fakeenc.txt"), runs);
}

// A script server that refuses the interface version the program needs is not loaded: one of an
// earlier interface says so with both versions, at an opening and at the opening again after an
// encode; one that creates no environment at all says only that it was not loaded. A loaded
// server may stay in the process after it is let go, so each program has a folder of its own.
TEST_F(PavluneAtWork, AScriptServerOfAnEarlierInterfaceSaysItsVersion) {
  const std::string older = ", the library's interface version 3 is older than the 4 needed";
  const std::string fakes = OSTREL_FAKES_DIR;
  int programs = 0;
  // The program started afresh in a folder of its own whose avisynth.dll is `server`, with
  // "clip.avs" as its input and an output named.
  auto restart = [&](const std::string& server) {
    TearDown();
    home = dir / ("program" + std::to_string(++programs) + "/");
    fs::create_directory(home);
    fs::create_symlink(server, home + "avisynth.dll");
    fs::copy_file(OSTREL_FAKEENCODER, home + "Ostrel_026.exe");
    g = std::make_unique<guirun>();
    ASSERT_TRUE(guisetup(*g, routines, pavluneresources()));
    win = std::make_unique<qtwindow>(*g->dlg.main, g->queue);
    std::ofstream(dir / "clip.avs") << "BlankClip(length=24, width=128, height=96, pixel_type=\"YV12\", fps=25)\r\n";
    std::ofstream(home + "QV.ini") << "*INFILE           " << (dir / "clip.avs") << "\r\n"
                                   << "*OUTFILE          " << (dir / "clip.m2v") << "\r\n";
    guistart(*g, routines);
    serve();
    findtop();
    ASSERT_TRUE(top);
    bar = top->findChild<QTabBar*>();
    top->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(top));
    serve();
  };
  const struct {
    std::string server;
    std::string said;
  } refusals[] = {
      {fakes + "/v3/avisynth.dll", " AVS file opened, Avisynth.dll NOT loaded" + older},
      {fakes + "/v1/avisynth.dll",
       " AVS file opened, Avisynth.dll NOT loaded, the library's interface version 1 is older than the 4 needed"},
      {fakes + "/noenv/avisynth.dll", " AVS file opened, Avisynth.dll NOT loaded"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.server);
    restart(r.server);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(g->flags.inputopen);
    setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "clip.avs"); });
    click(103, 1110);
    EXPECT_FALSE(g->flags.inputopen);
    EXPECT_EQ(infowhole(), r.said);
  }
  // A server that serves the script, replaced while the encoder runs.
  restart(fakes + "/good/avisynth.dll");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(g->flags.inputopen) << infowhole();
  fs::remove(home + "avisynth.dll");
  fs::create_symlink(fakes + "/v3/avisynth.dll", home + "avisynth.dll");
  std::ofstream(home + "exitcode") << 0;
  encode();
  EXPECT_EQ(infowhole(), " encoding finished, error re-loading Avisynth script, Avisynth.dll NOT loaded" + older);
  EXPECT_FALSE(g->flags.inputopen);
}

// The frame server's information button reads the version that the build put into the program
// folder's avisynth.dll, as the encoder's reads the encoder's.
TEST_F(PavluneAtWork, TheFrameServersInformationShowsItsVersion) {
  start(dvdclip);
  click(103, 1105);
  std::string folder = dir.path();
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  EXPECT_EQ(infoline(), " Avisynth installation found: " + folder + ", file version: 0.26.0.0, creation date: " +
                            filedate(dir / "avisynth.dll"));
}

// Ended during a scene-change scan - by Escape, the close box or "exit" - the window shows
// " aborting scene change detection scan..." before the program waits for the scan's thread and
// then ends; the text is on the info line's widget when the scan is asked to stop.
TEST_F(PavluneAtWork, AScanEndedWithTheProgramSaysSoBeforeTheWait) {
  start(dvdclip);
  auto* line = control<QLabel>(maindlgid, ctl_infoline);
  ASSERT_TRUE(line);
  scopedclock quick(clock);
  std::vector<std::string> seen;
  routines.stopscan = [&](guirun& gg) {
    seen.emplace_back(rtrim(line->text().toStdString()));
    gg.state.scanning = false;  // the thread ended in time
  };
  const struct {
    const char* how;
    std::function<void()> end;
  } ways[] = {
      {"Escape", [this] { QTest::keyClick(top, Qt::Key_Escape); }},
      {"the close box", [this] { top->close(); }},
      {"exit", [this] { click(maindlgid, ctl_exit); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.how);
    seen.clear();
    g->dlg.main->settext(ctl_infoline, " scanning");
    serve();
    ASSERT_EQ(line->text().toStdString(), " scanning");
    g->state.scanning = true;
    w.end();
    serve();
    EXPECT_EQ(seen, std::vector<std::string>{" aborting scene change detection scan..."});
    EXPECT_EQ(clock.sleeps().back(), 1000);
    EXPECT_TRUE(top->isVisible());  // the window stays until the program takes it down
  }
}

// The Matrix page's choice goes both ways: from the custom pair a click on the built-in button,
// the reset button, a chosen settings file and the program folder's one (read as at start-up)
// with only "*MATRIX qlb" each leave the custom button unchecked, and what is saved then names the
// built-in pair alone.
TEST_F(PavluneAtWork, TheCustomMatrixCanBeLeft) {
  start(dvdclip);
  dialog& m = *g->dlg.page(107);
  auto* builtin = control<QRadioButton>(107, 1501);
  auto* custom = control<QRadioButton>(107, 1502);
  ASSERT_TRUE(builtin && custom);
  std::ofstream(dir / "qlb.ini") << "*MATRIX           qlb\r\n";
  const struct {
    const char* what;
    std::function<void()> back;
    int matrixno;
  } ways[] = {
      {"a click on the built-in button", [this] { click(107, 1501); }, 1},
      {"the reset button", [this] { clicktab(1); click(103, 1101); }, 1},
      {"a chosen settings file",
       [this] {
         setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "qlb.ini"); });
         clicktab(1);
         click(103, 1113);
       },
       2},
      {"the program folder's settings file",
       [this] {
         fs::copy_file(dir / "qlb.ini", dir / "QV.ini", fs::copy_options::overwrite_existing);
         clicktab(1);
         click(103, 1115);
       },
       2},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.what);
    clicktab(5);
    click(107, 1502);
    ASSERT_TRUE(m.checked(1502));
    ASSERT_EQ(g->state.matrixno, 0);
    w.back();
    EXPECT_TRUE(m.checked(1501));
    EXPECT_FALSE(m.checked(1502));
    EXPECT_TRUE(builtin->isChecked());
    EXPECT_FALSE(custom->isChecked());
    EXPECT_TRUE(m.enabled(1503));
    EXPECT_EQ(g->state.matrixno, w.matrixno);
    clicktab(1);
    click(103, 1116);
    const std::string ini = slurp(dir / "QV.ini");
    EXPECT_EQ(ini.find("*CUSTOMMATRIX"), std::string::npos);
    EXPECT_NE(ini.find("*MATRIX"), std::string::npos);
  }
}

// Return and Enter press the push button that has the focus, as Space does.
TEST_F(PavluneAtWork, ReturnPressesTheFocusedButton) {
  start(dvdclip);
  auto* reset = control<QPushButton>(103, 1101);
  ASSERT_TRUE(reset);
  const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
      {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
  for (const auto& [key, mods] : keys) {
    SCOPED_TRACE(key);
    enter(103, 1123, "5000");
    ASSERT_EQ(shows(103, 1123).toStdString(), "5000");
    reset->setFocus(Qt::TabFocusReason);
    serve();
    ASSERT_TRUE(reset->hasFocus());
    QTest::keyClick(reset, key, mods);
    serve();
    EXPECT_EQ(infoline(), " all values reset to default");
    EXPECT_EQ(shows(103, 1123).toStdString(), "4000");
  }
}

// A radio group is one stop of the Tab key, its checked button; the arrow keys move within the
// group, round at its ends, and choose the button they reach.
TEST_F(PavluneAtWork, ARadioGroupIsOneTabStopAndTheArrowKeysMoveWithinIt) {
  start(dvdclip);
  dialog& d = *g->dlg.page(103);
  click(103, 1131);  // the profile's checked button
  ASSERT_EQ(focusid(), 1131);
  const struct {
    Qt::Key key;
    int focus;  // and checked
    const char* info;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
  } steps[] = {
      {Qt::Key_Tab, 1141, nullptr},  // DC precision's checked button
      {Qt::Key_Right, 1142, " dc precision 10 set, recommended for high bitrate"},
      {Qt::Key_Down, 1143, " dc precision 11 set, NOT DVD-COMPLIANT !!"},
      {Qt::Key_Down, 1140, " dc precision 8 set, recommended for low bitrate"},
      {Qt::Key_Up, 1143, " dc precision 11 set, NOT DVD-COMPLIANT !!"},
      {Qt::Key_Left, 1142, " dc precision 10 set, recommended for high bitrate", Qt::KeypadModifier},
      {Qt::Key_Tab, 1135, nullptr},  // display aspect: 16:9
      {Qt::Key_Backtab, 1142, nullptr},
      {Qt::Key_Backtab, 1131, nullptr},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.focus);
    QWidget* from = QApplication::focusWidget();
    ASSERT_TRUE(from);
    QTest::keyClick(from, s.key, s.mods);
    serve();
    EXPECT_EQ(focusid(), s.focus);
    EXPECT_TRUE(d.checked(s.focus));
    if (s.info) { EXPECT_EQ(infoline(), s.info); }
  }
  EXPECT_TRUE(d.checked(1131));
  EXPECT_TRUE(d.checked(1142));
  EXPECT_TRUE(d.checked(1135));
}

// A settings file is never left half written nor replaced by the defaults of a missing file.
TEST_F(PavluneAtWork, SettingsAreNotLost) {
  start(dvdclip);
  click(103, 1116);  // the program folder's file, whole
  const std::string whole = slurp(dir / "QV.ini");
  ASSERT_NE(whole.find("*OUTFILE"), std::string::npos);

  // A constant quantiser that is no number (as only the program can leave it now) stops the write.
  clicktab(2);
  click(104, 1211);
  g->dlg.page(104)->settext(1212, "abc");
  clicktab(1);
  click(103, 1116);
  EXPECT_EQ(infoline(), " QV.ini write aborted, invalid CQ value, not a number");
  EXPECT_EQ(slurp(dir / "QV.ini"), whole);

  // Loading a file that is not there.
  enter(103, 1127, "500");
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "absent.ini"); });
  click(103, 1113);
  EXPECT_EQ(infoline(), " USER ini file not found, settings left as they were");
  EXPECT_EQ(shows(103, 1127).toStdString(), "500");
  EXPECT_TRUE(g->dlg.page(104)->checked(1211));
  EXPECT_TRUE(g->flags.inputopen);
}

// Pictures of the preview live until the page is painted anew: a narrower box after another
// aspect leaves no strips of the wider picture beside it.
TEST_F(PavluneAtWork, NoStripsOfAWiderPictureAfterTheAspectChanges) {
  start(dvdclip);
  QWidget* p = window(108);
  auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80; };
  const struct {
    int radio, aspect;
  } steps[] = {{1135, 3}, {1134, 2}};
  for (const auto& s : steps) {
    clicktab(1);
    click(103, s.radio);
    ASSERT_EQ(g->state.aspect, s.aspect);
    clicktab(6);
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(4, 4));  // the first press shows the frame
    serve();
    const QImage shot = p->grab().toImage();
    const previewplace wide = previewgeom(previewframe(*g->dlg.page(108)), 3);
    const previewplace now = previewgeom(previewframe(*g->dlg.page(108)), s.aspect);
    const dlgrect wbox = intersect(wide.area, wide.clip), nbox = intersect(now.area, now.clip);
    ASSERT_FALSE(nbox.empty());
    EXPECT_TRUE(reddish(shot.pixel(nbox.x + nbox.w / 2, nbox.y + nbox.h / 2))) << s.aspect;
    // Left and right of the box, inside the wide one.
    for (int x : {wbox.x + 3, wbox.x + wbox.w - 4}) {
      const QRgb c = shot.pixel(x, nbox.y + nbox.h / 2);
      EXPECT_EQ(reddish(c), s.aspect == 3) << "aspect " << s.aspect << " at " << x;
    }
  }
}

// The output button takes a name up to the longest the settings file takes after "*OUTFILE" (the
// encoder reads it back); a longer one is refused as it is chosen, and the name before it stays
// until a name it takes replaces the refusal.
TEST_F(PavluneAtWork, AnOutputNameLongerThanTheSettingsFileTakesIsRefused) {
  start(dvdclip);
  const std::string before = g->paths.outname;
  auto named = [this](std::size_t length) {
    return dir.path() + std::string(length - dir.path().size() - 4, 'n') + ".m2v";
  };
  std::string answer = named(491);
  setfiledialoganswerer([&answer](const filedialogrequest&) { return std::optional<std::string>(answer); });
  click(103, 1111);
  EXPECT_EQ(control<QLabel>(maindlgid, ctl_infoline)->text().toStdString(), " output file name longer than the 490 characters the settings file takes, not chosen");
  EXPECT_EQ(g->paths.outname, before);
  answer = named(490);
  click(103, 1111);
  EXPECT_EQ(g->paths.outname, answer);
  EXPECT_EQ(control<QLabel>(maindlgid, ctl_infoline)->text().toStdString(), "");
}

// A project whose streams hold fewer pictures than its data lines list says so at its opening,
// after the opening's own words, whether it is opened itself or through a script's MPEG2Source
// (in the source's words); one whose streams hold them all says nothing of it.
TEST_F(PavluneAtWork, AProjectWhoseStreamsHoldFewerPicturesThanItListsSaysSoAtItsOpening) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  start(dvdclip);
  for (const auto& [name, pictures] : {std::pair<const char*, int>{"short.d2v", 3}, {"whole.d2v", 24}}) {
    const std::string m2v = dir / (std::string(name) + ".m2v");
    ASSERT_TRUE(test::makempeg2({{m2v, "mpeg2video"}}, pictures, 128, 96));
    test::writed2v(dir / name, {m2v}, 16, "25000 (25/1)", "0,0,0,0", 24);  // the data lines list 24
  }
  std::ofstream(dir / "short.avs") << "MPEG2Source(\"short.d2v\")\r\n";
  std::ofstream(dir / "whole.avs") << "MPEG2Source(\"whole.d2v\")\r\n";
  const std::string project = " D2V project file opened, DGDecode.dll (project version 16) loaded, DGDecode "
                              "successfully initialized";
  const std::string script = " AVS file opened, Avisynth.dll loaded, Avisynth successfully initialized";
  const struct {
    const char* name;
    int pictures;
    std::string opened;
    const char* warning;
  } cases[] = {
      {"short.d2v", 3, project, ", WARNING, the project lists 24 pictures, its streams hold only 3"},
      {"whole.d2v", 24, project, ""},
      {"short.avs", 3, script, ", WARNING, MPEG2Source: \"short.d2v\": the project lists 24 pictures, its streams hold only 3"},
      {"whole.avs", 24, script, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setfiledialoganswerer([&](const filedialogrequest&) { return std::optional<std::string>(dir / c.name); });
    click(103, 1110);
    ASSERT_TRUE(g->flags.inputopen) << infoline();
    EXPECT_EQ(g->state.nframes, c.pictures);
    std::string line = infoline();
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
    const std::string opened = c.opened + c.warning;
    EXPECT_EQ(line.substr(0, opened.size()), opened);
    EXPECT_EQ(line.find("the project lists") != std::string::npos, *c.warning != 0) << line;
  }
}

// A script's MPEG2Source over a damaged project, planar (YV12) and 4:2:2 (YUY2): the preview shows
// a damaged frame as the decoder gave it and the info line says why in the source's words.
TEST_F(PavluneAtWork, AScriptsProjectSourceNamesADamagedFrameInThePreview) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  const struct {
    int chroma;
    int colorspace;
  } forms[] = {{420, 1}, {422, 2}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.chroma);
    if (g->flags.inputopen) {  // the program of the form before ends
      TearDown();
      g = std::make_unique<guirun>();
      SetUp();
    }
    const std::string m2v = dir / ("hurt" + std::to_string(f.chroma) + ".m2v");
    ASSERT_TRUE(test::makempeg2({{m2v, "mpeg2video", f.chroma}}, 60, 128, 96));
    // Random bytes over a tenth of the stream from its middle.
    std::string bytes = slurp(m2v);
    std::mt19937 rng(9);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + bytes.size() / 10; ++i) bytes[i] = static_cast<char>(rng());
    std::ofstream(m2v, std::ios::binary | std::ios::trunc) << bytes;
    const std::string project = dir / ("hurt" + std::to_string(f.chroma) + ".d2v");
    test::writed2v(project, {m2v});
    const std::string script = "MPEG2Source(\"" + project + "\")";

    // The first damaged frame and the source's reason for it, asked of the frame source directly.
    std::ofstream(dir / "probe.avs") << script << "\r\n";
    framesrcdir(dir.path());
    int memory = -1;
    ASSERT_EQ(avsinit(memory, 2), 0);
    srcvideo v;
    std::string message;
    ASSERT_EQ(avsimport(dir / "probe.avs", v, message), 0) << message;
    ASSERT_EQ(pixelformat(v.pixeltype), f.colorspace);
    std::vector<uint8_t> buf(2 * 128 * 96);
    int damaged = -1;
    std::string why;
    for (int n = 0; n < v.frames && damaged < 0; ++n) {
      const int st = f.colorspace == 1 ? avsgetframe(n, 128, 64, buf.data(), buf.data() + 128 * 96,
                                                     buf.data() + 128 * 96 * 5 / 4, 96)
                                       : avsgetpacked(n, 2 * 128 * 96, buf.data());
      if (st == 5) {
        damaged = n;
        why = avserror();
      }
    }
    avsfree();
    ASSERT_GE(damaged, 1);
    ASSERT_EQ(why.rfind("MPEG2Source: frame " + std::to_string(damaged) + " is damaged: ", 0), 0u) << why;

    // The program with the script as its input; the Zones page steps onto the damaged frame.
    start(script);
    ASSERT_EQ(g->video.colorspace, f.colorspace);
    clicktab(7);
    QTest::mouseClick(window(109), Qt::LeftButton, {}, QPoint(4, 4));
    serve();
    auto* label = control<QLabel>(maindlgid, ctl_infoline);
    enter(109, 1603, QString::number(damaged - 1));
    EXPECT_EQ(label->text().toStdString(), "");
    click(109, 1606);  // >
    EXPECT_EQ(g->video.curframe, damaged);
    std::string line = label->text().toStdString();
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break
    EXPECT_EQ(line, (" " + why).substr(0, infolinelen));
  }
}

// After a pan-scan import the current frame is the first: the frame edit and the slider say so.
TEST_F(PavluneAtWork, APanScanImportShowsTheFirstFrameEverywhere) {
  start(dvdclip);
  click(103, 1137);
  clicktab(8);
  auto* frame = control<QLineEdit>(110, 1811);
  ASSERT_TRUE(frame);
  QTest::mouseClick(frame, Qt::LeftButton);
  QTest::keyClick(frame, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(frame, "310");
  QTest::keyClick(frame, Qt::Key_Return);
  serve();
  ASSERT_EQ(g->video.curframe, 310);
  auto* slider = control<QSlider>(110, 1611);
  ASSERT_TRUE(slider);
  ASSERT_GT(slider->value(), 0);

  std::ofstream(dir / "ps.txt") << "       0     160  0\r\n     500    -160  0\r\n";
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "ps.txt"); });
  click(110, 1816);
  ASSERT_EQ(g->panscan.count, 2) << infoline();
  EXPECT_EQ(g->video.curframe, 0);
  EXPECT_EQ(frame->text(), QStringLiteral("0"));
  EXPECT_EQ(slider->value(), 0);
  for (int id : {108, 109}) {
    EXPECT_EQ(control<QLineEdit>(id, 1603)->text(), QStringLiteral("0")) << id;
    EXPECT_EQ(control<QSlider>(id, 1611)->value(), 0) << id;
  }
  // The next step goes on from there.
  click(110, 1606);
  EXPECT_EQ(g->video.curframe, 1);
  EXPECT_EQ(frame->text(), QStringLiteral("1"));
}

// A project the decoder refuses, opened with the input button: after the opening's refusal comes
// the decoder's own reason, as the encoder gives it - the file, and both picture sizes.
TEST_F(PavluneAtWork, ARefusedProjectSaysTheDecodersReason) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  start(dvdclip);
  const std::string first = dir / "first.m2v", second = dir / "second.m2v";
  ASSERT_TRUE(test::makempeg2({{first, "mpeg2video"}}, 3, 128, 96));
  ASSERT_TRUE(test::makempeg2({{second, "mpeg2video"}}, 3, 160, 96));
  test::writed2v(dir / "sizes.d2v", {first, second});
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "sizes.d2v"); });
  click(103, 1110);
  EXPECT_FALSE(g->flags.inputopen);
  const std::string whole = " D2V project file opened, DGDecode.dll (project version 16) loaded, error initializing "
                            "DGDecode, can't open mpeg file, \"" + second + "\" changes the picture size from 128x96 "
                            "to 160x96";
  EXPECT_EQ(infowhole(), whole);
  // Too long for the line: it says that it is cut, and shows whole as the tooltip.
  ASSERT_GT(whole.size(), 200u);
  EXPECT_TRUE(control<QLabel>(maindlgid, ctl_infoline)->text().endsWith(QStringLiteral("...")));
  EXPECT_EQ(tooltipof(ctl_infoline), whole);
}

// A project that the input check cannot read for the limit of open files, opened with the input
// button: after the refusal's words the information line gives the project, what reading it needs,
// what the program holds beside it and the limit, not sources that cannot be found. The window runs
// under a soft limit that leaves it no descriptor while the button is clicked, and has its own
// limit back afterwards.
TEST_F(PavluneAtWork, AProjectTheLimitOfOpenFilesKeepsUnreadSaysSoWithTheNumbers) {
  start(dvdclip);
  std::ofstream(dir / "one.m2v") << "a stream";
  test::writed2v(dir / "one.d2v", {dir / "one.m2v"});
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "one.d2v"); });
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t limit = limitleaving(0);
  {
    // The limit goes back whatever the click does.
    struct restore {
      rlimit was;
      ~restore() { ::setrlimit(RLIMIT_NOFILE, &was); }
    } back{own};
    const rlimit low{limit, own.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    click(103, 1110);
  }
  EXPECT_FALSE(g->flags.inputopen);
  EXPECT_EQ(infowhole(), " ERROR, invalid D2V project, cannot read the project \"" + (dir / "one.d2v") +
                             "\": Too many open files (reading it needs one open file beside the " + std::to_string(limit) +
                             " the program holds open, over the limit of open files, " + std::to_string(limit) + ")");
}

// A script error longer than the information line: the line ends with "..." where it is cut, and
// its tooltip shows the frame server's message whole, up to its script and line.
TEST_F(PavluneAtWork, AFrameServersLongMessageIsToldCutAndShowsWholeAsTheTooltip) {
  start(dvdclip);
  const std::string name(240, 'v');
  std::ofstream(dir / "long.avs") << name << " + 1\r\n";
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "long.avs"); });
  click(103, 1110);
  EXPECT_FALSE(g->flags.inputopen);
  const std::string shown = control<QLabel>(maindlgid, ctl_infoline)->text().toStdString();
  EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
  const std::string tip = tooltipof(ctl_infoline);
  // The frame server's text follows the refusal's words directly, as the refusal replaces the line.
  const std::string opening = " error loading Avisynth script,Script error: ";
  EXPECT_EQ(tip.substr(0, opening.size()), opening) << tip;
  EXPECT_NE(tip.find(name), std::string::npos) << tip;
  const std::string end = "(long.avs, line 1)";
  ASSERT_GT(tip.size(), end.size());
  EXPECT_EQ(tip.substr(tip.size() - end.size()), end) << tip;
  EXPECT_EQ(tip, infowhole());
}

// The information line's tooltip shows a message as the plain text it is, a file name's "<b>"
// too, and within the screen: its lines wrap, a word too long for one (a file name of some 250
// characters without a blank) is broken where the line ends; the whole message can be read in it.
TEST_F(PavluneAtWork, TheInformationLinesTooltipIsPlainTextWithinTheScreen) {
  start(dvdclip);
  const std::string word(240, 'v');
  // The script imports a file it cannot open: the frame server names it.
  const std::string name = dir / "import.avs";
  const std::string missing = "/nowhere/<b>B</b> & <i>" + word + ".d2v";
  std::ofstream(name) << "MPEG2Source(\"" << missing << "\")\r\n";
  setfiledialoganswerer([&name](const filedialogrequest&) { return std::optional<std::string>(name); });
  click(103, 1110);
  ASSERT_FALSE(g->flags.inputopen);
  ASSERT_NE(infowhole().find(missing), std::string::npos) << infowhole();
  QRect where;
  EXPECT_EQ(tooltipof(ctl_infoline, &where), infowhole());
  const QRect screen = QApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(where)) << where.x() << "," << where.y() << " " << where.width() << "x" << where.height()
                                      << " on a screen of " << screen.width() << "x" << screen.height();
  // Saved to the build folder for people to look at.
  fs::create_directories(OSTREL_SHOTS_DIR);
  EXPECT_TRUE(tipshot.save(QString::fromStdString(std::string(OSTREL_SHOTS_DIR) + "/pavlune-infoline-tooltip.png")));
  // A short tip stays one line (as high as a tip of one letter), its blanks as they stand.
  QRect one, shortone;
  g->dlg.main->settip(ctl_infoline, "x");
  serve();
  EXPECT_EQ(tooltipof(ctl_infoline, &one), "x");
  g->dlg.main->settip(ctl_infoline, " a  <b>short</b> tip");
  serve();
  EXPECT_EQ(tooltipof(ctl_infoline, &shortone), " a  <b>short</b> tip");
  EXPECT_EQ(shortone.height(), one.height()) << shortone.width() << " " << one.width();
  EXPECT_GT(where.height(), 2 * one.height()) << "the long message over several lines";
}

// A tip taller than the screen - the warnings of a script over some fifty projects cut short -
// shows from its start at the top of the screen's available area, cut at a whole character where
// that area ends and marked "...". A long tip that fits shows whole, and so does a short one.
TEST_F(PavluneAtWork, ATipTallerThanTheScreenShowsItsStartAndIsCutWhereTheScreenEnds) {
  start(dvdclip);
  std::string warnings = " AVS file opened, Avisynth successfully initialized";
  for (int k = 0; warnings.size() < 5500; ++k) {
    warnings += ", WARNING, MPEG2Source: \"/ビデオ/𠮷野家/cut" + std::to_string(10 + k) +
                ".d2v\": the project lists 120 pictures, its streams hold only 58";
  }
  std::string yoshi;  // a name of four-byte characters, two code units each in the tooltip
  for (int k = 0; k < 5000; ++k) yoshi += "𠮷";
  const struct {
    const char* what;
    std::string tip;
    bool cut;
  } tips[] = {
      {"the warnings", warnings, true},
      {"a name of four-byte characters", " error loading Avisynth script, Script error: \"" + yoshi + ".avs\" not found", true},
      {"a long tip that fits", warnings.substr(0, warnings.find(", WARNING", 600)), false},
      {"a short tip", " a short tip", false},
  };
  const QRect room = QApplication::primaryScreen()->availableGeometry();
  for (const auto& t : tips) {
    SCOPED_TRACE(t.what);
    g->dlg.main->settip(ctl_infoline, t.tip);
    serve();
    QRect where;
    const std::string shown = tooltipof(ctl_infoline, &where);
    EXPECT_TRUE(room.contains(where)) << where.x() << "," << where.y() << " " << where.width() << "x"
                                      << where.height() << " in " << room.width() << "x" << room.height();
    EXPECT_EQ(shown.find("\uFFFD"), std::string::npos) << "half a character";
    if (!t.cut) {
      EXPECT_EQ(shown, t.tip);
      continue;
    }
    EXPECT_EQ(where.top(), room.top());
    EXPECT_GT(where.height(), room.height() * 3 / 4) << "the cut is where the screen ends";
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string start = shown.substr(0, shown.size() - 3);
    EXPECT_LT(start.size(), t.tip.size());
    EXPECT_EQ(t.tip.substr(0, start.size()), start) << "the message's start";
    if (&t == &tips[0]) {  // saved to the build folder for people to look at
      fs::create_directories(OSTREL_SHOTS_DIR);
      EXPECT_TRUE(tipshot.save(QString::fromStdString(std::string(OSTREL_SHOTS_DIR) + "/pavlune-tall-tooltip.png")));
    }
  }
}

// The file buttons name a long Japanese path by its first 5 and last 32 characters, whole: a
// settings file loaded with its button that names such an input, output and log shows them so,
// and so does a write of the settings file refused for its folder.
TEST_F(PavluneAtWork, ALongJapanesePathIsShortenedAtWholeCharacters) {
  start(dvdclip);
  const std::string folder = dir / "二〇二四年春の録画/カット・エンコード試験/";
  fs::create_directories(folder);
  std::ofstream(folder + "第一話_本編_Aパート12.avs") << dvdclip << "\r\n";
  std::ofstream(dir / "user.ini") << "*INFILE           " << folder << "第一話_本編_Aパート12.avs\r\n"
                                  << "*OUTFILE          " << folder << "第一話_本編_Aパート12.m2v\r\n"
                                  << "*LOGFILE          " << folder << "第一話_本編_Aパート12.log\r\n";
  ASSERT_EQ(dir.path().substr(0, 5), "/tmp/");
  std::string answer = dir / "user.ini";
  setfiledialoganswerer([&answer](const filedialogrequest&) { return std::optional<std::string>(answer); });
  click(103, 1113);  // load a settings file
  ASSERT_TRUE(g->flags.inputopen) << infowhole();
  // What the user reads on a button: whole characters, none drawn as the replacement character.
  auto caption = [this](int id) {
    auto* b = control<QPushButton>(103, id);
    if (!b) return std::string("?");
    const QString text = b->text();
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << id;
    return text.toStdString();
  };
  EXPECT_EQ(caption(1110), "input: /tmp/...録画/カット・エンコード試験/第一話_本編_Aパート12.avs");
  EXPECT_EQ(caption(1111), "output: /tmp/...録画/カット・エンコード試験/第一話_本編_Aパート12.m2v");
  EXPECT_EQ(caption(1112), "log: /tmp/...録画/カット・エンコード試験/第一話_本編_Aパート12.log");
  // "save ini file" into a folder that is not there.
  answer = dir / "ない/二〇二四年春の録画/カット・エンコード試験/設定_第一話_本編_Aパート12.ini";
  click(103, 1114);
  const QString line = control<QLabel>(maindlgid, ctl_infoline)->text();
  EXPECT_FALSE(line.contains(QChar::ReplacementCharacter));
  const std::string refusal = " QV.ini write aborted, can't write /tmp/...カット・エンコード試験/設定_第一話_本編_Aパート12.ini: ";
  EXPECT_EQ(infowhole().substr(0, refusal.size()), refusal) << infowhole();
}

// A settings file loaded with its button that is refused for a control character in a name says
// which name; one with a control character elsewhere, which line.
TEST_F(PavluneAtWork, ASettingsFileRefusedForAControlCharacterSaysWhy) {
  start(dvdclip);
  const struct {
    const char* what;
    std::string text;
    const char* said;
  } files[] = {
      {"the output", "*OUTFILE          /tmp/o\x01ut.m2v\r\n", " error processing ini file:: *OUTFILE, control character in the output file name"},
      {"the input", "*BITRATE          5000\r\n*INFILE           /tmp/in\x1b.avs\r\n",
       " error processing ini file:: *INFILE, control character in the input file name"},
      {"another line", "*BITRATE          5000\r\n*WAIT\x02 3\r\n", " error processing ini file:: line 2, control character"},
      // A tab is a blank elsewhere in a line, but no name the file is written with holds one.
      {"a tab in the output", "*OUTFILE          /tmp/o\tut.m2v\r\n",
       " error processing ini file:: *OUTFILE, control character in the output file name"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.what);
    std::ofstream(dir / "user.ini", std::ios::binary) << f.text;
    setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "user.ini"); });
    click(103, 1113);
    EXPECT_EQ(control<QLabel>(maindlgid, ctl_infoline)->text().toStdString(), f.said);
  }
}

// A write of the settings file refused for a control character in the output's name - by "QV.ini
// を保存" or by "start encoding" - stays on the information line until an output is chosen that
// the file takes; another name with a control character leaves it.
TEST_F(PavluneAtWork, AWriteRefusedForTheOutputsNameIsClearedByAValidOutput) {
  start(dvdclip);
  const std::string refusal = " QV.ini write aborted, control character in the output file name";
  const struct {
    const char* how;
    int button;
    std::string said;
  } writes[] = {
      {"QV.ini save", 1116, refusal},
      {"start encoding", ctl_encode, refusal + ", can't start encode..."},
  };
  auto* line = control<QLabel>(maindlgid, ctl_infoline);
  std::string answer;
  setfiledialoganswerer([&answer](const filedialogrequest&) { return std::optional<std::string>(answer); });
  for (const auto& w : writes) {
    SCOPED_TRACE(w.how);
    answer = dir / "bad\nname.m2v";
    click(103, 1111);
    click(w.button == ctl_encode ? maindlgid : 103, w.button);
    EXPECT_FALSE(encoding(*g));
    EXPECT_EQ(infowhole(), w.said);
    answer = dir / "still\tbad.m2v";
    click(103, 1111);
    EXPECT_EQ(infowhole(), w.said) << "a name the file does not take either";
    answer = dir / "good.m2v";
    click(103, 1111);
    EXPECT_EQ(g->paths.outname, answer);
    EXPECT_EQ(line->text().toStdString(), "");
    click(103, 1116);
    EXPECT_EQ(infoline(), " file successfully written");
  }
}

// "start encoding" is enabled while an input is open and an output has been named in this run,
// by the output button or a settings file's "*OUTFILE"; a settings file loaded afterwards without
// "*OUTFILE" empties the output's name but not that.
TEST_F(PavluneAtWork, TheStartButtonWaitsForAnInputAndAnOutput) {
  std::ofstream(dir / "clip.avs") << dvdclip << "\r\n";
  std::ofstream(home + "QV.ini") << "*INFILE           " << (dir / "clip.avs") << "\r\n";
  guistart(*g, routines);
  ASSERT_TRUE(g->flags.inputopen) << g->infoline;
  serve();
  findtop();
  ASSERT_TRUE(top);
  auto* startbutton = control<QPushButton>(maindlgid, ctl_encode);
  ASSERT_TRUE(startbutton);
  EXPECT_FALSE(startbutton->isEnabled()) << "an input and no output";
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "out.m2v"); });
  click(103, 1111);
  EXPECT_TRUE(startbutton->isEnabled()) << "an output chosen";
  std::ofstream(dir / "user.ini") << "*INFILE           " << (dir / "clip.avs") << "\r\n";
  setfiledialoganswerer([this](const filedialogrequest&) { return std::optional<std::string>(dir / "user.ini"); });
  click(103, 1113);
  ASSERT_TRUE(g->flags.inputopen) << infoline();
  EXPECT_EQ(g->paths.outname, "");
  EXPECT_TRUE(startbutton->isEnabled()) << "an output was named in this run";
}

// After an encode of a project whose streams hold fewer pictures than it lists, the line says so
// again after the report of the encode's end: for the project opened itself, which stays open,
// and for a script over it, which is opened again. A whole project adds nothing.
TEST_F(PavluneAtWork, AnInputCutShortStillCarriesItsWarningAfterTheEncode) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "no ffmpeg";
  for (const auto& [name, pictures] : {std::pair<const char*, int>{"short.d2v", 3}, {"whole.d2v", 24}}) {
    const std::string m2v = dir / (std::string(name) + ".m2v");
    ASSERT_TRUE(test::makempeg2({{m2v, "mpeg2video"}}, pictures, 128, 96));
    test::writed2v(dir / name, {m2v}, 16, "25000 (25/1)", "0,0,0,0", 24);  // the data lines list 24
  }
  std::ofstream(dir / "short.avs") << "MPEG2Source(\"short.d2v\")\r\n";
  start(dvdclip);
  const std::string ended = " encoding finished, WARNING, encoder reported errors (exit code 2)";
  const std::string lacks = "the project lists 24 pictures, its streams hold only 3";
  const struct {
    const char* name;
    std::string after;
  } inputs[] = {
      {"short.d2v", ended + ", WARNING, " + lacks},
      {"short.avs", ended + ", Avisynth successfully re-initialized, WARNING, MPEG2Source: \"short.d2v\": " + lacks},
      {"whole.d2v", ended},
  };
  std::ofstream(dir / "exitcode") << 2;
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    setfiledialoganswerer([&](const filedialogrequest&) { return std::optional<std::string>(dir / in.name); });
    click(103, 1110);
    ASSERT_TRUE(g->flags.inputopen) << infowhole();
    encode();
    EXPECT_EQ(infowhole(), in.after);
    EXPECT_TRUE(g->flags.inputopen);
  }
}

}  // namespace
}  // namespace ostrel
