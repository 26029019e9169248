// The pass readers of the encoder: they fill the input ring with the source frames of the next
// GOP. The pass-1 reader (`readsrc1`, `readsrc1s`) also fingerprints and analyses every frame,
// writes it to the lossless file, scores scene changes one frame behind and decides where the
// GOP ends; the pass-2 reader (`readsrc2`) takes the frames from the frame server or the lossless
// file and checks the server's frames against their pass-1 fingerprints.
//
// Threads: a reader runs as the reader thread of the threaded GOP loops beside the picture
// threads of the previous GOP, or is called directly. It writes only the ring slots from the fill
// slot up to the stop slot, their analysis records, the per-frame entries of the frames it reads,
// the score rings and the ring's state, and its own argument block; the loop awaits it before it
// reads the results or moves the stop slot. Its info-line texts go through the dialog's
// thread-safe setters, its log lines through the log file, which writes each line whole.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "encoder/core/encmem.h"
#include "encoder/core/encrun.h"
#include "encoder/core/records.h"
#include "encoder/bitstream/hdrvals.h"
#include "encoder/bitstream/llsfile.h"
#include "framesource/gopend.h"
#include "framesource/scenescore.h"
#include "framesource/srcring.h"

namespace ostrel {

// Where the readers take a frame from. The encoder's form asks the frame server; tests script it.
class framefetch {
 public:
  virtual ~framefetch() = default;
  // Source frame n into the planes of a ring slot (luma stride = the picture width, chroma stride
  // = half of it). 0, or the frame server's status (6: the fetch failed; the planes may keep
  // their old contents).
  virtual int fetch(int frame, uint8_t* y, uint8_t* u, uint8_t* v) = 0;
};

// The frame server of the run: a ".d2v" project through the decoder library, an AviSynth script
// through the script server (planar 4:2:0 directly; YUY2 through the packed-input area and the
// conversion to the output chroma format, by *CHROMADOWNSAMPLE for 4:2:0).
class serverfetch : public framefetch {
 public:
  serverfetch(const encparams& ep, const encflags& ef, const encmem& mem);
  int fetch(int frame, uint8_t* y, uint8_t* u, uint8_t* v) override;

 private:
  const encparams& ep_;
  const encflags& ef_;
  const encmem& mem_;
};

// The block of the thread form `readsrc1`, eleven words in the loops' order.
struct readjob {
  int32_t len1 = 0, bcount1 = 0, closed1 = 0, activity1 = 0;  // first GOP (two decisions only)
  int32_t len2 = 0, bcount2 = 0, closed2 = 0, activity2 = 0;  // the GOP this call decides
  int32_t stopslot = 0;   // ring slot at which reading stops
  int32_t twodecide = 0;  // 1: decide two GOPs (words 1-4, then 5-8); 0: one (words 5-8)
  int32_t framesleft = 0; // frames of the range not yet handed to a GOP
};

// The pass-2 reader's block: sixteen words, the first six used.
struct srccheck {
  int32_t stopslot = 0;     // ring slot at which reading stops (in)
  int32_t mismatchsum = 0;  // -1 at every call; the fingerprint of the call's last mismatch
  int32_t firstlarge = 0;   // source frame of the run's first large mismatch
  int32_t mismatchpct = 0;  // percentage of the last mismatch
  int32_t largecount = 0;   // frames with a large mismatch (over 5 %)
  int32_t smallcount = 0;   // frames with a small mismatch
  std::array<int32_t, 10> unused{};
};
static_assert(sizeof(srccheck) == 16 * sizeof(int32_t));

// The counters of the pass that the pass-1 readers read (and the direct form's activity result).
struct passcounters {
  int32_t gopcounter = 0;   // GOPs of the pass begun so far (0 before the first)
  int32_t framesleft = 0;   // frames of the range not yet handed to a GOP
  int32_t gopactivity = 0;  // the current GOP's activity index (written by `readsrc1s`)
};

// The readers' own state for the whole run: the score rings and the detector's running state,
// each form's first-frame flag (its first frame is compared with itself) and whether the run's
// first large mismatch was recorded.
struct readstate {
  scorerings rings;
  scdstate scd;
  bool firstthread = true;  // readsrc1
  bool firstdirect = true;  // readsrc1s
  bool largeseen = false;   // readsrc2
};

// What a reader works on. One per pass; `src` and `lls` outlive it.
struct readenv {
  readenv(encrun& r, encmem& m, const encparams& p, const encflags& f, const maskcfg& mk,
          readstate& s, framefetch& fe)
      : run(r), mem(m), ep(p), ef(f), mask(mk), st(s), src(fe), chapters(r.settings.chapflags) {}

  encrun& run;              // keep-going flag, dialog, log, scene-change list, fatal errors
  encmem& mem;              // ring, analysis records, per-frame arrays, scratch planes
  const encparams& ep;
  const encflags& ef;
  const maskcfg& mask;      // *MASK_SHIFT, *MASK_VALUE (used when ef.maskon)
  readstate& st;
  framefetch& src;
  llsrecords* lls = nullptr;            // the lossless file, when ef.lossless
  // By source frame number, 1 = a chapter starts: the run's chapter table (*CHAPTER, the
  // chapter file, *LASTIFRAME), which every loop's reader scores.
  std::span<const uint8_t> chapters;
};

// The texts of a failed fetch: the 80-column info line (text in columns 1-32, the frame number
// right-aligned in columns 35-42, trailing blanks dropped) and the log line.
std::string fetcherrinfo(int pass, int frame);
std::string fetcherrlog(int pass, int frame);

// One frame of the one-pass variable-bitrate sampling into ring slot `slot`, while the readers
// keep going: fetched (a failure reported as the pass-1 reader reports it, the slot keeping what
// it held) and masked, without any analysis.
void vbrfetch(readenv& env, int frame, int slot);

// Thread form and direct call: fills the ring up to job.stopslot from the frames left in
// job.framesleft, then decides one GOP (words 5-8) or two (words 1-4, then 5-8; the second from
// the frames left after the first, open unless a cut or the settings close it); the activity
// index also goes to the per-GOP array at GOP counter + 1 (+ 2 for the second decision). Score
// rings and GOP decisions wrap at 216.
void readsrc1(readenv& env, const passcounters& pc, readjob& job);

// Direct form of the single-thread loops: fills the ring up to its GOP base slot from the pass's
// frames left and decides one GOP: its length n and B count (set on entry to the GOP-length and
// B-frames settings without automatic GOPs), closed_gop := 1 in `hv` when it is closed (left
// alone otherwise), its activity index in pc.gopactivity and the per-GOP array. Score rings and
// GOP decisions wrap at the ring size.
void readsrc1s(readenv& env, passcounters& pc, hdrvals& hv, int32_t& n, int32_t& bcount);

// Pass-2 reader: fills the ring up to chk.stopslot from the frame server or the lossless file and
// checks every frame taken from a script server against its pass-1 fingerprint. Of each frame's
// analysis record it writes only the macroblock luma sums (the coders' brightness weighting); the
// rest comes back from the database.
void readsrc2(readenv& env, srccheck& chk);

// The source check of one frame: fingerprint now `now` against `before` from pass 1. A pass-2
// fingerprint of 0 cannot be divided by: it counts as a large mismatch of 100 %.
void srcmismatch(readstate& st, srccheck& chk, int frame, int32_t now, int32_t before);

}  // namespace ostrel
