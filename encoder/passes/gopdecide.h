// The steps that the modes which code a GOP again share around their accept-or-redo decisions:
// the attempt's picture bits for the decoder-buffer model, the redo context of a decision, the
// decoder-buffer check as the last decision, and the frame log of an accepted GOP.
#pragma once

#include <cstdint>

#include "encoder/core/encrun.h"
#include "encoder/passes/gopcode.h"
#include "encoder/ratecontrol/vbvcheck.h"

namespace ostrel {

// The bits of the attempt's pictures (headers not included), with `picbits` of run.vbv filled:
// entry 1 the header bits, entry i the bits of the picture at coding position i + 144.
int64_t attemptbits(encrun& run, const gopattempt& at);

// The GOP bitrate of `bits` over n pictures: trunc(bits x frame rate / n), 0 without pictures.
int32_t gopbitrateof(const encrun& run, int64_t bits, int n);

// What a decision between the loop's attempts gets to send a GOP back. The loop puts its own
// anchors back before a redo (the previous GOP's last anchor stays in its spare slot), so the
// decisions have nothing to restore: `anchor` is a scratch word. A redo's status text goes to the
// status line of the progress dialog.
redoctx decisionctx(encrun& run, int& anchor);

// The decoder-buffer check of an attempt of n pictures as the last decision: a redo draws the
// buffer bar and asks for the GOP again.
gopverdict bufferdecision(encrun& run, int n, std::array<float, maxgoppics + 1>& factors, redoctx& rc);

// The frame log of the accepted GOP's pictures, in coding order. False after a fatal write error.
bool logpictures(encrun& run, const gopattempt& at);

}  // namespace ostrel
