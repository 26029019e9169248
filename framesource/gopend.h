// Where the next GOP ends: decided by the pass-1 reader from the scene-score and complexity rings.
//
// A GOP ends just before the next scene cut; when the cut is too far away the frames up to it are
// split into GOPs that suit the B-picture pattern. With automatic GOPs the B count follows how
// busy the frames are. The decision also gives the GOP's closed flag and its activity index for
// rate control.
#pragma once

#include <cstdint>

#include "framesource/srcring.h"

namespace ostrel {

struct encparams;
struct encflags;

// The settings the decision reads.
struct gopcfg {
  bool autogop = true;      // *AUTOGOP
  int automax = 15;         // its largest GOP length, 8..18
  int goplen = 15;          // the GOP-length setting, 1..36
  int bframes = 2;          // the B-frames setting (fixed GOPs)
  int maxb = 2;             // the largest automatic B count: 3 with *B3, else 2
  bool closedgops = false;  // *CLOSEDGOPS
  bool dvsource = false;    // *DVSOURCE
  bool interlaced = false;  // *INTERLACED
};

// The settings as the set-up left them in the run records.
gopcfg gopcfgof(const encparams& p, const encflags& f);

// The longest GOP the settings allow: the automatic maximum with *AUTOGOP, else the GOP length.
int gopmaxlen(const gopcfg& cfg);

// The frames a decision looks at: the frames left, at most twice the longest GOP.
int gopwindow(int framesleft, const gopcfg& cfg);

// How many frames from a GOP's start its decision looks at (the frames 1.. before this are
// scanned for a cut): the window, less its last two frames when the window is the full two longest
// GOPs (the range goes on past it). Every reader has read and scored these frames when it decides,
// whatever its ring size, so the decision does not depend on the reader.
int gopscanlimit(int window, const gopcfg& cfg);

// The automatic split for a cut n frames ahead (n 1..36; outside, the nearest entry) with the
// given B count (3 takes the column of 2).
int goptable(int n, int bcount);

// A GOP length that suits the B-picture pattern for a cut n frames ahead (n 1..72; outside, the
// nearest entry): the table entry for B count 0..3 and the closed-GOPs setting, or `length`
// unchanged for another B count; then at most `maxlen`.
int goplegal(int n, int bcount, int length, int maxlen, bool closedgops);

// Shortens a long GOP that follows a short one. `memory` holds the previous length recorded
// here and receives the returned one.
int gopsmooth(int length, int bcount, bool closed, int32_t& memory);

struct gopdecision {
  int32_t length = 1;    // frames in the GOP
  int32_t bcount = 0;    // B pictures between anchors
  bool closed = false;   // closed_gop
  int32_t activity = 1;  // activity index, 1..32
};

// Decides the GOP that starts at the ring's score cursor: scans the scores of the frames before
// `gopscanlimit` for a cut (never an entry not yet scored: up to the ring's score index, and
// the range's last frame once its score is set), sums their complexities, and derives length, B count, closed flag
// and activity index. `gopcounter` is the pass's GOP counter (0 before the first GOP); `second`
// marks the second decision of a call that decides two GOPs: the GOP after the counter's, never
// the pass's first (which is always closed). Stores the activity index in the
// per-GOP array (entry gopcounter + 1, one further for the second decision), records the length
// for the smoothing and moves the score cursor past the GOP. `wrap` is the ring wrap of the
// reader form: 216 (thread reader) or the ring size (direct reader).
gopdecision gopdecide(srcring& ring, const scorerings& rings, srcarrays& arrays,
                      const gopcfg& cfg, int window, int gopcounter, bool second, int wrap);

}  // namespace ostrel
