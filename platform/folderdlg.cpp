/*
 * Keeps the chooser in force behind a mutex; choosefolder() calls a copy taken under the lock, so
 * a setfolderchooser() during a choice neither blocks nor disturbs it.
 */
#include "platform/folderdlg.h"

#include <mutex>

namespace ostrel {

namespace {

std::mutex g_m;
folderchooser g_fn;  // under g_m

}  // namespace

std::optional<std::string> choosefolder(const dialog* owner, const std::string& title) {
  folderchooser fn;
  {
    std::lock_guard lk(g_m);
    fn = g_fn;
  }
  if (!fn) return std::nullopt;
  return fn(folderrequest{owner, title});
}

void setfolderchooser(folderchooser fn) {
  std::lock_guard lk(g_m);
  g_fn = std::move(fn);
}

}  // namespace ostrel
