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

  void setpicture(int pos, workthread t);  // worker number 1..36
  workthread picture(int pos) const;
  void clearpicture(int pos);
  void setreader(workthread t);
  workthread reader() const;
  void clearreader();
  void clearall();

 private:
  mutable std::mutex m_;
  std::array<workthread, maxpictures> pictures_;
  workthread reader_;
};

}  // namespace ostrel
