/*
 * Stops a running encode's threads in order: the reader's worker with its own one-second wait,
 * then all picture workers asked together and awaited against one shared deadline, then the stage
 * thread.
 */
#include "encoder/core/stopworkers.h"

#include <chrono>
#include <vector>

#include "common/clocks.h"

namespace ostrel {

void stopworkers(encrun& run) {
  // The reader's worker ends after its read, which stops early once keep-going is false.
  if (workthread reader = run.workers.reader()) {
    reader.stop();
    reader.waitfor(1000);
  }

  std::vector<workthread> pictures;
  for (int worker = 1; worker <= gopthreads::maxpictures; ++worker) {
    if (workthread t = run.workers.picture(worker)) {
      t.stop();
      pictures.push_back(t);
    }
  }
  // With one shared deadline, time spent waiting on one picture thread comes off the later
  // threads' waits.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopwaitms);
  for (const workthread& t : pictures) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    t.waitfor(static_cast<int>(left.count()));
  }

  if (run.job.stagethread) {
    run.job.stagethread.stop();
    run.job.stagethread.waitfor(stopwaitms);
  }
  sleepms(100);
}

}  // namespace ostrel
