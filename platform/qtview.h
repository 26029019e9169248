// The dialog layer's window view on Qt 6 Widgets.
//
// A window is built from a dialog's template: one widget per control, placed in dialog units
// that the dialog font's metrics turn into pixels (a quarter of the font's mean character width
// across, an eighth of its height down). The model (platform/dialog.h) stays the single source of
// truth:
// - program writes, from any thread, reach the window on its own thread: the model's listener
//   notes what changed and wakes that thread, which copies the state into the widgets;
// - the user's actions go back through the model's user operations (click, type, step, focus,
//   close), whose control messages the program's message loop filters as for any other view;
//   every numbered control tells when it loses and gets the keyboard focus, the loss first;
// - the keys work as in the desktop's dialogs: Tab and Backtab step from control to control, a
//   radio group being one stop (its checked button), the arrow keys move within a group and
//   choose the button they reach, Return and Space press the push button that has the focus;
// - the thread serves the window while it waits for its next message: the window system's loop
//   is the message queue's pump.
// The program's own drawings on the client area (pictures, black fills) are painted beneath the
// controls, pictures scaled smoothly and clipped. Only this view's sources include Qt headers;
// code that shows no window does not link Qt.
#pragma once

#include <memory>
#include <string>

#include "platform/dialog.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"

namespace ostrel {

// True when the environment names a display that accepts a connection: an X display (DISPLAY),
// or a Wayland display (WAYLAND_DISPLAY) when Qt has its Wayland platform.
bool displayavailable();

class qtwindow final : public dlgwindow {
 public:
  // Builds the window of `dlg` on the calling thread, which becomes the window system's thread
  // (the first window starts Qt's application object there). The window shows while the dialog
  // is shown and not hidden by its show command (0). While it lives, `q` waits through the window system's loop; with `boxes`, message
  // boxes are asked in windows (qtmsgbox) until it closes.
  qtwindow(dialog& dlg, msgqueue& q, bool boxes = false);
  ~qtwindow() override;
  qtwindow(const qtwindow&) = delete;
  qtwindow& operator=(const qtwindow&) = delete;

  // Handles whatever is pending, without waiting: window events and model changes.
  void serve();
  // Renders the window into a PNG file; false when it could not be written.
  bool savepng(const std::string& path);

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// Asks a message box in a window (modal, in front), on the windows' thread; from any other thread
// the box is asked on the terminal.
int qtmsgbox(const msgboxrequest& r);

// Asks for a file, or a folder, in Qt's file dialog (modal, in front of the owner's window when it
// has one), on the windows' thread; from any other thread nothing is chosen.
std::optional<std::string> qtfiledialog(const filedialogrequest& r);

// The programs' window opener: a qtwindow that also asks the message boxes, when
// displayavailable(); nothing otherwise.
std::unique_ptr<dlgwindow> openwindow(dialog& dlg, msgqueue& q);

// The object names the window gives its widgets, for tests and tools: "dialog<id>" for the
// window and "control<n>" for the template's n-th control (from 0).
std::string windowname(int dialogid);
std::string controlname(std::size_t index);

}  // namespace ostrel
