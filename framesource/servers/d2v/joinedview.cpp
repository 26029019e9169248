/*
 * Joins a run of source files into one byte space and serves reads of it through an LRU cache of 4
 * KiB blocks. The constructor builds running totals of the file sizes, and fileat() searches them
 * to map a joined offset to a file. fetch() fills each missed block piece by piece from every file
 * it spans, using a single descriptor that stays open while consecutive pieces come from the same
 * file, and notes the ranges it could not read. read() copies from the blocks and stops at the
 * first such range. zeros() builds on read() and grows a remembered run of zero bytes.
 */
#include "framesource/servers/d2v/joinedview.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/openfiles.h"
#include "platform/textfile.h"

namespace ostrel::d2v {

namespace {
constexpr int64_t blockbytes = 4 << 10;
constexpr std::size_t cachedblocks = 512;  // 2 MiB: the windows around a few neighbouring joins
}  // namespace

joinedview::joinedview(const std::vector<sourcefile>& files, int first, int end)
    : files_(files), first_(first), end_(end < 0 ? static_cast<int>(files.size()) : end) {
  // bases_ ends with one more entry than there are files: sizes 10, 0, 5 give 0, 10, 10, 15.
  bases_.push_back(0);
  for (int k = first_; k < end_; ++k) bases_.push_back(bases_.back() + files_[static_cast<std::size_t>(k)].size);
}

joinedview::~joinedview() { letgo(); }

void joinedview::letgo() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fdfile_ = -1;
}

int joinedview::fileat(int64_t p) const {
  // The last file whose first byte is at or before p.
  const auto after = std::upper_bound(bases_.begin(), bases_.end() - 1, p);
  // With bases 0, 10, 10, 15, p = 10 finds index 2, so the empty file 1 is skipped. The max keeps
  // p < 0 on the first file.
  return first_ + static_cast<int>(std::max(after - 1, bases_.begin()) - bases_.begin());
}

std::size_t joinedview::readfile(int k, int64_t from, std::size_t n, uint8_t* out) {
  if (fdfile_ != k) {
    if (fd_ >= 0) ::close(fd_);
    std::string why;
    fd_ = openregular(files_[static_cast<std::size_t>(k)].name, why);
    fdfile_ = fd_ >= 0 ? k : -1;
    // Only the first failure caused by a lack of descriptors is recorded; later ones leave nofile_
    // as it is.
    if (fd_ < 0 && wantofdescriptors(errno) && !nofile_) nofile_ = {errno, k};
  }
  if (fd_ < 0) return 0;
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(from) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    // End of file or a read error ends the loop, and the short count it returns becomes a missing
    // range in fetch().
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

const joinedview::block* joinedview::fetch(int64_t index) {
  if (const auto hit = where_.find(index); hit != where_.end()) {
    // splice moves the block to the front without invalidating iterators, so the entries in where_
    // stay valid.
    cache_.splice(cache_.begin(), cache_, hit->second);
    return &cache_.front();
  }
  block b;
  b.index = index;
  const int64_t from = index * blockbytes;
  // The last block is shorter, and a block wholly past the end is empty.
  b.data.resize(static_cast<std::size_t>(std::clamp<int64_t>(size() - from, 0, blockbytes)));
  // The pieces of each file the block covers; a file that lost bytes since its opening (or cannot
  // be opened) leaves the rest of its piece missing.
  for (int64_t p = from; p < from + static_cast<int64_t>(b.data.size());) {
    const int k = fileat(p);
    const int64_t off = p - base(k);
    const std::size_t in = static_cast<std::size_t>(p - from);
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(base(k + 1) - p, from + static_cast<int64_t>(b.data.size()) - p));
    const std::size_t got = readfile(k, off, n, b.data.data() + in);
    if (got < n) {
      // A shortfall that begins where the previous range ends extends that range instead of adding
      // a new one.
      if (!b.missing.empty() && b.missing.back().second == in + got)
        b.missing.back().second = in + n;
      else
        b.missing.emplace_back(in + got, in + n);
    }
    p += static_cast<int64_t>(n);
  }
  // The least recently used block is evicted before the new one is inserted, so the cache never
  // holds more than 512 blocks.
  if (cache_.size() >= cachedblocks) {
    where_.erase(cache_.back().index);
    cache_.pop_back();
  }
  cache_.push_front(std::move(b));
  where_[index] = cache_.begin();
  return &cache_.front();
}

std::size_t joinedview::read(int64_t p, std::size_t n, uint8_t* out) {
  std::size_t done = 0;
  while (done < n && p < size() && p >= 0) {
    const block* b = fetch(p / blockbytes);
    const std::size_t in = static_cast<std::size_t>(p % blockbytes);
    if (in >= b->data.size()) break;
    std::size_t take = std::min(n - done, b->data.size() - in);
    for (const auto& [lo, hi] : b->missing) {
      if (in >= lo && in < hi) return done;  // a file that cannot be read: the bytes stop here
      // take stops short of the next missing range, so the next pass lands inside it and returns.
      if (lo > in) take = std::min(take, lo - in);
    }
    std::memcpy(out + done, b->data.data() + in, take);
    done += take;
    p += static_cast<int64_t>(take);
  }
  return done;
}

std::vector<uint8_t> joinedview::bytes(int64_t p, std::size_t n) {
  std::vector<uint8_t> out(n);
  out.resize(read(p, n, out.data()));
  return out;
}

int64_t joinedview::zeros(int64_t p, int64_t limit) {
  // A p inside the remembered run reuses it; any other p starts a new run.
  if (p < zfrom_ || p > zto_) {
    zfrom_ = zto_ = p;
    zend_ = false;
  }
  uint8_t d[4096];
  while (!zend_ && zto_ - p < limit) {
    const std::size_t n = read(zto_, sizeof d, d);
    std::size_t i = 0;
    while (i < n && d[i] == 0) ++i;
    zto_ += static_cast<int64_t>(i);
    // A short count means a nonzero byte was found or the bytes ran out.
    zend_ = i < sizeof d;
  }
  // With the run [100, 300) known to end there, zeros(150, 1000) returns 150 without reading
  // anything.
  return std::min(zto_ - p, limit);
}

}  // namespace ostrel::d2v
