// The progress dialog of a dialog run (resource 101): loading, initial states, display.
#pragma once

#include <span>

#include "encoder/app/jobstate.h"
#include "platform/dlgtemplate.h"

namespace ostrel {

// Control identifiers of dialog 101 that the entry sets up.
enum : int {
  ctl_previewoff = 1006,
  ctl_previewon = 1007,
  ctl_zoom = 1009,
  ctl_zoomstep = 1010,
  ctl_priorityname = 1022,
  ctl_prioritystep = 1024,
  ctl_poweroff = 1073,
  ctl_bufferview = 1075,
  ctl_quit = 30001,
  ctl_suspend = 30002,
  ctl_version = 30003,
};

inline constexpr int progressdialog = 101;
inline constexpr int progressicon = 103;

// Loads dialog 101 from `res` into `job.dlg`, sets the initial control states, shows it modeless
// on the job's queue and makes icon 103 its big icon. False when the dialog could not be loaded
// (the run goes on without a display).
bool openprogress(jobstate& job, std::span<const resource> res, int showcmd);

}  // namespace ostrel
