// A run under a fake clock, with the progress dialog loaded (dialog run) or none (silent run),
// recording every text of the information line with the fake time it appeared at, and counting
// the power-off requests (answered as `poweroffok` says) instead of powering anything off.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "encoder/core/encrun.h"
#include "encoder/app/progressdlg.h"
#include "platform/fakeclock.h"
#include "platform/poweroff.h"
#include "resources/resources.h"

namespace ostrel {

struct shown {
  int64_t ms;
  std::string text;
  bool operator==(const shown&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const shown& s) {
  return o << s.ms << ":\"" << s.text << '"';
}

class runharness {
 public:
  explicit runharness(bool dialogrun) : use_(clock) {
    setpoweroff([this] {
      poweroffs.fetch_add(1);
      return poweroffok.load();
    });
    run.job.dialogrun = dialogrun;
    if (dialogrun) {
      openprogress(run.job, ostrelresources(), 1);
      run.job.dlg->listen([this](int id) {
        if (id != ctl_infoline) return;
        std::string text = run.job.dlg->gettext(ctl_infoline);
        std::lock_guard lk(m_);
        texts_.push_back({clock.ms(), text});
      });
    }
  }

  ~runharness() { setpoweroff(nullptr); }

  std::vector<shown> texts() {
    std::lock_guard lk(m_);
    return texts_;
  }

  fakeclock clock;
  encrun run;
  std::atomic<int> poweroffs{0};
  std::atomic<bool> poweroffok{true};  // what the recorded power-off answers

 private:
  scopedclock use_;
  std::mutex m_;
  std::vector<shown> texts_;
};

// The nine texts of a counted display of `text` from `startms`, a second apart.
inline std::vector<shown> counted(int64_t startms, const std::string& text) {
  std::vector<shown> v;
  for (int n = 9; n >= 1; --n) {
    std::string line = " (" + std::to_string(n) + ") ERROR, " + text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    v.push_back({startms + (9 - n) * 1000, line});
  }
  return v;
}

}  // namespace ostrel
