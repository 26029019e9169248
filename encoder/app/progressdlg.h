// The progress dialog of a dialog run (resource 101): loading, initial states, and the callbacks
// of the controls the user works: the preview and its zoom, the buffer view, the process
// priority, power off, quit, suspend and resume, and the version box.
//
// The callbacks run on the user-interface thread from the message loop's filter. They talk to the
// stage and picture threads only through the run control's atomic words; suspend asks the stage
// thread to pause at its next safe point and resume lets it go on.
#pragma once

#include <span>

#include "encoder/core/jobstate.h"
#include "platform/dlgtemplate.h"

namespace ostrel {

struct encrun;

inline constexpr int progressdialog = 101;
inline constexpr int progressicon = 103;

// Loads dialog 101 from `res` into `job.dlg`, sets the initial control states, shows it modeless
// on the job's queue and makes icon 103 its big icon. False when the dialog could not be loaded
// (the run goes on without a display).
bool openprogress(jobstate& job, std::span<const resource> res, int showcmd);

// Registers the callbacks below on the run's dialog for their controls' default event.
void progresscallbacks(encrun& run);

// Preview off (1006) and on (1007): the flag, and a black box. Zoom edit (1009): its number,
// clamped to 1..5 (a text without one keeps the zoom), written back right-aligned in eight
// characters and onto the up-down; zoom up-down (1010): its position into the edit. Both set the
// zoom and ask the next drawing to clear the box first.
void dlgpreview(encrun& run, dialog& d, int id);

// Show buffer (1075): the buffer-view flag is the box's state.
void dlgbufview(encrun& run, dialog& d, int id);

// Priority up-down (1024): step 1..4 to the process's priority class and its name (1022). Power
// off (1073): the shutdown flag is the box's state. Quit (30001): the close request (the question
// while the encode runs). Suspend (30002): the caption is the state; "suspend" pauses the stage
// thread and notes the time, "resume" lets it go on and adds the paused seconds, which the pass
// clocks leave out. Version (30003): the version box.
void dlgcontrol(encrun& run, dialog& d, int id);

// The version box's title and text.
inline constexpr const char* versiontitle = "Ostrel 026";
inline constexpr const char* versiontext =
    "Ostrel 0.26, an MPEG-2 video encoder\n\nhome page: the README.md of the Ostrel sources";

}  // namespace ostrel
