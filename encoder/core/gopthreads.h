// The worker threads of a pass: the picture workers (by worker number) and the reader's worker.
//
// The GOP loop sets a handle while its worker may run and clears it once the worker has ended;
// the quit and fatal-error paths (`stopworkers`) read the handles from the user-interface thread,
// so every access is locked.
#pragma once

#include <array>
#include <mutex>

#include "platform/threads.h"

namespace ostrel {

class gopthreads {
 public:
  static constexpr int maxpictures = 36;

  // The picture worker with number `worker` (1..36; other numbers are ignored).
  void setpicture(int worker, workthread t);
  workthread picture(int worker) const;
  void clearpictures();  // every picture worker
  void setreader(workthread t);
  workthread reader() const;
  void clearreader();

 private:
  mutable std::mutex m_;
  std::array<workthread, maxpictures> pictures_;  // by worker number from 1, at index number - 1
  workthread reader_;
};

}  // namespace ostrel
