#include "encoder/app/logopening.h"

#include <string>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/core/logsettings.h"
#include "encoder/passes/encreport.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

constexpr const char* release = "0.26";  // the product release the log banner names

// The five lines of the source box: frames in the source, picture size (the source height, so
// 1080 stays 1080 although 1088 lines are coded), frame rate, frames to encode and their range.
loglines sourcestats(const encparams& ep, const encflags& ef) {
  loglines l = headingblock(" source stats ");
  l.push_back("nr. of frames in source:         " + adjustl(fmti(ep.srcframes, 8)));
  l.push_back("width*height:                    " + adjustl(fmti(ep.width, 4)) + "x" +
              adjustl(fmti(ep.dispheight, 4)));
  l.push_back("fps:                             " + adjustl(fmtf(ef.fps, 8, 3)));
  l.push_back("nr. of frames to encode:         " + adjustl(fmti(ep.nframes, 8)));
  l.push_back("frames to encode:                " + adjustl(fmti(ep.firstframe, 8)) + " - " +
              adjustl(fmti(ep.lastframe, 8)));
  return l;
}

}  // namespace

bool logopening(encrun& run) {
  return writelog(run, headingblock(std::string("Ostrel - MPEG2 encoder - rel. ") + release)) &&
         logsettings(run, run.settings.intravlc, simdconf().level) &&
         writelog(run, sourcestats(run.params, run.flags)) &&
         (!run.flags.vbr1pshort ||
          writelog(run, {"", " *** INFO, " + vbr1pshorttext(run.params, run.flags)}));
}

}  // namespace ostrel
