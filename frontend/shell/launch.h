// Starting the encoder: the settings file first, the decoder library where the encoder loads it,
// then the encoder program from the program folder as a process of its own. The front-end hides
// its window while the encoder runs, keeps its message loop going but lets no user's action reach
// the program, and when the encoder has ended shows itself again, reports the encoder's exit code,
// removes the library copy and opens a script input again; a project opened itself stays open,
// and what its streams lack is told again after the report (", WARNING, the project lists 24
// pictures, its streams hold only 3").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frontend/shell/guistate.h"
#include "platform/dialog.h"
#include "platform/msgqueue.h"

namespace ostrel {

// The callback of the main dialog's push buttons: 1003 starts an encode (`enclaunch`), 1004
// ends the program, 1002 shows the About box. Other ids do nothing.
void mainbuttons(guirun& g, dialog& d, int id, dlgevent ev);

// Starts an encode, unless one runs already or the scene-change scan runs. Returns once the
// encoder has started (or failed to); its end is handled by `launchfilter`.
void enclaunch(guirun& g);

// The encoder's command line: its path, and the settings file's when that is not the program
// folder's "QV.ini" (where the encoder looks by itself).
std::vector<std::string> encoderargs(const guipaths& p);

// The message loop's hook, asked first for every message: while an encode runs it takes every
// message (input is ignored) and true is returned; when the encoder has ended it finishes the
// launch. False when no encode runs.
bool launchfilter(guirun& g, const message& m);

// The info line's text for the encoder's end by its exit code (-1: no exit code): 0 finished,
// 2 finished but the encoder met errors on the way (the stream is there), any other code failed.
std::string encodermessage(int exitcode);

// Whether an encode runs (the encoder started and its end not yet handled).
bool encoding(const guirun& g);

// Puts the decoder library `dgdll` where the encoder loads it ("DGDecode.dll" in the program
// folder) for a D2V input, unless the folder holds a library of its own there (one that is no
// copy of a versioned library), which serves every project version and stays. Failures are
// ignored.
void placelibrary(const guipaths& p);

// Removes a launch's copy of a versioned library from the program folder; the folder's own
// library stays.
void removelibrary(const guipaths& p);

}  // namespace ostrel
