// Small routines every picture coder calls: the dead-zone pair of a macroblock, the growth of a
// context's stream and trial buffers, and the squared luma error of a coded picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/core/records.h"
#include "encoder/core/picctx.h"
#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Sets the context's dead-zone pair for a macroblock with quantiser_scale_code q (1..31).
// A given pair (*DEADZONE, -deadzone) is used as it is in the pass that writes the stream and
// mapped 0,1,1,2,2,3,3 in every other pass. An automatic dead zone follows q in the pass that
// writes the stream (q <= 2: 0, 3..4: 1, 5..7: 2, 8..12: 3, else 4) and is the mapped default pair
// in every other pass.
void setdeadzone(const encparams& ep, const encflags& ef, picctx& ctx, int q);

// The mapping of a given dead-zone value for passes that do not write the stream.
int dzpassmap(int value);

// Which growing buffer of a context.
enum bufkind : int { ctxstream = 0, ctxtrial = 1 };

// Grows the stream or trial buffer by `growth` bytes, keeping its bytes (and the cursor, which
// counts from the buffer's start). 0; non-zero when the larger buffer could not be had, with the
// buffer, its contents and its capacity unchanged. `hook` (tests) may refuse the growth.
int growbitbuf(picctx& ctx, int growth, bufkind which, const growhook& hook = {});

// Sum of the squared differences of two byte planes over n samples (n a multiple of 16).
int64_t lumasse(const uint8_t* a, const uint8_t* b, int n);

// Mean squared error and PSNR (10 log10(65025 / MSE)) of two byte planes over n samples; MSE 0
// and PSNR 100 when the planes are equal or n <= 0. Nothing in the encoder calls it; the tests do.
struct psnrval {
  float mse = 0.0f;
  float psnr = 100.0f;
};
psnrval lumapsnr(const uint8_t* a, const uint8_t* b, int n);

}  // namespace ostrel
