#include "framesource/servers/mediafile.h"

#include <unistd.h>

#include <cstring>

#include "platform/textfile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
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
  for (const char* o : others)
    if (name && std::strcmp(name, o) == 0) return true;
  return false;
}

}  // namespace

void quietmedia() { av_log_set_level(AV_LOG_QUIET); }

std::string averrortext(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool mediafile::open(const std::string& path, bool noparse, std::string& error) {
  close();
  // Only a regular file: a pipe or device would keep the demuxer waiting or reading for ever.
  std::string why;
  if (const int fd = openregular(path, why); fd < 0) {
    error = "cannot open \"" + path + "\": " + why;
    return false;
  } else {
    ::close(fd);
  }
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  // The "file:" prefix keeps a name with a colon from being read as another protocol.
  int rc = avio_open2(&pb_, ("file:" + path).c_str(), AVIO_FLAG_READ, nullptr, &opts);
  av_dict_free(&opts);
  if (rc < 0) {
    error = "cannot open \"" + path + "\": " + averrortext(rc);
    pb_ = nullptr;
    return false;
  }
  fmt_ = avformat_alloc_context();
  if (!fmt_) {
    error = "out of memory";
    close();
    return false;
  }
  fmt_->pb = pb_;
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (noparse) fmt_->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
  fmt_->io_open = refuseopen;
  fmt_->protocol_whitelist = av_strdup("file");
  const AVInputFormat* format = nullptr;
  rc = av_probe_input_buffer2(pb_, &format, path.c_str(), nullptr, 0, 0);
  if (rc < 0 || !format || opensothers(format->name)) {
    error = "\"" + path + "\" is no media file that can be read on its own";
    close();
    return false;
  }
  rc = avformat_open_input(&fmt_, path.c_str(), format, nullptr);
  if (rc < 0) {
    fmt_ = nullptr;  // freed by avformat_open_input
    error = "cannot read \"" + path + "\": " + averrortext(rc);
    close();
    return false;
  }
  return true;
}

void mediafile::close() {
  if (fmt_) avformat_close_input(&fmt_);
  fmt_ = nullptr;
  if (pb_) avio_closep(&pb_);
  pb_ = nullptr;
}

std::string mediafile::format() const {
  return fmt_ && fmt_->iformat && fmt_->iformat->name ? fmt_->iformat->name : "";
}

}  // namespace ostrel
