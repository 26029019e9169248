#include "platform/poweroff.h"

#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/process.h"

namespace ostrel {

namespace {

std::mutex g_m;
std::function<void()> g_fn;  // under g_m

void systempoweroff() {
  for (const char* path : {"/usr/bin/systemctl", "/bin/systemctl"}) {
    if (fileexists(path)) {
      spawnwait(path, {"systemctl", "poweroff"});
      return;
    }
  }
}

}  // namespace

void poweroff() {
  std::function<void()> fn;
  {
    std::lock_guard lk(g_m);
    fn = g_fn;
  }
  if (fn) {
    fn();
  } else {
    systempoweroff();
  }
}

void setpoweroff(std::function<void()> fn) {
  std::lock_guard lk(g_m);
  g_fn = std::move(fn);
}

}  // namespace ostrel
