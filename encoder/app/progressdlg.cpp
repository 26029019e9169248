/*
 * Sets up the modeless progress dialog and routes its controls to three handlers. openprogress
 * loads it into job.dlg with its initial states; progresscallbacks binds control ids to
 * dlgpreview, dlgbufview and dlgcontrol. These store the user's choices in the job's atomic
 * fields, or they pause, resume, quit or change the process priority.
 */
#include "encoder/app/progressdlg.h"

#include <algorithm>
#include <string>

#include "common/clocks.h"
#include "common/edits.h"
#include "common/listread.h"
#include "encoder/core/encrun.h"
#include "encoder/core/preview.h"
#include "encoder/app/settings.h"
#include "encoder/app/stagemachine.h"
#include "encoder/passes/progress.h"
#include "platform/msgbox.h"
#include "platform/process.h"

namespace ostrel {

// Returns false, with nothing set, when `res` yields no dialog. Otherwise preview starts off, zoom
// at 1 of 1..5, and the priority step at 1 of 1..4, named idle.
bool openprogress(jobstate& job, std::span<const resource> res, int showcmd) {
  job.dlg = dialog::load(res, progressdialog);
  if (!job.dlg) return false;
  dialog& d = *job.dlg;
  d.setchecked(ctl_previewoff, true);
  d.setchecked(ctl_previewon, false);
  d.settext(ctl_zoom, "1");
  d.setrange(ctl_zoomstep, 1, 5);
  d.setint(ctl_zoomstep, 1);
  d.setenabled(ctl_bufferview, true);
  d.setchecked(ctl_bufferview, false);
  d.setrange(ctl_prioritystep, 1, 4);
  d.setint(ctl_prioritystep, 1);
  d.settext(ctl_priorityname, "idle");
  d.setenabled(ctl_poweroff, true);
  d.setchecked(ctl_poweroff, false);
  d.settext(ctl_suspend, "suspend");
  d.showmodeless(job.queue, showcmd);
  d.setbigicon(progressicon);
  return true;
}

// Does nothing without a loaded dialog. Each callback holds `run` by reference, so `run` must
// outlive the dialog.
void progresscallbacks(encrun& run) {
  if (!run.job.dlg) return;
  dialog& d = *run.job.dlg;
  auto on = [&](std::initializer_list<int> ids, void (*fn)(encrun&, dialog&, int)) {
    for (int id : ids) {
      d.setcallback(id, dlgevent::deflt, [&run, fn](dialog& dd, int i, dlgevent) { fn(run, dd, i); });
    }
  };
  on({ctl_previewoff, ctl_previewon, ctl_zoom, ctl_zoomstep}, dlgpreview);
  on({ctl_bufferview}, dlgbufview);
  on({ctl_prioritystep, ctl_poweroff, ctl_quit, ctl_suspend, ctl_version}, dlgcontrol);
}

void dlgpreview(encrun& run, dialog& d, int id) {
  jobstate& job = run.job;
  auto setzoom = [&](int z) {
    d.settext(ctl_zoom, fmti(z, 8));
    job.redraw.store(true);
    job.zoom.store(z);
  };
  switch (id) {
    case ctl_previewoff:
    case ctl_previewon:
      job.previewon.store(id == ctl_previewon);
      clearpreview(job);
      break;
    case ctl_zoom: {
      int32_t z = job.zoom.load();
      // Text that does not read as an integer keeps the current zoom. For example, "9" reads as 9,
      // is clamped to 5, and the step control follows.
      if (listread(d.gettext(ctl_zoom), {&z}) != liststat::ok) z = job.zoom.load();
      z = std::clamp<int32_t>(z, 1, 5);
      d.setint(ctl_zoomstep, z);
      setzoom(z);
      break;
    }
    case ctl_zoomstep:
      setzoom(d.getint(ctl_zoomstep));
      break;
    default:
      break;
  }
}

void dlgbufview(encrun& run, dialog& d, int id) {
  if (id == ctl_bufferview) run.job.bufview.store(d.checked(ctl_bufferview));
}

void dlgcontrol(encrun& run, dialog& d, int id) {
  jobstate& job = run.job;
  switch (id) {
    case ctl_prioritystep: {
      // An out-of-range step is pulled into 1..4 and written back, so the control, the job's
      // priority class and the shown name agree.
      const int step = std::clamp(d.getint(ctl_prioritystep), 1, 4);
      job.priorityclass.store(step);
      d.setint(ctl_prioritystep, step);
      d.settext(ctl_priorityname, prioword(step));
      setprocpriority(prioclass(step));  // best effort: raising it may be refused
      break;
    }
    case ctl_poweroff:
      job.shutdown.store(d.checked(ctl_poweroff));
      break;
    case ctl_quit:
      closerequest(run);
      break;
    case ctl_suspend:
      // The button's caption holds the state. "suspend" means running, so a press pauses, records
      // the start time and blanks the GOP rate; any other caption resumes and adds the paused
      // seconds to the total.
      if (d.gettext(ctl_suspend) == "suspend") {
        d.settext(ctl_suspend, "resume");
        job.stagethread.pause();  // the stage waits at its next safe point
        job.pausestart = daysecs();
        d.settext(ctl_gopfps, "-");
      } else {
        d.settext(ctl_suspend, "suspend");
        job.stagethread.resume();
        job.pausedsecs.fetch_add(secsince(job.pausestart));
      }
      break;
    case ctl_version:
      msgbox(&d, versiontext, versiontitle, mb_ok | mb_iconinfo | mb_foreground);
      break;
    default:
      break;
  }
}

}  // namespace ostrel
