// The window view on Qt's offscreen platform: every control of the encoder's progress dialog as
// a widget of its kind with its caption, captions that fit, writes from another thread arriving
// on the window, the user's actions reaching the callbacks, and a real encode drawn into the
// window (its picture is saved to the build folder for people to look at).
#include "platform/qtview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "encoder/core/encdone.h"
#include "encoder/core/logsettings.h"
#include "encoder/core/preview.h"
#include "encoder/core/records.h"
#include "encoder/app/progressdlg.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/progress.h"
#include "resources/resources.h"
#include "tests/e2e/clipkit.h"
#include "tests/support/dlgwidgets.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// Every window of this program is drawn off screen, whatever display the environment names.
const bool offscreen = [] { return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

QWidget* windowof(int id) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName().toStdString() == windowname(id)) return w;
  }
  return nullptr;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Progress dialog 101 as it is loaded, shown in a window.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(offscreen);
    dlg = dialog::load(ostrelresources(), progressdialog);
    ASSERT_TRUE(dlg);
    dlg->showmodeless(q);
    win = std::make_unique<qtwindow>(*dlg, q);
    win->serve();
    top = windowof(progressdialog);
    ASSERT_TRUE(top);
  }
  void TearDown() override { win.reset(); }

  QWidget* control(std::size_t i) const { return top->findChild<QWidget*>(qs(controlname(i))); }
  QWidget* byid(int id) const {
    const auto& c = dlg->layout().controls;
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (c[i].id == id) return control(i);
    }
    return nullptr;
  }
  // The message loop: takes every message queued, filters the control messages, and returns the
  // commands among them.
  std::vector<int> loop() {
    std::vector<int> commands;
    message m;
    while (q.pending() > 0 && q.get(m)) {
      if (m.kind == msgkind::command) commands.push_back(m.id);
      dlg->filter(m);
    }
    return commands;
  }

  msgqueue q;
  std::unique_ptr<dialog> dlg;
  std::unique_ptr<qtwindow> win;
  QWidget* top = nullptr;
};

TEST_F(Window, EveryControlIsAWidgetOfItsKindWithItsCaption) {
  EXPECT_EQ(top->windowTitle(), qs("  Ostrel 0.26          beta"));
  EXPECT_TRUE(top->isVisible());
  const auto [cw, ch] = dlg->clientsize();
  EXPECT_EQ(top->size(), QSize(cw, ch));
  EXPECT_EQ(top->minimumSize(), top->maximumSize());  // a fixed frame
  // The dialog units follow the font: the template's 381 x 276 units at its base units.
  const QFontMetrics fm(top->font());
  const int basex = (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
  EXPECT_EQ(cw, (381 * basex + 2) / 4);
  EXPECT_EQ(ch, (276 * fm.height() + 4) / 8);

  const dlgrect box = previewbox(cw, ch);
  const QRect preview(box.x, box.y, box.w, box.h);
  const auto& controls = dlg->layout().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ctltemplate& c = controls[i];
    QWidget* w = control(i);
    ASSERT_TRUE(w) << "control " << i << " (" << c.id << ")";
    EXPECT_TRUE(ofkind(w, c.kind)) << "control " << i << " (" << c.id << ")";
    EXPECT_EQ(w->property("controlid").toInt(), c.id);
    EXPECT_EQ(shown(w), qs(c.caption)) << "control " << i << " (" << c.id << ")";
    EXPECT_TRUE(top->rect().contains(w->geometry())) << "control " << i << " (" << c.id << ")";
    EXPECT_FALSE(w->geometry().intersects(preview)) << "control " << i << " covers the preview";
  }
  // Nothing else: one widget per control (the up-downs' arrows are theirs).
  int direct = 0;
  for (QObject* o : top->children()) direct += qobject_cast<QWidget*>(o) ? 1 : 0;
  EXPECT_EQ(direct, int(controls.size()));
}

// What the template's captions need: every label, button, box and group caption shows whole.
TEST_F(Window, CaptionsFitTheirControls) {
  const auto& controls = dlg->layout().controls;
  int checked = 0;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ctltemplate& c = controls[i];
    QWidget* w = control(i);
    ASSERT_TRUE(w);
    const std::string what = "\"" + c.caption + "\" (control " + std::to_string(i) + ")";
    if (expectcaptionfits(w, c, what)) ++checked;
  }
  EXPECT_GT(checked, 100);
}

// The information line's longest texts read whole: the set-up's report with every figure at its
// widest, followed by the one-pass VBR notice of each mode that takes over on too few frames.
TEST_F(Window, TheInformationLineShowsTheSetupsLongestReportWhole) {
  const std::string report =
      " input using arguments and ini file,  allocated memory by Ostrel:999999 MB,  Avisynth memory setting:1024 MB, ";
  encparams p;
  encflags f;
  p.nframes = 999;
  const struct {
    const char* mode;
    int passes;
    bool cqmax;
  } modes[] = {{"two passes", 2, false}, {"constant quality", 1, false}, {"constant quality with a maximum", 1, true}};
  auto* line = static_cast<QLabel*>(byid(ctl_infoline));
  ASSERT_TRUE(line);
  const QFontMetrics fm(line->font());
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    p.passes = m.passes;
    f.cqmaxmode = m.cqmax;
    const QString text = qs(report + vbr1pshorttext(p, f));
    dlg->settext(ctl_infoline, text.toStdString());
    win->serve();
    ASSERT_EQ(line->text(), text);
    const QRect room = line->contentsRect().adjusted(line->indent(), 0, 0, 0);
    const int flags = int(line->alignment()) | (line->wordWrap() ? Qt::TextWordWrap : 0);
    const QRect need = fm.boundingRect(room, flags, text);
    EXPECT_LE(need.width(), room.width());
    EXPECT_LE(need.height(), room.height());
  }
}

// The end's countdown with its notes (five projects cut short) has more lines than the information
// line has room for: a scroll bar shows beside the text, the mouse wheel over the line brings its
// last line into view, the next second's text keeps the place, and a text that fits again shows
// no bar.
TEST_F(Window, TheEndTextWithItsNotesScrollsToItsLastLine) {
  auto* line = static_cast<QLabel*>(byid(ctl_infoline));
  ASSERT_TRUE(line);
  auto* bar = line->findChild<QScrollBar*>();
  ASSERT_TRUE(bar);
  auto endtext = [](int secs) {
    std::string t = " (" + std::to_string(secs) + ") encoding finished...";
    for (int k = 1; k <= 5; ++k) {
      t += ", ERROR, MPEG2Source: \"/home/someone/videos/recording part " + std::to_string(k) +
           ".d2v\": the project lists 1200 pictures, its streams hold only " + std::to_string(100 * k);
    }
    return t;
  };
  auto wheel = [line](int steps) {
    for (int k = 0; k < steps; ++k) {
      const QPointF at(line->width() / 2.0, line->height() / 2.0);
      QWheelEvent e(at, line->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      QApplication::sendEvent(line, &e);
    }
  };
  dlg->settext(ctl_infoline, endtext(9));
  win->serve();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 0);
  // The text's height where it is laid out, beside the bar, against the room it has.
  const QRect room = line->contentsRect().adjusted(line->indent(), 0, -line->indent() - bar->width(), 0);
  const int need = QFontMetrics(line->font()).boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap,
                                                           QString::fromStdString(endtext(9))).height();
  ASSERT_GT(need, room.height()) << "the text fits; the row shows nothing";
  wheel(30);
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_GE(bar->value() + room.height(), need) << "the last line is out of reach";
  const int at = bar->value();
  dlg->settext(ctl_infoline, endtext(8));
  win->serve();
  EXPECT_EQ(bar->value(), at);
  EXPECT_EQ(line->text().toStdString(), endtext(8));
  dlg->settext(ctl_infoline, " (7) encoding finished...");
  win->serve();
  EXPECT_FALSE(bar->isVisible());
}

// The input and output fields show a path too long for them shortened in the middle, as the
// front-end's file buttons do: its first five characters, "..." and as much of its end (the file's
// name, and the input's pixel layout after it) as the field has room for. A path that fits shows
// whole, and the dialog keeps every path whole.
TEST_F(Window, LongPathsAreShortenedInTheMiddle) {
  const std::string folder = "/video/" + std::string(150, 'f') + "/";
  const struct {
    int id;
    std::string text;
    std::string tail;  // what the end shows; the text shows whole when empty
  } cases[] = {
      {1011, "/video/clip.avs   (4:2:0)", ""},
      {1012, "/video/clip.m2v", ""},
      {1011, folder + "clip.avs   (4:2:0)", "/clip.avs   (4:2:0)"},
      {1012, folder + "clip.m2v", "/clip.m2v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dlg->settext(c.id, c.text);
    win->serve();
    EXPECT_EQ(dlg->gettext(c.id), c.text);
    auto* field = static_cast<QLabel*>(byid(c.id));
    ASSERT_TRUE(field);
    const QString shows = field->text();
    const QFontMetrics fm(field->font());
    const int room = field->contentsRect().width() - 2 * field->indent();
    EXPECT_LE(fm.horizontalAdvance(shows), room);
    if (c.tail.empty()) {
      EXPECT_EQ(shows, qs(c.text));
      continue;
    }
    ASSERT_TRUE(shows.startsWith(qs(c.text.substr(0, 5) + "..."))) << shows.toStdString();
    EXPECT_TRUE(shows.endsWith(qs(c.tail))) << shows.toStdString();
    // As much of the end as fits: one character more would not.
    const qsizetype tail = shows.size() - 8;
    const QString more = qs(c.text.substr(0, 5) + "...") + qs(c.text).right(tail + 1);
    EXPECT_GT(fm.horizontalAdvance(more), room);
  }
}

TEST_F(Window, WritesFromAnotherThreadArrive) {
  auto pic = std::make_shared<const std::vector<uint8_t>>(54, 0);
  std::thread worker([&] {
    dlg->settext(ctl_infoline, "written by a worker");
    dlg->settext(ctl_statsgroup, " encoding statistics pass 1");
    dlg->setint(ctl_passbar, 42);
    dlg->setchecked(ctl_bufferview, true);
    dlg->setenabled(ctl_suspend, false);
    dlg->settitle(" 42%    Ostrel 0.26          beta");
    dlg->fillblack({1, 2, 3, 4});
    q.post(message{});  // the wake-up of the message loop
  });
  // The message loop's wait serves the window until the wake-up arrives (after the focus
  // messages of the window's first showing, when it has them).
  message m;
  do {
    ASSERT_TRUE(q.get(m));
  } while (m.kind == msgkind::control);
  worker.join();
  EXPECT_EQ(m.kind, msgkind::null);
  auto arrived = [&] {
    win->serve();
    return static_cast<QLabel*>(byid(ctl_infoline))->text() == "written by a worker" &&
           static_cast<QGroupBox*>(byid(ctl_statsgroup))->title() == " encoding statistics pass 1" &&
           static_cast<QProgressBar*>(byid(ctl_passbar))->value() == 42 &&
           static_cast<QCheckBox*>(byid(ctl_bufferview))->isChecked() &&
           !byid(ctl_suspend)->isEnabled() &&
           top->windowTitle() == " 42%    Ostrel 0.26          beta";
  };
  EXPECT_TRUE(eventually(arrived));
}

TEST_F(Window, UserActionsReachTheirCallbacks) {
  std::vector<int> calls;
  for (const ctltemplate& c : dlg->layout().controls) {
    if (c.id == -1) continue;
    dlg->setcallback(c.id, dlgevent::deflt, [&](dialog&, int id, dlgevent) { calls.push_back(id); });
  }
  dlg->settext(ctl_zoom, "1");
  win->serve();

  struct action {
    int id;
    std::function<void(QWidget*)> act;
    std::function<bool()> state;  // the model afterwards
  };
  auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); };
  auto arrow = [](bool up) {
    return [up](QWidget* w) {
      QList<QToolButton*> b = w->findChildren<QToolButton*>();
      QTest::mouseClick(b[up ? 0 : 1], Qt::LeftButton);
    };
  };
  const action actions[] = {
      {ctl_previewon, click, [&] { return dlg->checked(ctl_previewon) && !dlg->checked(ctl_previewoff); }},
      {ctl_previewoff, click, [&] { return dlg->checked(ctl_previewoff) && !dlg->checked(ctl_previewon); }},
      {ctl_bufferview, click, [&] { return dlg->checked(ctl_bufferview); }},
      {ctl_poweroff, click, [&] { return dlg->checked(ctl_poweroff); }},
      {ctl_zoomstep, arrow(true), [&] { return dlg->getint(ctl_zoomstep) == 2; }},
      {ctl_prioritystep, arrow(true), [&] { return dlg->getint(ctl_prioritystep) == 2; }},
      {ctl_prioritystep, arrow(false), [&] { return dlg->getint(ctl_prioritystep) == 1; }},
      {ctl_prioritystep, arrow(false), [&] { return dlg->getint(ctl_prioritystep) == 1; }},  // at its end
      {ctl_zoom,
       [](QWidget* w) {
         QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
         QTest::keyClicks(w, "4");
         QTest::keyClick(w, Qt::Key_Return);
       },
       [&] { return dlg->gettext(ctl_zoom) == "4"; }},
      {ctl_quit, click, [] { return true; }},
      {ctl_suspend, click, [] { return true; }},
      {ctl_version, click, [] { return true; }},
  };
  for (const action& a : actions) {
    calls.clear();
    a.act(byid(a.id));
    EXPECT_TRUE(loop().empty());
    EXPECT_EQ(calls, std::vector<int>{a.id}) << a.id;
    EXPECT_TRUE(a.state()) << a.id;
  }
  // The widgets follow the model: the radio buttons as one group.
  win->serve();
  EXPECT_TRUE(static_cast<QRadioButton*>(byid(ctl_previewoff))->isChecked());
  EXPECT_FALSE(static_cast<QRadioButton*>(byid(ctl_previewon))->isChecked());

  // The close box and Escape are the close request; the window stays until the dialog goes.
  calls.clear();
  top->close();
  EXPECT_EQ(loop(), std::vector<int>{idcancel});
  QTest::keyClick(top, Qt::Key_Escape);
  EXPECT_EQ(loop(), std::vector<int>{idcancel});
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(top->isVisible());
  dlg->release();
  win->serve();
  EXPECT_FALSE(top->isVisible());
}

// A real encode of a generated clip with the preview on, the pass on a thread of its own while
// this thread serves the window.
TEST(WindowEncode, ThePassAndThePreviewAreDrawn) {
  ASSERT_TRUE(offscreen);
  const tempdir tmp;
  const std::filesystem::path dir = tmp / "clip";
  runharness h(true);
  encrun& r = h.run;
  clipkit::clipopts o;
  o.ini = {"*PREVIEW"};
  clipkit::setupclip(h, dir, 25, {"-cq", "4", "-gop", "12", "2"}, o);
  if (HasFatalFailure()) return;
  qtwindow win(*r.job.dlg, r.job.queue);
  clipkit::startcq(r);
  ASSERT_TRUE(r.job.previewon.load());
  r.job.zoom.store(2);

  passresult res;
  workthread t = workthread::create([&] { res = pass1loop(r, {}); });
  t.resume();
  while (!t.waitfor(5)) win.serve();
  EXPECT_EQ(res.framesdone, 25);
  EXPECT_EQ(r.job.dlg->gettext(ctl_percent), "100%");

  // The preview: the GOP's picture at zoom 2, 4:3 by default, clipped to the box.
  const std::vector<dlgdrawing> d = r.job.dlg->drawings();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_TRUE(d[0].bmp);
  const std::vector<uint8_t>& bmp = *d[0].bmp;
  ASSERT_EQ(bmp.size(), 54u + 3 * 352 * 288);
  EXPECT_EQ(bmp[18] | bmp[19] << 8, 352);
  EXPECT_EQ(bmp[22] | bmp[23] << 8, 288);
  const auto [cw, ch] = r.job.dlg->clientsize();
  EXPECT_EQ(d[0].area, previewgeom(cw, ch, 2, r.params.aspectcode).area);

  // The texts the set-up and the pass wrote fit their places (the sunken lines hold file names
  // and messages of any length).
  QWidget* top = windowof(progressdialog);
  ASSERT_TRUE(top);
  const auto& controls = r.job.dlg->layout().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ctltemplate& c = controls[i];
    if (c.kind != ctlkind::statictext || c.id == -1 || c.hasstyle("sunken")) continue;
    auto* l = top->findChild<QLabel*>(qs(controlname(i)));
    ASSERT_TRUE(l);
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()) + 2, l->contentsRect().width())
        << c.id << " \"" << l->text().toStdString() << "\"";
  }

  std::filesystem::create_directories(OSTREL_SHOTS_DIR);
  const std::string png = std::string(OSTREL_SHOTS_DIR) + "/progress-window.png";
  ASSERT_TRUE(win.savepng(png));
  // The saved window shows the picture in the box: many colours there.
  const QImage shot(qs(png));
  ASSERT_EQ(shot.size(), QSize(cw, ch));
  const dlgrect box = previewbox(cw, ch);
  std::set<QRgb> colours;
  for (int y = box.y; y < box.y + box.h; y += 3) {
    for (int x = box.x; x < box.x + box.w; x += 3) colours.insert(shot.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 50u);
  clipkit::endclip(r, dir);
}

// The end of an encode of a script over three projects cut short, with the average bitrate's
// warning after their notes: the information line holds every note whole, its last line reached
// with the mouse wheel. The window is saved to the build folder for people to look at.
TEST(WindowEnd, EveryNoteOfTheEndIsReadWholeOnTheInformationLine) {
  ASSERT_TRUE(offscreen);
  runharness h(true);
  encrun& r = h.run;
  qtwindow win(*r.job.dlg, r.job.queue);
  std::string tail;
  for (int k = 1; k <= 3; ++k) {
    r.flags.endnotes.push_back({true, "MPEG2Source: \"/home/someone/Aufnahmen/Überspielung – Teil " + std::to_string(k) +
                                          " ÄÖÜ.d2v\": the project lists 1200 pictures, its streams hold only " +
                                          std::to_string(100 * k)});
  }
  r.flags.endnotes.push_back(
      {false, "average bitrate         4123 kb/s is     17.5 % below the requested         5000 kb/s"});
  for (const endnote& n : r.flags.endnotes) tail += (n.error ? ", ERROR, " : ", WARNING, ") + n.text;
  r.params.waitsecs = 1;
  encdone(r, r.rec);
  win.serve();
  QWidget* top = windowof(progressdialog);
  ASSERT_TRUE(top);
  QLabel* line = nullptr;
  const auto& controls = r.job.dlg->layout().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].id == ctl_infoline) line = top->findChild<QLabel*>(qs(controlname(i)));
  }
  ASSERT_TRUE(line);
  const std::string whole = " ( 1) encoding finished..." + tail;
  ASSERT_GT(whole.size(), 512u);
  EXPECT_EQ(line->text().toStdString(), whole);
  auto* bar = line->findChild<QScrollBar*>();
  ASSERT_TRUE(bar);
  ASSERT_TRUE(bar->isVisible());
  for (int k = 0; k < 30; ++k) {
    const QPointF at(line->width() / 2.0, line->height() / 2.0);
    QWheelEvent e(at, line->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(line, &e);
  }
  EXPECT_EQ(bar->value(), bar->maximum());
  std::filesystem::create_directories(OSTREL_SHOTS_DIR);
  EXPECT_TRUE(win.savepng(std::string(OSTREL_SHOTS_DIR) + "/progress-end.png"));
}

}  // namespace
}  // namespace ostrel
