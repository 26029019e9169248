#include "framesource/servers/d2v/joinedview.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/textfile.h"

namespace ostrel::d2v {

namespace {
constexpr int64_t blockbytes = 4 << 10;
constexpr std::size_t cachedblocks = 512;  // 2 MiB: the windows around a few neighbouring files
}  // namespace

joinedview::joinedview(const std::vector<sourcefile>& files, int first, int end)
    : files_(files), first_(first), end_(end < 0 ? static_cast<int>(files.size()) : end) {
  bases_.push_back(0);
  for (int k = first_; k < end_; ++k) bases_.push_back(bases_.back() + files_[static_cast<std::size_t>(k)].size);
}

joinedview::~joinedview() {
  if (fd_ >= 0) ::close(fd_);
}

int joinedview::fileat(int64_t p) const {
  // The last file whose first byte is at or before p.
  const auto after = std::upper_bound(bases_.begin(), bases_.end() - 1, p);
  return first_ + static_cast<int>(std::max(after - 1, bases_.begin()) - bases_.begin());
}

const joinedview::block* joinedview::fetch(int file, int64_t index) {
  if (const auto hit = where_.find(key(file, index)); hit != where_.end()) {
    cache_.splice(cache_.begin(), cache_, hit->second);
    return &cache_.front();
  }
  const sourcefile& f = files_[static_cast<std::size_t>(file)];
  if (fdfile_ != file) {
    if (fd_ >= 0) ::close(fd_);
    std::string why;
    fd_ = openregular(f.name, why);
    fdfile_ = fd_ >= 0 ? file : -1;
  }
  if (fd_ < 0) return nullptr;
  block b;
  b.file = file;
  b.index = index;
  const int64_t from = index * blockbytes;
  b.data.resize(static_cast<std::size_t>(std::clamp<int64_t>(f.size - from, 0, blockbytes)));
  std::size_t got = 0;
  while (got < b.data.size()) {
    const ssize_t n = ::pread(fd_, b.data.data() + got, b.data.size() - got, static_cast<off_t>(from) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  b.data.resize(got);  // a file that lost bytes since its opening gives what it still holds
  if (cache_.size() >= cachedblocks) {
    where_.erase(key(cache_.back().file, cache_.back().index));
    cache_.pop_back();
  }
  cache_.push_front(std::move(b));
  where_[key(file, index)] = cache_.begin();
  return &cache_.front();
}

std::size_t joinedview::read(int64_t p, std::size_t n, uint8_t* out) {
  std::size_t done = 0;
  while (done < n && p < size() && p >= 0) {
    const int k = fileat(p);
    const int64_t off = p - base(k);
    const block* b = fetch(k, off / blockbytes);
    if (!b) break;
    const int64_t in = off % blockbytes;
    if (in >= static_cast<int64_t>(b->data.size())) break;
    const std::size_t take = std::min(n - done, b->data.size() - static_cast<std::size_t>(in));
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

}  // namespace ostrel::d2v
