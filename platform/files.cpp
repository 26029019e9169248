#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/openfiles.h"
#include "platform/textfile.h"

namespace ostrel {

file::~file() { close(); }

bool file::open(const std::string& name, openmode mode, int reclen) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case openmode::read: flags |= O_RDONLY; break;
    case openmode::create: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case openmode::rewrite: flags |= O_WRONLY | O_CREAT; break;
    case openmode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case openmode::direct: flags |= O_RDWR | O_CREAT; break;
    case openmode::directnew: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  if ((mode == openmode::direct || mode == openmode::directnew) && reclen <= 0) return false;
  int fd;
  errno = 0;
  if (mode == openmode::read) {
    std::string why;
    fd = openregular(name, why);  // a device or pipe read as text would never end or never start
  } else {
    do {
      // A pipe without a reader is refused rather than waited for.
      fd = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  if (fd < 0) {
    int err = errno;
    std::error_code ec;
    if (err == 0) err = std::filesystem::is_directory(name, ec) ? EISDIR : EINVAL;  // EINVAL: a device or pipe
    std::lock_guard lk(m_);
    err_ = err;
    return false;
  }
  std::lock_guard lk(m_);
  err_ = 0;
  fd_ = fd;
  reclen_ = reclen;
  name_ = name;
  inbuf_.clear();
  inpos_ = 0;
  ineof_ = false;
  return true;
}

bool file::isopen() const {
  std::lock_guard lk(m_);
  return fd_ >= 0;
}

bool file::close() {
  std::lock_guard lk(m_);
  if (fd_ < 0) return true;
  int rc = ::close(fd_);  // never retried: the descriptor is gone even after EINTR
  fd_ = -1;
  inbuf_.clear();
  inpos_ = 0;
  return rc == 0 || errno == EINTR;
}

namespace {

// Moves one record with pread or pwrite until it is complete; false on an error or a short end.
template <class Io>
bool recordio(int fd, int64_t rec, std::size_t reclen, std::size_t size, Io io) {
  if (fd < 0 || rec < 1 || size != reclen) return false;
  off_t off = static_cast<off_t>(rec - 1) * static_cast<off_t>(reclen);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = io(done, off + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Removes `path` where it still names the file `made` (its device and inode), with `emptyonly`
// only while that holds no byte: never another holder's file that took the name since.
bool unlinkifsame(const std::string& path, const struct stat& made, bool emptyonly = false) {
  struct stat there{};
  return ::lstat(path.c_str(), &there) == 0 && there.st_dev == made.st_dev && there.st_ino == made.st_ino &&
         (!emptyonly || there.st_size == 0) && ::unlink(path.c_str()) == 0;
}

// A file that take() or takenew() made at `path` (`made`: its device and inode) and whose lock it
// could not take (`st`, busy or refused). Where the system refuses locks (a file system without
// them) the file is removed again while it is still the empty file made, so that a run that goes
// on without the lock and then fails leaves no empty file behind. A busy lock is another opener's,
// who took the name in the moment between its making and its lock: the file is theirs and stays,
// as does one that another opener has written to since.
void dropunlocked(const std::string& path, const struct stat& made, filelock::status st) {
  if (st == filelock::status::refused) unlinkifsame(path, made, true);
}

}  // namespace

bool file::writerec(int64_t rec, std::span<const uint8_t> data) {
  std::lock_guard lk(m_);
  errno = 0;
  const bool ok = recordio(fd_, rec, static_cast<std::size_t>(reclen_), data.size(), [&](std::size_t done, off_t at) {
    return ::pwrite(fd_, data.data() + done, data.size() - done, at);
  });
  if (!ok) err_ = errno != 0 ? errno : ENOSPC;  // a write that takes nothing: no room left
  return ok;
}

bool file::truncate() { return cut(false); }

bool file::truncatehere() { return cut(true); }

bool file::cut(bool here) {
  std::lock_guard lk(m_);
  if (fd_ < 0) return false;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) {
    err_ = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) return true;
  const off_t at = here ? ::lseek(fd_, 0, SEEK_CUR) : 0;
  if (at < 0 || ::ftruncate(fd_, at) != 0 || (!here && ::lseek(fd_, 0, SEEK_SET) != 0)) {
    err_ = errno;
    return false;
  }
  return true;
}

void file::renamed(const std::string& name) {
  std::lock_guard lk(m_);
  name_ = name;
}

bool file::contents(std::string& bytes) const {
  std::lock_guard lk(m_);
  bytes.clear();
  if (fd_ < 0) return false;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  // The same file opened again to be read: a file opened to be written only cannot be read by
  // its own descriptor.
  const int rd = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_RDONLY | O_CLOEXEC);
  if (rd < 0) return false;
  char chunk[65536];
  off_t at = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::pread(rd, chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(rd);
  return ok;
}

bool file::putback(std::string_view bytes) {
  std::lock_guard lk(m_);
  if (fd_ < 0) return false;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0;
}

int file::error() const {
  std::lock_guard lk(m_);
  return err_;
}

bool file::readrec(int64_t rec, std::span<uint8_t> data) {
  std::lock_guard lk(m_);
  return recordio(fd_, rec, static_cast<std::size_t>(reclen_), data.size(), [&](std::size_t done, off_t at) {
    return ::pread(fd_, data.data() + done, data.size() - done, at);
  });
}

bool file::writeat(int64_t offset, std::span<const uint8_t> data) {
  std::lock_guard lk(m_);
  if (fd_ < 0 || offset < 0) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    errno = 0;
    ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                         static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err_ = errno != 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool file::seekable() const {
  std::lock_guard lk(m_);
  return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

readstatus file::readline(std::string& line) {
  std::lock_guard lk(m_);
  line.clear();
  if (fd_ < 0) return readstatus::error;
  for (;;) {
    std::size_t nl = inbuf_.find('\n', inpos_);
    if (nl != std::string::npos || ineof_) {
      std::size_t end = nl != std::string::npos ? nl : inbuf_.size();
      if (nl == std::string::npos && inpos_ >= inbuf_.size()) return readstatus::end;
      line.assign(inbuf_, inpos_, end - inpos_);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      inpos_ = nl != std::string::npos ? nl + 1 : inbuf_.size();
      return readstatus::ok;
    }
    inbuf_.erase(0, inpos_);
    inpos_ = 0;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return readstatus::error;
    if (n == 0) ineof_ = true;
    inbuf_.append(chunk, static_cast<std::size_t>(n));
  }
}

bool file::writeall(std::string_view bytes) {
  if (fd_ < 0) return false;
  errno = 0;
  if (writefd(fd_, bytes)) return true;
  err_ = errno != 0 ? errno : ENOSPC;
  return false;
}

bool file::write(std::string_view text) {
  std::lock_guard lk(m_);
  return writeall(text);
}

bool file::writeline(std::string_view text) {
  std::string s;
  s.reserve(text.size() + 1);
  s.append(text);
  s.push_back('\n');
  std::lock_guard lk(m_);
  return writeall(s);
}

bool writefd(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool replacefile(const std::string& name, std::string_view bytes, std::string& why, bool* created) {
  if (created) *created = false;
  // The file a link leads to is the one replaced; the link stays.
  std::string target = name;
  std::error_code ec;
  if (std::filesystem::is_symlink(name, ec)) {
    target = std::filesystem::weakly_canonical(name, ec).string();
    if (ec) {
      why = ec.message();
      return false;
    }
  }
  struct stat old{};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) {
    why = "not a regular file";
    return false;
  }

  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < 100; ++tries) {
    temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST && errno != EINTR) break;
  }
  if (fd < 0) {
    // A want of descriptors gives what the write needs and the limit.
    why = openreason(errno, "writing it");
    return false;
  }
  if (created) *created = true;
  int err = 0;
  errno = 0;
  if (!writefd(fd, bytes)) {
    err = errno != 0 ? errno : EIO;
  } else if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
    err = errno;
  } else if (::fsync(fd) != 0) {
    err = errno;
  }
  if (::close(fd) != 0 && errno != EINTR && err == 0) err = errno;
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err == 0) return true;
  why = std::strerror(err);
  ::unlink(temp.c_str());
  return false;
}

bool makebeside(const std::string& name, filelock& lock) {
  const std::string stem = name + ".tmp" + std::to_string(::getpid()) + "-";
  for (int n = 0; n < 100; ++n) {
    const filelock::status st = lock.takenew(stem + std::to_string(n));
    if (st == filelock::status::taken) return true;
    // A file made here whose lock another opener took at once is left to it, and no more are
    // made for it to take.
    if (st == filelock::status::busy) return false;
    if (st == filelock::status::refused && lock.error() != EEXIST) return false;
  }
  return false;
}

outkind outputkind(const std::string& name) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0) return outkind::positioned;
  if (S_ISDIR(st.st_mode)) return outkind::folder;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return outkind::pipe;
  return outkind::positioned;
}

bool replaceablename(const std::string& name) {
  const std::filesystem::path p(name);
  const std::string folder = p.parent_path().empty() ? std::string(".") : p.parent_path().string();
  struct statx at{}, in{};
  if (::statx(AT_FDCWD, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_UID | STATX_MODE, &at) != 0 ||
      ::statx(AT_FDCWD, folder.c_str(), 0, STATX_UID | STATX_MODE, &in) != 0)
    return false;
  constexpr uint64_t fixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if (((at.stx_attributes & at.stx_attributes_mask) | (in.stx_attributes & in.stx_attributes_mask)) & fixed)
    return false;
  // A rename over a mount point is refused (EBUSY).
  if (at.stx_attributes & at.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) return false;
  const uid_t me = ::geteuid();
  return !(in.stx_mode & S_ISVTX) || me == 0 || at.stx_uid == me || in.stx_uid == me;
}

bool fileexists(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0;
}

bool regularid(const std::string& name, fileid& id) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

std::vector<fileid> openregularids(std::span<const int> skip) {
  std::vector<fileid> ids;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return ids;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == ::dirfd(d)) continue;
    if (std::find(skip.begin(), skip.end(), static_cast<int>(fd)) != skip.end()) continue;
    struct stat st{};
    if (::fstat(static_cast<int>(fd), &st) == 0 && S_ISREG(st.st_mode))
      ids.push_back({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  }
  ::closedir(d);
  return ids;
}

bool removefile(const std::string& name) { return ::unlink(name.c_str()) == 0; }

bool removeregular(const std::string& name) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlink(name.c_str()) == 0;
}

// Takes the lock of the file open on `fd` without waiting: `taken`, or `busy` when another open
// file holds it, or `refused` with the system's reason in `err`; `fd` is closed unless taken.
filelock::status filelock::lockopened(int fd, int& err) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return status::taken;
  const bool busy = errno == EWOULDBLOCK;
  err = busy ? 0 : errno;
  ::close(fd);
  return busy ? status::busy : status::refused;
}

filelock::status filelock::take(const std::string& name, bool create) {
  release();
  err_ = 0;
  for (int tries = 0; tries < 8; ++tries) {
    constexpr int base = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // A file made here is known to be this lock's own: first try to make it, then open what is
    // there. A link to a missing file refuses the first (EEXIST) and is then followed.
    bool made = false;
    int fd = -1;
    if (create) {
      fd = ::open(name.c_str(), base | O_CREAT | O_EXCL, 0666);
      made = fd >= 0;
    }
    if (fd < 0 && (!create || errno == EEXIST)) {
      fd = ::open(name.c_str(), base);
      if (fd < 0 && errno == ENOENT && create) {
        fd = ::open(name.c_str(), base | O_CREAT, 0666);  // through a link to a missing file
        made = fd >= 0;
      }
    }
    if (fd < 0) {
      if (errno == EINTR) continue;
      err_ = errno;
      return errno == ENOENT && !create ? status::absent : status::refused;
    }
    struct stat held{};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      err_ = S_ISDIR(held.st_mode) ? EISDIR : EINVAL;
      ::close(fd);
      return status::refused;
    }
    if (const status st = lockopened(fd, err_); st != status::taken) {
      if (made) dropunlocked(followlinks(name), held, st);
      return st;
    }
    // The holder before us may have removed the file after our open: then the name is free again
    // (or names a new file) and the lock we hold guards nothing.
    struct stat now{};
    if (::stat(name.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) {
      fd_ = fd;
      name_ = name;
      created_ = made;
      madeat_ = made ? followlinks(name) : std::string();
      return status::taken;
    }
    ::close(fd);
  }
  return status::busy;
}

filelock::filelock(filelock&& other) noexcept { *this = std::move(other); }

filelock& filelock::operator=(filelock&& other) noexcept {
  if (this == &other) return *this;
  release();
  fd_ = other.fd_;
  err_ = other.err_;
  created_ = other.created_;
  unplaced_ = other.unplaced_;
  name_ = std::move(other.name_);
  madeat_ = std::move(other.madeat_);
  other.fd_ = -1;
  other.created_ = false;
  other.unplaced_ = false;
  other.name_.clear();
  other.madeat_.clear();
  return *this;
}

filelock::status filelock::takenew(const std::string& name) {
  release();
  err_ = 0;
  int fd;
  do {
    // O_EXCL makes the file here or fails, also where a link of that name leads elsewhere.
    fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_CREAT | O_EXCL, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err_ = errno;
    return status::refused;
  }
  struct stat made{};
  ::fstat(fd, &made);
  if (const status st = lockopened(fd, err_); st != status::taken) {
    dropunlocked(name, made, st);
    return st;
  }
  fd_ = fd;
  name_ = name;
  created_ = true;
  unplaced_ = true;
  madeat_ = followlinks(name);
  return status::taken;
}

bool filelock::renameheld(const std::string& to) {
  if (fd_ < 0) return false;
  if (::rename(name_.c_str(), to.c_str()) != 0) {
    err_ = errno;
    return false;
  }
  err_ = 0;
  name_ = to;
  unplaced_ = false;
  if (created_) madeat_ = followlinks(to);
  return true;
}

bool filelock::holds(const std::string& name) const {
  struct stat mine{}, theirs{};
  return fd_ >= 0 && ::fstat(fd_, &mine) == 0 && ::stat(name.c_str(), &theirs) == 0 &&
         mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

bool filelock::removecreated() {
  struct stat mine{};
  const bool removed = fd_ >= 0 && created_ && ::fstat(fd_, &mine) == 0 && unlinkifsame(madeat_, mine, true);
  release();
  return removed;
}

bool filelock::removeheld() {
  if (fd_ < 0) return false;
  const bool ok = ::unlink(name_.c_str()) == 0;
  release();
  return ok;
}

void filelock::release() {
  struct stat mine{};
  // While the lock is still held, so that no other holder's file is hit.
  if (fd_ >= 0 && unplaced_ && ::fstat(fd_, &mine) == 0) unlinkifsame(madeat_, mine);
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor of the open file drops the lock
  fd_ = -1;
  created_ = false;
  unplaced_ = false;
  name_.clear();
  madeat_.clear();
}

int64_t filelock::bytes() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

std::vector<fileid> mappedregularids() {
  std::vector<fileid> ids;
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return ids;
  std::vector<std::string> seen;
  char line[4096 + 256];
  while (std::fgets(line, sizeof line, maps)) {
    // address perms offset dev inode, then the file's name (after blanks) for a mapped file
    const char* slash = std::strchr(line, '/');
    if (!slash) continue;
    std::string path(slash);
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    if (path.ends_with(" (deleted)")) continue;
    if (std::find(seen.begin(), seen.end(), path) != seen.end()) continue;
    seen.push_back(path);
    fileid id;
    if (regularid(path, id)) ids.push_back(id);
  }
  std::fclose(maps);
  return ids;
}

std::string followlinks(const std::string& name, std::vector<std::string>* links) {
  namespace fs = std::filesystem;
  if (name.empty()) return std::string();
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) return name;
  // At most as many links as the system itself follows; a loop ends there.
  for (int hops = 0; hops < 40; ++hops) {
    if (!p.has_filename()) return fs::weakly_canonical(p, ec).string();
    const fs::path folder = fs::weakly_canonical(p.parent_path(), ec);
    p = folder / p.filename();
    if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
    if (links) links->push_back(p.string());
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : folder / to;
  }
  return p.lexically_normal().string();
}

std::string openfailure(const std::string& name, int err) {
  if (name.empty()) return "no file name given";
  const std::filesystem::path p(name);
  std::string folder = p.parent_path().string();
  if (folder.empty()) folder = ".";
  if (!folder.ends_with('/')) folder += '/';
  std::error_code ec;
  if (err == ENOENT && !std::filesystem::is_directory(p.parent_path().empty() ? "." : p.parent_path(), ec))
    return "there is no folder " + folder;
  if (err == EISDIR || std::filesystem::is_directory(p, ec)) return name + " is a folder";
  if ((err == EACCES || err == EROFS || err == EPERM) && !fileexists(name))
    return "the folder " + folder + " cannot be written (" + std::strerror(err) + ")";
  // A want of descriptors: what the open needs beside the files the program holds, and the limit.
  return openreason(err, "opening it");
}

int64_t filebytes(const std::string& name) {
  struct stat st{};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace ostrel
