#include "framesource/servers/d2v/streambytes.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <string>

#include "platform/openfiles.h"
#include "platform/textfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace ostrel::d2v {

namespace {
constexpr std::size_t rawpiece = 1 << 16;
constexpr int iobuffer = 1 << 15;          // the demuxer's reads of the joined files
constexpr int64_t seekback = 4 << 20;      // how far before a packet a second seek lands
constexpr int64_t maxunit = 64 << 20;  // no coded frame is this large
// Descriptors left for everything else the process opens beside the references to the files.
constexpr rlim_t reservedfds = 256;

// Makes room for references to `count` files: the soft limit of open files goes up towards the
// hard limit where the files and the reserve would not fit under it. Where the hard limit is
// too low, the references that do not fit fail and say so.
void roomfor(std::size_t count) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  const rlim_t need = static_cast<rlim_t>(count) + reservedfds;
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur >= need) return;
  lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? need : std::min(need, lim.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &lim);
}

// Where a file cannot be opened for want of descriptors: what the project needs and what stands in
// its way. A process at its limit (EMFILE) has every descriptor below the limit in use, so beside
// the `held` references taken (or that would be taken by then) the program holds the rest itself;
// the files need one each, and with `reading` one more to read them (one file at a time), which
// with those is more than the limit.
std::string toomany(int err, std::size_t files, std::size_t held, bool reading) {
  const std::string n = std::to_string(files);
  std::string need = files == 1 ? "1 source file needs 1 open file" : n + " source files need " + n + " open files";
  if (reading) need += files == 1 ? " and one more to read it," : " and one more to read them,";
  if (err == ENFILE) return " (the project's " + need + " and the system's table of open files is full)";
  if (err != EMFILE) return {};
  if (reading) need.pop_back();
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
    return " (the project's " + need + ", over the limit of open files)";
  const rlim_t own = lim.rlim_cur > held ? lim.rlim_cur - static_cast<rlim_t>(held) : 0;
  return " (the project's " + need + (reading ? ", beside the " : " beside the ") + std::to_string(own) +
         " the program holds open, over the limit of open files, " + std::to_string(lim.rlim_cur) + ")";
}
}  // namespace

std::string placeof(const streampos& at, bool elementary) {
  return elementary ? "at byte " + std::to_string(at.pos + at.offset) : "in the packet at byte " + std::to_string(at.pos);
}

esbytes::esbytes() : pkt_(av_packet_alloc()) {}

esbytes::~esbytes() {
  closerun();
  if (fp_) std::fclose(fp_);
  for (const int fd : refs_) ::close(fd);
  av_packet_free(&pkt_);
}

bool esbytes::elementary(int k) const {
  return k >= 0 && k < static_cast<int>(files_.size()) &&
         runs_[static_cast<std::size_t>(files_[static_cast<std::size_t>(k)].run)].span.kind == container::es;
}

bool esbytes::startstream(int r) {
  damage_.clear();
  return openrun(r);
}

bool esbytes::open(const std::vector<std::string>& files, std::string& error) {
  if (!pkt_) {
    error = "out of memory";
    return false;
  }
  closerun();
  names_.clear();
  files_.clear();
  runs_.clear();
  damage_.clear();
  for (const int fd : refs_) ::close(fd);
  refs_.clear();
  lacks_ = 0;
  lackwhy_.clear();
  if (files.empty()) {
    error = "the project lists no source file";
    return false;
  }
  roomfor(files.size());
  // One check before a file is taken: each file needs a reference, and the reading one descriptor
  // more (the files are read one at a time, by the container rule and the demuxers alike). The
  // references would stop at the first file over the limit; where they all fit, the reading would.
  const std::size_t count = files.size();
  if (const fileroom room = roomforfiles(count + 1); !room.fits(count + 1)) {
    if (room.free < count)
      error = "cannot open \"" + files[room.free] + "\": " + std::strerror(EMFILE) + toomany(EMFILE, count, room.free, false);
    else
      error = "cannot read \"" + files.front() + "\": " + std::strerror(EMFILE) + toomany(EMFILE, count, room.free, true);
    return false;
  }
  for (const std::string& name : files) {
    // Only a regular file: a pipe or device would keep the reads waiting or going for ever.
    std::string why;
    const int file = openregular(name, why);
    if (file < 0) {
      const int err = errno;
      error = "cannot open \"" + name + "\": " + why + toomany(err, files.size(), refs_.size(), false);
      return false;
    }
    struct stat st {};
    const bool sized = ::fstat(file, &st) == 0;
    ::close(file);
    if (!sized) {
      error = "cannot open \"" + name + "\": " + std::strerror(errno);
      return false;
    }
    // A reference to the file (no reading, no position) for as long as the project is open: a
    // program that uses the project sees among its open files every stream the project reads,
    // though only one of them is being read at a time, and will not overwrite one of them. A
    // stream that cannot be referenced would be one such a program could overwrite: the project
    // is not opened then.
    const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
      const int err = errno;
      error = "cannot hold \"" + name + "\" open: " + std::strerror(err) + toomany(err, files.size(), refs_.size(), false);
      return false;
    }
    refs_.push_back(fd);
    names_.push_back({name, static_cast<int64_t>(st.st_size)});
  }
  std::vector<streamspan> streams;
  filewant nofile;
  if (!findstreams(names_, streams, error, &nofile)) {
    if (nofile) error += toomany(nofile.err, names_.size(), refs_.size(), true);
    return false;
  }
  files_.resize(names_.size());
  for (const streamspan& s : streams) {
    // A transport stream's bytes begin at its first whole packet: what lies before it in its
    // first files is no part of it (the demuxer would give up after 64 KiB of it).
    runs_.push_back({s, -s.skip});
    run& r = runs_.back();
    for (int k = s.first; k < s.end; ++k) {
      files_[static_cast<std::size_t>(k)] = {r.size, static_cast<int>(runs_.size()) - 1};
      r.size += names_[static_cast<std::size_t>(k)].size;
    }
  }
  if (openrun(0)) return true;
  error = damage_;
  return false;
}

void esbytes::closerun() {
  media_.close();
  if (io_) av_freep(&io_->buffer);
  avio_context_free(&io_);
  av_packet_unref(pkt_);
  held_ = false;
  skip_ = 0;
  stream_ = -1;
  run_ = -1;
}

bool esbytes::newio() {
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(iobuffer));
  io_ = buffer ? avio_alloc_context(buffer, iobuffer, 0, this, ioread, nullptr, ioseek) : nullptr;
  if (io_) return true;
  av_free(buffer);
  damage_ = "out of memory";
  return false;
}

bool esbytes::openrun(int r) {
  closerun();
  if (r < 0 || r >= static_cast<int>(runs_.size())) return false;
  run_ = r;
  pos_ = 0;
  const run& now = runs_[static_cast<std::size_t>(r)];
  if (now.span.kind == container::es) return true;
  if (!newio()) return false;
  std::string error;
  const int lacked = lacks_;
  if (media_.open(io_, now.span.format, names_[static_cast<std::size_t>(now.span.first)].name, true, error)) return true;
  // A demuxer that found no bytes for want of descriptors says nothing of the stream.
  damage_ = lacks_ != lacked ? lackwhy_ : error;
  return false;
}

int esbytes::fileat(int64_t p) const {
  const run& r = runs_[static_cast<std::size_t>(run_)];
  // The last file whose first byte is at or before p: files of no bytes share the next one's.
  const auto first = files_.begin() + r.span.first, end = files_.begin() + r.span.end;
  const auto after = std::upper_bound(first, end, p, [](int64_t v, const source& f) { return v < f.base; });
  return static_cast<int>(std::max(after - 1, first) - files_.begin());
}

int esbytes::readrun(uint8_t* buf, int n, bool pad, int& file) {
  if (run_ < 0 || pos_ >= runs_[static_cast<std::size_t>(run_)].size) return 0;
  const int k = fileat(pos_);
  const source& f = files_[static_cast<std::size_t>(k)];
  const sourcefile& named = names_[static_cast<std::size_t>(k)];
  const int64_t off = pos_ - f.base;
  // A file is read up to its extent, not into what was added since.
  const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n, named.size - off));
  std::size_t got = 0;
  if (fpfile_ != k) {
    if (fp_) std::fclose(fp_);
    fp_ = std::fopen(named.name.c_str(), "rb");
    fpfile_ = fp_ ? k : -1;
    fppos_ = 0;
    const int err = fp_ ? 0 : errno;
    if (!fp_ && wantofdescriptors(err)) {
      // Not the file's fault: the limit of open files leaves the reading no descriptor.
      damage_ = "cannot read \"" + named.name + "\": " + std::strerror(err) + toomany(err, names_.size(), refs_.size(), true);
      lackwhy_ = damage_;
      ++lacks_;
    } else if (!fp_) {
      damage_ = "cannot open \"" + named.name + "\" again: " + std::strerror(err);
    }
  }
  if (fp_ && fppos_ != off && fseeko(fp_, off, SEEK_SET) != 0) {
    damage_ = "cannot read \"" + named.name + "\" at byte " + std::to_string(off) + ": " + std::strerror(errno);
    std::fclose(fp_);
    fp_ = nullptr;
    fpfile_ = -1;
  }
  if (fp_) {
    fppos_ = off;
    got = std::fread(buf, 1, want, fp_);
    fppos_ += static_cast<int64_t>(got);
    if (got == 0)
      damage_ = "\"" + named.name + "\" ends before byte " + std::to_string(named.size) +
                ", where it ended when the project was opened";
  }
  if (got == 0) {
    // Bytes a file lost before the place a seek is going to read as zeros: a demuxer that
    // seeks fills its buffer from a little before that place, and reads on to a packet from
    // further back where it did not land on it.
    if (!pad || pos_ >= padbelow_) return -1;
    got = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(want), padbelow_ - pos_));
    std::memset(buf, 0, got);
  }
  pos_ += static_cast<int64_t>(got);
  file = k;
  return static_cast<int>(got);
}

int esbytes::ioread(void* opaque, uint8_t* buf, int n) {
  int file = 0;
  const int got = static_cast<esbytes*>(opaque)->readrun(buf, n, true, file);
  return got > 0 ? got : AVERROR_EOF;
}

int64_t esbytes::ioseek(void* opaque, int64_t offset, int whence) {
  esbytes& s = *static_cast<esbytes*>(opaque);
  return avioseek(s.pos_, s.runs_[static_cast<std::size_t>(s.run_)].size, offset, whence);
}

bool esbytes::readpacket() {
  AVFormatContext* ctx = media_.ctx();
  if (!ctx) return false;
  for (;;) {
    av_packet_unref(pkt_);
    if (av_read_frame(ctx, pkt_) < 0) return false;
    if (stream_ < 0) {
      const AVCodecParameters* par = ctx->streams[pkt_->stream_index]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
          (par->codec_id == AV_CODEC_ID_MPEG2VIDEO || par->codec_id == AV_CODEC_ID_MPEG1VIDEO))
        stream_ = pkt_->stream_index;
    }
    if (pkt_->stream_index == stream_ && pkt_->size > 0) return true;
  }
}

int64_t esbytes::packetat() const {
  // libavformat places a transport stream packet where its 188 bytes end less the packet's size:
  // 16 bytes before a 204-byte packet's sync byte (its 16 bytes of error correction come after it),
  // before the stream's first byte for its first packet.
  const bool fec = runs_[static_cast<std::size_t>(run_)].span.packetsize == 204;
  return fec && pkt_->pos >= -16 ? pkt_->pos + 16 : pkt_->pos;
}

streampos esbytes::packetpos(int64_t skip) const {
  // A packet whose place the demuxer does not give is taken for the stream's first: no position
  // lies before the stream's first byte.
  const int64_t at = std::max<int64_t>(packetat(), 0);
  const int k = fileat(at);
  return {k, at - files_[static_cast<std::size_t>(k)].base, skip};
}

void esbytes::changed(const streampos& at) {
  if (!damage_.empty() || at.file < 0 || at.file >= static_cast<int>(files_.size())) return;
  damage_ = "\"" + names_[static_cast<std::size_t>(at.file)].name + "\" no longer holds the picture " +
            placeof(at, elementary(at.file)) + " as it did when the project was opened";
}

bool esbytes::next(const uint8_t*& data, std::size_t& size, streampos& where) {
  while (run_ >= 0 && run_ < static_cast<int>(runs_.size())) {
    if (runs_[static_cast<std::size_t>(run_)].span.kind == container::es) {
      buf_.resize(rawpiece);
      const int64_t at = pos_;
      int file = 0;
      const int got = readrun(buf_.data(), static_cast<int>(rawpiece), false, file);
      if (got < 0) return false;
      if (got > 0) {
        data = buf_.data();
        size = static_cast<std::size_t>(got);
        where = {file, at - files_[static_cast<std::size_t>(file)].base, 0};
        return true;
      }
    } else if (held_ || readpacket()) {
      const int64_t skip = held_ ? skip_ : 0;
      held_ = false;
      skip_ = 0;
      if (skip < pkt_->size) {
        data = pkt_->data + skip;
        size = static_cast<std::size_t>(pkt_->size - skip);
        where = packetpos(skip);
        return true;
      }
      continue;
    }
    return false;  // the stream's end, or a file that ends before its extent (damage_ says so)
  }
  return false;
}

bool esbytes::seek(const streampos& at) {
  damage_.clear();
  if (at.file < 0 || at.file >= static_cast<int>(files_.size())) return false;
  const source& f = files_[static_cast<std::size_t>(at.file)];
  const bool es = runs_[static_cast<std::size_t>(f.run)].span.kind == container::es;
  // The run is opened again where it is not open (also where opening it failed before).
  if ((run_ != f.run || (!es && !media_.ctx())) && !openrun(f.run)) return false;
  if (es) {
    held_ = false;
    pos_ = f.base + at.pos + at.offset;
    return true;
  }
  // Jump to the PES packet; when the demuxer does not land on it, read on to it from further
  // back, from the start of its file, and at last from the run's start.
  const int64_t target = f.base + at.pos;
  const int64_t froms[] = {target, std::max({target - seekback, f.base, int64_t{0}}), std::max<int64_t>(f.base, 0), 0};
  for (std::size_t k = 0; k < std::size(froms); ++k) {
    if (std::find(froms, froms + k, froms[k]) != froms + k) continue;
    padbelow_ = target;
    if (av_seek_frame(media_.ctx(), -1, froms[k], AVSEEK_FLAG_BYTE) < 0) continue;
    held_ = false;
    while (readpacket()) {
      if (packetat() == target) {
        padbelow_ = 0;
        held_ = true;
        skip_ = at.offset;
        // What was read before the packet is no part of what is asked for.
        damage_.clear();
        return true;
      }
      if (packetat() > target) break;
    }
  }
  padbelow_ = 0;
  if (damage_.empty())
    damage_ = "\"" + names_[static_cast<std::size_t>(at.file)].name + "\" no longer holds its packet at byte " + std::to_string(at.pos);
  return false;
}

streampos esbytes::advance(const streampos& where, std::size_t k) const {
  if (elementary(where.file))
    return {where.file, where.pos + where.offset + static_cast<int64_t>(k), 0};
  return {where.file, where.pos, where.offset + static_cast<int64_t>(k)};
}

bool unitreader::start(const streampos& at) {
  pending_.clear();
  pieces_.clear();
  used_ = 0;
  return src_.seek(at);
}

bool unitreader::more() {
  const uint8_t* data = nullptr;
  std::size_t n = 0;
  streampos where;
  if (!src_.next(data, n, where)) return false;
  if (used_ > 0) {
    // Drop what was read, and the pieces wholly read with it.
    std::vector<piece> kept;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
      const std::size_t end = k + 1 < pieces_.size() ? pieces_[k + 1].start : pending_.size();
      if (end <= used_) continue;
      piece p = pieces_[k];
      if (p.start < used_) {
        p.where = src_.advance(p.where, used_ - p.start);
        p.start = 0;
      } else {
        p.start -= used_;
      }
      kept.push_back(p);
    }
    pieces_ = std::move(kept);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ = 0;
  }
  pieces_.push_back({pending_.size(), where});
  pending_.insert(pending_.end(), data, data + n);
  return true;
}

streampos unitreader::at(std::size_t i) const {
  std::size_t k = pieces_.size() - 1;
  while (k > 0 && pieces_[k].start > i) --k;
  return src_.advance(pieces_[k].where, i - pieces_[k].start);
}

bool unitreader::read(const codedunit& u, const streampos* next, std::vector<uint8_t>& out) {
  if (u.size <= 0 || u.size > maxunit) return false;
  const std::size_t want = static_cast<std::size_t>(u.size);
  while (pending_.size() - used_ < want && more()) {
  }
  const std::size_t have = std::min(want, pending_.size() - used_);
  out.assign(pending_.begin() + static_cast<std::ptrdiff_t>(used_),
             pending_.begin() + static_cast<std::ptrdiff_t>(used_ + have));
  used_ += have;
  bool whole = have == want;
  // Where the next unit begins, the stream must go on: a file that lost or gained bytes within
  // this unit would otherwise give this unit and the next bytes that are not theirs. A stream
  // that ends here has lost the next unit, which will not be read whole, but not this one; so
  // has one that goes on with a piece of a later file than the next unit's (a demuxer that found
  // no more packets in the files between).
  if (whole && next && (used_ < pending_.size() || more())) {
    const streampos after = at(used_);
    const bool boundary = std::any_of(pieces_.begin(), pieces_.end(), [this](const piece& p) { return p.start == used_; });
    whole = after == *next || (boundary && after.file > next->file);
  }
  if (!whole) src_.changed(u.at);
  return whole;
}

}  // namespace ostrel::d2v
