/*
 * Drives the progress dialog of a dialog run and its window title through four calls made by each
 * GOP loop. `progressstart` prepares the controls for one mode, using the `starts` table.
 * `passtimer` reads the pass clock at the top of each GOP. `progressof` gathers the run's counters
 * into a `gopprogress`, which `progressgop` turns into texts. `progressend` and `progressbuffer`
 * write the pass time and the buffer bar. Every writer first asks `dialogof`, so a silent run
 * writes nothing.
 */
#include "encoder/passes/progress.h"

#include <cmath>

#include "common/edits.h"
#include "common/text.h"
#include "encoder/bitstream/bits.h"

namespace ostrel {

namespace {

// The dialog of a dialog run; null in a silent run.
dialog* dialogof(jobstate& job) { return job.dialogrun ? job.dlg.get() : nullptr; }

// What each mode writes at its start.
struct modestart {
  // The mode this row serves; each kind has exactly one row, so `progressstart` applies exactly
  // one.
  passkind kind;
  const char* mode;     // 1013
  const char* caption;  // 1018; null: left as it is
  bool prefix;          // the title's percentage prefix and the frames to encode (1059)
  // `keep` leaves the buffer-view box untouched; `onunlessnovbv` only enables it and never checks
  // it.
  enum { keep, off, onunlessnovbv } bufview;  // 1075
  bool resetbar;        // 1008 := 0
};

constexpr const char* stats1 = " encoding statistics pass 1";

// The first pass of an encode (pass 1, CQ, CQ with MBR, VBR sampling) gets the title prefix and
// frame count; the later passes reset the bar instead.
constexpr modestart starts[] = {
    {passkind::pass1, "pass 1", stats1, true, modestart::off, false},
    {passkind::cq, "CQ", stats1, true, modestart::off, false},
    {passkind::cqmbr, "CQ, MBR", stats1, true, modestart::keep, false},
    {passkind::intermediate, "intermediate", " encoding statistics intermediate pass", false,
     modestart::keep, true},
    {passkind::pass2, "pass 2", " encoding statistics pass 2", false, modestart::onunlessnovbv,
     true},
    {passkind::vbrsampling, "sampling", stats1, true, modestart::off, false},
    {passkind::vbrfinal, "1 pass VBR", nullptr, false, modestart::onunlessnovbv, false},
};

// The window title with its first three characters replaced by `p` (I3).
std::string titlewith(std::string title, int p) {
  // A title shorter than three characters is padded first, so the replace always has three
  // characters to overwrite; for example, 7 gives "  7".
  if (title.size() < 3) title.resize(3, ' ');
  return title.replace(0, 3, fmti(p, 3));
}

}  // namespace

void progressstart(jobstate& job, passkind kind, int nframes, bool vbvcheck) {
  dialog* d = dialogof(job);
  if (!d) return;
  for (const modestart& m : starts) {
    if (m.kind != kind) continue;
    if (m.prefix) {
      // The title moves six characters to the right behind the percentage's place, which every
      // later update fills.
      const std::string title = d->title();
      // The title is read before it is set and cut to 100 characters, so the new title is at most
      // 106 characters long.
      d->settitle("   %  " + title.substr(0, 100));
    }
    d->settext(ctl_passmode, m.mode);
    if (m.caption) d->settext(ctl_statsgroup, m.caption);
    if (m.prefix) d->settext(ctl_framecount, adjustl(fmti(nframes, 8)) + "  frames");
    if (m.bufview == modestart::off) {
      d->setenabled(ctl_bufferview, false);
      d->setchecked(ctl_bufferview, false);
      job.bufview.store(false);  // the box's state is the flag; no callback follows a program write
    } else if (m.bufview == modestart::onunlessnovbv && vbvcheck) {
      d->setenabled(ctl_bufferview, true);
    }
    if (m.resetbar) d->setint(ctl_passbar, 0);
  }
}

gopprogress progressof(const encrun& run, const passtimer& timer, int nframes, int n, int gopbcount) {
  const passcount& c = run.count;
  gopprogress g;
  // The clock values are copied as read at the top of the GOP, so `t` lags behind the GOP just
  // coded.
  g.t = timer.t, g.gopfps = timer.gopfps, g.remaining = timer.remaining;
  g.framesdone = c.framesdone;
  g.nframes = nframes;
  g.icount = c.icount, g.pcount = c.pcount, g.bcount = c.bcount;
  g.n = n;
  g.gopbcoded = c.gopbcount;
  g.gopbcount = gopbcount;
  g.closedgop = run.hdr.closed_gop == 1;
  g.stream = run.flags.writestream;
  g.gopbitrate = c.gopbitrate, g.minbitrate = c.minbitrate, g.maxbitrate = c.maxbitrate;
  g.sumbits = c.sumbits;
  g.fps = run.flags.fps;
  g.lossless = run.flags.lossless;
  g.width = run.params.width, g.height = run.params.dispheight;
  return g;
}

void passtimer::start(runclock& clock) {
  t = clock.passsecs(true, 0.0f);
  rounded = 0;
  changed = false;
  gopfps = 0.0f;
  remaining = 0;
}

// `prev` is the previous top's reading, so `gopfps` divides this GOP's pictures by the time since
// the last GOP began.
void passtimer::top(runclock& clock, const jobstate& job, int n, int nframes, int framesdone,
                    int framesleft) {
  const float prev = t;
  t = clock.passsecs(false, job.pausedsecs.load());
  const float dt = t - prev;
  const int r = roundhalf(t);
  // `changed` compares whole seconds, which lets the loops update the dialog at most about once
  // per second.
  changed = r != rounded;
  rounded = r;
  gopfps = dt > 0.0f ? static_cast<float>(n) / dt : 0.0f;
  remaining = 0;
  // On the first GOP nothing is coded yet and no estimate is made. For example, with 1000 frames,
  // 200 done and t = 40 s, the estimate is 800 × 40 / 200 = 160 s.
  if (nframes != framesleft) {
    remaining = roundhalf(static_cast<float>(nframes - framesdone) * t /
                          static_cast<float>(nframes - framesleft));
  }
}

int progresspct(int framesdone, int nframes) {
  if (nframes <= 0) return 0;
  // For example, 1 of 3 frames gives 33.33, which rounds to 33.
  return roundhalf(static_cast<float>(framesdone) * 100.0f / static_cast<float>(nframes));
}

std::string quantline(float qi, float qp, float qb) {
  return "Q:   I" + fmtf(qi, 5, 2) + "   P" + fmtf(qp, 5, 2) + "   B" + fmtf(qb, 5, 2);
}

void progressgop(jobstate& job, const gopprogress& g) {
  dialog* d = dialogof(job);
  if (!d) return;
  auto seti8 = [d](int id, int64_t v) { d->settext(id, adjustl(fmti(v, 8))); };
  d->settext(ctl_timeleft, adjustl(hhmmss(g.remaining)));
  d->settext(ctl_timeused, adjustl(hhmmss(roundhalf(g.t))));
  d->settext(ctl_gopfps, adjustl(fmtf(g.gopfps, 6, 1)));
  // The pass's mean frame rate; 0 until the pass clock has moved (no division by zero).
  const float avgfps = g.t > 0.0f ? static_cast<float>(g.framesdone) / g.t : 0.0f;
  d->settext(ctl_avgfps, adjustl(fmtf(avgfps, 6, 1)));
  seti8(ctl_allpics, int64_t{g.icount} + g.pcount + g.bcount);
  seti8(ctl_ipics, g.icount);
  seti8(ctl_ppics, g.pcount);
  seti8(ctl_bpics, g.bcount);
  seti8(ctl_gopsize, g.n);
  // A GOP with no coded B pictures shows "-" instead of the frame source's B count.
  if (g.gopbcoded > 0) {
    seti8(ctl_gopbcount, g.gopbcount);
  } else {
    d->settext(ctl_gopbcount, "-");
  }
  d->settext(ctl_gopkind, g.closedgop ? "closed" : "open");
  const int p = progresspct(g.framesdone, g.nframes);
  d->setint(ctl_passbar, p);
  d->settext(ctl_percent, adjustl(fmti(p, 3) + "%"));
  if (g.title != titlepct::none) {
    // For example, p = 50 shows 25 in the first pass of two and 75 in the second.
    const int shownpct = g.title == titlepct::whole  ? p
                         : g.title == titlepct::half ? p / 2
                                                     : 50 + p / 2;
    d->settitle(titlewith(d->title(), shownpct));
  }
  if (g.stream) {
    seti8(ctl_gopbitrate, g.gopbitrate / 1000);
    seti8(ctl_minbitrate, g.minbitrate / 1000);
    seti8(ctl_maxbitrate, g.maxbitrate / 1000);
    // The average is in kbit/s: for example, 50,000,000 bits over 250 frames at 25 fps gives 5000.
    const double avg = g.framesdone > 0 ? static_cast<double>(g.sumbits) * g.fps /
                                              (static_cast<double>(g.framesdone) * 1000.0)
                                        : 0.0;
    seti8(ctl_avgbitrate, std::llround(avg));
    d->settext(ctl_statusline, quantline(g.qi, g.qp, g.qb));
  }
  // This comes after the quantiser line, so with both `stream` and `lossless` set, the status line
  // ends up showing the lossless size.
  if (g.lossless) {
    const float rec = static_cast<float>(g.llsnextrec);
    const float raw = static_cast<float>(g.framesdone) * 1.5f * static_cast<float>(g.width) *
                      static_cast<float>(g.height);
    // The percentage compares the records written (65536 bytes each) with framesdone × 1.5 × width
    // × height; it is 0 before any frame is done.
    const int q = raw > 0.0f ? roundhalf(rec * 65536.0f * 100.0f / raw) : 0;
    d->settext(ctl_statusline, "lossless file: " + adjustl(fmtf(rec * 0.0000625f, 10, 3)) +
                                   " GB (" + adjustl(fmti(q, 4)) + "%)");
  }
}

void progressend(jobstate& job, passkind kind, float t) {
  dialog* d = dialogof(job);
  if (!d) return;
  d->settext(kind == passkind::pass2 || kind == passkind::vbrfinal ? ctl_pass2time : ctl_pass1time,
             adjustl(hhmmss(roundhalf(t))));
}

void progressbuffer(jobstate& job, bool vbvcheck, int32_t lowest, int32_t vbvbits) {
  dialog* d = dialogof(job);
  // The `vbvbits` guard keeps the percentage from dividing by zero. For example, a lowest fullness
  // of 1,000,000 of 1,835,008 bits gives 54.
  if (!d || !job.bufview.load() || !vbvcheck || vbvbits <= 0) return;
  d->setint(ctl_bufferbar, roundhalf(static_cast<float>(lowest) * 100.0f /
                                     static_cast<float>(vbvbits)));
}

// The line is read back from the dialog's own texts, so it shows whatever `progressstart` and
// `progressgop` last wrote.
std::string progressline(const dialog& dlg) {
  return dlg.gettext(ctl_passmode) + "  " + dlg.gettext(ctl_percent) + "  " +
         dlg.gettext(ctl_allpics) + "/" + dlg.gettext(ctl_framecount) + ", " +
         dlg.gettext(ctl_avgfps) + " fps, " + dlg.gettext(ctl_timeused) + " used, " +
         dlg.gettext(ctl_timeleft) + " left";
}

}  // namespace ostrel
