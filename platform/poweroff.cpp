/*
 * poweroff() copies the function set by setpoweroff() under g_m and calls it after the lock is
 * released; with none set, it runs systemctl poweroff from the first of two fixed paths that
 * exists.
 */
#include "platform/poweroff.h"

#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace ostrel {

namespace {

std::mutex g_m;
std::function<bool()> g_fn;  // under g_m

bool systempoweroff() {
  for (const char* path : {"/usr/bin/systemctl", "/bin/systemctl"}) {
    if (fileexists(path)) return spawnwait(path, {"systemctl", "poweroff"}) == 0;
  }
  return false;
}

}  // namespace

bool poweroff() {
  std::function<bool()> fn;
  {
    std::lock_guard lk(g_m);
    fn = g_fn;
  }
  return fn ? fn() : systempoweroff();
}

void setpoweroff(std::function<bool()> fn) {
  std::lock_guard lk(g_m);
  g_fn = std::move(fn);
}

}  // namespace ostrel
