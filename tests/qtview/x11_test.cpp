// The window view on a real X server (a virtual one, Xvfb, started for these tests): what the
// window tells the window manager, which the offscreen platform has none of.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "encoder/app/progressdlg.h"
#include "platform/qtview.h"
#include "resources/resources.h"

namespace ostrel {
namespace {

// A virtual X display of the test program's own, from the first free number from 90: it ends with
// the program (the window system's connection must not break under the program's Qt).
class xdisplay {
 public:
  xdisplay() {
    for (int n = 90; n < 190 && pid_ < 0; ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (::access(lock.c_str(), F_OK) == 0) continue;
      start(n);
    }
  }
  bool up() const { return pid_ > 0; }
  const std::string& name() const { return name_; }

 private:
  void start(int n) {
    const std::string display = ":" + std::to_string(n);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execlp("Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Up once its socket is there; a server that ends first (the number was taken, or there is
    // no Xvfb) is no display.
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    for (int k = 0; k < 1000; ++k) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return;
      if (::access(socket.c_str(), F_OK) == 0) {
        pid_ = pid;
        name_ = display;
        return;
      }
      ::usleep(10000);
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }

  pid_t pid_ = -1;
  std::string name_;
};

// The display, started once, before the first window makes Qt's application on it.
const xdisplay& display() {
  static const xdisplay d = [] {
    xdisplay x;
    if (x.up()) {
      ::setenv("DISPLAY", x.name().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      ::unsetenv("WAYLAND_DISPLAY");
    }
    return x;
  }();
  return d;
}

// Asks the X server about a window over a connection of the test's own, as a window manager does.
class xlooker {
 public:
  xlooker() : c_(xcb_connect(nullptr, nullptr)) {}
  ~xlooker() { xcb_disconnect(c_); }
  xlooker(const xlooker&) = delete;
  xlooker& operator=(const xlooker&) = delete;
  bool ok() const { return xcb_connection_has_error(c_) == 0; }

  bool viewable(xcb_window_t w) const {
    auto* r = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(r);
    return v;
  }
  // Moves a window to (x, y) of the screen, as the user's drag through a window manager does.
  void move(xcb_window_t w, int x, int y) const {
    const uint32_t at[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    xcb_flush(c_);
  }
  // The place the window asks for in its size hints (ICCCM WM_NORMAL_HINTS: flags, x, y, ...);
  // false when it asks for none, and the window manager places it as it likes.
  bool askedplace(xcb_window_t w, int& x, int& y) const {
    auto* r = xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
    bool asked = false;
    if (r && xcb_get_property_value_length(r) >= 12) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      constexpr uint32_t userplace = 1, programplace = 4;
      asked = (v[0] & (userplace | programplace)) != 0;
      x = static_cast<int32_t>(v[1]);
      y = static_cast<int32_t>(v[2]);
    }
    std::free(r);
    return asked;
  }

 private:
  xcb_connection_t* c_;
};

// A window hidden and shown again (the front-end's while the encoder runs) keeps the place the
// user moved it to: it asks the window manager for that place, which would else place it anew (on
// many desktops in the middle of the screen).
TEST(X11Window, AWindowHiddenAndShownAgainKeepsItsPlace) {
  if (!display().up()) GTEST_SKIP() << "no Xvfb to start";
  msgqueue q;
  std::unique_ptr<dialog> dlg = dialog::load(ostrelresources(), progressdialog);
  ASSERT_TRUE(dlg);
  dlg->showmodeless(q);
  auto win = std::make_unique<qtwindow>(*dlg, q);
  QWidget* top = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName().toStdString() == windowname(progressdialog)) top = w;
  }
  ASSERT_TRUE(top);
  const xlooker x;
  ASSERT_TRUE(x.ok());
  const auto id = static_cast<xcb_window_t>(top->winId());
  auto until = [&win](auto done) {
    return QTest::qWaitFor([&] {
      win->serve();
      return done();
    });
  };
  ASSERT_TRUE(until([&] { return x.viewable(id); }));

  x.move(id, 37, 53);
  ASSERT_TRUE(until([&] { return top->pos() == QPoint(37, 53); }));
  dlg->setshowcmd(0);
  ASSERT_TRUE(until([&] { return !x.viewable(id); }));
  dlg->setshowcmd(1);
  ASSERT_TRUE(until([&] { return x.viewable(id); }));
  int ax = -1, ay = -1;
  EXPECT_TRUE(x.askedplace(id, ax, ay));
  EXPECT_EQ(ax, 37);
  EXPECT_EQ(ay, 53);
  EXPECT_EQ(top->pos(), QPoint(37, 53));
  win.reset();
}

}  // namespace
}  // namespace ostrel
