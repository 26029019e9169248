// The memory set-up of one encode: allocates and lays out the per-run memory record (encmem.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "encoder/core/encmem.h"
#include "encoder/core/records.h"
#include "encoder/core/picctx.h"

namespace ostrel {

// Sizes of one encode's memory, from the picture size, chroma format, slot counts, frame count,
// MPEG level, source format and lossless switch of the run records.
struct memsizes {
  std::size_t y = 0, c = 0, p = 0;  // samples of a luma plane, a chroma plane, a picture
  std::size_t picmem = 0;           // bytes of picmem, with 16 bytes of alignment slack
  std::size_t pic16 = 0;            // 16-bit elements of pic16, with 16 elements of slack
  std::size_t preview = 0;          // bytes of the preview image: 3Y + 64
  ctxbufsize ctxbuf;                // each context's initial buffer capacity and growth step
  std::uint64_t figure = 0;         // bytes the memory figure counts (memmb x 10^6, rounded down)
};
memsizes memplan(const encparams& p, const encflags& f);

// Asked before every single allocation with its size in bytes; false makes that allocation fail.
// Tests use it to fail the n-th allocation; the encoder passes none.
using memhook = std::function<bool(std::size_t bytes)>;

// Allocates every per-run array, lays out the plane tables, pre-fills the input ring of a
// 1080-line source with the mask fill bytes and sets `memmb`. rec.result := 0, or 269 when an
// allocation fails; then everything taken so far is freed again and `mem` is left empty.
// Reads width, height, dispheight, ctxslots, ringslots, firstframe, lastframe, nframes, mbcount,
// mpeglevel; the chroma flags, srcformat and lossless; the mask fill bytes.
void encalloc(stagerec& rec, encmem& mem, encparams& p, const encflags& f, const maskcfg& mask,
              const memhook& hook = {});

}  // namespace ostrel
