#include "platform/msgqueue.h"

namespace ostrel {

void msgqueue::post(const message& m) {
  {
    std::lock_guard lk(m_);
    q_.push_back(m);
    if (pump_) pump_->wake();  // under the lock, so setpump() cannot take the pump away meanwhile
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
  while (q_.empty()) {
    if (!pump_) {
      cv_.wait(lk, [&] { return !q_.empty(); });
      break;
    }
    // The pump is only replaced on this thread, so it stays while the lock is let go.
    msgpump* p = pump_;
    lk.unlock();
    p->wait();
    lk.lock();
  }
  m = q_.front();
  q_.pop_front();
  return m.kind != msgkind::quit;
}

void msgqueue::paint() {
  msgpump* p = nullptr;
  {
    std::lock_guard lk(m_);
    p = pump_;
  }
  // The pump is only replaced on this thread, so it stays while the lock is let go.
  if (p) p->paint();
}

void msgqueue::setpump(msgpump* p) {
  std::lock_guard lk(m_);
  pump_ = p;
}

std::size_t msgqueue::pending() const {
  std::lock_guard lk(m_);
  return q_.size();
}

}  // namespace ostrel
