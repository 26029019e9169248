/*
 * Picks the lowest of eight numbered temporary names that no other encode locks, and deletes
 * unheld leftovers numbered above it.
 */
#include "encoder/app/tempnames.h"

namespace ostrel {

std::string choosetempname(const std::string& dir, std::string (*candidate)(int), bool hold,
                           filelock& lock) {
  // Drops any lock kept from an earlier choice before trying again.
  lock.release();
  std::string chosen;
  for (int n = 1; n <= 8; ++n) {
    const std::string p = dir + candidate(n);
    if (chosen.empty()) {
      switch (lock.take(p, hold)) {
        case filelock::status::taken:
          chosen = p;
          if (!hold) lock.removeheld();  // a leftover nobody holds, and nothing will use it
          break;
        case filelock::status::absent: chosen = p; break;
        case filelock::status::busy:
        case filelock::status::refused: break;
      }
    } else {
      filelock leftover;
      if (leftover.take(p, false) == filelock::status::taken) leftover.removeheld();
    }
  }
  return chosen;
}

}  // namespace ostrel
