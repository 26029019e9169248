// The progress display of a dialog run: the pass's texts in progress dialog 101 and the
// percentage in the dialog's window title.
//
// Each GOP loop prepares the dialog when its pass starts (`progressstart`), reads the pass clock
// at the top of every GOP (`passtimer`), updates the dialog after a GOP when the rounded pass time
// has changed or no frame is left (`progressgop`), and leaves its pass time in the dialog when the
// pass ends (`progressend`). The loops that check the decoder buffer also draw the buffer bar
// (`progressbuffer`). In a silent run (or without a dialog) none of this writes anything.
//
// Texts are the fixed edits of common/edits.h with the blanks in front removed. Every call runs
// on the stage thread between GOPs, while no picture thread runs; the dialog's setters are
// thread-safe, and a view of the dialog (the terminal echo) learns of each change.
#pragma once

#include <cstdint>
#include <string>

#include "common/clocks.h"
#include "encoder/core/encrun.h"
#include "encoder/core/jobstate.h"

namespace ostrel {

// Controls of dialog 101 that the passes write.
enum : int {
  ctl_passbar = 1008,      // progress bar: percentage of the frames to encode that are done
  ctl_passmode = 1013,     // mode of the running pass
  ctl_gopbitrate = 1014,   // bitrate in kbit/s: current GOP, lowest, highest, average
  ctl_minbitrate = 1015,
  ctl_maxbitrate = 1016,
  ctl_avgbitrate = 1017,
  ctl_statsgroup = 1018,   // caption of the statistics group
  ctl_timeleft = 1019,     // remaining time
  ctl_timeused = 1020,     // time used by the pass
  ctl_pass1time = 1021,    // time of pass 1
  ctl_pass2time = 1023,    // time of pass 2
  ctl_gopfps = 1027,       // frames per second: last GOP, average of the pass
  ctl_avgfps = 1061,
  ctl_allpics = 1028,      // pictures coded: all, I, P, B
  ctl_ipics = 1029,
  ctl_ppics = 1030,
  ctl_bpics = 1031,
  ctl_framecount = 1059,   // frames to encode
  ctl_totaltime = 1060,    // total time
  ctl_gopsize = 1062,      // last GOP: pictures, B count, "open" or "closed"
  ctl_gopbcount = 1063,
  ctl_gopkind = 1064,
  ctl_percent = 1065,      // percentage beside the progress bar
  ctl_bufferbar = 1074,    // lowest decoder-buffer fullness of the last check, percent
  ctl_statusline = 1076,   // quantisers, lossless-file size, decoder-buffer messages
};

// The encoding modes as the display names them.
enum class passkind {
  pass1,         // first pass of a two-pass encode
  cq,            // one-pass constant quality
  cqmbr,         // constant quality with a maximum bitrate
  intermediate,  // the intermediate pass of the two-pass allocation
  pass2,         // second pass
  vbrsampling,   // one-pass variable bitrate, analysis
  vbrfinal,      // one-pass variable bitrate, final encode
};

// Pass start, dialog run only, before the pass clock starts. By mode: the title gets its
// percentage prefix "   %  " (the first pass of an encode only: pass 1, CQ, CQ with maximum
// bitrate, VBR analysis); the mode text (1013) and the statistics caption (1018); the frames to
// encode (1059) where the title gets its prefix; the buffer-view box 1075 disabled and unchecked
// (pass 1, CQ, VBR analysis) or enabled unless `vbvcheck` is false (pass 2, VBR final encode);
// the progress bar set to 0 (intermediate pass, pass 2). The mode's own further controls are its
// loop's.
void progressstart(jobstate& job, passkind kind, int nframes, bool vbvcheck);

// The pass clock as a GOP loop reads it: started with the pass, read at the top of every GOP.
struct passtimer {
  float t = 0.0f;         // pass time at the top of the current GOP, seconds
  int rounded = 0;        // `roundhalf`(t) of the previous reading (0 at the start)
  bool changed = false;   // the rounded time differs from that of the previous GOP
  float gopfps = 0.0f;    // the GOP's pictures / seconds since the previous reading; 0 without time
  int remaining = 0;      // remaining seconds, estimated from the frames coded so far

  // Starts the pass clock: t = the pass time just restarted; the rounded time 0.
  void start(runclock& clock);
  // The top of a GOP of n pictures; `framesdone` and `framesleft` as they stand before the GOP.
  void top(runclock& clock, const jobstate& job, int n, int nframes, int framesdone,
           int framesleft);
};

// How the window title shows the percentage p of a pass.
enum class titlepct {
  none,        // not written (intermediate pass, VBR analysis)
  whole,       // p: one-pass modes
  half,        // p div 2: the first pass of two
  secondhalf,  // 50 + p div 2: the second pass of two
};

// What the display shows after a GOP: the counters as they stand once the GOP is accounted for.
struct gopprogress {
  float t = 0.0f;          // pass time at the top of this GOP (passtimer::t)
  float gopfps = 0.0f;     // passtimer::gopfps
  int remaining = 0;       // passtimer::remaining
  int framesdone = 0;      // frames of the pass coded, this GOP included
  int nframes = 0;         // frames to encode
  int icount = 0, pcount = 0, bcount = 0;  // pictures coded in the pass, by type
  int n = 0;               // pictures of this GOP
  int gopbcoded = 0;       // B pictures this GOP coded
  int gopbcount = 0;       // the GOP's B count (from the frame source or the database GOP header)
  bool closedgop = false;  // closed_gop of this GOP
  titlepct title = titlepct::whole;
  // With `stream` (the pass writes the stream): bitrates and quantisers.
  bool stream = false;
  int32_t gopbitrate = 0, minbitrate = 0, maxbitrate = 0;  // bit/s
  int64_t sumbits = 0;     // bits of the accepted GOPs
  double fps = 0.0;        // frame rate of the source
  float qi = 0.0f, qp = 0.0f, qb = 0.0f;  // the quantisers the status line shows
  // With `lossless`: the status line shows the lossless file's size instead.
  bool lossless = false;
  int64_t llsnextrec = 0;  // next record number of the lossless file (65536-byte records)
  int width = 0, height = 0;  // picture size of the source
};

// What the display shows after a GOP of `n` pictures whose frame source allowed `gopbcount` B
// pictures: the pass clock's readings, the pass's counts (run.count), the GOP's kind, and what the
// pass writes (stream, lossless file). The caller adds the title's form, the quantisers and the
// lossless file's next record.
gopprogress progressof(const encrun& run, const passtimer& timer, int nframes, int n, int gopbcount);

// The percentage of the frames to encode that are done, rounded half up (single precision).
int progresspct(int framesdone, int nframes);

// The quantiser line of the status line (1076): "Q:   I", "   P", "   B", each followed by its
// quantiser with the edit F5.2.
std::string quantline(float qi, float qp, float qb);

// The update after a GOP, dialog run only: remaining and used time (1019, 1020), frame rates
// (1027, 1061), picture counts (1028-1031), the GOP (1062-1064), the percentage (1008, 1065,
// title); then with `stream` the bitrates (1014-1017) and the quantiser line (1076), and with
// `lossless` the lossless file's size (1076).
void progressgop(jobstate& job, const gopprogress& g);

// End of a pass, dialog run: its time `t` (the top of its last GOP) into the pass-1 time (1021)
// or, for the second pass and the final encode of one-pass VBR, the pass-2 time (1023).
void progressend(jobstate& job, passkind kind, float t);

// The buffer bar (1074), when the buffer view is on and the pass checks the decoder buffer:
// the lowest fullness `lowest` of the last check as a percentage of the buffer size in bits.
void progressbuffer(jobstate& job, bool vbvcheck, int32_t lowest, int32_t vbvbits);

// One line of the pass's progress for a view without the window (the terminal): mode,
// percentage, pictures coded of the frames to encode, average frame rate, time used and left.
std::string progressline(const dialog& dlg);

}  // namespace ostrel
