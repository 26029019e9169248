// Random access to the bytes of a project's source files joined, for the looks that decide where
// one stream ends and the next begins: the bytes near each file's start and the stream's bytes just
// before it. Reads go through a small cache of blocks of the joined bytes (a block holds the pieces
// of every file it covers, read with one file open at a time), so that looking at the bytes around
// every file costs what those bytes cost, however many files there are and however small each is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::d2v {

// A source file as the project was opened: its name and its length then, which is its extent.
struct sourcefile {
  std::string name;
  int64_t size = 0;
};

// A file that could not be opened for reading for want of descriptors: the system's reason
// (EMFILE, ENFILE) and the file's index; err 0 where there was none.
struct filewant {
  int err = 0;
  int file = -1;
  explicit operator bool() const { return err != 0; }
};

class joinedview {
 public:
  // Files first..end-1 of `files` (all of them with end -1), joined; `files` must outlive the view.
  explicit joinedview(const std::vector<sourcefile>& files, int first = 0, int end = -1);
  ~joinedview();
  joinedview(const joinedview&) = delete;
  joinedview& operator=(const joinedview&) = delete;

  int first() const { return first_; }
  int end() const { return end_; }
  int64_t size() const { return bases_.back(); }
  // The joined offset of file k's first byte, for k in first()..end().
  int64_t base(int k) const { return bases_[static_cast<std::size_t>(k - first_)]; }
  // The file that holds byte p (files of no bytes share the next file's offset).
  int fileat(int64_t p) const;
  // Up to n bytes from joined offset p into `out`: fewer at the end, or where a file cannot be
  // read (it ends before its extent, or cannot be opened).
  std::size_t read(int64_t p, std::size_t n, uint8_t* out);
  // The bytes from p on, up to n of them.
  std::vector<uint8_t> bytes(int64_t p, std::size_t n);
  // How many bytes from p on are zero, counted up to `limit`. The last run counted is remembered,
  // so that the looks from many places inside one run of zero stuffing count it once.
  int64_t zeros(int64_t p, int64_t limit);
  // The first file that could not be opened for want of descriptors: its bytes read as missing,
  // which says nothing of the file.
  const filewant& nofile() const { return nofile_; }
  // Closes the file held open for reading (the next read opens it again), so that another reader
  // can take the descriptor: the project's files are read one at a time.
  void letgo();

 private:
  // A block of the joined bytes, from a multiple of the block size on: it may hold the ends and
  // starts of several files. `missing`: the ranges (in the block) of files that could not be read.
  struct block {
    int64_t index = 0;  // in blocks from the joined start
    std::vector<uint8_t> data;
    std::vector<std::pair<std::size_t, std::size_t>> missing;
  };
  const block* fetch(int64_t index);
  // Reads bytes [from, from+n) of file k into out; how many it could.
  std::size_t readfile(int k, int64_t from, std::size_t n, uint8_t* out);

  const std::vector<sourcefile>& files_;
  int first_ = 0, end_ = 0;
  std::vector<int64_t> bases_;  // per file, and the total after the last
  std::list<block> cache_;      // most recently used first
  std::unordered_map<int64_t, std::list<block>::iterator> where_;  // by block index
  int fd_ = -1;                 // the one file open for reading, and which
  int fdfile_ = -1;
  filewant nofile_;
  // The last run of zero bytes counted: [zfrom_, zto_), and whether it ends there (the byte at zto_
  // is not zero, or the bytes stop).
  int64_t zfrom_ = -1, zto_ = -1;
  bool zend_ = false;
};

}  // namespace ostrel::d2v
