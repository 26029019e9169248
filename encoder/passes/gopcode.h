// The single-thread GOP loop of the first pass (and of one-pass constant quality), the pass
// start, and the keeping of the previous GOP's last anchor for the B pictures at the head of an
// open GOP.
#pragma once

#include <cstdint>

#include "encoder/app/encrun.h"
#include "encoder/bcoding/codebpic.h"
#include "encoder/ipcoding/picjob.h"
#include "encoder/passes/goplayout.h"

namespace ostrel {

// The spare context slot (the last one): it holds the previous GOP's last anchor while a GOP
// whose B pictures precede its I picture is coded. No picture is ever coded into it.
inline int spareslot(const encparams& ep) { return ep.ctxslots; }

// Copies the reconstruction (Y, U, V) of context slot `slot` into the spare slot, and its size in
// `anchors` into the spare slot's entry (the B coder's size limit reads it).
void saverecon(const encparams& ep, encmem& mem, anchorsizes& anchors, int slot);
// The reverse: the spare slot's reconstruction and size back into `slot`.
void restrecon(const encparams& ep, encmem& mem, anchorsizes& anchors, int slot);

// True when a GOP must keep the previous GOP's last anchor: more than one picture and a B picture
// at coding position 2 (an open GOP with B pictures ahead of its I picture).
bool keepsanchor(const goplayout& lay);

// The pass start: the reader's ring and cursors at the first frame of the range (stop slot =
// ring size), frames left = frames to encode, a closed first GOP.
void initpass(encrun& run);

// What a pass loop left: 0, or the status of a picture that could not be coded (270). A fatal
// file error of the writers is in run.flags.fatalio.
struct passresult {
  int32_t status = 0;
  int64_t framesdone = 0;
  int32_t gops = 0;
};

// The first pass of a two-pass encode (writes the database) or a one-pass constant-quality encode
// (writes the stream), as run.flags.writestream / writedbs say, on the calling thread. Stops at
// once on a picture status 270 (that GOP is not written) or a fatal file error. `grow` is the
// picture coders' buffer-growth hook (tests refuse growth with it; the encoder passes none).
passresult pass1loop(encrun& run, const growhook& grow = {});

}  // namespace ostrel
