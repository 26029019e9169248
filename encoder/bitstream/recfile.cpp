/*
 * Implements the record writer, the two-record read window and the growth of assembly buffers that
 * the database and lossless-file layers build on. The writer and the window each count their next
 * record from 1 and touch the file only through whole-record writes and reads.
 */
#include "encoder/bitstream/recfile.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ostrel {

namespace {
// Four zero bytes after the two records, so a four-byte load that starts at the window's last byte
// still stays inside the allocation.
constexpr std::size_t windowslack = 4;
constexpr std::size_t assemblyheadroom = 100000;
}  // namespace

recwriter::recwriter(int reclen) : buf_(static_cast<std::size_t>(reclen), 0) { assert(reclen > 0); }

void recwriter::reset() {
  fill_ = 0;
  next_ = 1;
}

bool recwriter::put(file& f, std::span<const uint8_t> bytes) {
  const std::size_t len = buf_.size();
  while (!bytes.empty()) {
    // Takes the smaller of the room left and the bytes left: with reclen 8192, fill 8000 and 500
    // bytes, 192 bytes fill the buffer and the other 308 start the next record.
    const std::size_t piece = std::min(len - static_cast<std::size_t>(fill_), bytes.size());
    std::memcpy(buf_.data() + fill_, bytes.data(), piece);
    fill_ += static_cast<int>(piece);
    bytes = bytes.subspan(piece);
    if (static_cast<std::size_t>(fill_) == len) {
      if (!f.writerec(next_, buf_)) return false;
      ++next_;
      fill_ = 0;
    }
  }
  return true;
}

bool recwriter::finishtwice(file& f) { return f.writerec(next_, buf_) && f.writerec(next_ + 1, buf_); }

recwindow::recwindow(int reclen)
    : reclen_(reclen), buf_(2 * static_cast<std::size_t>(reclen) + windowslack, 0) {
  assert(reclen > 0);
}

bool recwindow::prime(file& f) {
  const auto r = static_cast<std::size_t>(reclen_);
  next_ = 3;
  return f.readrec(1, std::span(buf_.data(), r)) && f.readrec(2, std::span(buf_.data() + r, r));
}

bool recwindow::advance(file& f) {
  const auto r = static_cast<std::size_t>(reclen_);
  // The second record moves down before the read, so bytes the cursor has not yet consumed past
  // the first record's end stay contiguous in the first half.
  std::memcpy(buf_.data(), buf_.data() + r, r);
  if (!f.readrec(next_, std::span(buf_.data() + r, r))) return false;
  ++next_;
  return true;
}

bool growassembly(zvector<uint8_t>& buf, std::size_t need) {
  if (need <= buf.size()) return true;
  // Releasing before resizing avoids holding the old and the new allocation at the same time.
  zvector<uint8_t>().swap(buf);  // release first: nothing in it needs keeping
  try {
    buf.resize(need + assemblyheadroom);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace ostrel
