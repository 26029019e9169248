// Dialogs: the model of a dialog window, loaded from a template by resource number.
//
// The model holds every control's state (text, integer value, range, checked, enabled). The
// program reads and writes it through the set and get operations; a view (the terminal echo, or
// a window: platform/qtview.h) shows it and feeds the user's actions back through the user
// operations.
//
// - Set operations may be called from any thread. They take a short internal lock, never wait for
//   the user-interface thread and never call back into the program, so they cannot deadlock
//   against a user-interface thread that is waiting for a worker.
// - Program writes fire no callback. A user's action changes the state at once and queues a
//   control message; the program's message loop hands it to filter(), which runs the callback
//   registered for that control and event on the user-interface thread.
// - Views learn of changes through listeners, called on the changing thread after the change;
//   changes of controls are told in order, each before the next change begins, so a listener that
//   reads the control back sees the value that changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dlgtemplate.h"
#include "platform/msgqueue.h"

namespace ostrel {

// The events a callback is registered for: a control's default event (click, text change, new
// selection, move), the focus events of edits, and the dialog's own initialisation and
// destruction (registered under the dialog's own id).
enum class dlgevent : int { deflt = 0, lostfocus = 1, gotfocus = 2, init = 3, destroy = 4 };

// What listeners hear for a change of the dialog itself (shown, released, icon), of its title and
// of the drawings on its client area.
inline constexpr int dlgself = -1;
inline constexpr int dlgtitle = -2;
inline constexpr int dlgcanvas = -3;

// A rectangle of the dialog's client area in pixels, from its top left corner.
struct dlgrect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const dlgrect&) const = default;
};

// The part two rectangles share (empty when none).
dlgrect intersect(const dlgrect& a, const dlgrect& b);

// What the program draws on the client area itself, beside the controls: a picture (a 24-bit BMP
// file image, rows bottom-up) stretched to `area`, of which only the part inside `clip` shows, or
// without a picture a black fill of `area` inside `clip`.
struct dlgdrawing {
  dlgrect area;
  dlgrect clip;
  std::shared_ptr<const std::vector<uint8_t>> bmp;  // null: black
  dlgrect visible() const { return intersect(area, clip); }
};

class dialog;
using dlgcallback = std::function<void(dialog&, int id, dlgevent)>;

class dialog {
 public:
  explicit dialog(dlgtemplate t);
  dialog(const dialog&) = delete;
  dialog& operator=(const dialog&) = delete;

  // Loads dialog `id` from a program's resources; nullptr when there is no such template.
  static std::unique_ptr<dialog> load(std::span<const resource> res, int id);

  const dlgtemplate& layout() const { return t_; }

  // Program side: any thread. False when the dialog has no control `id`.
  bool settext(int id, std::string_view text);
  std::string gettext(int id) const;
  // Position of an up-down, slider or progress bar, or a number; for combo boxes, list boxes and
  // tab controls the selected entry, from 1 (0: none). Selecting a tab shows its page and hides
  // the others.
  bool setint(int id, int value);
  int getint(int id) const;
  // Checking a radio button unchecks the others of its group.
  bool setchecked(int id, bool on);
  bool checked(int id) const;
  // The radio buttons of the group of radio button `id`, in template order, `id` among them;
  // empty for any other control. A group runs from a control with the "group" style to the next
  // one with that style (platform/dlgtemplate.h).
  std::vector<int> groupof(int id) const;
  bool setenabled(int id, bool on);
  bool enabled(int id) const;
  // A control's tip: a text that a view shows when the user asks (a tooltip); empty for none.
  bool settip(int id, std::string_view text);
  std::string tip(int id) const;
  bool setrange(int id, int lo, int hi);
  std::pair<int, int> range(int id) const;
  // Entries of combo boxes, list boxes and tab controls. A combo box's text is its selected
  // entry: settext selects the entry of that text (none when no entry has it).
  bool additem(int id, std::string_view text);
  bool clearitems(int id);
  std::vector<std::string> items(int id) const;
  // The pages of a tab control: page k shows while tab k is selected (user-interface thread,
  // before the dialog's window opens). The pages must outlive the dialog's views.
  bool setpages(int id, std::vector<dialog*> pages);
  std::vector<dialog*> pages(int id) const;
  // A tab control's veto: asked on the user-interface thread before a user's tab change; when it
  // returns false the selection stays and no event follows.
  void settabveto(int id, std::function<bool(int tab)> veto);
  void setbigicon(int icon);
  int bigicon() const;
  // The window title: the template's caption until the program sets another.
  void settitle(std::string_view text);
  std::string title() const;

  // The client area's size in pixels as the view lays it out (0 x 0 while no view has said):
  // what the program's drawings are measured in.
  void setclientsize(int w, int h);
  std::pair<int, int> clientsize() const;

  // Drawing on the client area, from any thread. The model keeps what shows: a drawing replaces
  // every earlier one whose visible part it covers; one that shows nothing is dropped.
  void fillblack(const dlgrect& r);
  void drawbmp(std::shared_ptr<const std::vector<uint8_t>> bmp, const dlgrect& area,
               const dlgrect& clip);
  std::vector<dlgdrawing> drawings() const;  // oldest first

  // Registers the callback of a control for one event (user-interface thread, before showing).
  void setcallback(int id, dlgevent ev, dlgcallback fn);

  // Shows the dialog modeless; its window's messages go to `q` (the calling thread's queue).
  // Show command 0 creates it hidden. The callback for the dialog's own id and event init runs
  // once the dialog is up.
  void showmodeless(msgqueue& q, int showcmd = 1);
  // Takes the dialog down; later posts go nowhere. The callback for the dialog's own id and
  // event destroy runs first.
  void release();
  bool shown() const;
  int showcmd() const;
  // Shows (not 0) or hides (0) a dialog that is up. A hidden dialog shown again is painted anew:
  // what the program drew on its client area is gone (it draws again when it wants it seen).
  void setshowcmd(int showcmd);
  // Up and not hidden.
  bool visible() const;

  // Posts a message to the dialog's window (its queue); false when the dialog is not shown.
  bool post(const message& m);

  // The message filter: runs the callback of a control message meant for this dialog and
  // returns true; false for every other message.
  bool filter(const message& m);

  // Program side: while blocked, every user's action below is dropped (as while a callback runs),
  // so that nothing the user does reaches the program, a long wait for another program say.
  void blockuser(bool on);
  bool userblocked() const;

  // View side: a user's actions. Each changes the state as the control would and queues its
  // control message (default event unless named). While a callback runs on the calling thread
  // (a window served from inside it) or the user is blocked, they are dropped: nothing changes
  // and nothing is queued.
  void userclick(int id);                        // push button, check box, radio button
  void usertype(int id, std::string_view text);  // edit: new text, then the default event
  void userstep(int id, int value);              // up-down: new position, kept in its range
  void userfocus(int id, dlgevent ev);           // got or lost focus
  void userclose();                              // the window's close box: command idcancel
  // Combo box, list box (entry from 1, 0: none) or tab control (tab from 1). False when nothing
  // changed: a disabled control, an entry out of range, or a tab change the veto refused.
  bool userselect(int id, int index);
  void usermousedown();                          // a mouse button pressed in the window

  // Listeners for views: called with the control's id after each change (dlgself: the dialog
  // itself, dlgtitle: its title).
  int listen(std::function<void(int id)> fn);
  void unlisten(int token);

 private:
  struct ctlstate {
    std::size_t index = 0;  // into the template's controls
    std::string text;
    int value = 0;
    int lo = 0, hi = 0;
    bool checked = false;
    bool enabled = true;
    std::string tip;
    std::vector<std::string> items;
    std::vector<dialog*> pages;
  };

  ctlstate* find(int id);              // under m_
  const ctlstate* find(int id) const;  // under m_
  void changed(int id);                // calls the listeners, outside m_
  template <class F>
  bool update(int id, F change);       // changes one control under m_, then tells the listeners
  template <class T, class F>
  T inspect(int id, T fallback, F get) const;  // reads one control under m_
  void postcontrol(int id, dlgevent ev);
  void draw(dlgdrawing d);
  void ownevent(dlgevent ev);
  bool dropped(int id);  // a user's action while a callback runs
  std::vector<int> radiogroup(std::size_t index) const;  // ids of the group of a radio button
  void select(ctlstate& c, int index) const;             // under m_: entry or tab `index`
  void showpage(int id);                                 // the selected tab's page, outside m_

  dlgtemplate t_;
  mutable std::mutex m_;
  std::map<int, ctlstate> ctls_;  // numbered controls, under m_
  int bigicon_ = 0;               // under m_
  std::string title_;             // under m_
  msgqueue* queue_ = nullptr;     // under m_
  int showcmd_ = 0;               // under m_
  int clientw_ = 0, clienth_ = 0;  // under m_
  bool blocked_ = false;           // under m_
  std::vector<dlgdrawing> drawings_;  // under m_
  std::map<std::pair<int, int>, dlgcallback> callbacks_;  // user-interface thread only
  std::map<int, std::function<bool(int)>> vetoes_;        // user-interface thread only

  std::recursive_mutex lm_;  // listeners; held while they run, so unlisten waits for them
  std::map<int, std::function<void(int)>> listeners_;
  int nexttoken_ = 1;
};

// A window that shows a dialog: a view on a window system (platform/qtview.h), open while the
// object lives.
class dlgwindow {
 public:
  virtual ~dlgwindow() = default;
};

// Opens a window for `dlg` on the calling thread (the user-interface thread), whose messages go
// to the queue `q`; nullptr when no window can be shown (no display).
using windowopener = std::function<std::unique_ptr<dlgwindow>(dialog& dlg, msgqueue& q)>;

}  // namespace ostrel
