#include "platform/msgqueue.h"

namespace ostrel {

void msgqueue::post(const message& m) {
  {
    std::lock_guard lk(m_);
    q_.push_back(m);
  }
  cv_.notify_one();
}

void msgqueue::postquit(int value) {
  message m;
  m.kind = msgkind::quit;
  m.value = value;
  post(m);
}

bool msgqueue::get(message& m) {
  std::unique_lock lk(m_);
  cv_.wait(lk, [&] { return !q_.empty(); });
  m = q_.front();
  q_.pop_front();
  return m.kind != msgkind::quit;
}

std::size_t msgqueue::pending() const {
  std::lock_guard lk(m_);
  return q_.size();
}

}  // namespace ostrel
