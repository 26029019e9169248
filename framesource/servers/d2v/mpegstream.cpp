#include "framesource/servers/d2v/mpegstream.h"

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

std::string openfileslimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_max == RLIM_INFINITY) return "unknown";
  return std::to_string(lim.rlim_max);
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

esbytes::container esbytes::kindof(const AVInputFormat* format) {
  const std::string f = format && format->name ? format->name : "";
  if (f == "mpegvideo" || f == "mpeg1video") return container::es;
  if (f == "mpeg" || f == "vob") return container::ps;
  if (f == "mpegts") return container::ts;
  return container::unknown;
}

bool esbytes::elementary(int k) const {
  return k >= 0 && k < static_cast<int>(files_.size()) &&
         runs_[static_cast<std::size_t>(files_[static_cast<std::size_t>(k)].run)].kind == container::es;
}

int esbytes::streamof(int k) const {
  return k >= 0 && k < static_cast<int>(files_.size()) ? files_[static_cast<std::size_t>(k)].run : -1;
}

bool esbytes::open(const std::vector<std::string>& files, std::string& error) {
  if (!pkt_) {
    error = "out of memory";
    return false;
  }
  closerun();
  files_.clear();
  runs_.clear();
  damage_.clear();
  for (const int fd : refs_) ::close(fd);
  refs_.clear();
  if (files.empty()) {
    error = "the project lists no source file";
    return false;
  }
  roomfor(files.size());
  for (const std::string& name : files) {
    // Only a regular file: a pipe or device would keep the reads waiting or going for ever.
    std::string why;
    const int file = openregular(name, why);
    if (file < 0) {
      error = "cannot open \"" + name + "\": " + why;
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
      error = "cannot hold \"" + name + "\" open: " + std::strerror(err);
      if (err == EMFILE || err == ENFILE)
        error += " (the project's " + std::to_string(files.size()) +
                 " source files do not fit under the limit of open files, " + openfileslimit() + ")";
      return false;
    }
    refs_.push_back(fd);
    files_.push_back({name, static_cast<int64_t>(st.st_size), 0, 0});
  }
  if (!runs(error)) return false;
  if (openrun(0)) return true;
  error = damage_;
  return false;
}

namespace {

// How much of the bytes after a file's start is looked at for the start of a stream, and how much
// of a program stream's end for its last pack.
constexpr std::size_t headbytes = 4 << 10;
constexpr std::size_t psendbytes = 1 << 20;
// Transport stream packets in step that make a stream's start or end: no piece of a video stream
// holds sync bytes at sixteen places a packet apart by chance.
constexpr int tspackets = 16;
// Transport stream packet sizes: plain, with a 4-byte time code before each packet, with 16
// bytes of error correction after it.
struct tsform {
  std::size_t size, sync;
};
constexpr tsform tsforms[] = {{188, 0}, {192, 4}, {204, 0}};

bool startcodeat(const std::vector<uint8_t>& d, std::size_t i) {
  return i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
}

// Sixteen packets of `form` from byte `at` of `d`, each beginning with its sync byte.
bool tsinstep(const std::vector<uint8_t>& d, std::size_t at, const tsform& f) {
  if (d.size() < at + f.sync + (tspackets - 1) * f.size + 1) return false;
  for (int i = 0; i < tspackets; ++i)
    if (d[at + f.sync + static_cast<std::size_t>(i) * f.size] != 0x47) return false;
  return true;
}

// A program stream's structures walked from byte `at` of `d`: a pack header (MPEG-2 or MPEG-1,
// every marker bit set), a system header, the program end code or a PES packet of any stream, each
// where the one before ends. `count` is the number of structures walked, `end` where the walk
// stopped (past the end of `d` when the last structure goes on beyond it); `broken` when it
// stopped at bytes that are no structure.
struct pswalk {
  int count = 0;
  std::size_t end = 0;
  bool broken = false;
};

pswalk walkps(const std::vector<uint8_t>& d, std::size_t at) {
  pswalk w;
  while (at < d.size()) {
    if (at + 4 > d.size()) {
      // A start code cut by the end of what was read: no judgement on it.
      w.end = d.size() + 1;
      return w;
    }
    if (!startcodeat(d, at)) {
      w.end = at;
      w.broken = true;
      return w;
    }
    const uint8_t id = d[at + 3];
    std::size_t len = 0;
    auto byte = [&d, at](std::size_t k) { return at + k < d.size() ? d[at + k] : 0; };
    if (id == 0xBA) {
      if ((byte(4) & 0xC0) == 0x40) {  // MPEG-2 pack header
        const bool markers = (byte(4) & 4) && (byte(6) & 4) && (byte(8) & 4) && (byte(9) & 1) &&
                             (byte(12) & 3) == 3;
        if (at + 14 <= d.size() && !markers) w.broken = true;
        len = 14 + (byte(13) & 7);
      } else if ((byte(4) & 0xF0) == 0x20) {  // MPEG-1 pack header
        const bool markers = (byte(4) & 1) && (byte(6) & 1) && (byte(8) & 1) && (byte(9) & 0x80) && (byte(11) & 1);
        if (at + 12 <= d.size() && !markers) w.broken = true;
        len = 12;
      } else {
        w.broken = at + 5 <= d.size();
      }
    } else if (id == 0xB9) {
      len = 4;
    } else if (id >= 0xBB) {
      len = 6 + (static_cast<std::size_t>(byte(4)) << 8 | byte(5));
    } else {
      w.broken = true;
    }
    if (w.broken) {
      w.end = at;
      return w;
    }
    at += len;
    ++w.count;
  }
  w.end = at;
  return w;
}

}  // namespace

std::vector<uint8_t> esbytes::joinedbytes(int first, int end, int64_t from, std::size_t n) const {
  std::vector<uint8_t> out;
  int64_t base = 0;
  for (int k = first; k < end && out.size() < n; ++k) {
    const source& f = files_[static_cast<std::size_t>(k)];
    const int64_t at = std::max<int64_t>(from - base, 0);
    base += f.size;
    if (at >= f.size) continue;
    std::FILE* fp = std::fopen(f.name.c_str(), "rb");
    if (!fp) break;
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n - out.size()), f.size - at));
    const std::size_t had = out.size();
    out.resize(had + want);
    const std::size_t got = fseeko(fp, at, SEEK_SET) == 0 ? std::fread(out.data() + had, 1, want, fp) : 0;
    std::fclose(fp);
    out.resize(had + got);
    if (got < want) break;
  }
  return out;
}

int64_t esbytes::joinedsize(int first, int end) const {
  int64_t size = 0;
  for (int k = first; k < end; ++k) size += files_[static_cast<std::size_t>(k)].size;
  return size;
}

esbytes::container esbytes::startof(int k) const {
  const std::vector<uint8_t> d = joinedbytes(k, static_cast<int>(files_.size()), 0, headbytes);
  if (startcodeat(d, 0) && d[3] == 0xBA) {
    // A pack header and the structure after it, every one whole and in its place.
    const pswalk w = walkps(d, 0);
    if (!w.broken && (w.count >= 2 || w.end == d.size())) return container::ps;
    return container::unknown;
  }
  if (startcodeat(d, 0) && d[3] == 0xB3 && d.size() >= 12) {
    // A sequence header: a picture size, an aspect ratio and a frame rate, and its marker bit.
    const int width = d[4] << 4 | d[5] >> 4, height = (d[5] & 15) << 8 | d[6];
    const int aspect = d[7] >> 4, rate = d[7] & 15;
    if (width > 0 && height > 0 && aspect > 0 && rate >= 1 && rate <= 8 && (d[10] & 0x20)) return container::es;
    return container::unknown;
  }
  for (const auto& form : tsforms)
    if (tsinstep(d, 0, form)) return container::ts;
  return container::unknown;
}

bool esbytes::endswhole(int first, int end, container kind) const {
  const int64_t size = joinedsize(first, end);
  if (kind == container::ts) {
    // Sync bytes in step up to the last byte: the stream ends with a whole packet.
    for (const auto& form : tsforms) {
      const std::size_t want = static_cast<std::size_t>(tspackets) * form.size;
      if (size < static_cast<int64_t>(want)) continue;
      const std::vector<uint8_t> d = joinedbytes(first, end, size - static_cast<int64_t>(want), want);
      if (d.size() == want && tsinstep(d, 0, form)) return true;
    }
    return false;
  }
  if (kind == container::ps) {
    // The structures from the last pack header on end exactly with the stream. A pack header's
    // start code can only be met in the payload of an audio or private stream; where the walk
    // from one breaks, the one before is tried.
    const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(size, psendbytes));
    const std::vector<uint8_t> d = joinedbytes(first, end, size - static_cast<int64_t>(want), want);
    for (std::size_t i = d.size() >= 4 ? d.size() - 4 : 0; i-- > 0;) {
      if (!startcodeat(d, i) || d[i + 3] != 0xBA) continue;
      const pswalk w = walkps(d, i);
      if (!w.broken) return w.end == d.size();
    }
    return false;
  }
  // No video elementary stream holds a pack header's start code, nor sync bytes in step over
  // sixteen packets: the start of a program or transport stream after one begins a stream.
  return kind == container::es;
}

int esbytes::streamend(int first, container kind, const std::vector<container>& starts) const {
  for (int k = first + 1; k < static_cast<int>(files_.size()); ++k) {
    const container next = starts[static_cast<std::size_t>(k)];
    if (next != container::unknown && next != kind && endswhole(first, k, kind)) return k;
  }
  return static_cast<int>(files_.size());
}

// The files as streams. A project's files are one stream joined at any byte, read as the container
// the joined bytes show: what one piece's own few bytes look like never decides. A file begins a
// stream of another container only where the stream before it ends whole (a transport stream with
// a whole packet, a program stream with a whole pack or PES packet; a video elementary stream
// holds nothing that a program or transport stream begins with) and the file itself begins with
// its container's full start: a pack header followed by the next structure, a sequence header, or
// sixteen transport stream packets in step. No piece of one stream meets both.
bool esbytes::runs(std::string& error) {
  const int n = static_cast<int>(files_.size());
  const std::string& name = files_.front().name;
  std::vector<container> starts;
  for (int k = 0; k < n; ++k) starts.push_back(startof(k));
  // The first stream's container is what its joined bytes probe as; its end depends on that
  // container, and the probe on where it ends: settled in a few rounds, after each of which `end`
  // is where a stream of the container probed ends.
  int end = n;
  if (starts[0] != container::unknown)
    for (int k = 1; k < n && end == n; ++k)
      if (starts[static_cast<std::size_t>(k)] != container::unknown && starts[static_cast<std::size_t>(k)] != starts[0])
        end = k;
  const AVInputFormat* format = nullptr;
  for (int round = 0; round < 3; ++round) {
    format = probejoined(0, end);
    if (kindof(format) == container::unknown) break;
    const int e = streamend(0, kindof(format), starts);
    if (e == end) break;
    end = e;
  }
  if (kindof(format) == container::unknown) {
    if (format)
      error = "\"" + name + "\" is no MPEG stream (" + format->name + ")";
    else if (n == 1)
      error = "\"" + name + "\" is no media file that can be read on its own";
    else
      error = "\"" + name + "\" and the files after it hold no media stream that can be read";
    return false;
  }
  for (int first = 0; first < n;) {
    const container kind = first == 0 ? kindof(format) : starts[static_cast<std::size_t>(first)];
    const AVInputFormat* demuxer = first == 0                ? format
                                   : kind == container::ps ? av_find_input_format("mpeg")
                                   : kind == container::ts ? av_find_input_format("mpegts")
                                                           : nullptr;
    const int last = first == 0 ? end : streamend(first, kind, starts);
    runs_.push_back({first, last, kind, demuxer, 0});
    run& r = runs_.back();
    for (int k = first; k < last; ++k) {
      files_[static_cast<std::size_t>(k)].run = static_cast<int>(runs_.size()) - 1;
      files_[static_cast<std::size_t>(k)].base = r.size;
      r.size += files_[static_cast<std::size_t>(k)].size;
    }
    first = last;
  }
  return true;
}

const AVInputFormat* esbytes::probejoined(int first, int end) {
  runs_.push_back({first, end, container::unknown, nullptr, 0});
  for (int k = first; k < end; ++k) {
    files_[static_cast<std::size_t>(k)].base = runs_.back().size;
    runs_.back().size += files_[static_cast<std::size_t>(k)].size;
  }
  run_ = static_cast<int>(runs_.size()) - 1;
  pos_ = 0;
  int score = 0;
  const AVInputFormat* format = newio() ? probemedia(io_, files_[static_cast<std::size_t>(first)].name, score) : nullptr;
  closerun();
  runs_.pop_back();
  return format;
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
  if (now.kind == container::es) return true;
  if (!newio()) return false;
  std::string error;
  if (media_.open(io_, now.format, files_[static_cast<std::size_t>(now.first)].name, true, error)) return true;
  damage_ = error;
  return false;
}

int esbytes::fileat(int64_t p) const {
  const run& r = runs_[static_cast<std::size_t>(run_)];
  // The last file whose first byte is at or before p: files of no bytes share the next one's.
  const auto first = files_.begin() + r.first, end = files_.begin() + r.end;
  const auto after = std::upper_bound(first, end, p, [](int64_t v, const source& f) { return v < f.base; });
  return static_cast<int>(std::max(after - 1, first) - files_.begin());
}

int esbytes::readrun(uint8_t* buf, int n, bool pad, int& file) {
  if (run_ < 0 || pos_ >= runs_[static_cast<std::size_t>(run_)].size) return 0;
  const int k = fileat(pos_);
  const source& f = files_[static_cast<std::size_t>(k)];
  const int64_t off = pos_ - f.base;
  // A file is read up to its extent, not into what was added since.
  const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(n, f.size - off));
  std::size_t got = 0;
  if (fpfile_ != k) {
    if (fp_) std::fclose(fp_);
    fp_ = std::fopen(f.name.c_str(), "rb");
    fpfile_ = fp_ ? k : -1;
    fppos_ = 0;
    if (!fp_) damage_ = "cannot open \"" + f.name + "\" again: " + std::strerror(errno);
  }
  if (fp_ && fppos_ != off && fseeko(fp_, off, SEEK_SET) != 0) {
    damage_ = "cannot read \"" + f.name + "\" at byte " + std::to_string(off) + ": " + std::strerror(errno);
    std::fclose(fp_);
    fp_ = nullptr;
    fpfile_ = -1;
  }
  if (fp_) {
    fppos_ = off;
    got = std::fread(buf, 1, want, fp_);
    fppos_ += static_cast<int64_t>(got);
    if (got == 0)
      damage_ = "\"" + f.name + "\" ends before byte " + std::to_string(f.size) +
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
  const int64_t size = s.runs_[static_cast<std::size_t>(s.run_)].size;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += s.pos_;
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  s.pos_ = offset;
  return offset;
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

streampos esbytes::packetpos(int64_t skip) const {
  const int64_t at = pkt_->pos;
  if (at < 0) return {runs_[static_cast<std::size_t>(run_)].first, at, skip};
  const int k = fileat(at);
  return {k, at - files_[static_cast<std::size_t>(k)].base, skip};
}

void esbytes::changed(const streampos& at) {
  if (!damage_.empty() || at.file < 0 || at.file >= static_cast<int>(files_.size())) return;
  damage_ = "\"" + files_[static_cast<std::size_t>(at.file)].name + "\" no longer holds the picture " +
            placeof(at, elementary(at.file)) + " as it did when the project was opened";
}

bool esbytes::next(const uint8_t*& data, std::size_t& size, streampos& where) {
  while (run_ >= 0 && run_ < static_cast<int>(runs_.size())) {
    if (runs_[static_cast<std::size_t>(run_)].kind == container::es) {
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
    } else if (!damage_.empty()) {
      return false;  // the demuxer stopped at a file that ends before its extent
    }
    if (!openrun(run_ + 1)) return false;
  }
  return false;
}

bool esbytes::seek(const streampos& at) {
  damage_.clear();
  if (at.file < 0 || at.file >= static_cast<int>(files_.size())) return false;
  const source& f = files_[static_cast<std::size_t>(at.file)];
  const bool es = runs_[static_cast<std::size_t>(f.run)].kind == container::es;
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
  const int64_t froms[] = {target, std::max(target - seekback, f.base), f.base, 0};
  for (std::size_t k = 0; k < std::size(froms); ++k) {
    if (std::find(froms, froms + k, froms[k]) != froms + k) continue;
    padbelow_ = target;
    if (av_seek_frame(media_.ctx(), -1, froms[k], AVSEEK_FLAG_BYTE) < 0) continue;
    held_ = false;
    while (readpacket()) {
      if (pkt_->pos == target) {
        padbelow_ = 0;
        held_ = true;
        skip_ = at.offset;
        // What was read before the packet is no part of what is asked for.
        damage_.clear();
        return true;
      }
      if (pkt_->pos > target) break;
    }
  }
  padbelow_ = 0;
  if (damage_.empty())
    damage_ = "\"" + f.name + "\" no longer holds its packet at byte " + std::to_string(at.pos);
  return false;
}

streampos esbytes::advance(const streampos& where, std::size_t k) const {
  if (elementary(where.file))
    return {where.file, where.pos + where.offset + static_cast<int64_t>(k), 0};
  return {where.file, where.pos, where.offset + static_cast<int64_t>(k)};
}

namespace {

// Cuts the byte stream into units while the bytes go by.
class scanner {
 public:
  scanner(esbytes& src, std::vector<codedunit>& units, seqinfo& seq)
      : src_(src), units_(units), seq_(seq) {}

  bool run(std::string& error) {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    streampos where;
    while (src_.next(data, size, where)) {
      pieces_[npieces_++ % 4] = {where, size};
      for (std::size_t j = 0; j < size; ++j) {
        const uint8_t b = data[j];
        if (capturing_) {
          capture_[captured_++] = b;
          if (captured_ == need_) {
            capturing_ = false;
            header();
          }
        }
        if (zeros_ >= 2 && b == 1) {
          zeros_ = 0;
          pendingcode_ = true;
          codestart_ = total_ + static_cast<int64_t>(j) - 2;
          codeat_ = locate(where, j);
          continue;
        }
        if (pendingcode_) {
          pendingcode_ = false;
          startcode(b);
          continue;
        }
        zeros_ = b == 0 ? zeros_ + 1 : 0;
      }
      total_ += static_cast<int64_t>(size);
    }
    closeunit(total_);
    number();
    gaps();
    if (seq_.width <= 0 || seq_.height <= 0) {
      error = "no MPEG video sequence header found";
      return false;
    }
    for (const codedunit& u : units_)
      if (u.display >= 0) return true;
    error = "no decodable picture found";
    return false;
  }

 private:
  struct piece {
    streampos where;
    std::size_t size = 0;
  };

  // Position of the start code whose 0x01 byte is byte j of the current piece.
  streampos locate(const streampos& where, std::size_t j) {
    if (j >= 2) return src_.advance(where, j - 2);
    // The code's zero bytes lie in earlier pieces.
    std::size_t back = 2 - j;
    for (std::size_t k = 1; k < 4 && k < npieces_; ++k) {
      const piece& p = pieces_[(npieces_ - 1 - k) % 4];
      if (back <= p.size) return src_.advance(p.where, p.size - back);
      back -= p.size;
    }
    return where;
  }

  void startunit() {
    codedunit u;
    u.at = codeat_;
    units_.push_back(u);
    start_ = codestart_;
    haspic_ = false;
    second_ = false;
    pics_ = 0;
  }

  void closeunit(int64_t end) {
    if (!units_.empty() && units_.back().size == 0) units_.back().size = end - start_;
  }

  void startcode(uint8_t code) {
    capturing_ = false;
    current_ = code;
    if (code == 0xB3 || code == 0xB8) {
      if (!seen_ && code == 0xB8) return;
      if (!seen_ || (haspic_ && !second_)) {
        closeunit(codestart_);
        startunit();
        units_.back().seqhdr = code == 0xB3;
      }
      seen_ = true;
      capture(4);
    } else if (code == 0x00) {
      if (!seen_) return;
      if (haspic_ && second_) {
        second_ = false;  // the second field of the frame
        ++pics_;
        return;
      }
      if (haspic_) {
        closeunit(codestart_);
        startunit();
      }
      haspic_ = true;
      ++pics_;
      capture(2);
    } else if (code == 0xB5 && seen_) {
      capture(6);
    }
  }

  void capture(int n) {
    capturing_ = true;
    captured_ = 0;
    need_ = n;
  }

  void header() {
    const uint8_t* c = capture_;
    if (current_ == 0xB3) {
      if (seq_.width == 0) {
        seq_.width = (c[0] << 4) | (c[1] >> 4);
        seq_.height = ((c[1] & 15) << 8) | c[2];
        seq_.ratecode = c[3] & 15;
      }
    } else if (current_ == 0xB8) {
      if (!units_.empty()) units_.back().gophdr = true;
      if ((c[3] & 0x40) != 0 && !units_.empty())  // closed_gop
        units_.back().closedgop = true;
      if ((c[3] & 0x20) != 0 && !units_.empty())  // broken_link
        brokenunits_.push_back(static_cast<int>(units_.size()) - 1);
    } else if (current_ == 0x00 && !units_.empty() && pics_ == 1) {
      units_.back().tref = (c[0] << 2) | (c[1] >> 6);
      const int t = (c[1] >> 3) & 7;
      units_.back().type = t == 1 ? pictype::i : t == 2 ? pictype::p : t == 3 ? pictype::b
                                                                              : pictype::none;
    } else if (current_ == 0xB5) {
      const int id = c[0] >> 4;
      if (id == 1 && !seqext_) {  // sequence extension
        seqext_ = true;
        seq_.chroma = (c[1] >> 1) & 3;
        seq_.width |= (((c[1] & 1) << 1) | (c[2] >> 7)) << 12;
        seq_.height |= ((c[2] >> 5) & 3) << 12;
        seq_.rateextn = (c[5] >> 5) & 3;
        seq_.rateextd = c[5] & 31;
      } else if (id == 8 && haspic_ && pics_ == 1) {  // picture coding extension
        const int structure = c[2] & 3;
        if (structure != 3) second_ = true;
      }
    }
  }

  // Display numbers from the decoding order: an anchor is shown when the next anchor arrives,
  // a B picture at once. B pictures without both references (at the start of the stream, or
  // after a GOP whose broken_link is set) cannot be decoded and get none.
  void number() {
    int display = 0;
    int held = -1;
    int anchors = 0;
    bool brokenlead = false;
    std::size_t g = 0;
    for (std::size_t k = 0; k < units_.size(); ++k) {
      codedunit& u = units_[k];
      bool brokengop = false;
      while (g < brokenunits_.size() && brokenunits_[g] == static_cast<int>(k)) {
        brokengop = true;
        ++g;
      }
      if (u.type == pictype::i || u.type == pictype::p) {
        if (held >= 0) units_[static_cast<std::size_t>(held)].display = display++;
        held = static_cast<int>(k);
        ++anchors;
        brokenlead = brokengop && u.type == pictype::i;
      } else if (u.type == pictype::b) {
        u.display = anchors >= 2 && !brokenlead ? display++ : -1;
      }
    }
    if (held >= 0) units_[static_cast<std::size_t>(held)].display = display++;
  }

  // Marks the units of each GOP (from one GOP header to the next; in a stream without GOP
  // headers, from one I picture to the next) whose pictures do not all follow one another: a
  // stretch of damage there may have taken pictures, anchors among them, with their start codes.
  // Marks too where a picture was lost whole.
  void gaps() {
    const bool headers = std::any_of(units_.begin(), units_.end(), [](const codedunit& u) { return u.gophdr; });
    struct gop {
      std::size_t first, end;
      bool anchorsbefore, fromzero, whole;
      std::vector<int64_t> t;
    };
    std::vector<gop> gops;
    std::size_t first = 0;
    bool anchors = false;  // an anchor came before the GOP
    std::size_t g = 0;
    for (std::size_t k = 1; k <= units_.size(); ++k) {
      if (k < units_.size() && !(headers ? units_[k].gophdr : units_[k].type == pictype::i)) continue;
      // After a GOP header the temporal references start at 0, unless the B pictures ahead of
      // the I picture were left out (at the stream's start, or after a broken link).
      while (g < brokenunits_.size() && brokenunits_[g] < static_cast<int>(first)) ++g;
      const bool broken = g < brokenunits_.size() && brokenunits_[g] == static_cast<int>(first);
      gop now{first, k, anchors, units_[first].gophdr && anchors && !broken, false, trefs(first, k)};
      now.whole = gopwhole(now.first, now.end, now.t, now.fromzero);
      for (std::size_t j = first; j < k; ++j) anchors = anchors || units_[j].type == pictype::i || units_[j].type == pictype::p;
      gops.push_back(std::move(now));
      first = k;
    }
    // The most B pictures that follow one anchor in a GOP that is whole (in none whole, in any):
    // more pictures than that between two anchors means an anchor is missing between them.
    int most = -1, mostany = 0;
    for (const gop& q : gops) {
      int run = 0;
      for (std::size_t k = q.first; k < q.end; ++k) {
        run = units_[k].type == pictype::b ? run + 1 : units_[k].type == pictype::none ? run : 0;
        mostany = std::max(mostany, run);
        if (q.whole) most = std::max(most, run);
      }
    }
    if (most < 0) most = mostany;
    for (const gop& q : gops) {
      for (std::size_t j = q.first; j < q.end; ++j) units_[j].gopgaps = !q.whole;
      if (!q.whole) marklost(q.first, q.end, q.t, q.anchorsbefore, q.fromzero, most);
    }
  }

  static constexpr int64_t notref = std::numeric_limits<int64_t>::min();

  // The temporal references of units first..end-1 (notref for a unit without a picture), each
  // counted on from the one before it in decoding order: they count modulo 1024, so that a GOP
  // longer than that wraps, and no two pictures of a GOP decoded one after the other lie 512 or
  // more apart.
  std::vector<int64_t> trefs(std::size_t first, std::size_t end) const {
    std::vector<int64_t> t(end - first, notref);
    int64_t last = notref;
    for (std::size_t k = first; k < end; ++k) {
      if (units_[k].type == pictype::none) continue;
      int64_t v = units_[k].tref;
      if (last != notref) {
        int64_t step = (v - last) & 1023;
        if (step >= 512) step -= 1024;
        v = last + step;
      }
      t[k - first] = last = v;
    }
    return t;
  }

  // In a whole GOP the anchors come in display order, a B picture lies between the two anchors
  // decoded before it (or ahead of the first), and the temporal references are one run without
  // repeats, from 0 where `fromzero`. (A stream cut after a picture also ends in a GOP that is
  // not whole.)
  bool gopwhole(std::size_t first, std::size_t end, const std::vector<int64_t>& t, bool fromzero) const {
    std::vector<int64_t> run;
    int64_t older = notref, newer = notref;  // the last two anchors' temporal references
    for (std::size_t k = first; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      run.push_back(v);
      if (units_[k].type == pictype::b) {
        if (newer == notref || v >= newer || (older != notref && v <= older)) return false;
      } else {
        if (newer != notref && v <= newer) return false;
        older = newer;
        newer = v;
      }
    }
    if (run.empty()) return true;
    std::sort(run.begin(), run.end());
    if (fromzero && run.front() > 0) return false;
    return std::adjacent_find(run.begin(), run.end()) == run.end() &&
           run.back() - run.front() + 1 == static_cast<int64_t>(run.size());
  }

  // Pictures lost whole from a GOP that is not whole. An anchor: its B pictures follow the anchor
  // before it (or open the GOP, after an earlier anchor of the stream), shown after it; or, where
  // they were lost with it or there are none, the next anchor lies further from the one before it
  // in display order than `bcount` B pictures between them account for (from the GOP's start where
  // `fromzero`). The pictures from there on are predicted across the gap. A picture whose temporal
  // reference is missing from the GOP's run (which starts at 0 after a GOP header, where the B
  // pictures ahead of the I picture are not left out, as at the stream's start or after a broken
  // link): counted at the picture shown next. A stream that ends in this GOP was cut, not damaged,
  // after its last picture: only what is missing before a picture decoded later counts there. (A
  // file that ends inside a stream is no end of it; a stream of another container after it is.)
  void marklost(std::size_t first, std::size_t end, const std::vector<int64_t>& t, bool anchorsbefore, bool fromzero,
                int bcount) {
    constexpr int64_t unknown = std::numeric_limits<int64_t>::max();  // a lost anchor's
    int64_t newer = notref;  // the last anchor's temporal reference
    // Where the anchor after a gap is measured from: the last anchor, or before the GOP's first
    // picture where its references start at 0; neither after an anchor lost with its B pictures.
    int64_t from = fromzero ? -1 : notref;
    int64_t lo = notref;
    for (std::size_t k = first; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      if (units_[k].type == pictype::b) {
        if (newer == notref ? anchorsbefore : newer != unknown && v > newer) {
          units_[k].lostanchor = true;
          newer = from = unknown;
        }
      } else {
        if (lo == notref) lo = v;  // the first anchor
        if (units_[k].type == pictype::p && from != notref && from != unknown && v - from - 1 > bcount)
          units_[k].lostanchor = true;
        newer = from = v;
      }
    }
    std::vector<std::pair<int64_t, std::size_t>> shown;  // temporal reference, unit
    for (std::size_t k = first; k < end; ++k)
      if (t[k - first] != notref) shown.push_back({t[k - first], k});
    if (shown.empty()) return;
    std::sort(shown.begin(), shown.end());
    if (fromzero) lo = std::min<int64_t>(0, shown.front().first);
    if (lo == notref) lo = shown.front().first;
    const bool cut = end == units_.size() || src_.streamof(units_[end].at.file) != src_.streamof(units_[end - 1].at.file);
    const decodedlater later(units_, first, end, t);
    int64_t prev = lo - 1;
    for (const auto& [v, k] : shown) {
      if (v > prev + 1 && (!cut || later.anyin(prev + 1, v))) units_[k].lostbefore = true;
      prev = std::max(prev, v);
    }
  }

  // Whether a picture of a GOP is decoded after where a missing picture shown as m would have been
  // decoded: after the first anchor shown after m, a picture shown after m. Answered for a range
  // of m at once, in time that does not grow with the range.
  class decodedlater {
   public:
    decodedlater(const std::vector<codedunit>& units, std::size_t first, std::size_t end, const std::vector<int64_t>& t) {
      // In decoding order: the latest temporal reference of an anchor so far, and the latest of
      // any picture from the next unit on.
      int64_t anchor = notref;
      for (std::size_t k = first; k < end; ++k) {
        const int64_t v = t[k - first];
        if (v != notref && units[k].type != pictype::b) anchor = std::max(anchor, v);
        anchormax_.push_back(anchor);
      }
      aftermax_.assign(anchormax_.size() + 1, notref);
      for (std::size_t k = anchormax_.size(); k-- > 0;) aftermax_[k] = std::max(aftermax_[k + 1], t[k]);
    }
    // Some m in [from, to) is decoded before a picture shown after it.
    bool anyin(int64_t from, int64_t to) const {
      for (int64_t m = from; m < to;) {
        // The first anchor shown after m; every m up to that anchor's reference has the same one.
        const auto a = std::upper_bound(anchormax_.begin(), anchormax_.end(), m);
        if (a == anchormax_.end()) return false;
        const std::size_t k = static_cast<std::size_t>(a - anchormax_.begin());
        if (aftermax_[k + 1] > m) return true;
        m = *a;
      }
      return false;
    }

   private:
    std::vector<int64_t> anchormax_, aftermax_;
  };

  esbytes& src_;
  std::vector<codedunit>& units_;
  seqinfo& seq_;
  piece pieces_[4];
  std::size_t npieces_ = 0;
  int64_t total_ = 0;      // stream bytes before the current piece
  int zeros_ = 0;
  bool pendingcode_ = false;
  int64_t codestart_ = 0;  // stream offset of the last start code
  streampos codeat_;
  uint8_t current_ = 0;
  bool capturing_ = false;
  uint8_t capture_[8] = {};
  int captured_ = 0, need_ = 0;
  bool seen_ = false;      // a sequence header has been met
  bool seqext_ = false;
  bool haspic_ = false, second_ = false;
  int pics_ = 0;
  int64_t start_ = 0;      // stream offset of the open unit
  std::vector<int> brokenunits_;  // units that carry a GOP header with broken_link set
};

}  // namespace

bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, std::string& error) {
  units.clear();
  seq = seqinfo{};
  scanner s(src, units, seq);
  return s.run(error);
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
