#include "encoder/core/gopthreads.h"

namespace ostrel {

void gopthreads::setpicture(int pos, workthread t) {
  if (pos < 1 || pos > maxpictures) return;
  std::lock_guard lk(m_);
  pictures_[pos - 1] = std::move(t);
}

workthread gopthreads::picture(int pos) const {
  if (pos < 1 || pos > maxpictures) return {};
  std::lock_guard lk(m_);
  return pictures_[pos - 1];
}

void gopthreads::clearpicture(int pos) { setpicture(pos, {}); }

void gopthreads::setreader(workthread t) {
  std::lock_guard lk(m_);
  reader_ = std::move(t);
}

workthread gopthreads::reader() const {
  std::lock_guard lk(m_);
  return reader_;
}

void gopthreads::clearreader() { setreader({}); }

void gopthreads::clearall() {
  std::lock_guard lk(m_);
  for (workthread& t : pictures_) t.close();
  reader_.close();
}

}  // namespace ostrel
