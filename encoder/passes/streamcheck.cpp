/*
 * Runs the declared-buffer model GOP by GOP and turns its tallies into end-of-pass warnings. Fill
 * level, underflows and worst shortfall persist in the run's pass counters between declaredgop
 * calls, and streamnotes reads them with the header values after the pass.
 */
#include "encoder/passes/streamcheck.h"

#include <algorithm>
#include <cmath>

#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {

namespace {

std::string kbits(int64_t bps) { return std::to_string(bps / 1000) + " kbit/s"; }

const char* levelname(int mpeglevel) {
  return mpeglevel == 3 ? "High" : mpeglevel == 2 ? "High-1440" : "Main";
}

}  // namespace

// Example: a value of 112 declares 112 x 16384 = 1,835,008 bits.
int64_t declaredbuffer(const hdrvals& hv) { return int64_t{hv.vbv_buffer_size_value} * 16384; }

int64_t declaredperiod(const hdrvals& hv, double fps) {
  // In 400 bit/s units, 20000 at 25 fps gives 320,000 bits per picture; zero fps gives 0, so the
  // model never refills.
  return fps > 0.0 ? static_cast<int64_t>(static_cast<double>(hv.bit_rate_value) * 400.0 / fps) : 0;
}

void declaredgop(encrun& run, int64_t headerbits, std::span<const picjob> jobs) {
  passcount& c = run.count;
  const int64_t size = declaredbuffer(run.hdr);
  const int64_t period = declaredperiod(run.hdr, run.flags.fps);
  // A negative level marks a model not yet run, so the first GOP starts it full.
  if (c.declfull < 0) c.declfull = size;
  int64_t take = headerbits;
  for (const picjob& job : jobs) {
    take += run.mem.ctx[static_cast<std::size_t>(job.ctxslot)].sizebits;
    // The header bits leave together with the first picture only, since take is reset after each
    // removal.
    c.declfull -= take;
    take = 0;
    ++c.declpics;
    if (c.declfull < 0) {
      ++c.underflows;
      c.shortfall = std::max(c.shortfall, -c.declfull);
      c.declfull = 0;
    }
    // Refill follows the removal and stops at the buffer size.
    c.declfull = std::min(c.declfull + period, size);
  }
}

void addnote(encrun& run, bool error, std::string text) {
  run.flags.endnotes.push_back(endnote{error, std::move(text)});
}

void streamnotes(encrun& run) {
  const encparams& ep = run.params;
  const hdrvals& hv = run.hdr;
  const passcount& c = run.count;
  const int64_t declared = int64_t{hv.bit_rate_value} * 400;
  const int64_t levelrate = levelmaxbitrate(ep.mpeglevel);
  const int level = std::clamp(ep.mpeglevel, 1, 3);
  const int64_t levelbuf = levelbufsize[static_cast<std::size_t>(level)];
  const std::string lname = std::string("MPEG level ") + levelname(level);
  const int frames = c.framesdone;
  // With no frames there is no average to form, so no note is written.
  if (frames <= 0) return;

  const int64_t avg = std::llround(static_cast<double>(run.m2v.streambits) * run.flags.fps / frames);
  if (avg > declared) {
    std::string t = "the stream averages " + kbits(avg) + ", above the " + kbits(declared) +
                    " its header declares";
    // The level's rate is named only when it differs from the declared one, so the same figure is
    // not given twice.
    if (avg > levelrate && levelrate != declared) t += " and the " + kbits(levelrate) + " of " + lname;
    addnote(run, false, t);
  }
  if (declared > levelrate)
    addnote(run, false, "the header declares " + kbits(declared) + ", above the " + kbits(levelrate) + " of " + lname);
  const int64_t buf = declaredbuffer(hv);
  if (buf > levelbuf)
    addnote(run, false, "the header declares a decoder buffer of " + std::to_string(buf) + " bits, above the " +
                            std::to_string(levelbuf) + " bits of " + lname);
  if (c.underflows > 0)
    addnote(run, false, std::to_string(c.underflows) + " of " + std::to_string(c.declpics) +
                            " pictures underflow the decoder buffer of " + std::to_string(buf) +
                            " bits filled at the " + kbits(declared) + " the header declares (largest shortfall " +
                            std::to_string(c.shortfall) + " bits)");
}

}  // namespace ostrel
