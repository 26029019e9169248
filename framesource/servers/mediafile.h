// Opening a local media file with libavformat so that nothing else is opened: the file is read
// through the file protocol alone, and every further open that a demuxer may ask for (playlists,
// concatenation lists, references to other files) is refused.
#pragma once

#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace ostrel {

class mediafile {
 public:
  mediafile() = default;
  ~mediafile() { close(); }
  mediafile(const mediafile&) = delete;
  mediafile& operator=(const mediafile&) = delete;

  // Opens and probes the file; false with the reason in `error`. `noparse` hands the demuxer's
  // packets over as they are in the file (no splitting into frames).
  bool open(const std::string& path, bool noparse, std::string& error);
  void close();

  AVFormatContext* ctx() const { return fmt_; }
  // The demuxer's short name ("mpegvideo", "mpeg", "mpegts", ...).
  std::string format() const;

 private:
  AVFormatContext* fmt_ = nullptr;
  AVIOContext* pb_ = nullptr;
};

// Keeps FFmpeg's own log lines off the program's standard error: the servers report failures
// through their interfaces.
void quietmedia();

// The text of an FFmpeg error code.
std::string averrortext(int code);

}  // namespace ostrel
