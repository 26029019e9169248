#include "platform/qtview.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTabBar>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QThread>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/process.h"

namespace ostrel {

namespace {

// Qt's application object and the wake-up of its event loop: made once per process, on the
// thread of the first window, and kept to the end. A wake is a write to an event counter that the
// loop watches, so threads that wake the loop never call into Qt.
class qtloop final : public msgpump {
 public:
  static qtloop& get() {
    static qtloop* loop = new qtloop;  // never destroyed: threads may still wake it at exit
    return *loop;
  }

  void wait() override { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

  // The model's changes copied into the widgets at once, then the repaints they asked for.
  void paint() override {
    drain();
    runhandlers();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

  void wake() override {
    const uint64_t one = 1;
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  bool onthread() const { return QThread::currentThread() == app_->thread(); }

  // Runs `fn` on the loop's thread after every wake; the loop's thread only.
  int addhandler(std::function<void()> fn) {
    handlers_.emplace(next_, std::move(fn));
    return next_++;
  }
  void removehandler(int token) { handlers_.erase(token); }

  // The window of each dialog, as owner of its message boxes; the loop's thread only.
  std::map<const dialog*, QWidget*> windows;

  // The queues that wait through the loop, with the windows that use each; the loop's thread.
  void usequeue(msgqueue& q) {
    if (queues_[&q]++ == 0) q.setpump(this);
  }
  void leavequeue(msgqueue& q) {
    if (--queues_[&q] > 0) return;
    queues_.erase(&q);
    q.setpump(nullptr);
  }

 private:
  qtloop() {
    static int argc = 1;
    static std::string name = [] {
      std::string p = progpath();
      return p.empty() ? std::string("ostrel") : p.substr(p.rfind('/') + 1);
    }();
    static char* argv[] = {name.data(), nullptr};
    app_ = new QApplication(argc, argv);
    // One look everywhere, whatever the desktop: the layouts are measured in it.
    if (QStyle* s = QStyleFactory::create("Fusion")) QApplication::setStyle(s);
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] {
      drain();
      runhandlers();
    });
  }

  // Takes the wakes counted so far.
  void drain() {
    uint64_t n;
    while (::read(fd_, &n, sizeof n) > 0) {
    }
  }
  void runhandlers() {
    // A handler may remove itself (a window closing): run over a copy.
    std::vector<std::function<void()>> run;
    for (auto& [token, fn] : handlers_) run.push_back(fn);
    for (auto& fn : run) fn();
  }

  QApplication* app_ = nullptr;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::map<int, std::function<void()>> handlers_;
  int next_ = 1;
  std::map<msgqueue*, int> queues_;
};

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A control's tip as the tooltip shows it: the plain text it is, never read as markup (a file
// name or a frame server's message may hold "<b>"), its blanks and line feeds as they stand. A
// tip whose lines are short stays as its lines are; a longer one wraps at blanks, to a width the
// tooltip chooses within the screen, and a word too long for such a line (a path has no blank)
// may be broken after any of its characters, so that no part of it runs off the screen's edge.
QString tiptext(const QString& text) {
  if (text.isEmpty()) return {};
  constexpr qsizetype shortline = 80;  // characters of a line that a tooltip shows unwrapped
  constexpr qsizetype longword = 40;   // characters of a word that a wrapped line holds
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (std::all_of(lines.begin(), lines.end(), [](const QString& l) { return l.size() <= shortline; }))
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
  QString laid;
  laid.reserve(text.size() * 2);
  qsizetype from = 0;
  while (from < text.size()) {
    qsizetype end = from;
    while (end < text.size() && !text[end].isSpace()) ++end;
    const QString word = text.mid(from, end - from);
    if (word.size() <= longword) {
      laid += word;
    } else {
      // A break that takes no room after each whole character (never inside a character that
      // takes several code units, or between a letter and its marks).
      QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, word);
      qsizetype prev = 0;
      for (qsizetype at = chars.toNextBoundary(); at > 0; at = chars.toNextBoundary()) {
        laid += word.mid(prev, at - prev);
        if (at < word.size()) laid += QChar(0x200B);
        prev = at;
      }
    }
    for (from = end; from < text.size() && text[from].isSpace(); ++from) laid += text[from];
  }
  return QStringLiteral("<p style='white-space:pre-wrap'>") + laid.toHtmlEscaped() + QStringLiteral("</p>");
}

// The tooltip on show: Qt's label of that class, or nullptr when none shows.
QLabel* showntip() {
  for (QWidget* t : QApplication::topLevelWidgets()) {
    if (t->inherits("QTipLabel") && t->isVisible()) return qobject_cast<QLabel*>(t);
  }
  return nullptr;
}

// A tip's text cut short: its first n whole characters (never half a surrogate pair, nor a letter
// without its marks), without the blanks they end in, and "..." to tell the cut.
class tipcut {
 public:
  explicit tipcut(const QString& text) : text_(text) {
    QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = chars.toNextBoundary(); at > 0; at = chars.toNextBoundary()) ends_.push_back(at);
  }
  std::size_t count() const { return ends_.size(); }  // characters
  QString operator()(std::size_t n) const {
    QString t = text_.left(n > 0 ? ends_[std::min(n, ends_.size()) - 1] : 0);
    while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
    return t + QStringLiteral("...");
  }

 private:
  QString text_;
  std::vector<qsizetype> ends_;  // the end of each character, in order
};

// How many characters of `cut`'s text a tooltip as wide as `tip`, which shows the whole text,
// shows cut within `room` pixels of height. The heights are those of a label laid out as the
// tooltip is (its font, margins and wrapping), with what the tooltip adds to that label's height
// for the whole text.
std::size_t tipfit(const tipcut& cut, const QString& text, const QLabel& tip, int room) {
  QLabel probe;
  probe.setFont(tip.font());
  probe.setMargin(tip.margin());
  probe.setIndent(tip.indent());
  probe.setAlignment(tip.alignment());
  probe.setFrameStyle(tip.frameStyle());
  probe.setContentsMargins(tip.contentsMargins());
  probe.setWordWrap(tip.wordWrap());
  probe.setTextFormat(tip.textFormat());
  auto height = [&](const QString& t) {
    probe.setText(tiptext(t));
    return probe.heightForWidth(tip.width());
  };
  const int extra = tip.height() - height(text);
  std::size_t lo = 0, hi = cut.count();  // as the search goes: lo characters fit, hi do not
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (height(cut(mid)) + extra <= room ? lo : hi) = mid;
  }
  return lo;
}

// Shows control `w`'s tip, whose plain text is `text`, for the pointer resting at `pos` (global):
// within the screen's available area, where the desktop's panels leave room. A tip too tall for
// that area shows from its start, at the area's top, cut at the end where the area ends.
void showtip(const QPoint& pos, const QString& text, QWidget* w) {
  QToolTip::showText(pos, tiptext(text), w);
  QLabel* tip = showntip();
  if (!tip) return;
  const QScreen* screen = QGuiApplication::screenAt(pos);
  if (!screen) screen = w->screen();
  const QRect room = screen->availableGeometry();
  // The label's height that the area holds, less the frame that a window system may draw round it.
  const int inside = room.height() - (tip->frameGeometry().height() - tip->height());
  const bool tall = tip->height() > inside;
  if (tall) {
    const tipcut cut(text);
    std::size_t n = tipfit(cut, text, *tip, inside);
    QToolTip::showText(pos, tiptext(cut(n)), w);
    // Where the tooltip lays the cut text out otherwise than the measure did, it is cut further.
    for (int k = 0; k < 100 && (tip = showntip()) && tip->height() > inside && n > 0; ++k) {
      n -= std::max<std::size_t>(1, n / 50);
      QToolTip::showText(pos, tiptext(cut(n)), w);
    }
    if (!tip) return;
  }
  // Qt places the tip beside the pointer, within the whole screen: it is moved as little as it
  // takes into the available area, its top first; a cut tip begins at the area's top.
  QRect r = tip->frameGeometry();
  if (tall) r.moveTop(room.top());
  if (r.right() > room.right()) r.moveRight(room.right());
  if (r.left() < room.left()) r.moveLeft(room.left());
  if (r.bottom() > room.bottom()) r.moveBottom(room.bottom());
  if (r.top() < room.top()) r.moveTop(room.top());
  if (r.topLeft() != tip->pos()) tip->move(r.topLeft());
}

// Shows a control's tip when the pointer rests on it (showtip).
class tipfilter final : public QObject {
 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    const QString text = w->property("tip").toString();
    if (text.isEmpty()) return false;  // Qt's own handling: no tip
    showtip(static_cast<QHelpEvent*>(e)->globalPos(), text, w);
    return true;
  }
};

Qt::Alignment alignment(const ctltemplate& c) {
  const Qt::Alignment across = c.hasstyle("center") ? Qt::AlignHCenter
                               : c.hasstyle("right") ? Qt::AlignRight
                                                     : Qt::AlignLeft;
  return across | Qt::AlignVCenter;
}

// The window: the client area on which the program's drawings are painted, beneath the controls.
// Closing it (its close box, Escape) is the dialog's close request; the window stays until the
// program takes the dialog down. A page inside a tab control is such a client area too, within
// its parent window: its Escape goes on to the window.
class dlgwidget final : public QWidget {
 public:
  dlgwidget(dialog& d, Qt::WindowFlags flags, QWidget* parent = nullptr)
      : QWidget(parent, flags), dlg_(d) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    dlg_.userclose();
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape && parentWidget()) {
      e->ignore();
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      dlg_.userclose();
      return;
    }
    QWidget::keyPressEvent(e);
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    imagecache images;
    for (const dlgdrawing& d : dlg_.drawings()) {
      const dlgrect v = d.visible();
      p.setClipRect(QRect(v.x, v.y, v.w, v.h));
      if (!d.bmp) {
        p.fillRect(QRect(v.x, v.y, v.w, v.h), Qt::black);
        continue;
      }
      // A picture is decoded once while it is shown.
      auto it = images_.find(d.bmp);
      QImage img = it != images_.end()
                       ? it->second
                       : QImage::fromData(d.bmp->data(), int(d.bmp->size()), "BMP");
      images.emplace(d.bmp, img);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(QRect(d.area.x, d.area.y, d.area.w, d.area.h), img);
    }
    images_ = std::move(images);
  }

 private:
  // The pictures of the last painting, decoded; the keys keep their images alive, so a key is
  // never the address of another picture.
  using imagecache = std::map<std::shared_ptr<const std::vector<uint8_t>>, QImage>;

  dialog& dlg_;
  imagecache images_;
};

// An up-down control: two arrow buttons, up for the next position, down for the one before; with
// the "arrowkeys" style the keyboard's arrows step it too. The model keeps the position in range.
class updownwidget final : public QWidget {
 public:
  updownwidget(dialog& d, int id, QWidget* parent) : QWidget(parent), dlg_(d), id_(id) {
    for (QToolButton** b : {&up_, &down_}) {
      *b = new QToolButton(this);
      (*b)->setArrowType(b == &up_ ? Qt::UpArrow : Qt::DownArrow);
      (*b)->setAutoRepeat(true);
      (*b)->setFocusPolicy(Qt::NoFocus);
    }
    QObject::connect(up_, &QToolButton::clicked, [this] { step(1); });
    QObject::connect(down_, &QToolButton::clicked, [this] { step(-1); });
  }

  void setkeys(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus); }
  QToolButton* up() const { return up_; }
  QToolButton* down() const { return down_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int h = height() / 2;
    up_->setGeometry(0, 0, width(), h);
    down_->setGeometry(0, h, width(), height() - h);
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Up) {
      step(1);
    } else if (e->key() == Qt::Key_Down) {
      step(-1);
    } else {
      QWidget::keyPressEvent(e);
    }
  }

 private:
  void step(int by) { dlg_.userstep(id_, dlg_.getint(id_) + by); }

  dialog& dlg_;
  int id_;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
};

// A key pressed without Shift, Control, Alt or Meta (the keypad's keys count as the others).
bool plainkey(const QKeyEvent* e) { return (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

// A push button that the Return and Enter keys press while it has the focus, as Space does.
class pushwidget final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plainkey(e)) {
      click();
      return;
    }
    QPushButton::keyPressEvent(e);
  }
};

// A static text that goes on at its next lines where it meets the label's right edge: at its
// blanks, and anywhere in a word too long for a line (a file's path has no blank), so that no part
// of a word is cut off while lines are left. With `flow` the text's own line feeds stand while
// each of its lines fits the label's width; when one does not, they count as blanks and the label
// lays out the whole text as one paragraph over its lines. With `scroll` a text of more lines than
// the label has room for gets a vertical scroll bar at the label's right edge (the mouse wheel
// over the label moves it too), so that every line can be read; the position stays while the text
// is replaced by one as long (a countdown), and the bar goes when the text fits again.
class wraplabel final : public QLabel {
 public:
  wraplabel(bool flow, bool scroll, QWidget* parent) : QLabel(parent), flow_(flow) {
    if (!scroll) return;
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("scroll"));
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->hide();
    QObject::connect(bar_, &QScrollBar::valueChanged, this, [this] { update(); });
  }

  // Lays the text out again after a new text or size: the scroll bar's range and whether it shows.
  void fit() {
    if (!bar_) return;
    const QRect full = textrect(false);
    const int need = textheight(full.width());
    if (need <= full.height()) {
      bar_->hide();
      bar_->setRange(0, 0);
      return;
    }
    const QRect r = contentsRect();
    const int bw = bar_->sizeHint().width();
    bar_->setGeometry(r.right() - bw + 1, r.top(), bw, r.height());
    const QRect room = textrect(true);
    bar_->setRange(0, std::max(0, textheight(room.width()) - room.height()));
    bar_->setPageStep(room.height());
    bar_->setSingleStep(QFontMetrics(font()).lineSpacing());
    bar_->show();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);  // the frame; the text is drawn here
    const bool scrolled = bar_ && bar_->isVisible();
    const QRect r = textrect(scrolled);
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    if (!scrolled) {
      p.drawText(QRectF(r), laidtext(r.width()), option(r.width()));
      return;
    }
    // The lines from the bar's position on, clipped to the room.
    p.setClipRect(r);
    const int flags = int(alignment() & ~Qt::AlignVertical_Mask) | Qt::AlignTop |
                      (longword(r.width()) ? Qt::TextWrapAnywhere : Qt::TextWordWrap);
    p.drawText(r.translated(0, -bar_->value()).adjusted(0, 0, 0, bar_->maximum()), flags, laidtext(r.width()));
  }
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    fit();
  }
  void wheelEvent(QWheelEvent* e) override {
    if (bar_ && bar_->isVisible()) {
      QApplication::sendEvent(bar_, e);
      return;
    }
    QLabel::wheelEvent(e);
  }

 private:
  // The room for the text: inside the frame, margin and indent (as far from the right edge as
  // the left), left of the scroll bar when it shows.
  QRect textrect(bool besidebar) const {
    QRect r = contentsRect();
    const int m = margin();
    r.adjust(m, m, -m, -m);
    if (indent() > 0) r.adjust(indent(), 0, -indent(), 0);
    if (besidebar && bar_) r.adjust(0, 0, -bar_->sizeHint().width(), 0);
    return r;
  }
  // The text as laid out in `width`: the line feeds of a flowing text count as blanks when one of
  // its lines does not fit.
  QString laidtext(int width) const {
    QString t = text();
    if (flow_) {
      const QFontMetrics fm(font());
      const QStringList lines = t.split(QLatin1Char('\n'));
      if (std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return fm.horizontalAdvance(l) > width; }))
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return t;
  }
  // Whether a word of the text is wider than a line: the lines are then filled to the edge and
  // broken within words, else whole words go to the next line.
  bool longword(int width) const {
    const QFontMetrics fm(font());
    const QString t = laidtext(width);
    for (const QString& line : t.split(QLatin1Char('\n'))) {
      for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (fm.horizontalAdvance(word) > width) return true;
      }
    }
    return false;
  }
  QTextOption option(int width) const {
    QTextOption o(alignment());
    o.setWrapMode(longword(width) ? QTextOption::WrapAnywhere : QTextOption::WordWrap);
    return o;
  }
  // The height of the text laid out in `width`.
  int textheight(int width) const {
    const int flags = Qt::AlignLeft | Qt::AlignTop | (longword(width) ? Qt::TextWrapAnywhere : Qt::TextWordWrap);
    return QFontMetrics(font()).boundingRect(QRect(0, 0, width, 1 << 20), flags, laidtext(width)).height();
  }

  bool flow_;
  QScrollBar* bar_ = nullptr;
};

// A static text that shows a path too long for it shortened in the middle: its first five
// characters, "..." and as much of its end as fits, so that the file's name stays in sight.
class pathlabel final : public QLabel {
 public:
  using QLabel::QLabel;

  void setpath(const QString& path) {
    path_ = path;
    fit();
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QLabel::resizeEvent(e);
    fit();
  }

 private:
  void fit() {
    const QFontMetrics fm(font());
    const int room = contentsRect().width() - 2 * indent() - 2 * margin();
    QString shown = path_;
    if (fm.horizontalAdvance(path_) > room) {
      const QString head = path_.left(5) + QStringLiteral("...");
      qsizetype tail = path_.size() - 5;
      while (tail > 0 && fm.horizontalAdvance(head + path_.right(tail)) > room) --tail;
      // Never half a character that takes two code units.
      if (tail > 0 && path_.at(path_.size() - tail).isLowSurrogate()) --tail;
      shown = head + path_.right(tail);
    }
    if (text() != shown) setText(shown);
  }

  QString path_;
};

// A radio button of a group. The arrow keys move within the group, as in the desktop's dialogs:
// Down and Right to the next enabled button, Up and Left to the one before, round at the ends;
// the button reached takes the focus and is clicked. `neighbour` finds it (nullptr: none).
class radiowidget final : public QRadioButton {
 public:
  radiowidget(std::function<QAbstractButton*(int step)> neighbour, QWidget* parent)
      : QRadioButton(parent), neighbour_(std::move(neighbour)) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int k = e->key();
    const int step = k == Qt::Key_Down || k == Qt::Key_Right ? 1 : k == Qt::Key_Up || k == Qt::Key_Left ? -1 : 0;
    if (step == 0 || !plainkey(e)) {
      QRadioButton::keyPressEvent(e);
      return;
    }
    if (QAbstractButton* b = neighbour_(step)) {
      b->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      b->click();
    }
  }

 private:
  std::function<QAbstractButton*(int)> neighbour_;
};

// Dialog units to pixels with the font's base units, each edge rounded as the original platform
// maps a dialog rectangle.
struct dlgunits {
  int basex = 6, basey = 13;
  int x(int u) const { return (u * basex + 2) / 4; }
  int y(int u) const { return (u * basey + 4) / 8; }
  QRect rect(const ctltemplate& c) const {
    return QRect(QPoint(x(c.x), y(c.y)), QPoint(x(c.x + c.w) - 1, y(c.y + c.h) - 1));
  }
};

dlgunits unitsof(const QFont& f) {
  const QFontMetrics fm(f);
  dlgunits u;
  const int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  u.basex = std::max(1, (cx / 26 + 1) / 2);
  u.basey = std::max(1, fm.height());
  return u;
}

// Whether every character of a face takes the same advance: a narrow and a wide one measured.
bool columnsalign(const QFont& f) {
  const QFontMetrics fm(f);
  return fm.horizontalAdvance(QLatin1Char('i')) == fm.horizontalAdvance(QLatin1Char('W')) &&
         fm.horizontalAdvance(QLatin1Char('.')) == fm.horizontalAdvance(QLatin1Char('M'));
}

// The face of lists whose columns must line up: "Courier New" at 8 points, or the face the system
// matches to it, when its narrow and wide characters take the same advance; else the system's
// fixed-pitch face at 8 points. The match is measured, not taken by its fixed-pitch flag: the
// metric stand-ins for "Courier New" are fixed-pitch without always saying so, and a face that
// is none may be matched where no such stand-in is installed.
QFont listfont() {
  QFont f(QStringLiteral("Courier New"), 8);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  if (columnsalign(f)) return f;
  QFont sys = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  sys.setPointSize(8);
  return sys;
}

bool connectsunix(const std::string& path) {
  sockaddr_un a{};
  if (path.empty() || path.size() >= sizeof a.sun_path) return false;
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

bool xdisplayok() {
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) return false;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

bool waylandok() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  if (!w || !*w) return false;
  std::string path = w;
  if (path.front() != '/') {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) return false;
    path = std::string(dir) + "/" + path;
  }
  const QString plugin =
      QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
  return QFileInfo::exists(plugin) && connectsunix(path);
}

}  // namespace

std::string windowname(int dialogid) { return "dialog" + std::to_string(dialogid); }
std::string controlname(std::size_t index) { return "control" + std::to_string(index); }

// Tells a window's dialog of every mouse button pressed in it (its pages included).
class pressfilter final : public QObject {
 public:
  pressfilter(dialog& d, QWidget* top) : dlg_(d), top_(top) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress && o->isWidgetType() &&
        static_cast<QWidget*>(o)->window() == top_) {
      // A press that a widget leaves to its parent comes by again, with its time: it counts once.
      const auto ts = static_cast<QInputEvent*>(e)->timestamp();
      if (ts != lastts_ || !seen_) dlg_.usermousedown();
      seen_ = true;
      lastts_ = ts;
    }
    return false;
  }

 private:
  dialog& dlg_;
  QWidget* top_;
  bool seen_ = false;
  quint64 lastts_ = 0;
};

// Tells a dialog of its controls' focus changes, as the window system orders them: the control
// that loses the focus before the one that gets it. A text typed into an edit reaches the model
// before the edit's loss of focus, so that the lost-focus routine reads what the user typed. A
// popup (a combo box's list) takes no focus from the controls.
class focusfilter final : public QObject {
 public:
  explicit focusfilter(dialog& d) : dlg_(d) {}
  void stop() { on_ = false; }  // the widgets go: their last focus events are not the user's

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    const bool in = e->type() == QEvent::FocusIn, out = e->type() == QEvent::FocusOut;
    if (!on_ || (!in && !out) || static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) return false;
    const int id = o->property("controlid").toInt();
    if (out) {
      if (auto* edit = qobject_cast<QLineEdit*>(o); edit && edit->isModified()) {
        edit->setModified(false);
        dlg_.usertype(id, edit->text().toStdString());
      }
    }
    dlg_.userfocus(id, in ? dlgevent::gotfocus : dlgevent::lostfocus);
    return false;
  }

 private:
  dialog& dlg_;
  bool on_ = true;
};

struct qtwindow::impl {
  impl(dialog& d, msgqueue& queue, bool asks, QWidget* within = nullptr, QPoint at = {})
      : dlg(d), q(queue), boxes(asks), loop(qtloop::get()), parent(within), origin(at) {}

  dialog& dlg;
  msgqueue& q;
  bool boxes;
  qtloop& loop;
  QWidget* parent;                    // a page's window; nullptr for a window of its own
  QPoint origin;                      // a page's place in its window
  dlgwidget* top = nullptr;
  std::vector<QWidget*> widgets;      // by template control, in template order
  std::map<int, std::size_t> byid;    // numbered controls: index into widgets
  std::vector<std::unique_ptr<impl>> pages;  // of the tab controls, in template order
  std::unique_ptr<pressfilter> presses;
  std::unique_ptr<focusfilter> focus;
  std::unique_ptr<tipfilter> tips;
  int token = 0, handler = 0;

  std::mutex m;
  std::set<int> pending;              // under m: what changed since the last apply

  void open();
  void close();
  void build();
  QWidget* buildtab(const ctltemplate& c, const dlgunits& u);
  void apply();
  void sync(int id);
  void synccontrol(std::size_t index);
  QAbstractButton* neighbour(int id, int step) const;
  void tabstop(int id);  // once every button of the group is built
};

// A tab control: the bar of tabs along the top of its rectangle and a frame beneath, in which
// the pages of the tabs lie.
QWidget* qtwindow::impl::buildtab(const ctltemplate& c, const dlgunits& u) {
  auto* box = new QWidget(top);
  auto* bar = new QTabBar(box);
  bar->setObjectName(QStringLiteral("tabs"));
  bar->setExpanding(false);
  bar->setDrawBase(false);
  bar->setFocusPolicy(Qt::StrongFocus);  // a click takes the focus; the arrow keys then step
  // The bar's height is that of a bar with tabs, whether or not it has its tabs yet.
  bar->addTab(QStringLiteral("X"));
  const int barh = bar->sizeHint().height();
  bar->removeTab(0);
  const QRect r = u.rect(c);
  bar->setGeometry(0, 0, r.width(), barh);
  auto* frame = new QFrame(box);
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  frame->setGeometry(0, barh - 1, r.width(), r.height() - barh + 1);
  const int id = c.id;
  QObject::connect(bar, &QTabBar::currentChanged, [this, bar, id](int i) {
    // A refused change puts the model's tab back.
    if (!dlg.userselect(id, i + 1)) {
      const QSignalBlocker quiet(bar);
      bar->setCurrentIndex(dlg.getint(id) - 1);
    }
  });
  const QPoint inside = r.topLeft() + QPoint(2, barh + 1);
  for (dialog* page : dlg.pages(id)) {
    if (!page) continue;
    pages.push_back(std::make_unique<impl>(*page, q, false, top, inside));
  }
  return box;
}

void qtwindow::impl::build() {
  const dlgtemplate& t = dlg.layout();
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  auto hasstyle = [&](const char* s) { return std::find(t.style.begin(), t.style.end(), s) != t.style.end(); };
  if (hasstyle("sysmenu")) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (hasstyle("minimizebox")) flags |= Qt::WindowMinimizeButtonHint;
  top = parent ? new dlgwidget(dlg, Qt::Widget, parent) : new dlgwidget(dlg, flags);
  top->setObjectName(qs(windowname(t.id)));

  // The template's font where the system has it, else the sans-serif face that stands in for it.
  QFont font(qs(t.font));
  font.setStyleHint(QFont::SansSerif);
  if (t.fontsize > 0) font.setPointSize(t.fontsize);
  top->setFont(font);
  const dlgunits u = unitsof(font);
  focus = std::make_unique<focusfilter>(dlg);
  tips = std::make_unique<tipfilter>();
  top->setFixedSize(u.x(t.w), u.y(t.h));
  if (parent) top->move(origin);
  dlg.setclientsize(u.x(t.w), u.y(t.h));

  for (std::size_t i = 0; i < t.controls.size(); ++i) {
    const ctltemplate& c = t.controls[i];
    const int id = c.id;
    QWidget* w = nullptr;
    switch (c.kind) {
      case ctlkind::statictext: {
        // A text longer than the label goes on at its next line, where the label has room; a
        // path is shortened in the middle.
        QLabel* l = c.hasstyle("wrap")   ? new wraplabel(c.hasstyle("flow"), c.hasstyle("scroll"), top)
                    : c.hasstyle("path") ? new pathlabel(top)
                                         : new QLabel(top);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(alignment(c));
        if (c.hasstyle("sunken")) {
          l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
          l->setIndent(2);
        }
        l->setWordWrap(c.hasstyle("wrap"));
        w = l;
        break;
      }
      case ctlkind::group:
        w = new QGroupBox(top);
        break;
      case ctlkind::edit: {
        auto* e = new QLineEdit(top);
        e->setAlignment(alignment(c));
        e->setReadOnly(c.hasstyle("readonly"));
        e->setTextMargins(0, 0, 0, 0);
        if (c.hasstyle("noborder")) e->setFrame(false);
        if (c.hasstyle("number")) {
          e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        }
        // A typed text counts when the user has finished it (Enter, or leaving the box).
        QObject::connect(e, &QLineEdit::editingFinished, [this, e, id] {
          if (!e->isModified()) return;
          e->setModified(false);
          dlg.usertype(id, e->text().toStdString());
        });
        w = e;
        break;
      }
      case ctlkind::button: {
        auto* b = new pushwidget(top);
        QObject::connect(b, &QPushButton::clicked, [this, id] { dlg.userclick(id); });
        w = b;
        break;
      }
      case ctlkind::checkbox: {
        auto* b = new QCheckBox(top);
        QObject::connect(b, &QCheckBox::clicked, [this, id] { dlg.userclick(id); });
        w = b;
        break;
      }
      case ctlkind::radio: {
        // The model checks the group's buttons; the widget follows it.
        auto* b = new radiowidget([this, id](int step) { return neighbour(id, step); }, top);
        b->setAutoExclusive(false);
        QObject::connect(b, &QRadioButton::clicked, [this, id] { dlg.userclick(id); });
        w = b;
        break;
      }
      case ctlkind::updown: {
        auto* ud = new updownwidget(dlg, id, top);
        ud->setkeys(c.hasstyle("arrowkeys"));
        w = ud;
        break;
      }
      case ctlkind::progress: {
        auto* b = new QProgressBar(top);
        b->setTextVisible(false);
        w = b;
        break;
      }
      case ctlkind::slider: {
        auto* s = new QSlider(Qt::Horizontal, top);
        QObject::connect(s, &QSlider::valueChanged, [this, id](int v) {
          if (v != dlg.getint(id)) dlg.userstep(id, v);
        });
        w = s;
        break;
      }
      case ctlkind::combo: {
        auto* b = new QComboBox(top);
        QObject::connect(b, &QComboBox::activated, [this, id](int i) { dlg.userselect(id, i + 1); });
        w = b;
        break;
      }
      case ctlkind::list: {
        auto* l = new QListWidget(top);
        if (c.hasstyle("nosel")) l->setSelectionMode(QAbstractItemView::NoSelection);
        if (c.hasstyle("fixedfont")) l->setFont(listfont());
        l->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        QObject::connect(l, &QListWidget::currentRowChanged, [this, id](int r) { dlg.userselect(id, r + 1); });
        w = l;
        break;
      }
      case ctlkind::tab:
        w = buildtab(c, u);
        break;
    }
    w->setObjectName(qs(controlname(i)));
    w->setProperty("controlid", id);
    if (id != -1 && c.kind != ctlkind::tab) {
      w->installEventFilter(focus.get());
      w->installEventFilter(tips.get());
    }
    w->setGeometry(u.rect(c));
    widgets.push_back(w);
    if (id != -1) byid.emplace(id, i);
    synccontrol(i);
  }
  top->setWindowTitle(qs(dlg.title()));
  if (!parent) loop.windows[&dlg] = top;
}

// The enabled button `step` places after (before, when negative) radio button `id` in its group,
// round at the ends; nullptr when the group has no other enabled button.
QAbstractButton* qtwindow::impl::neighbour(int id, int step) const {
  const std::vector<int> group = dlg.groupof(id);
  const auto at = std::find(group.begin(), group.end(), id);
  if (at == group.end()) return nullptr;
  const int n = static_cast<int>(group.size());
  const int from = static_cast<int>(at - group.begin());
  for (int k = 1; k < n; ++k) {
    const int o = group[static_cast<std::size_t>(((from + k * step) % n + n) % n)];
    auto it = byid.find(o);
    if (it == byid.end()) continue;
    QWidget* w = widgets[it->second];
    if (w->isEnabled()) return static_cast<QAbstractButton*>(w);
  }
  return nullptr;
}

// A radio group is one stop of the Tab key: its checked button when that is enabled, else its
// first enabled button. The others take the focus only from a click or the arrow keys.
void qtwindow::impl::tabstop(int id) {
  const std::vector<int> group = dlg.groupof(id);
  std::vector<QWidget*> buttons;
  for (int o : group) {
    auto it = byid.find(o);
    if (it == byid.end() || it->second >= widgets.size()) return;  // not all built yet
    buttons.push_back(widgets[it->second]);
  }
  QWidget* stop = nullptr;
  for (std::size_t k = 0; k < buttons.size() && !stop; ++k) {
    if (buttons[k]->isEnabled() && dlg.checked(group[k])) stop = buttons[k];
  }
  for (QWidget* b : buttons) {
    if (!stop && b->isEnabled()) stop = b;
  }
  for (QWidget* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void qtwindow::impl::synccontrol(std::size_t index) {
  const ctltemplate& c = dlg.layout().controls[index];
  QWidget* w = widgets[index];
  // Unnumbered controls keep their template's caption; numbered ones show the model's state.
  const bool numbered = c.id != -1;
  const QString text = qs(numbered ? dlg.gettext(c.id) : c.caption);
  const QSignalBlocker quiet(w);
  switch (c.kind) {
    case ctlkind::statictext:
      if (auto* p = dynamic_cast<pathlabel*>(w)) {
        p->setpath(text);
      } else if (auto* wl = dynamic_cast<wraplabel*>(w)) {
        wl->setText(text);
        wl->fit();
      } else {
        static_cast<QLabel*>(w)->setText(text);
      }
      break;
    case ctlkind::group:
      static_cast<QGroupBox*>(w)->setTitle(text);
      break;
    case ctlkind::edit: {
      auto* e = static_cast<QLineEdit*>(w);
      if (e->text() != text) e->setText(text);
      break;
    }
    case ctlkind::button:
    case ctlkind::checkbox:
    case ctlkind::radio: {
      auto* b = static_cast<QAbstractButton*>(w);
      b->setText(text);
      if (c.kind != ctlkind::button) {
        b->setCheckable(true);
        b->setChecked(numbered && dlg.checked(c.id));
      }
      break;
    }
    case ctlkind::updown:
      break;
    case ctlkind::slider: {
      auto* s = static_cast<QSlider*>(w);
      auto [lo, hi] = numbered ? dlg.range(c.id) : std::pair{c.lo, c.hi};
      s->setRange(std::min(lo, hi), std::max(lo, hi));
      s->setValue(numbered ? dlg.getint(c.id) : lo);
      break;
    }
    case ctlkind::combo:
    case ctlkind::list:
    case ctlkind::tab: {
      const std::vector<std::string> items = numbered ? dlg.items(c.id) : c.items;
      const int sel = numbered ? dlg.getint(c.id) - 1 : -1;
      QStringList entries;
      for (const std::string& i : items) entries.push_back(qs(i));
      if (c.kind == ctlkind::combo) {
        auto* b = static_cast<QComboBox*>(w);
        QStringList now;
        for (int i = 0; i < b->count(); ++i) now.push_back(b->itemText(i));
        if (now != entries) {
          b->clear();
          b->addItems(entries);
        }
        b->setCurrentIndex(sel);
      } else if (c.kind == ctlkind::list) {
        auto* l = static_cast<QListWidget*>(w);
        QStringList now;
        for (int i = 0; i < l->count(); ++i) now.push_back(l->item(i)->text());
        if (now != entries) {
          l->clear();
          l->addItems(entries);
        }
        l->setCurrentRow(sel);
      } else {
        auto* bar = w->findChild<QTabBar*>(QStringLiteral("tabs"));
        const QSignalBlocker bq(bar);
        while (bar->count() > entries.size()) bar->removeTab(bar->count() - 1);
        for (int i = 0; i < entries.size(); ++i) {
          if (i < bar->count()) {
            bar->setTabText(i, entries[i]);
          } else {
            bar->addTab(entries[i]);
          }
        }
        bar->setCurrentIndex(sel);
      }
      break;
    }
    case ctlkind::progress: {
      auto* b = static_cast<QProgressBar*>(w);
      auto [lo, hi] = numbered ? dlg.range(c.id) : std::pair{c.lo, c.hi};
      if (lo == hi) lo = 0, hi = 100;  // a bar without a range counts in percent
      b->setRange(std::min(lo, hi), std::max(lo, hi));
      b->setValue(std::clamp(numbered ? dlg.getint(c.id) : lo, std::min(lo, hi), std::max(lo, hi)));
      break;
    }
  }
  w->setEnabled(!numbered || dlg.enabled(c.id));
  if (numbered) {
    // The tip's plain text, which the tip filter shows; the tooltip as Qt would show it too.
    const QString tip = qs(dlg.tip(c.id));
    w->setProperty("tip", tip);
    w->setToolTip(tiptext(tip));
  }
  if (c.kind == ctlkind::radio && numbered) tabstop(c.id);
}

void qtwindow::impl::sync(int id) {
  switch (id) {
    case dlgself:
      if (parent) {
        top->setVisible(dlg.visible());
      } else if (dlg.visible()) {
        top->show();
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) top->raise();
      } else {
        // A window shown again keeps its place: the window manager is told where it stands now,
        // else it places the window anew (on many desktops in the middle of the screen).
        if (QWindow* w = top->windowHandle(); w && top->isVisible()) w->setFramePosition(w->framePosition());
        top->hide();
      }
      break;
    case dlgtitle:
      top->setWindowTitle(qs(dlg.title()));
      break;
    case dlgcanvas:
      top->update();
      break;
    default:
      if (auto it = byid.find(id); it != byid.end()) synccontrol(it->second);
      break;
  }
}

void qtwindow::impl::apply() {
  std::set<int> ids;
  {
    std::lock_guard lk(m);
    ids.swap(pending);
  }
  for (int id : ids) sync(id);
}

void qtwindow::impl::open() {
  build();
  for (auto& page : pages) page->open();
  token = dlg.listen([this](int id) {
    {
      std::lock_guard lk(m);
      pending.insert(id);
    }
    loop.wake();
  });
  handler = loop.addhandler([this] { apply(); });
  sync(dlgself);
  if (parent) return;
  presses = std::make_unique<pressfilter>(dlg, top);
  QCoreApplication::instance()->installEventFilter(presses.get());
  loop.usequeue(q);
  if (boxes) {
    setmsgboxanswerer(qtmsgbox);
    setfiledialoganswerer(qtfiledialog);
  }
}

void qtwindow::impl::close() {
  for (auto& page : pages) page->close();
  if (!parent) {
    if (boxes) {
      setmsgboxanswerer(nullptr);
      setfiledialoganswerer(nullptr);
    }
    QCoreApplication::instance()->removeEventFilter(presses.get());
    loop.leavequeue(q);
    loop.windows.erase(&dlg);
  }
  dlg.unlisten(token);
  loop.removehandler(handler);
  focus->stop();
  delete top;
}

qtwindow::qtwindow(dialog& dlg, msgqueue& q, bool boxes) : p_(std::make_unique<impl>(dlg, q, boxes)) {
  p_->open();
}

qtwindow::~qtwindow() { p_->close(); }

void qtwindow::serve() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  p_->apply();
  for (auto& page : p_->pages) page->apply();
  QCoreApplication::sendPostedEvents();
}

bool qtwindow::savepng(const std::string& path) {
  serve();
  return p_->top->grab().save(qs(path), "PNG");
}

int qtmsgbox(const msgboxrequest& r) {
  qtloop& loop = qtloop::get();
  if (!loop.onthread()) return terminalanswer(r, STDIN_FILENO, STDERR_FILENO);
  QWidget* owner = nullptr;
  if (auto it = loop.windows.find(r.owner); it != loop.windows.end()) owner = it->second;
  const bool question = (r.style & 0xF) == mb_yesno;
  const QMessageBox::Icon icon = (r.style & 0xF0) == mb_iconwarning ? QMessageBox::Warning
                                 : (r.style & 0xF0) == mb_iconinfo  ? QMessageBox::Information
                                                                    : QMessageBox::NoIcon;
  QMessageBox box(icon, qs(r.title), qs(r.text),
                  question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
  box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
  if (r.style & mb_foreground) {
    box.raise();
    box.activateWindow();
  }
  const int b = box.exec();
  return b == QMessageBox::Yes ? idyes : b == QMessageBox::No ? idno : idok;
}

std::optional<std::string> qtfiledialog(const filedialogrequest& r) {
  qtloop& loop = qtloop::get();
  if (!loop.onthread()) return std::nullopt;
  QWidget* owner = nullptr;
  if (auto it = loop.windows.find(r.owner); it != loop.windows.end()) owner = it->second;
  // Qt reads the patterns from the filter's last parentheses, separated by blanks: the
  // description's own list ("(*.d2v, *.avs)") gives way to them.
  if (r.folders) {
    const QString dir = QFileDialog::getExistingDirectory(owner, qs(r.title), qs(r.folder), QFileDialog::ShowDirsOnly);
    if (dir.isEmpty()) return std::nullopt;
    return dir.toStdString();
  }
  QString patterns = qs(r.patterns);
  patterns.replace(';', ' ');
  const QString name = qs(r.filter.substr(0, r.filter.find('('))).trimmed();
  QFileDialog box(owner, qs(r.title), qs(r.folder), name + " (" + patterns + ")");
  box.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Any name may be typed (the caller completes and checks it); the caller asks before a file
  // is overwritten, after it has added the default extension.
  box.setFileMode(QFileDialog::AnyFile);
  box.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
  return box.selectedFiles().front().toStdString();
}

bool displayavailable() { return xdisplayok() || waylandok(); }

std::unique_ptr<dlgwindow> openwindow(dialog& dlg, msgqueue& q) {
  // Qt is told the platform that answered, unless the user chose one.
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (!chosen || !*chosen) {
    if (xdisplayok()) {
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else if (waylandok()) {
      setenv("QT_QPA_PLATFORM", "wayland", 1);
    } else {
      return nullptr;
    }
  } else if (!displayavailable()) {
    return nullptr;
  }
  return std::make_unique<qtwindow>(dlg, q, true);
}

}  // namespace ostrel
