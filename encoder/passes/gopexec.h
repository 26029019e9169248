// The executors of a GOP's pictures: the part of a GOP loop that runs the picture coders.
//
// The single-thread executor calls the coders one after the other in coding order. The threaded
// executor codes the anchors (I and P pictures) one after the other on the loop's own thread,
// which would only wait for them otherwise, and hands the B pictures to a set of picture workers
// that it starts once, with the pass's first GOP, and ends with the pass: each B picture runs
// beside the anchors and B pictures that follow it, the B pictures coded before the GOP's first P
// picture (the early B pictures) are awaited before its last P picture starts, and every picture
// at the GOP's end; a B picture that no worker has taken when the loop waits for it is coded on
// the loop's thread. Both give the same pictures, byte for byte: a picture starts only when the
// anchors it predicts from are complete, and no picture writes what a running one reads (each
// writes only its own context slot and its thread's prediction and residual planes; the early B
// pictures of an open GOP read the previous GOP's last anchor from the spare slot, which no
// picture is coded into).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "encoder/core/encerror.h"
#include "encoder/core/gopthreads.h"
#include "encoder/bcoding/codebpic.h"
#include "encoder/ipcoding/picjob.h"
#include "platform/workpool.h"

namespace ostrel {

// Runs the coder of the job's picture type (I, P or B).
void codepicture(const picenv& env, picjob& job, const anchorsizes& anchors);

// What an executor left after a GOP's pictures.
struct execresult {
  bool stopped = false;  // a stop request to the loop's thread: no further picture was started
  int32_t status = 0;    // 0; a picture's status (270); or err_threadstart (encerror.h)
};

// Called on the loop's thread for every picture whose coder has ended, anchors before any later
// picture starts. The loops record the anchor's size here.
using picended = std::function<void(picjob&)>;

class picexec {
 public:
  virtual ~picexec() = default;
  // Codes jobs[0..n-1], coding positions 1..n. Between pictures it honours a pause or stop request
  // to the calling thread (`safepoint`); on a stop, and after a picture whose status is not 0, it
  // starts no further picture. Every picture it started has ended when it returns.
  virtual execresult code(const picenv& env, std::span<picjob> jobs, const anchorsizes& anchors,
                          const picended& ended) = 0;
};

std::unique_ptr<picexec> singleexec();

// Starts a worker thread that runs `body`, at the given priority; an empty handle when the thread
// could not be started. It is the threaded executor's and the reader's thread start
// (`workpool::starter`) unless tests give their own.
workthread startworker(std::function<void()> body, int prio);

// Called on the thread that codes a picture as it starts it, before the coder (tests watch the
// order).
using picstarted = std::function<void(const picjob&)>;

// The threaded executor with `nworkers` picture workers (0..36; with none the loop's thread codes
// every picture as its turn comes, in coding order), started through `start` at `prio` with its first GOP and
// ended when it is destroyed. The loop's thread codes in prediction and residual set 1, worker k
// in set k + 1. It lists its workers in `workers` (by worker number) while they run, for the quit
// path, which asks them to stop: a stopped worker finishes its picture and starts no other, and
// the executor reports the GOP stopped.
std::unique_ptr<picexec> threadexec(gopthreads& workers, int prio, int nworkers, workpool::starter start = startworker,
                                    picstarted started = {});

}  // namespace ostrel
