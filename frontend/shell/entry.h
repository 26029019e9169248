// The front-end's entry: the tabbed main dialog with its pages, the start values, the callbacks,
// the start-up in its fixed order, the program's own message loop and the clean-up.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "frontend/shell/guistate.h"
#include "platform/dialog.h"
#include "platform/dlgtemplate.h"

namespace ostrel {

using guicallback = std::function<void(guirun& g, dialog& d, int id, dlgevent ev)>;
using guistep = std::function<void(guirun& g)>;

// The routines the entry calls at start-up and attaches to the controls. A routine that is not
// given is not called (tests leave out those they do not watch).
struct guiroutines {
  // Start-up, in the order the entry calls them.
  guistep setmatrix, cpucheck, setpaths, setdefaults;
  std::function<void(guirun& g, int mode)> loadini;
  guistep applyini, openavs, opend2v, refreshdlg;
  // The DVD frame-rate and resolution warnings after an input has opened.
  guistep checkdvdfps;
  // The message loop's deferred preview refresh, the request that ends the scene-change scan,
  // and the clean-up of the frame source.
  guistep showframe, stopscan, avsfree, mpgfree;
  // Callbacks.
  guicallback maindialog, tabchange, mainbuttons, filebuttons, mainpage, maineditlost, maineditgot;
  guicallback settings1page, cqeditlost, cqeditgot, settings2page, s2editlost, s2edithint;
  guicallback settings3page, matrixpage, celllost;
  guicallback chapterpage, zonepage, panscanpage, psoffsetlost, psoffsetgot;
};

// The program's routines: every entry of the table above, each bound to its page's code.
guiroutines shellroutines();

// The main dialog's own callback: at its initialisation it creates the eight pages hidden inside
// the tab control and selects tab 1; at its destruction it ends a running scan and posts the quit
// message.
void maindialog(guirun& g, const guiroutines& r, dialog& d, int id, dlgevent ev);

// The way out of the Esc key, the Exit button and the main dialog's destruction: a running
// scene-change scan is asked to end (" aborting scene change detection scan..." on the info
// line, painted before the wait for the scan, then one second), then the quit message (exit
// code 0) is posted.
void quitgui(guirun& g, const guiroutines& r);

// Loads dialog 101 and the pages 103..110 from `res` and ties tab k to page 102 + k, with the
// tab captions; false when a template is missing.
bool loaddialogs(guirun& g, std::span<const resource> res);

// Attaches every callback of the callback table to its dialogs and controls.
void attachcallbacks(guirun& g, const guiroutines& r);

// The processor count from the text of "NUMBER_OF_PROCESSORS": the integer it holds, read
// free-format; 0 when it holds none.
int readnproc(std::string_view text);

// One message of the message loop: while an encode runs the launch takes it; else the Esc key's
// cancel, the scan thread's end, the deferred preview refresh at a mouse press, and the callback
// of a control message of the main dialog or a page.
void guidispatch(guirun& g, const guiroutines& r, const message& m);

// The run up to its window: dialogs, the main dialog's own callbacks (tab change and its refusal
// during a scan, creation and destruction), start values, the processor count, every page's
// callbacks; the main dialog shown. False (with a word on stderr) when a template is missing.
bool guisetup(guirun& g, const guiroutines& r, std::span<const resource> res);

// The run once its window is open: processor check, folders, defaults, the program folder's
// settings file applied, its input opened, the dialog refreshed.
void guistart(guirun& g, const guiroutines& r);

// The whole run: start values, dialogs, callbacks, the window (`openwin`; without one the
// program says so and ends with 1), the environment and the settings, the message loop until
// the quit message, the clean-up. Returns the exit code.
int guimain(guirun& g, const guiroutines& r, std::span<const resource> res, const windowopener& openwin);

}  // namespace ostrel
