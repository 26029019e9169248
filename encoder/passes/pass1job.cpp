#include <cstdio>
#include <string>
#include <vector>

#include "common/text.h"
#include "encoder/app/logsettings.h"
#include "encoder/app/stagedone.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/m2vwrite.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/passjobs.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

constexpr const char* release = "0.26";  // the product release the log banner names

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
std::string fmti(long long v) { return std::to_string(v); }

bool writelines(encrun& run, const std::vector<std::string>& lines) {
  file& log = run.files[encunit::log];
  for (const std::string& l : lines)
    if (!log.writeline(l)) return false;
  return true;
}

std::vector<std::string> box(const std::string& title) {
  const std::string pad(14, ' ');
  const std::string mid = pad + "| " + title + " |";
  const std::string dash = pad + std::string(mid.size() - pad.size(), '-');
  return {"", dash, mid, dash, ""};
}

}  // namespace

void pass1job(encrun& run, stagerec& rec) {
  rec.result = 0;
  rec.block[15] = 0;
  encflags& ef = run.flags;
  encparams& ep = run.params;
  const float start = run.clock.wallsecs();
  run.job.pausedsecs.store(0.0f);
  ep.passno = 1;
  ef.writestream = ep.passes == 1;
  ef.writedbs = ep.passes >= 2;
  m2vreset(run.m2v);  // a two-pass encode writes the stream in pass 2 from record 1 too
  // Every picture is a frame picture with frame-based prediction.
  for (picctx& c : run.mem.ctx) {
    c.picstruct = 3;
    c.frmotiontype = 2;
  }

  if (ef.haslog) {
    const std::string pad(14, ' ');
    const std::string mid = pad + "| Ostrel - MPEG2 encoder - rel. " + release + " |";
    const std::string dash = pad + std::string(mid.size() - pad.size(), '-');
    if (!writelines(run, {"", dash, mid, dash, ""})) {
      rec.result = 6;
      stagedone(run, rec);
      return;
    }
    std::vector<std::string> src = box(" source stats ");
    src.push_back("nr. of frames in source:         " + fmti(ep.srcframes));
    src.push_back("width*height:                    " + fmti(ep.width) + "x" + fmti(ep.dispheight));
    src.push_back("fps:                             " + fmt("%.3f", ef.fps));
    src.push_back("nr. of frames to encode:         " + fmti(ep.nframes));
    src.push_back("frames to encode:                " + fmti(ep.firstframe) + " - " + fmti(ep.lastframe));
    if (!logsettings(run, run.settings.intravlc, simdconf().level) || !writelines(run, src)) {
      rec.result = 6;
      stagedone(run, rec);
      return;
    }
  }

  // One-pass constant quality and the first pass of two: the single-thread loop. The threaded
  // loop and the other modes' loops run here too once they exist.
  const passresult res = pass1loop(run);
  if (res.status != 0) {  // a picture could not be coded: the run ends with its error
    rec.result = res.status;
    stagedone(run, rec);
    return;
  }
  if (ef.fatalio.load()) return;  // the writer has already ended the run (command 98)

  const float passtime = run.clock.wallsecs() - start - run.job.pausedsecs.load();
  if (ef.haslog) {
    std::vector<std::string> l = box("encoding - pass 1");
    l.push_back("pass 1 encoding time:            " + hhmmss(roundhalf(passtime)) + " (" +
                fmt("%.2f", passtime) + " s)");
    l.push_back("fps:                             " +
                fmt("%.1f", passtime > 0.0f ? ep.nframes / passtime : 0.0));
    writelines(run, l);
  }
  run.job.storecommand(ef.writestream ? cmd_end : cmd_pass2);
  run.job.wake();
}

}  // namespace ostrel
