// The second pass of a two-pass encode: the GOPs of the first pass coded again from the database,
// with the quantisers of the two-pass plan and its running feedback, each GOP checked against the
// maximum bitrate and the decoder buffer and coded again with coarser quantisers until both accept
// it, then appended to the stream.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "encoder/core/encrun.h"
#include "encoder/passes/gopcode.h"
#include "framesource/readsrc.h"

namespace ostrel {

// The size limit of every picture of the pass, in bytes: three quarters (`sizefactor`) of the
// decoder buffer of MPEG level 1, 2 or 3 (112, 448 or 597 x 2048 bytes), 0 for another level, and
// 10000000 when the maximum bitrate is the "no limit" setting 999999 kbit/s.
int32_t p2sizelimit(const encparams& ep, const encflags& ef);

// The info-line text of the source mismatches a pass-2 read found, empty when it found none
// (`mismatchsum` -1): a large one (over 5 %) names the first large mismatch's frame and their
// count, a small one the count of small ones.
std::string mismatchtext(const srccheck& chk);

// The whole second pass, on the calling thread (`pass2loop`) or with picture threads and a reader
// thread (`pass2smp`). `chk` receives the source mismatches of the reads (all zero at the start).
// Stops as the common GOP loop does; a picture status 270 is in the result.
passresult pass2loop(encrun& run, srccheck& chk, const loophooks& hooks = {});
passresult pass2smp(encrun& run, srccheck& chk, const loophooks& hooks = {});
passresult pass2gops(encrun& run, loopform form, srccheck& chk, const loophooks& hooks = {});

}  // namespace ostrel
