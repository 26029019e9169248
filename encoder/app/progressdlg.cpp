#include "encoder/app/progressdlg.h"

namespace ostrel {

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

}  // namespace ostrel
