#include "framesource/servers/mediafile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace ostrel {

namespace {

// Every open beyond the named file itself is refused.
int refuseopen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

}  // namespace

std::string averrortext(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

bool mediafile::open(const std::string& path, bool noparse, std::string& error) {
  close();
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
  rc = avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr);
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
