/*
 * Holds one process-wide answerer under a mutex and forwards each request to it.
 */
#include "platform/filedialog.h"

#include <mutex>
#include <utility>

namespace ostrel {

namespace {

std::mutex g_m;
filedialoganswerer g_fn;  // under g_m

}  // namespace

std::optional<std::string> filedialog(const filedialogrequest& r) {
  filedialoganswerer fn;
  {
    std::lock_guard lk(g_m);
    // Copied under the lock and called outside it, so the answerer may replace itself without
    // deadlock.
    fn = g_fn;
  }
  if (!fn) return std::nullopt;
  return fn(r);
}

void setfiledialoganswerer(filedialoganswerer fn) {
  std::lock_guard lk(g_m);
  g_fn = std::move(fn);
}

}  // namespace ostrel
