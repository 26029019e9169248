/*
 * Sets the run's records to the start values the entry needs before the main dialog shows: no
 * names or intermediate folders, no input opened or loaded, no settings-file keys seen, empty
 * chapter and zone lists, and the settings and preview steps at their first values. Fields it does
 * not touch keep what they held.
 */
#include "frontend/shell/guistate.h"

#include <algorithm>

namespace ostrel {

void startvalues(guirun& g) {
  g.video.avsmemmax = -1;
  for (std::string* name : {&g.paths.inname, &g.paths.outname, &g.paths.logname, &g.paths.defini,
                            &g.paths.userini, &g.paths.mtxname}) {
    name->clear();
  }
  g.flags.inexists = g.flags.inputopen = g.flags.outputset = false;
  g.state.avsloaded = g.state.mpgloaded = false;
  g.seen.fill(false);
  guistate& s = g.state;
  s.scanning = false;
  s.maxbframes = 2;
  s.mpeglevel = 0;
  s.fps = s.duration = 0.0f;
  s.nframes = 0;
  // -1 marks the range as not set until an input gives one; encframes 0 matches that empty range.
  s.startframe = s.endframe = -1;
  s.encframes = 0;
  g.chapters.count = 0;
  g.zones.count = 0;
  s.matrixno = 1;
  s.chapsel = 1;
  s.masktop = s.maskbottom = s.lineshift = 0;
  s.d2vversion = 0;
  s.psnr = false;
  s.lossless = false;
  s.colour = 0;
  s.chromafmt = 1;
  s.intravlc = 2;
  s.chromads = 0;
  std::fill(g.chapters.frame.begin(), g.chapters.frame.end(), 0);
  g.video.step10 = 10;
  g.video.step100 = 100;
  g.video.sliderrange = 1000;
  g.video.lgmax = g.video.aqmax = 4;
  g.video.avsmemory = 0;
  g.paths.dbdir.clear();
  g.paths.lldir.clear();
}

}  // namespace ostrel
