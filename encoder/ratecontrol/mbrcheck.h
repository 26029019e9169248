// The maximum-bitrate decision of constant quality: the first accept-or-redo decision after each
// coding attempt of a GOP in the constant-quality mode with a maximum bitrate. A GOP above the
// maximum bitrate gets coarser type quantisers and is coded again (pictures with forced
// quantisers keep theirs: the loop hands the raised quantisers to the other pictures only); a GOP
// within it, with the decoder-buffer check on, has every window of two anchor pictures and at most
// one B picture held against the decoder buffer: where a window's sizes add up to more than the
// buffer, they are shrunk until it fits and become size caps (`piccap`) for the pictures' next
// coding (a picture with a forced quantiser keeps its size: the others of its window give way, and
// where they cannot, the window is left as coded). `vbvcheck` follows only when the decision asked
// for no redo.
#pragma once

#include <cstdint>
#include <span>

#include "encoder/ratecontrol/ipbq.h"
#include "encoder/core/rcplan.h"
#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {

// The window state between pictures: the two most recent anchors (sizes in bytes, picture types
// 1 I, 2 P; type 0 before the second anchor of the encode) and the coding-order number of the
// most recent P picture.
struct mbrwinstate {
  int32_t older = 0, newer = 0;
  int32_t oldertype = 0, newertype = 0;
  int32_t lastp = 0;
};

// The window state of a pass. Every check of a GOP starts from the state that the previous GOP's
// last check left (`kept`, taken at the GOP's first check), whatever earlier attempts of the same
// GOP shrank or which decision sent them back.
struct mbrwindow {
  mbrwinstate now;
  mbrwinstate kept;
  int32_t gop = 0;  // the GOP whose first check took `kept`
};

// What the decisions read of the loop and the settings for one attempt of a GOP.
struct mbrgop {
  int32_t gop = 1;          // GOP number of the pass
  int n = 0;                // pictures of the GOP, 0..36
  int32_t framesdone = 0;   // coding-order number of the GOP's first picture
  int32_t gopbitrate = 0;   // trunc(GOP bits x frame rate / n), bit/s
  int32_t maxbitrate = 0;   // bit/s
  int profile = 1;          // 1..4
  int32_t vbvbytes = 0;     // the decoder buffer in bytes
  bool novbv = false;       // *NOVBV: no window check
  std::span<const int32_t> piclist;  // the pass's pictures by coding-order number: bytes | type << 30
  // Bit k set: the picture at coding position k + 1 has a forced quantiser and keeps its size in
  // every attempt, so the window check shrinks only the other pictures of its windows.
  uint64_t pinned = 0;
};

// Windows that no size cap can make fit, left as they are without sending the GOP back: the older
// anchor that stays as coded (the previous GOP's last anchor before a GOP's head B pictures) is
// larger than the buffer by itself (`unfit`), or the pinned pictures of the window overfill it
// with that anchor (`forcedunfit`).
struct winresult {
  int unfit = 0;
  int32_t firstunfit = -1;  // coding-order number of the first such window's B picture
  int forcedunfit = 0;
  int32_t firstforcedunfit = -1;  // coding-order number of the picture that closes the first one
};

// The decision on the type quantisers. Gives up (both redo counters 0) once all three are above
// 30.9. Above the maximum bitrate: all three x the raise ratio r (at least 1.07, 1.05, 1.05, 1.03
// for profile 1..4; the GOP's excess x 1.05, 1.03, 1.03, 1.02, or x 1.05 from the fourth raise;
// r at most 1.6, 1.5, 1.4, 1.3 or 1.25 as their mean exceeds 6, 8, 10, 12 or 16), at most 31.0,
// and a redo (`redos` + 1, `winredos` kept). Else `redos` = 0 and the window check (with
// *NOVBV nothing more).
winresult mbrcheck(float& qi, float& qp, float& qb, vbvstate& vs, mbrwindow& w, redoctx& rc,
                   const mbrgop& g, sizecaps& caps);

// The window check of an attempt whose sizes are in g.piclist: every picture's cap is its own
// size, the pictures of an overfull window that are not pinned get their shrunk sizes, and
// `winredos` = the number of overfull windows that caps can make fit; above 0 the GOP is sent back
// (B count 0, anchor put back, the saved anchor restored when the GOP needs it; `redos` stays).
// At 0 the GOP is accepted.
winresult windowcheck(vbvstate& vs, mbrwindow& w, redoctx& rc, const mbrgop& g, sizecaps& caps);

}  // namespace ostrel
