// The record layer under the binary work files: a byte stream written to a direct-access file in
// fixed-size records through a one-record buffer, and a read window of two records that moves
// one record at a time.
//
// The two-pass database (8192-byte records) and the lossless file (65536-byte records) use both
// halves; their own layers add the bit cursor, the fatal errors and the end of the file. Each
// object belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/zeroalloc.h"
#include "platform/files.h"

namespace ostrel {

// Gathers bytes into a one-record buffer and writes every full buffer as the next record.
class recwriter {
 public:
  explicit recwriter(int reclen);

  int reclen() const { return static_cast<int>(buf_.size()); }
  int fill() const { return fill_; }       // bytes waiting in the buffer
  int64_t next() const { return next_; }   // number of the next record to write, from 1

  // The start of a file: fill 0, next record 1. The buffer keeps its old bytes.
  void reset();

  // Appends the bytes in pieces of what the buffer still takes; each full buffer is written as
  // record `next` of `f`, then next + 1 and fill 0. False at the first failed record write: the
  // bytes after it are not taken and the state stays as it was at the failure.
  bool put(file& f, std::span<const uint8_t> bytes);

  // The end of a file whose reader holds a window of two records: the whole buffer (its fill
  // bytes, then whatever earlier records left behind them) is written as record `next` and again
  // as record next + 1; next and fill stay. False when a write fails; a failed first copy skips
  // the second.
  bool finishtwice(file& f);

 private:
  std::vector<uint8_t> buf_;
  int fill_ = 0;
  int64_t next_ = 1;
};

// Two records side by side, with four bytes of zero slack after them so that a four-byte load
// at the very end of the window stays inside it.
class recwindow {
 public:
  explicit recwindow(int reclen);

  int reclen() const { return reclen_; }
  uint8_t* data() { return buf_.data(); }
  const uint8_t* data() const { return buf_.data(); }
  int64_t next() const { return next_; }  // number of the next record to read

  // Records 1 and 2 into the two halves; next record 3. False when either is not complete in
  // the file.
  bool prime(file& f);

  // The second half over the first, then record `next` into the second half; next + 1. False
  // when that record is not complete in the file; the window's contents are then undefined and
  // its owner stops reading.
  bool advance(file& f);

 private:
  int reclen_;
  std::vector<uint8_t> buf_;
  int64_t next_ = 1;
};

// Makes an assembly buffer hold at least `need` bytes: when it is smaller, it is released and
// allocated again with need + 100,000 bytes (nothing in it is kept), so that growth stays rare.
// False when the memory cannot be had; the buffer is then empty.
bool growassembly(zvector<uint8_t>& buf, std::size_t need);

}  // namespace ostrel
