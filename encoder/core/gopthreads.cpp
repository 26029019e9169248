/*
 * Keeps the pass's worker handles behind one mutex, so that the GOP loop can set or clear them
 * while another thread reads them; each getter hands back the handle held at the moment of the
 * call.
 */
#include "encoder/core/gopthreads.h"

namespace ostrel {

void gopthreads::setpicture(int worker, workthread t) {
  // Numbers outside 1..36 are dropped without notice, and the getter answers them with an empty
  // handle.
  if (worker < 1 || worker > maxpictures) return;
  std::lock_guard lk(m_);
  pictures_[worker - 1] = std::move(t);
}

workthread gopthreads::picture(int worker) const {
  if (worker < 1 || worker > maxpictures) return {};
  std::lock_guard lk(m_);
  return pictures_[worker - 1];
}

void gopthreads::clearpictures() {
  std::lock_guard lk(m_);
  for (workthread& t : pictures_) t.close();
}

void gopthreads::setreader(workthread t) {
  std::lock_guard lk(m_);
  reader_ = std::move(t);
}

workthread gopthreads::reader() const {
  std::lock_guard lk(m_);
  return reader_;
}

void gopthreads::clearreader() { setreader({}); }

}  // namespace ostrel
