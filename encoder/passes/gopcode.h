// The GOP loop of every pass with its executor and mode hooks, the pass-1 loops (first pass and
// one-pass constant quality, single-thread and threaded), the pass start, and the keeping of the
// previous GOP's last anchor for the B pictures at the head of an open GOP.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "encoder/core/encrun.h"
#include "encoder/bcoding/codebpic.h"
#include "encoder/ipcoding/picjob.h"
#include "encoder/passes/gopexec.h"
#include "encoder/passes/goplayout.h"
#include "encoder/passes/progress.h"
#include "framesource/readsrc.h"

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
// ring size), frames left = frames to encode, a closed first GOP, and the decoder-buffer model
// `run.vbv` full, sized by the MPEG level and the declared buffer, filled at the header's bit rate.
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
  std::function<void(const picjob&)> picdone;    // after each picture is coded (on the loop's thread)
  workpool::starter startthread;                 // the threaded loops' thread start
  picstarted picstart;                           // the threaded loops start a picture
};

// One coding attempt of a GOP, as the mode's decision sees it after its pictures.
struct gopattempt {
  int32_t gop = 0;      // GOP number of the pass, from 1
  int attempt = 1;      // 1 for the first coding
  const goplayout* lay = nullptr;
  std::span<const picjob> jobs;  // coding positions 1..n, the quantiser each coder used
  int32_t headerbits = 0;        // the sequence and GOP header bits written ahead of the GOP
  int32_t gopbcount = 0;         // the GOP's B count (from the frame source or the database)
  int32_t activity = 1;          // the GOP's activity index, 1..32
  int32_t ringbase = 0;          // ring slot before the GOP's first frame
  int32_t framesdone = 0;        // frames of the pass in the GOPs before this one
  int32_t intravlc = 0;          // the intra VLC format (0, 1) the attempt's pictures used
};

// What a decision asks for: accept the attempt, or code the GOP again with the redo counters that
// the picture coders see on the next attempt (both 0 only on a first coding).
struct gopverdict {
  bool redo = false;
  int32_t gopredo = 0;
  int32_t windowredo = 0;
};

// The part of a GOP loop that differs between the modes. Every member is optional: without it the
// loop codes each GOP once with the constant-quality type quantisers.
struct modehooks {
  // Per GOP attempt, before its pictures: the type quantisers by picture type (entries 1..3).
  std::function<void(const gopattempt&, std::array<float, 4>& qtype)> quant;
  // Per picture at coding position `pos` (1..n), after the loop filled its job and before it is
  // coded (size limits, factors).
  std::function<void(const gopattempt&, int pos, picjob&)> picture;
  // After the pictures of an attempt: accept or redo. Before a redo the loop puts its anchors back
  // where they were when the GOP began (the previous GOP's last anchor stays in the spare slot).
  std::function<gopverdict(const gopattempt&)> decide;
  // After the accepted attempt has been counted and written (the mode's feedback, its frame log).
  std::function<void(const gopattempt&)> accepted;
  // The largest number of attempts at a GOP of n pictures; the loop keeps the last attempt when a
  // decision still asks for a redo there, and says so once in the log; it keeps an attempt coded
  // as the one before it in the same way, as no further attempt would differ. Default: 4 x n + 1.
  std::function<int(int n)> maxattempts;
  // The quantiser a picture of the accepted attempt counts with in the pass's sum of quantisers.
  // Default: its type quantiser.
  std::function<double(const picjob&)> quantused;
  // The quantisers by picture type (entries 1..3) that the progress display shows after the
  // accepted attempt. Default: the attempt's type quantisers.
  std::function<std::array<float, 4>()> shownq;
  // The mode the progress display names. Default: by the pass (second pass, constant quality or
  // first pass of two).
  std::optional<passkind> kind;
  // The second pass: the GOPs, their pictures' decisions and vectors come back from the database
  // that the first pass wrote, the frames from the pass-2 reader (`readsrc2`), which checks every
  // frame of the frame server against its pass-1 fingerprint and reports here. Null in every
  // other pass.
  srccheck* pass2 = nullptr;
};

// The log line of a GOP whose attempt was coded as the one before it (the same quantisers, size
// limits and sizes): the decisions can change nothing more, so that attempt is kept.
std::string unchangedline(int32_t gop, int attempt);

// The log line of a GOP whose attempts reached the bound: the attempt kept is the last.
std::string boundline(int32_t gop, int attempts);

// Which executor runs the pictures and which reader fills the ring. The single-thread loops code
// the pictures in coding order and read each GOP directly before it (`readsrc1s`); the threaded
// loops run the pictures on worker threads and take the GOPs from the reader block, read ahead on
// a reader thread (SMP decode on) or directly (off). The two halves are independent: every pairing
// codes the same GOPs into the same bytes, the readers deciding each GOP from the source frames and
// the decisions before it alone.
struct loopform {
  bool threads = false;  // the threaded executor
  bool readjob = false;  // the reader block (`readsrc1`) in place of `readsrc1s`
};
inline constexpr loopform singleform{false, false};
inline constexpr loopform threadedform{true, true};

// The GOP loop of every pass: the pass start, then per GOP the source, matrices, layout, database
// GOP header, headers, the previous GOP's last anchor kept for an open GOP's head B pictures, the
// pictures (repeated while the mode's decision asks for a redo, within its bound), the
// statistics, the output and the progress display, and the end of the pass. Writes the stream and
// the database as run.flags.writestream / writedbs say; with the lossless option the reader also
// writes every source frame to the lossless file. Stops at once on a picture status 270 (that GOP
// is not written), a thread that cannot be started (err_threadstart), a fatal file error, or a stop
// request to its thread (honoured between GOPs and between pictures, after every picture thread
// has ended and the reader thread, within a second, too; a pause request waits there).
passresult goploop(encrun& run, loopform form, const modehooks& mode, const loophooks& hooks = {});

// The mean luminance sample value (0..255) of the n source frames from `first`: their frame luma
// sums added up in 64 bits and divided by the luma samples of n coded pictures, truncated.
int32_t gopmeanluma(const encrun& run, int first, int n);

// The matrices of a GOP, before it is coded: with the adaptive-matrix library (*ADAPTIVEMATRIX)
// the base matrices adapted by its EXTMATRIX for the GOP's activity index and mean luminance and
// kept within 8..255 (intra DC 8); with a luminance gain the base matrices scaled for the GOP's
// mean luminance; their reciprocals follow. Without either, the matrices are left alone.
void gopmatrices(encrun& run, int32_t activity, int first, int n);

// The first pass of a two-pass encode (writes the database) or a one-pass constant-quality encode
// (writes the stream): the GOP loop with fixed type quantisers and no redo, on the calling thread
// (`pass1loop`) or with picture threads and a reader thread (`pass1smp`). Both leave every
// picture job's size limit alone (the coders read it only in the final encodes of the other
// modes). The pass's counts are left in run.count.
passresult pass1loop(encrun& run, const loophooks& hooks = {});
passresult pass1smp(encrun& run, const loophooks& hooks = {});

}  // namespace ostrel
