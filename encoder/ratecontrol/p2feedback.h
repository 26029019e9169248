// The second pass's rate control per GOP: `p2ratectl` gives the GOP's base quantiser, the plan's
// quantiser corrected by how far the bits produced so far stray from the plan, with short, 40-GOP
// and 200-GOP memories of its corrections; when the encode keeps undershooting it re-bases the rest
// of the plan on the bits actually produced. `qraise` is the first accept-or-redo decision after a
// coding attempt: a GOP above the maximum bitrate gets coarser type quantisers and is coded again.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "encoder/core/rcplan.h"
#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {

// The feedback memories, kept for the pass; GOP 1 resets them.
struct p2state {
  std::array<float, 13> shortring{};  // the last n correction factors, entries 1..n (n 5..10)
  int32_t shortidx = 1;
  std::array<float, 41> ring40{};     // entries 1..40
  int32_t idx40 = 1;
  std::array<float, 201> ring200{};   // entries 1..200
  int32_t idx200 = 1;
  float shortmean = 1.0f;             // within 0.5..2.0
  float mean40 = 1.0f;                // within 0.88..1.12
  float mean200 = 1.0f;               // at least 0.88
  // The clip's own scale on the plan's quantisers. The plan takes its quantisers from a fixed
  // bits-to-quantiser curve; content whose bits fall faster with the quantiser (film grain,
  // sensor noise) lands far below the plan at those quantisers, further than the feedback's
  // bounded corrections can reach. Once the first coding of a GOP brings less than half its
  // planned bits, the scale starts from it (`p2rescale`) and follows the measured coding of every
  // later GOP; until then it is 1.0 and leaves the quantisers as they are.
  float modelscale = 1.0f;
  // How steeply the clip's bits fall with the quantiser once the scale is learnt: bits ~
  // 1 / q^slope, within 1..3; 2 when the scale starts, then measured on GOPs that the
  // maximum-bitrate decision coded again. Grain coded finely loses its bits fast (a slope of 2
  // and more). 1.0 while no scale is learnt.
  float slope = 1.0f;
  float factor = 1.0f;  // the ladder's correction factor of the current GOP
};

// What the loop hands `p2ratectl` for GOP g.
struct p2gop {
  int g = 1;              // pass-2 GOP number, from 1
  int gops = 0;           // GOPs of the plan
  int32_t framesleft = 0; // frames still to code
  int64_t produced = 0;   // bits of the accepted GOPs so far
  int32_t mbcount = 0;    // macroblocks per picture
  // The previous GOP's measured coding (its first, or the one after `p2rescale`), before any
  // decision raised a quantiser: its bits (0: none) and its I quantiser.
  int64_t firstbits = 0;
  float firstqi = 0.0f;
  // Its next coding when the maximum-bitrate decision raised the quantisers of that one: bits
  // (0: none) and I quantiser.
  int64_t raisedbits = 0;
  float raisedqi = 0.0f;
};

struct p2result {
  float base = 1.0f;      // the GOP's base quantiser, for `setqipb`
  bool replanned = false; // the rest of the plan now starts from the bits produced
  float pct = 0.0f;       // the re-based plan's total against the allocation's, percent
  std::string infoline;   // on a re-plan: the dialog's info line
  std::string logline;    // on a re-plan: the log line
};

// The correction factor of a distance d (bits per macroblock from the plan, positive above it)
// with `framesleft` frames still to code: the first ladder step that d passes, 1.0 if none.
float p2factor(int64_t d, int32_t framesleft);

// The short memory's length by frames left: 5 below 500, 6 below 800, 8 below 1000, else 10.
int p2shortlen(int32_t framesleft);

// The base quantiser of GOP g; updates the memories and, on a re-plan, `plan.cum` of GOPs after g.
p2result p2ratectl(p2state& st, gopplan& plan, const p2gop& gop);

// The decision after the first coding of GOP g (`bits`, coded with I quantiser `qi`), before the
// maximum-bitrate decision: when no scale is learnt yet and the GOP brought less than half its
// planned bits, the scale starts there (the quantiser that would have met the plan against the
// plan's, on a slope of 2) and the result is true: the GOP is coded again with `base`, the
// scale's base quantiser with the GOP's corrections. Else false and nothing changes.
bool p2rescale(p2state& st, const gopplan& plan, int g, int64_t bits, float qi, float& base);

// The maximum-bitrate decision after a pass-2 coding attempt of a GOP of `gopbitrate` bit/s:
// accepted (`redos` = 0) when every quantiser is above 30.9 or the GOP is within `maxbitrate`;
// else the three quantisers x the raise ratio (at least 1.07, 1.05, 1.05, 1.03 for profile 1..4),
// at most 31.0, and a redo (`askredo`, no status text). On a clip whose bits fall with the
// quantiser to the power `slope` (the feedback's, 1.0 unless it learnt one) the raise ratio is
// taken to the power 1 / slope (at least 1.03), so that the GOP is not pushed far below the
// maximum.
void qraise(float& qi, float& qp, float& qb, vbvstate& vs, redoctx& rc, int32_t gopbitrate,
            int32_t maxbitrate, int profile, float slope = 1.0f);

}  // namespace ostrel
