// The front-end's window on Qt's offscreen platform: the main dialog with its tab control, every
// page inside it with every control of its template as a widget of its kind, a click on a tab
// showing its page (or not, when the change is refused), and a picture of each page saved to the
// build folder for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frontend/preview/image.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/matrices.h"
#include "platform/qtview.h"
#include "resources/resources.h"
#include "tests/support/dlgwidgets.h"

namespace ostrel {
namespace {

const bool offscreen = [] { return ::setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0; }();

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The main dialog and its pages as the entry sets them up, in a window.
class PavluneWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(offscreen);
    ASSERT_TRUE(loaddialogs(g, pavluneresources()));
    routines.maindialog = [](guirun& gg, dialog& d, int id, dlgevent ev) { maindialog(gg, *gg.routines, d, id, ev); };
    g.routines = &routines;
    g.dlg.main->setcallback(maindlgid, dlgevent::init, [this](dialog& d, int id, dlgevent ev) {
      routines.maindialog(g, d, id, ev);
    });
    g.dlg.main->setcallback(ctl_tabs, dlgevent::deflt, [this](dialog&, int, dlgevent) { ++tabevents; });
    g.dlg.main->showmodeless(g.queue);
    win = std::make_unique<qtwindow>(*g.dlg.main, g.queue);
    win->serve();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName().toStdString() == windowname(maindlgid)) top = w;
    }
    ASSERT_TRUE(top);
    bar = top->findChild<QTabBar*>();
    ASSERT_TRUE(bar);
  }
  void TearDown() override { win.reset(); }

  QWidget* page(int id) const { return top->findChild<QWidget*>(qs(windowname(id))); }
  void clicktab(int k) {  // k from 1
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(k - 1).center());
    win->serve();
  }
  // Hands every control message queued to the filter; counts the mouse presses.
  int pump() {
    int presses = 0;
    message m;
    while (g.queue.pending() > 0 && g.queue.get(m)) {
      if (m.kind == msgkind::mousedown && m.target == g.dlg.main.get()) ++presses;
      g.dlg.main->filter(m);
    }
    return presses;
  }
  std::vector<bool> visiblepages() const {
    std::vector<bool> v;
    for (int id = firstpageid; id < firstpageid + npages; ++id) v.push_back(page(id)->isVisible());
    return v;
  }

  guirun g;
  guiroutines routines;
  std::unique_ptr<qtwindow> win;
  QWidget* top = nullptr;
  QTabBar* bar = nullptr;
  int tabevents = 0;
};

TEST_F(PavluneWindow, EveryPageAndControlIsThereWithItsKindAndCaption) {
  EXPECT_EQ(top->windowTitle(), QStringLiteral("Pavlune"));
  ASSERT_EQ(bar->count(), npages);
  EXPECT_EQ(bar->tabText(0), QStringLiteral("  Main"));
  EXPECT_EQ(bar->tabText(7), QStringLiteral("Preview/PanScan"));
  int controls = 0;
  for (int id = maindlgid; id < firstpageid + npages; ++id) {
    dialog* d = g.dlg.byid(id);
    if (!d) continue;
    QWidget* w = id == maindlgid ? top : page(id);
    ASSERT_TRUE(w) << id;
    const auto& cs = d->layout().controls;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const ctltemplate& c = cs[i];
      const std::string what = std::to_string(id) + "/" + std::to_string(c.id) + " \"" + c.caption + "\"";
      // Each window's own controls: a page's widgets are not its window's.
      QWidget* cw = nullptr;
      for (QWidget* child : w->findChildren<QWidget*>(qs(controlname(i)), Qt::FindDirectChildrenOnly)) cw = child;
      ASSERT_TRUE(cw) << what;
      EXPECT_TRUE(ofkind(cw, c.kind)) << what;
      EXPECT_EQ(cw->property("controlid").toInt(), c.id) << what;
      // Up-downs and sliders show no caption (their template names them only).
      if (c.kind != ctlkind::combo && c.kind != ctlkind::list && c.kind != ctlkind::tab &&
          c.kind != ctlkind::updown && c.kind != ctlkind::slider) {
        EXPECT_EQ(shown(cw), qs(c.caption)) << what;
      }
      EXPECT_TRUE(w->rect().contains(cw->geometry())) << what;
      ++controls;
    }
    if (id != maindlgid) {
      // The page lies inside the tab control's frame, below its tabs.
      const QRect tabs = bar->parentWidget()->geometry();
      EXPECT_TRUE(tabs.contains(w->geometry())) << id;
      EXPECT_GE(w->y(), tabs.y() + bar->height()) << id;
    }
  }
  EXPECT_GT(controls, 380);
  // The combo boxes carry their entries.
  EXPECT_EQ(page(105)->findChildren<QComboBox*>().size(), 3);
  auto* matrices = page(107)->findChild<QComboBox*>();
  ASSERT_TRUE(matrices);
  EXPECT_EQ(matrices->count(), 19);
  EXPECT_EQ(matrices->itemText(18), QStringLiteral("MPEG STANDARD"));
  // The settings list boxes show their lines in a face whose narrow and wide characters take the
  // same room, so that the columns line up (whatever the face's fixed-pitch flag says).
  for (int id : {104, 105, 106}) {
    auto* lines = page(id)->findChild<QListWidget*>();
    ASSERT_TRUE(lines) << id;
    const QFontMetrics fm(lines->font());
    EXPECT_EQ(fm.horizontalAdvance(QLatin1Char('i')), fm.horizontalAdvance(QLatin1Char('W')))
        << id << " " << QFontInfo(lines->font()).family().toStdString();
    EXPECT_EQ(fm.horizontalAdvance(QStringLiteral("*BITRATE  ")), fm.horizontalAdvance(QStringLiteral("iiiiiiiiii"))) << id;
    EXPECT_EQ(lines->font().pointSize(), 8) << id;
  }
}

// What the templates' captions need: every label, button, box and group caption shows whole, and
// every control lies inside its window.
TEST_F(PavluneWindow, CaptionsFitTheirControls) {
  int checked = 0;
  for (int id = maindlgid; id < firstpageid + npages; ++id) {
    dialog* d = g.dlg.byid(id);
    if (!d) continue;
    QWidget* win = id == maindlgid ? top : page(id);
    const auto& cs = d->layout().controls;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      const ctltemplate& c = cs[i];
      QWidget* w = win->findChild<QWidget*>(qs(controlname(i)), Qt::FindDirectChildrenOnly);
      ASSERT_TRUE(w);
      const std::string what = std::to_string(id) + ": \"" + c.caption + "\"";
      if (expectcaptionfits(w, c, what)) ++checked;
    }
  }
  EXPECT_GT(checked, 150);
}

TEST_F(PavluneWindow, AClickOnATabShowsItsPageUnlessRefused) {
  EXPECT_EQ(visiblepages(), (std::vector<bool>{true, false, false, false, false, false, false, false}));
  clicktab(4);
  EXPECT_EQ(g.dlg.main->getint(ctl_tabs), 4);
  EXPECT_EQ(visiblepages(), (std::vector<bool>{false, false, false, true, false, false, false, false}));
  pump();
  EXPECT_EQ(tabevents, 1);

  g.dlg.main->settabveto(ctl_tabs, [](int) { return false; });
  clicktab(7);
  EXPECT_EQ(bar->currentIndex(), 3);
  EXPECT_EQ(visiblepages(), (std::vector<bool>{false, false, false, true, false, false, false, false}));
  pump();
  EXPECT_EQ(tabevents, 1);

  // The program's selection shows its page too.
  g.dlg.main->setint(ctl_tabs, 8);
  win->serve();
  EXPECT_EQ(bar->currentIndex(), 7);
  EXPECT_EQ(visiblepages(), (std::vector<bool>{false, false, false, false, false, false, false, true}));
}

TEST_F(PavluneWindow, ChoiceControlsFeedTheModel) {
  clicktab(3);
  dialog& p = *g.dlg.page(105);
  auto combos = page(105)->findChildren<QComboBox*>();
  QComboBox* colour = nullptr;
  for (QComboBox* c : combos) {
    if (c->property("controlid").toInt() == 1328) colour = c;
  }
  ASSERT_TRUE(colour);
  p.settext(1328, "BT.709");
  win->serve();
  EXPECT_EQ(colour->currentText(), QStringLiteral("BT.709"));
  QSlider* gain = page(105)->findChild<QSlider*>();
  ASSERT_TRUE(gain);
  gain->setValue(3);  // as a drag does
  EXPECT_EQ(p.getint(1320), 3);
  // A press anywhere in the window, its pages included, is a message of the main dialog.
  pump();
  QTest::mouseClick(gain, Qt::LeftButton);
  EXPECT_EQ(pump(), 1);
  // A label leaves the press to the page and the page to the window: still one press.
  QLabel* label = page(105)->findChild<QLabel*>();
  ASSERT_TRUE(label);
  QTest::mouseClick(label, Qt::LeftButton);
  EXPECT_EQ(pump(), 1);
}

// The radio groups of every page, each one choice: a click on a button unchecks the others of its
// group, whatever stands between them in the template (the Matrix page's combo box between its
// two buttons), and leaves every other group of the page as it was.
TEST_F(PavluneWindow, EachRadioGroupOfEveryPageIsOneChoice) {
  using groups = std::vector<std::vector<int>>;
  const struct {
    int page;
    groups radios;
  } pages[] = {
      {103, {{1120, 1121}, {1130, 1131, 1132}, {1133, 1134, 1135, 1136, 1137}, {1140, 1141, 1142, 1143}}},
      {104, {{1201, 1202, 1203, 1204}, {1205, 1206}, {1219, 1220}, {1240, 1241, 1242}}},
      {105, {}},
      {106, {{1414, 1415, 1416, 1417, 1418, 1419}, {1420, 1421, 1422, 1423}, {1430, 1431, 1432}}},
      {107, {{1501, 1502}}},
      {108, {}},
      {109, {}},
      {110, {}},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.page);
    dialog& d = *g.dlg.page(p.page);
    // Every radio button of the template belongs to one of the groups named.
    std::vector<int> named, found;
    for (const auto& grp : p.radios) named.insert(named.end(), grp.begin(), grp.end());
    for (const ctltemplate& c : d.layout().controls) {
      if (c.kind == ctlkind::radio) found.push_back(c.id);
    }
    std::sort(named.begin(), named.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, named);
    clicktab(p.page - firstpageid + 1);
    auto button = [&](int id) {
      for (QObject* o : page(p.page)->children()) {
        if (o->property("controlid").toInt() == id) return qobject_cast<QRadioButton*>(o);
      }
      return static_cast<QRadioButton*>(nullptr);
    };
    for (const auto& grp : p.radios) {
      for (int id : grp) EXPECT_EQ(d.groupof(id), grp) << id;
      for (int clicked : grp) {
        for (int before : grp) {
          if (before == clicked) continue;
          // The first button of every other group is checked, `before` of this one.
          for (const auto& other : p.radios) {
            if (&other != &grp) d.setchecked(other.front(), true);
          }
          d.setchecked(before, true);
          d.setenabled(clicked, true);
          win->serve();
          QRadioButton* b = button(clicked);
          ASSERT_TRUE(b) << clicked;
          QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
          win->serve();
          pump();
          EXPECT_TRUE(d.checked(clicked)) << clicked;
          EXPECT_FALSE(d.checked(before)) << before << " stays checked beside " << clicked;
          EXPECT_TRUE(b->isChecked()) << clicked;
          EXPECT_FALSE(button(before)->isChecked()) << before << " shows checked beside " << clicked;
          for (const auto& other : p.radios) {
            if (&other != &grp) { EXPECT_TRUE(d.checked(other.front())) << other.front() << " after " << clicked; }
          }
        }
      }
    }
  }
}

// The cells of the Matrix page show every weight of every pair whole, the DC cell shut.
TEST_F(PavluneWindow, MatrixCellsShowTheirWeightsWhole) {
  std::vector<QLineEdit*> cells(128, nullptr);
  for (QLineEdit* e : page(107)->findChildren<QLineEdit*>()) {
    const int id = e->property("controlid").toInt();
    if (id >= intracell && id < intracell + 64) cells[static_cast<std::size_t>(id - intracell)] = e;
    if (id >= nonintracell && id < nonintracell + 64) cells[static_cast<std::size_t>(64 + id - nonintracell)] = e;
  }
  for (QLineEdit* e : cells) ASSERT_TRUE(e);
  for (const builtinentry& m : builtinmatrices()) {
    g.state.matrixno = m.no;
    setmatrix(g);
    mtxenable(g, false);
    win->serve();
    for (std::size_t k = 0; k < 128; ++k) {
      const int v = k < 64 ? m.intra[k] : m.nonintra[k - 64];
      QLineEdit* e = cells[k];
      ASSERT_EQ(e->text(), QString::number(v)) << m.name << " cell " << k;
      const QRect room = e->contentsRect().marginsRemoved(e->textMargins());
      EXPECT_LE(e->fontMetrics().horizontalAdvance(e->text()), room.width()) << m.name << " cell " << k;
      EXPECT_FALSE(e->isEnabled());
    }
  }
  // The custom pair opens every cell but the DC one.
  g.state.matrixno = 0;
  setmatrix(g);
  mtxenable(g, true);
  win->serve();
  EXPECT_FALSE(cells[0]->isEnabled());
  EXPECT_TRUE(cells[1]->isEnabled());
  EXPECT_TRUE(cells[127]->isEnabled());
  EXPECT_EQ(cells[64]->text(), QStringLiteral("16"));
}

TEST_F(PavluneWindow, PicturesOfEveryPage) {
  g.state.matrixno = 1;  // the Matrix page with the pair the program starts with
  setmatrix(g);
  const std::filesystem::path dir = OSTREL_SHOTS_DIR;
  std::filesystem::create_directories(dir);
  for (int k = 1; k <= npages; ++k) {
    g.dlg.main->setint(ctl_tabs, k);
    const std::string name = (dir / ("pavlune-page" + std::to_string(102 + k) + ".png")).string();
    EXPECT_TRUE(win->savepng(name)) << name;
    EXPECT_GT(std::filesystem::file_size(name), 1000u) << name;
  }
}

// The preview image painted into a page: a picture red above and blue below lands, the right way
// up, in the box that the geometry gives for the display aspect, and nowhere else.
TEST_F(PavluneWindow, ThePreviewLandsInItsBox) {
  constexpr int w = 16, h = 12;
  std::vector<uint8_t> y(w * h), cb(w * h / 4), cr(w * h / 4);
  for (int line = 0; line < h; ++line) {
    const bool top = line < h / 2;
    std::fill_n(y.begin() + line * w, w, uint8_t(top ? 81 : 41));
    if (line % 2 == 0) {
      std::fill_n(cb.begin() + line / 2 * w / 2, w / 2, uint8_t(top ? 90 : 240));
      std::fill_n(cr.begin() + line / 2 * w / 2, w / 2, uint8_t(top ? 240 : 110));
    }
  }
  g.video.width = w;
  g.video.height = h;
  ASSERT_TRUE(renderframe(g, 0, y.data(), cb.data(), cr.data(), false));
  clicktab(6);
  dialog& d = *g.dlg.page(108);
  QWidget* p = page(108);
  ASSERT_TRUE(p->isVisible());
  ASSERT_EQ(d.clientsize(), std::make_pair(p->width(), p->height()));

  auto near = [](QRgb c, int r, int gr, int b) {
    return std::abs(qRed(c) - r) <= 8 && std::abs(qGreen(c) - gr) <= 8 && std::abs(qBlue(c) - b) <= 8;
  };
  for (int aspect : {2, 4, 1}) {
    g.state.aspect = aspect;
    paintpreview(g, d);
    win->serve();
    const QImage shot = p->grab().toImage();
    const previewplace place = previewgeom(previewframe(d), aspect);
    const dlgrect box = intersect(place.area, place.clip);
    ASSERT_FALSE(box.empty());
    ASSERT_TRUE(QRect(0, 0, p->width(), p->height()).contains(QRect(box.x, box.y, box.w, box.h)))
        << aspect << ": " << box.x << "," << box.y << " " << box.w << "x" << box.h << " in " << p->width() << "x" << p->height();
    // Inside, away from the middle, where the scaled picture blends its colours: red above, blue
    // below.
    for (int yy = box.y + 4; yy < box.y + box.h - 4; yy += 5) {
      if (std::abs(yy - (box.y + box.h / 2)) < box.h / 8) continue;
      for (int xx = box.x + 4; xx < box.x + box.w - 4; xx += 5) {
        const QRgb c = shot.pixel(xx, yy);
        const bool upper = yy < box.y + box.h / 2;
        ASSERT_TRUE(upper ? near(c, 254, 0, 0) : near(c, 0, 0, 255))
            << "aspect " << aspect << " at " << xx << "," << yy << ": " << qRed(c) << " " << qGreen(c) << " " << qBlue(c);
      }
    }
    // Just outside the first picture, the page: neither picture colour.
    if (aspect == 2) {
      for (int yy = box.y + 10; yy < box.y + box.h - 10; yy += 7) {
        for (int xx : {box.x - 2, box.x + box.w + 1}) {
          const QRgb c = shot.pixel(xx, yy);
          EXPECT_FALSE(near(c, 254, 0, 0) || near(c, 0, 0, 255)) << xx << "," << yy;
        }
      }
    }
  }
}

// The file buttons' chooser in a window: Qt's file dialog with the button's title, filter, kind
// and folder; the chosen file comes back, a cancel gives nothing.
TEST_F(PavluneWindow, FilesAreChosenInQtsFileDialog) {
  filedialogrequest r;
  r.save = true;
  r.filter = "ini file     (*.ini)";
  r.patterns = "*.ini";
  r.title = "save ini file";
  r.folder = "/tmp/";
  QString title, filter;
  bool save = false;
  QString folder;
  for (bool accept : {true, false}) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(box);
      title = box->windowTitle();
      filter = box->nameFilters().value(0);
      save = box->acceptMode() == QFileDialog::AcceptSave;
      folder = box->directory().absolutePath();
      if (accept) {
        box->selectFile("/tmp/My Settings");
        static_cast<QDialog*>(box)->accept();  // as the dialog's own button does
      } else {
        box->reject();
      }
    });
    const std::optional<std::string> chosen = qtfiledialog(r);
    EXPECT_EQ(title, QStringLiteral("save ini file"));
    EXPECT_EQ(filter, QStringLiteral("ini file (*.ini)"));
    EXPECT_TRUE(save);
    EXPECT_EQ(folder, QStringLiteral("/tmp"));
    if (accept) {
      EXPECT_EQ(chosen, std::optional<std::string>("/tmp/My Settings"));
    } else {
      EXPECT_FALSE(chosen);
    }
  }
}

}  // namespace
}  // namespace ostrel
