// The worker threads of a GOP: one picture thread per coding position and the reader thread.
//
// The GOP loop sets a handle while its thread may run and clears it once it has waited for it;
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

  void setpicture(int pos, workthread t);  // coding position 1..36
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
