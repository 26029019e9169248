/*
 * Formats and writes the frame log's line for each coded picture. framelog copies a picture's size
 * and flags from its context slot, its field percentage from its ring slot and its luma error into
 * a flogpic. framelogline then formats the line and, with PSNR on, updates the running error
 * totals in flogstate. That state must live across the whole pass for the mean to cover every
 * picture.
 */
#include "encoder/passes/framelog.h"

#include <cmath>

#include "common/edits.h"
#include "encoder/core/fatalio.h"
#include "encoder/passes/goplayout.h"

namespace ostrel {

namespace {

// PSNR of a mean squared error over 8-bit samples: 10 log10(255^2 / mse).
double psnr(double mse) { return 10.0 * std::log10(65025.0 / mse); }

const char* typeletter(int32_t type) {
  switch (type) {
    case typei: return "I";
    case typep: return "P";
    case typeb: return "B";
    // An unknown type leaves the A5 field blank.
    default: return "";
  }
}

}  // namespace

std::string framelogline(flogstate& st, const flogpic& pic, bool withpsnr, int64_t lumasamples) {
  std::string line = fmti(pic.frame, 6) + fmta(typeletter(pic.type), 5) + fmti(pic.bytes, 9) +
                     fmta(pic.interlaced ? "I" : "P", 8) + fmti(pic.fieldpct, 5) +
                     fmta(pic.altscan ? "   alt" : "zigzag", 10) + fmti(14 + pic.intravlc, 8);
  if (!withpsnr) return line;
  const int64_t e = pic.lumaerr;
  // A picture with zero error, or a size of zero samples, neither counts towards the mean nor
  // changes it.
  if (e > 0 && lumasamples > 0) {
    st.count += 1;
    st.errsum += e;
    // The mean is the PSNR of the pooled squared error, not the mean of the pictures' PSNRs.
    // Errors of 100 and 300 over 100 samples give an MSE of 2, about 45.12 dB.
    st.mean = psnr(static_cast<double>(st.errsum) / static_cast<double>(lumasamples * st.count));
    line += fmtf(psnr(static_cast<double>(e) / static_cast<double>(lumasamples)), 12, 4);
  } else {
    line += "     inf    ";
  }
  return line + fmtf(st.mean, 12, 4);
}

bool framelog(encrun& run, flogstate& st, const encmem& mem, int frame, int type, int ringslot,
              int ctxslot, int intravlc) {
  if (!run.flags.flogon) return true;
  // After the run's fatal file error nothing more is written and the loop is told to stop.
  if (run.flags.fatalio.load()) return false;
  const picctx& ctx = mem.ctx[static_cast<std::size_t>(ctxslot)];
  flogpic pic;
  pic.frame = frame;
  pic.type = type;
  pic.bytes = ctx.sizebytes;
  pic.interlaced = ctx.interlaced;
  pic.altscan = ctx.altscan;
  pic.fieldpct = mem.info[static_cast<std::size_t>(ringslot)].fieldpct;
  pic.intravlc = intravlc;
  // The error is indexed by coding-order frame number and stays 0 with PSNR off.
  if (run.flags.psnr) pic.lumaerr = mem.lumaerr[static_cast<std::size_t>(frame)];
  const std::string line = framelogline(st, pic, run.flags.psnr, run.params.lumasize);
  if (run.files[encunit::framelog].writeline(line)) return true;
  // A failed write becomes the run's fatal file error.
  fatalfileerror(run, " can't write to framelog file, aborting...");
  return false;
}

}  // namespace ostrel
