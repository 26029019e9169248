/*
 * Opens local media files for the frame servers so that a demuxer reads only the named file.
 * open() first checks that the path is a regular file, then opens it through an AVIOContext
 * limited to the file protocol. It probes the format, refusing formats that pull in other inputs,
 * and hands the same context to start(), whose io_open hook refuses every further open. A context
 * opened here from a path is owned and closed by close(); one passed in by the caller is only
 * borrowed. When a YUV4MPEG2 file fails to open, its header's size is checked so the error can
 * name the real problem.
 */
#include "framesource/servers/mediafile.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/textfile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace ostrel {

namespace {

// Every open beyond the named file itself is refused.
int refuseopen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Demuxers that read other files or network addresses named inside the file, some of them with
// inputs of their own that bypass the refusal above.
bool opensothers(const char* name) {
  static const char* const others[] = {"concat", "hls", "dash", "imf", "sdp", "rtsp", "rtp",
                                       "webm_dash_manifest", "ffmetadata"};
  // `name` may be null, for a format without a name; that never matches.
  for (const char* o : others)
    if (name && std::strcmp(name, o) == 0) return true;
  return false;
}

// What is wrong with the picture size of a YUV4MPEG2 file's header line, which the demuxer reports
// only by an unrelated error code; empty when the size is one it can take.
std::string y4msizeproblem(const std::string& path) {
  std::string why;
  const int fd = openregular(path, why);
  if (fd < 0) return why;
  // The header line is looked for within the first 255 bytes only, so a longer line is cut there.
  char buf[256] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  const std::string head(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  const std::string line = head.substr(0, head.find('\n'));
  // -1 marks a tag not seen and -2 one seen whose value is not a number; a later W or H overrides
  // an earlier one.
  long long w = -1, h = -1;
  // Each field starts after a space with a one-letter tag, so the leading signature word is
  // skipped. Example: "YUV4MPEG2 W720 H576 F25:1" gives w = 720 and h = 576, while "W72x" gives w
  // = -2.
  std::size_t at = line.find(' ');
  while (at != std::string::npos && at + 1 < line.size()) {
    const char tag = line[at + 1];
    const std::size_t end = line.find(' ', at + 1);
    const std::string value = line.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    char* stop = nullptr;
    const long long v = std::strtoll(value.c_str(), &stop, 10);
    // The whole value must parse: strtoll stopping early, or an empty value as in "W ", counts as
    // not a number.
    const bool number = !value.empty() && stop && *stop == '\0';
    if (tag == 'W') w = number ? v : -2;
    if (tag == 'H') h = number ? v : -2;
    at = end;
  }
  // A missing tag is reported ahead of a malformed one.
  if (w == -1 || h == -1) return "the YUV4MPEG2 header gives no picture width (W) or height (H)";
  // A -2 value fails `w < 1` and is printed as "?".
  if (w < 1 || h < 1 || w > 65535 || h > 65535 ||
      av_image_check_size(static_cast<unsigned>(w), static_cast<unsigned>(h), 0, nullptr) < 0)
    return "the YUV4MPEG2 header's picture size W" + (w == -2 ? std::string("?") : std::to_string(w)) + " H" +
           (h == -2 ? std::string("?") : std::to_string(h)) + " is not a size a picture can have";
  return std::string();
}

}  // namespace

void quietmedia() { av_log_set_level(AV_LOG_QUIET); }

int64_t avioseek(int64_t& pos, int64_t size, int64_t offset, int whence) {
  // AVSEEK_FORCE is masked off, so a forced seek is handled as a plain one.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      // Asks for the size only and leaves `pos` unchanged.
      return size;
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += pos;
      break;
    case SEEK_END:
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  // A target before the start is refused with `pos` kept, while one past the end is accepted as it
  // is. Example: pos 100, size 500, SEEK_END with offset -50 gives 450.
  if (offset < 0) return AVERROR(EINVAL);
  pos = offset;
  return offset;
}

std::string averrortext(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

namespace {

// The file at `path` through the file protocol alone (the "file:" prefix keeps a name with a
// colon from being read as another protocol).
int openfileio(const std::string& path, AVIOContext** io) {
  AVDictionary* opts = nullptr;
  // The whitelist keeps avio_open2 on the file protocol whatever the path holds.
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  const int rc = avio_open2(io, ("file:" + path).c_str(), AVIO_FLAG_READ, nullptr, &opts);
  av_dict_free(&opts);
  // On failure `*io` is nulled, so a later close finds nothing to free.
  if (rc < 0) *io = nullptr;
  return rc;
}

}  // namespace

const AVInputFormat* probemedia(AVIOContext* io, const std::string& name, int& score) {
  const AVInputFormat* format = nullptr;
  // `score` is the probe score on success or a negative error code. A format that opens other
  // inputs is refused even when it probes best.
  score = av_probe_input_buffer2(io, &format, name.c_str(), nullptr, 0, 0);
  if (score < 0 || !format || opensothers(format->name)) return nullptr;
  return format;
}

const AVInputFormat* probemedia(const std::string& path, int& score) {
  AVIOContext* io = nullptr;
  score = 0;
  if (openfileio(path, &io) < 0) return nullptr;
  const AVInputFormat* format = probemedia(io, path, score);
  // The probe's context is closed here, so demuxing the file needs a fresh open.
  avio_closep(&io);
  return format;
}

bool mediafile::open(const std::string& path, bool noparse, std::string& error) {
  // Any open file is closed first, so a failed open leaves the object closed.
  close();
  // Only a regular file: a pipe or device would keep the demuxer waiting or reading for ever.
  std::string why;
  // This descriptor only tests the path. It is closed at once and the file is reopened through
  // libavformat.
  if (const int fd = openregular(path, why); fd < 0) {
    error = "cannot open \"" + path + "\": " + why;
    return false;
  } else {
    ::close(fd);
  }
  int rc = openfileio(path, &pb_);
  if (rc < 0) {
    error = "cannot open \"" + path + "\": " + averrortext(rc);
    return false;
  }
  // Marked as owned before probing, so close() on a failed probe frees `pb_`.
  ownpb_ = true;
  int score = 0;
  const AVInputFormat* format = probemedia(pb_, path, score);
  if (!format) {
    error = "\"" + path + "\" is no media file that can be read on its own";
    close();
    return false;
  }
  if (!start(format, path, noparse, rc)) {
    // Only YUV4MPEG2 failures get the header check; when the header looks sound, the demuxer's own
    // error text is used.
    const bool y4m = std::strcmp(format->name, "yuv4mpegpipe") == 0;
    const std::string problem = y4m ? y4msizeproblem(path) : std::string();
    error = "cannot read \"" + path + "\": " + (problem.empty() ? averrortext(rc) : problem);
    close();
    return false;
  }
  return true;
}

bool mediafile::open(AVIOContext* io, const AVInputFormat* format, const std::string& name, bool noparse,
                     std::string& error) {
  close();
  pb_ = io;
  // With `ownpb_` false, close() leaves the caller's context open.
  ownpb_ = false;
  int rc = 0;
  if (start(format, name, noparse, rc)) return true;
  error = "cannot read \"" + name + "\": " + averrortext(rc);
  close();
  return false;
}

bool mediafile::start(const AVInputFormat* format, const std::string& name, bool noparse, int& rc) {
  fmt_ = avformat_alloc_context();
  if (!fmt_) {
    rc = AVERROR(ENOMEM);
    return false;
  }
  fmt_->pb = pb_;
  // CUSTOM_IO keeps avformat_close_input from closing `pb_`; close() closes it itself, and only
  // when owned.
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // NOFILLIN keeps the demuxer from inferring values that the file does not store.
  if (noparse) fmt_->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  // io_open is the hook demuxers use for further files, so replacing it refuses them all.
  fmt_->io_open = refuseopen;
  fmt_->protocol_whitelist = av_strdup("file");
  rc = avformat_open_input(&fmt_, name.c_str(), format, nullptr);
  if (rc < 0) {
    fmt_ = nullptr;  // freed by avformat_open_input
    return false;
  }
  return true;
}

void mediafile::close() {
  // The demuxer is closed before `pb_`, because it reads through it. Calling close() again on a
  // closed object does nothing.
  if (fmt_) avformat_close_input(&fmt_);
  fmt_ = nullptr;
  if (pb_ && ownpb_) avio_closep(&pb_);
  pb_ = nullptr;
  ownpb_ = false;
}

std::string mediafile::format() const {
  // Empty when nothing is open.
  return fmt_ && fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
}

}  // namespace ostrel
