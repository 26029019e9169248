// The decoder-buffer (VBV) check: the last accept-or-redo decision after a coded GOP. It runs a
// model of the decoder's buffer over the GOP's pictures (ISO/IEC 13818-2 Annex C, the variable-
// bitrate form: the buffer fills at the header's bitrate until it is full, and each picture leaves
// it whole at its decoding time) and either accepts the GOP, committing the fullness it leaves, or
// raises the factors of some of its pictures and asks the loop to code it again.
//
// Every accept-or-redo decision (`qraise`, the maximum-bitrate checks of constant quality,
// `vbvcheck`) reports only through `redos`: above 0 after the call, the loop codes the GOP again.
// All of it runs on the stage thread between GOPs, once the GOP's picture threads have finished.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "encoder/core/passrecs.h"
#include "encoder/ratecontrol/ipbq.h"

namespace ostrel {

// The decoder-buffer sizes of MPEG levels 1..3 (Main, High-1440, High) in bits, and the fullness
// below which a GOP's end counts as critical.
inline constexpr std::array<int32_t, 4> levelbufsize = {0, 1835008, 7340032, 9781248};
inline constexpr std::array<int32_t, 4> levelcritical = {0, 500000, 2000000, 2400000};

// `lowest` after a GOP without pictures.
inline constexpr int32_t nolowest = 268435455;

// The pass start's part of the model: a full buffer. The model is the buffer the stream declares
// (`vbvbits`, the sequence header's vbv_buffer_size x 16384) where that is smaller than the
// level's, else the level's; the critical levels shrink by the same fraction, so that a small
// declared buffer keeps the same margin. `perperiod` = trunc(bit_rate_value x 400 / frame rate) in
// double precision. `redos`, `winredos` and the B count start at 0.
void vbvinit(vbvstate& vs, int mpeglevel, int64_t vbvbits, int32_t bit_rate_value, double fps);

// What a decision needs of its loop to send a GOP back.
struct redoctx {
  int& anchor;          // the loop's context slot of the most recent anchor; reset on a redo
  int anchorstart;      // its value when this attempt of the GOP began
  bool restore = false; // the GOP's leading B pictures refer to the previous GOP's last anchor
  // Puts the saved reconstruction of the previous GOP's last anchor back into a slot (the loop's
  // `restrecon`); called with `anchor` on a redo when `restore` is set.
  std::function<void(int slot)> restrecon;
  // The redo's status text for the progress dialog (21 characters); may be empty.
  std::function<void(std::string_view)> status;
};

// The redo that every decision ends with: B count 0, `anchor` back to `anchorstart`, the saved
// anchor restored when the GOP needs it, `redos` + 1, the status text (when not empty).
void askredo(vbvstate& vs, redoctx& rc, std::string_view text);

// The check of a GOP of n (0..36) coded pictures whose `picbits` the loop has filled; `factors`
// are the GOP's per-picture factors. With `novbv` (*NOVBV) nothing is read or written. Sends the
// GOP back while `redos` < 4 x n: when the fullness after the GOP falls below the critical level
// (every picture above 0.95 x the mean removal gets its factor x 1.05), else when a picture
// underflowed (the first one's factor x 1.1). Otherwise accepts: the end fullness is committed
// (even a negative one), the factors go back to 1.0 and `redos` to 0. `lowest` is left for the
// buffer bar either way.
void vbvcheck(vbvstate& vs, bool novbv, int n, std::array<float, maxgoppics + 1>& factors,
              redoctx& rc);

// The fullness that the decoder's buffer is left with after the GOP of n pictures whose `picbits`
// the loop has filled, from the committed fullness: a picture that underflows leaves the buffer
// empty (the decoder waits for its last bit), where `vbvcheck` goes on from the negative value.
// The two agree for every GOP in which no picture underflows.
int32_t vbvdecoderend(const vbvstate& vs, int n);

inline constexpr std::string_view vbvcriticaltext = "VBV at critical level";
inline constexpr std::string_view vbvunderflowtext = "underflow, fixing VBV";

}  // namespace ostrel
