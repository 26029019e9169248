// Constant quality with a maximum bitrate: one pass that codes every GOP with quantisers derived
// from one constant-quality value, checks it against the maximum bitrate and its three-picture
// windows against the decoder buffer (the maximum-bitrate decision), then against the decoder-
// buffer model, codes it again with coarser quantisers or picture size caps until both accept it,
// and appends it to the stream. With forced quantisers (*QIFORCE, *QPFORCE, *QBFORCE) a picture
// whose frame has a forced quantiser of its type keeps it in every attempt: the raises, factors
// and window caps of the decisions fall on the other pictures, which take them as they would
// without the forced lines (the base size limit, three quarters of the decoder buffer, still binds a forced
// picture; a window that the forced pictures overfill by themselves is left as coded). A GOP
// without a forced picture takes the decisions of the run without the lines, but from what the
// GOP before it left, which forced pictures there change: the buffer's fullness, the last anchor's
// size in its first windows and, for the leading B pictures of an open GOP, that anchor's picture,
// which they are predicted from. A redo that would hand every
// picture what the attempt before it had (in a GOP with forced pictures: what any earlier attempt
// had) is not coded, and a GOP so kept whose forced pictures overdraw the decoder buffer leaves it
// empty, not in a debt for the GOPs after it to pay back.
#pragma once

#include <functional>
#include <string>

#include "encoder/core/encrun.h"
#include "encoder/passes/gopcode.h"
#include "encoder/passes/progress.h"
#include "encoder/ratecontrol/ipbq.h"

namespace ostrel {

// The most attempts at a GOP of n pictures.
int cqmbrattempts(int n);

// The log line of a GOP whose decisions asked, after attempt `attempt`, for a redo that would hand
// every picture the quantiser and size limit of attempt `as` (that one itself, or in a GOP with
// forced pictures an earlier one): attempt `attempt` is kept.
std::string keptline(int32_t gop, int attempt, int as);
inline std::string keptline(int32_t gop, int attempt) { return keptline(gop, attempt, attempt); }

// The log line of a GOP whose pictures took forced quantisers: "frame type quantiser" for each,
// in coding order.
std::string forcedline(int32_t gop, const std::string& pictures);

// The whole pass on the calling thread (`cqmbrloop`: with forced quantisers when the settings
// file gave any), with picture threads and a reader thread (`cqmbrsmp`), and the same with the
// forced quantisers (`cqmbrsmpq`). `cqmbrgops` runs any form, with or without the forced
// quantisers. Stops as the common GOP loop does; a picture status 270 is in the result.
passresult cqmbrloop(encrun& run, const loophooks& hooks = {});
passresult cqmbrsmp(encrun& run, const loophooks& hooks = {});
passresult cqmbrsmpq(encrun& run, const loophooks& hooks = {});
passresult cqmbrgops(encrun& run, loopform form, bool forcedlines, const loophooks& hooks = {});

// What a mode whose final encode runs as this one changes of it: the type quantisers of a GOP's
// first attempt (else from the constant-quality value), its own step after every accepted GOP,
// and the mode that the display names.
struct cqmbrvariant {
  std::function<void(const gopattempt&, ipbq&)> startq;
  std::function<void(const gopattempt&)> accepted;
  passkind kind = passkind::cqmbr;
};
passresult cqmbrgops(encrun& run, loopform form, const cqmbrvariant& variant, const loophooks& hooks = {});

}  // namespace ostrel
