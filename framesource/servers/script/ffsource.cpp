#include "framesource/servers/script/ffsource.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framesource/servers/framepool.h"
#include "framesource/servers/mediafile.h"
#include "framesource/servers/script/clips.h"
#include "framesource/servers/script/lang.h"
#include "platform/textfile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ostrel::script {

namespace {

// Frames are numbered by their presentation times, gathered in one pass over the packets. A
// frame is reached by seeking to a key frame before it and decoding until its time comes out;
// when the decoder starts past it, the seek goes back one more key frame, and at last to the
// start of the file.
//
// The planar 4:2:0 pictures of a YUV4MPEG2 file are stored as they are: each is read from its
// place in the file straight into the rows of a pooled frame, one read for the whole picture,
// with no demuxer packet and no decoder between; or, asked for in the caller's planes without
// padding, straight into those.
//
// A raw elementary stream carries no times of its own: the demuxer makes up a mix of
// presentation and decoding times, which would number the frames wrongly. Its frames are
// numbered by the order the decoder gives them out (display order), counted in one decoding
// pass, and reached by decoding on from the start.
class ffclip : public clipbase {
 public:
  ~ffclip() override {
    if (rawfd_ >= 0) ::close(rawfd_);
    avcodec_free_context(&dec_);
    av_frame_free(&frm_);
    av_packet_free(&pkt_);
    sws_freeContext(sws_);
  }

  void open(const std::string& path) {
    std::string error;
    if (!media_.open(path, false, error)) throw scripterror{"FFVideoSource: " + error};
    AVFormatContext* fmt = media_.ctx();
    if (avformat_find_stream_info(fmt, nullptr) < 0)
      throw scripterror{"FFVideoSource: \"" + path + "\" cannot be read"};
    stream_ = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream_ < 0) throw scripterror{"FFVideoSource: \"" + path + "\" holds no video"};
    AVStream* st = fmt->streams[stream_];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    frm_ = av_frame_alloc();
    pkt_ = av_packet_alloc();
    if (!dec_ || !frm_ || !pkt_ || avcodec_parameters_to_context(dec_, st->codecpar) < 0)
      throw scripterror{"FFVideoSource: no decoder for \"" + path + "\""};
    dec_->thread_count = 1;
    pooldecoder(dec_);
    if (avcodec_open2(dec_, codec, nullptr) < 0)
      throw scripterror{"FFVideoSource: the decoder for \"" + path + "\" cannot be opened"};

    // The index: every packet's presentation time, and the key frames' times; for a raw
    // stream the count of the frames the decoder gives out.
    counted_ = (fmt->iformat->flags & AVFMT_NOTIMESTAMPS) || media_.format() == "mpegvideo" ||
               media_.format() == "mpeg1video";
    if (counted_) {
      while (decodeto(INT64_MAX) > 0) {
      }
      for (int64_t k = 0; k < decoded_; ++k) times_.push_back(k);
      keys_ = {0};
    }
    // Where each stored picture starts, by time, for the direct reads.
    const std::size_t rawbytes = rawfile(st->codecpar);
    std::vector<std::pair<int64_t, int64_t>> places;
    const bool y4m = media_.format() == "yuv4mpegpipe";
    std::vector<int64_t> y4mends;  // where each picture read from a YUV4MPEG2 file ends
    while (!counted_ && av_read_frame(fmt, pkt_) >= 0) {
      if (pkt_->stream_index == stream_) {
        if (y4m && pkt_->pos >= 0) y4mends.push_back(pkt_->pos + pkt_->size);
        const int64_t t = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
        if (t == AV_NOPTS_VALUE) throw scripterror{"FFVideoSource: \"" + path + "\" has frames without times"};
        times_.push_back(t);
        if (pkt_->flags & AV_PKT_FLAG_KEY) keys_.push_back(t);
        if (rawbytes && pkt_->pos >= 0 && static_cast<std::size_t>(pkt_->size) == rawbytes)
          places.emplace_back(t, pkt_->pos);
      }
      av_packet_unref(pkt_);
    }
    if (y4m) checky4m(path, y4mends, static_cast<int64_t>(times_.size()), st->codecpar);
    std::sort(times_.begin(), times_.end());
    times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
    // Direct reads only when every frame has one place of its own.
    std::sort(places.begin(), places.end());
    if (rawbytes && places.size() == times_.size() &&
        std::adjacent_find(places.begin(), places.end(), [](const auto& a, const auto& b) {
          return a.first == b.first;
        }) == places.end()) {
      std::string why;
      rawfd_ = openregular(path, why);
      for (const auto& pl : places) rawplaces_.push_back(pl.second);
    }
    std::sort(keys_.begin(), keys_.end());
    if (times_.empty()) throw scripterror{"FFVideoSource: \"" + path + "\" holds no frames"};

    vi_.width = st->codecpar->width;
    vi_.height = st->codecpar->height;
    vi_.frames = static_cast<int32_t>(times_.size());
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
    vi_.fpsnum = static_cast<uint32_t>(rate.num);
    vi_.fpsden = static_cast<uint32_t>(rate.den);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(st->codecpar->format));
    if (d && (d->flags & AV_PIX_FMT_FLAG_RGB))
      vi_.pixeltype = pixel_rgb32;
    else if (d && d->log2_chroma_w == 1 && d->log2_chroma_h == 0)
      vi_.pixeltype = pixel_yuy2;
    else
      vi_.pixeltype = pixel_yv12;
    checksize("FFVideoSource", vi_);
    seek(0);
  }

  PVideoFrame GetFrame(int n, IScriptEnvironment*) override {
    n = clampframe(n);
    if (n == held_ && frame_) return frame_;
    if (rawfd_ >= 0) {
      frame_ = readraw(rawplaces_[static_cast<std::size_t>(n)]);
      held_ = n;
      return frame_;
    }
    const int64_t target = times_[static_cast<std::size_t>(n)];
    // Decoding on serves a later frame of the same stretch between key frames.
    const auto key = std::upper_bound(keys_.begin(), keys_.end(), target);
    int back = static_cast<int>(key - keys_.begin()) - 1;
    const bool goon = position_ >= 0 && target > position_ &&
                      (back < 0 || keys_[static_cast<std::size_t>(back)] <= position_);
    if (!goon) seek(back >= 0 ? keys_[static_cast<std::size_t>(back)] : INT64_MIN);
    for (int attempt = 0; attempt < 4; ++attempt) {
      const int rc = decodeto(target);
      if (rc > 0) {
        held_ = n;
        return frame_;
      }
      // The decoder started past the frame: go back further.
      --back;
      seek(back >= 0 && attempt < 2 ? keys_[static_cast<std::size_t>(back)] : INT64_MIN);
    }
    throw AvisynthError("FFVideoSource: frame " + std::to_string(n) + " cannot be decoded");
  }

  // A stored picture whose planes the caller takes whole and without padding is read into them
  // with one read: the file holds the rows just so.
  bool GetFrameInto(int n, const std::array<frameplane, 3>& planes, IScriptEnvironment*) override {
    if (rawfd_ < 0) return false;
    std::array<iovec, 3> parts{};
    for (int p = 0; p < 3; ++p) {
      const frameplane& pl = planes[static_cast<std::size_t>(p)];
      const int rowsize = p ? vi_.width / 2 : vi_.width;
      const int height = p ? vi_.height / 2 : vi_.height;
      if (!pl.data || pl.rowsize != rowsize || pl.pitch != rowsize || pl.height != height) return false;
      parts[static_cast<std::size_t>(p)] = {pl.data, static_cast<std::size_t>(rowsize) * static_cast<std::size_t>(height)};
    }
    const int64_t place = rawplaces_[static_cast<std::size_t>(clampframe(n))];
    // A file cut short since it was opened fails the frames it lost before anything is written:
    // the caller's planes keep what they held, as when a frame cannot be made.
    struct stat st {};
    if (::fstat(rawfd_, &st) != 0 || st.st_size < place + static_cast<int64_t>(rawpicture(vi_.width, vi_.height)))
      throw unreadable(place);
    iovec* part = parts.data();
    int left = 3;
    for (int64_t at = place; left > 0;) {
      const ssize_t got = ::preadv(rawfd_, part, left, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw unreadable(place);
      at += got;
      // Past the parts read whole, into the rest of the one read in part.
      for (std::size_t done = static_cast<std::size_t>(got); done > 0;) {
        const std::size_t step = std::min(done, part->iov_len);
        part->iov_base = static_cast<uint8_t*>(part->iov_base) + step;
        part->iov_len -= step;
        done -= step;
        if (part->iov_len == 0) ++part, --left;
      }
    }
    return true;
  }

 private:
  // A YUV4MPEG2 file is read to its last byte: the demuxer stops at the first frame header it
  // cannot read (a damaged "FRAME", bytes inserted between pictures, a picture cut short) as if the
  // file ended there, which would silently cut the clip to the frames before. The file is refused
  // then, naming the first frame lost, the byte where it should begin and what the file's size
  // holds: the frames read and the whole frames after them, and the bytes left over.
  //
  // Bytes inserted or lost inside the frames read move every header after them: the demuxer may
  // still find a header at the next frame's place (an extra "FRAME" line, or the next frame's own
  // header at the end of a picture cut short), take that frame's picture from the wrong bytes and
  // fail only one frame later. So the first header past the place where reading stopped is looked
  // for, within one frame; from it the frames are followed back, each one a header line and a
  // picture ending where the next begins. A frame read whose true header so lies inside its own
  // bytes, past the header it was read by, is lost; the first of these is named. Bytes after the
  // last whole frame that begin no frame are stray bytes.
  void checky4m(const std::string& path, const std::vector<int64_t>& ends, int64_t frames,
                const AVCodecParameters* par) const {
    std::string why;
    const int fd = openregular(path, why);
    if (fd < 0) throw scripterror{"FFVideoSource: \"" + path + "\" cannot be read: " + why};
    struct stat fs {};
    const bool sized = ::fstat(fd, &fs) == 0;
    const int64_t first = headerend(fd);  // the first frame follows the header line
    const int64_t end = ends.empty() ? first : ends.back();
    if (!sized || first < 0 || end < 0 || fs.st_size <= end) {
      ::close(fd);
      return;
    }
    const int64_t size = fs.st_size;
    // Frame k begins where frame k - 1 ended; known when every frame read has its place.
    const bool placed = static_cast<int64_t>(ends.size()) == frames;
    auto framestart = [&](int64_t k) { return k == 0 ? first : ends[static_cast<std::size_t>(k - 1)]; };
    // A frame: its header line and the picture; as long as the last frame read, or "FRAME", its
    // line end and the picture.
    const int picture = av_image_get_buffer_size(static_cast<AVPixelFormat>(par->format), par->width, par->height, 1);
    const int64_t framebytes =
        std::max<int64_t>(1, placed && frames > 0 ? end - framestart(frames - 1) : std::max(picture, 0) + int64_t{6});
    const int64_t rest = size - end;

    char head[5] = {};
    const bool framehead = ::pread(fd, head, sizeof head, static_cast<off_t>(end)) == sizeof head &&
                           std::memcmp(head, "FRAME", sizeof head) == 0;
    int64_t lost = frames;  // the first frame lost
    int64_t second = -1;    // where its second header is, when a shift shows it
    bool stray = false;
    if (!framehead) {
      // The first frame header past the stop, within one frame; when the rest is shorter than a
      // frame and holds none, the file's end stands where a frame would begin.
      std::string after(static_cast<std::size_t>(std::min(rest, framebytes + 5)), '\0');
      const ssize_t got = ::pread(fd, after.data(), after.size(), static_cast<off_t>(end));
      int64_t next = -1;
      for (int64_t j = 1; got > 0 && j + 5 < got && j < framebytes; ++j) {
        if (headerat(after.data() + j)) {
          next = end + j;
          break;
        }
      }
      if (next < 0 && rest < framebytes) next = size;
      for (int64_t k = frames - 1, at = next; next >= 0 && placed && picture > 0 && k >= 0; --k) {
        const int64_t h = headerending(fd, at - picture - 1, first);
        if (h <= framestart(k)) break;
        lost = k;
        second = h;
        at = h;
      }
      stray = second < 0 && next == size;
    }
    ::close(fd);

    const int64_t held = frames + rest / framebytes, left = rest % framebytes;
    const std::string holds = " (the file's size holds " + std::to_string(held) + " frames" +
                              (left ? " and " + std::to_string(left) + (left == 1 ? " byte" : " bytes") : "") + ")";
    const std::string file = "FFVideoSource: \"" + path + "\" is damaged: ";
    if (stray) {
      throw scripterror{file + std::to_string(rest) + (rest == 1 ? " stray byte" : " stray bytes") + " at byte " +
                        std::to_string(end) +
                        (frames > 0 ? " after frame " + std::to_string(frames - 1) : " after the header line") +
                        holds};
    }
    std::string state;
    if (second >= 0)
      state = "has a second \"FRAME\" header at byte " + std::to_string(second);
    else if (framehead && rest < framebytes)
      state = "is cut short";
    else if (framehead)
      state = "has a \"FRAME\" header that cannot be read";
    else
      state = "has no \"FRAME\" header";
    throw scripterror{file + "frame " + std::to_string(lost) + " at byte " + std::to_string(placed ? framestart(lost) : end) +
                      " " + state + holds};
  }

  // Whether the bytes begin a frame header: "FRAME", then its line end or a blank before the
  // header's tags.
  static bool headerat(const char* p) { return std::memcmp(p, "FRAME", 5) == 0 && (p[5] == '\n' || p[5] == ' '); }
  // Where the frame header whose line ends at byte `lineend` begins, not before byte `from`: the
  // nearest "FRAME" of that line (at most 80 bytes, as the demuxer reads it); -1 for none.
  static int64_t headerending(int fd, int64_t lineend, int64_t from) {
    const int64_t lo = std::max(from, lineend - 79);
    if (lineend - 5 < lo) return -1;
    char line[80];
    const auto bytes = static_cast<std::size_t>(lineend + 1 - lo);
    if (::pread(fd, line, bytes, static_cast<off_t>(lo)) != static_cast<ssize_t>(bytes) || line[bytes - 1] != '\n')
      return -1;
    for (int64_t at = lineend - 1; at >= lo; --at) {
      const char* p = line + (at - lo);
      if (*p == '\n') return -1;
      if (at <= lineend - 5 && headerat(p)) return at;
    }
    return -1;
  }

  // The byte after the YUV4MPEG2 header line; -1 when no line end is found near the start.
  static int64_t headerend(int fd) {
    char buf[4096];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    for (ssize_t k = 0; k < n; ++k)
      if (buf[k] == '\n') return k + 1;
    return -1;
  }

  static AvisynthError unreadable(int64_t place) {
    return AvisynthError("FFVideoSource: the frame at byte " + std::to_string(place) + " cannot be read");
  }

  // The bytes of one stored picture that is read directly: a YUV4MPEG2 file's planar 4:2:0
  // pictures, Y then U then V, rows without padding. 0 for every other file.
  std::size_t rawfile(const AVCodecParameters* par) const {
    if (media_.format() != "yuv4mpegpipe" || par->codec_id != AV_CODEC_ID_RAWVIDEO ||
        par->format != AV_PIX_FMT_YUV420P || par->width <= 0 || par->height <= 0 ||
        par->width % 2 || par->height % 2)
      return 0;
    return rawpicture(par->width, par->height);
  }
  static std::size_t rawpicture(int width, int height) {
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    return luma + luma / 2;
  }

  // The picture stored at `place` in the file, in a pooled frame. One read brings the whole
  // picture into the end of the frame's block; its rows then move forward to their places at the
  // frame's pitch, first to last. No row can land on one not yet moved: each place is at or
  // before the row's place in the read (the block is the picture plus the padding of the rows).
  // One read of the whole picture costs far less than a read that scatters it row by row.
  PVideoFrame readraw(int64_t place) {
    PVideoFrame f = newframe(vi_);
    const std::size_t picture = rawpicture(vi_.width, vi_.height);
    uint8_t* const end = f->GetWritePtr(plane_v) + static_cast<std::size_t>(f->GetPitch(plane_v)) * f->GetHeight(plane_v);
    uint8_t* at = end - picture;
    for (std::size_t done = 0; done < picture;) {
      const ssize_t got = ::pread(rawfd_, at + done, picture - done, static_cast<off_t>(place + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw unreadable(place);
      done += static_cast<std::size_t>(got);
    }
    for (int p = 0; p < 3; ++p) {
      const std::size_t row = static_cast<std::size_t>(f->GetRowSize(p));
      for (int r = 0; r < f->GetHeight(p); ++r, at += row)
        std::memmove(f->GetWritePtr(p) + static_cast<std::ptrdiff_t>(r) * f->GetPitch(p), at, row);
    }
    return f;
  }

  void seek(int64_t t) {
    avcodec_flush_buffers(dec_);
    eof_ = false;
    position_ = INT64_MIN;
    decoded_ = 0;
    if (t == INT64_MIN || counted_)
      avformat_seek_file(media_.ctx(), stream_, INT64_MIN, INT64_MIN, INT64_MIN, AVSEEK_FLAG_BACKWARD);
    else
      av_seek_frame(media_.ctx(), stream_, t, AVSEEK_FLAG_BACKWARD);
  }

  // Decodes until the frame of time t: 1 found (in frame_), 0 passed or at the end.
  int decodeto(int64_t t) {
    for (;;) {
      const int rc = avcodec_receive_frame(dec_, frm_);
      if (rc == 0) {
        const int64_t ft = counted_ ? decoded_++ : frm_->best_effort_timestamp;
        position_ = std::max(position_, ft);
        if (ft == t) {
          frame_ = convert(frm_);
          av_frame_unref(frm_);
          return 1;
        }
        av_frame_unref(frm_);
        if (ft > t) return 0;
        continue;
      }
      if (rc != AVERROR(EAGAIN) || eof_) return 0;
      if (av_read_frame(media_.ctx(), pkt_) < 0) {
        eof_ = true;
        avcodec_send_packet(dec_, nullptr);
        continue;
      }
      if (pkt_->stream_index == stream_) avcodec_send_packet(dec_, pkt_);
      av_packet_unref(pkt_);
    }
  }

  // A picture of the clip's own format and size is handed on without libswscale; any other is
  // converted.
  PVideoFrame convert(const AVFrame* f) {
    if (f->format == avformatof(vi_.pixeltype) && f->width == vi_.width && f->height == vi_.height)
      return framefrom(f, vi_);
    sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                vi_.width, vi_.height, static_cast<AVPixelFormat>(avformatof(vi_.pixeltype)),
                                SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!sws_) throw AvisynthError("FFVideoSource: the frame cannot be converted");
    PVideoFrame dst = newframe(vi_);
    uint8_t* dp[4] = {dst->GetWritePtr(plane_y), dst->GetWritePtr(plane_u), dst->GetWritePtr(plane_v), nullptr};
    const int ds[4] = {dst->GetPitch(plane_y), dst->GetPitch(plane_u), dst->GetPitch(plane_v), 0};
    sws_scale(sws_, f->data, f->linesize, 0, f->height, dp, ds);
    return dst;
  }

  mediafile media_;
  int stream_ = -1;
  AVCodecContext* dec_ = nullptr;
  AVFrame* frm_ = nullptr;
  AVPacket* pkt_ = nullptr;
  SwsContext* sws_ = nullptr;
  std::vector<int64_t> times_;
  std::vector<int64_t> keys_;
  int64_t position_ = INT64_MIN;  // time of the last frame the decoder gave
  bool counted_ = false;          // a raw stream: frames are numbered by their output order
  int64_t decoded_ = 0;           // frames given out since the last seek
  bool eof_ = false;
  PVideoFrame frame_;
  int held_ = -1;
  int rawfd_ = -1;                  // the file, for the direct reads; -1 when not read directly
  std::vector<int64_t> rawplaces_;  // where each frame's picture starts, in frame order
};

}  // namespace

PClip openffsource(const std::string& path) {
  PClip clip(new ffclip);
  static_cast<ffclip*>(clip.get())->open(path);
  return clip;
}

}  // namespace ostrel::script
