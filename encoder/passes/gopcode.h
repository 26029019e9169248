// The single-thread GOP loop of the first pass (and of one-pass constant quality), the pass
// start, and the keeping of the previous GOP's last anchor for the B pictures at the head of an
// open GOP.
#pragma once

#include <cstdint>
#include <functional>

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
  bool stopped = false;  // the loop's thread was asked to stop: the pass ended early
  int64_t framesdone = 0;
  int32_t gops = 0;
};

// What tests may watch or change in a loop; the encoder passes none.
struct loophooks {
  growhook grow;                                 // the picture coders' buffer growth
  std::function<void(const picjob&)> picdone;    // after each picture is coded
};

// The mean luminance sample value (0..255) of the n source frames from `first`: their frame luma
// sums added up in 64 bits and divided by the luma samples of n coded pictures, truncated.
int32_t gopmeanluma(const encrun& run, int first, int n);

// The matrices of a GOP, before it is coded: with the adaptive-matrix library (*ADAPTIVEMATRIX)
// the base matrices adapted by its EXTMATRIX for the GOP's activity index and mean luminance and
// kept within 8..255 (intra DC 8); with a luminance gain the base matrices scaled for the GOP's
// mean luminance; their reciprocals follow. Without either, the matrices are left alone.
void gopmatrices(encrun& run, int32_t activity, int first, int n);

// The first pass of a two-pass encode (writes the database) or a one-pass constant-quality encode
// (writes the stream), as run.flags.writestream / writedbs say, on the calling thread; with the
// lossless option it also writes every source frame to the lossless file. Stops at once on a
// picture status 270 (that GOP is not written), a fatal file error, or a stop request to its
// thread (honoured between GOPs and between pictures; a pause request waits there). The pass's counts are left
// in run.count.
passresult pass1loop(encrun& run, const loophooks& hooks = {});

}  // namespace ostrel
