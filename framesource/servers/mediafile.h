// Opening a local media file with libavformat so that nothing else is opened: the file is read
// through the file protocol alone, and every further open that a demuxer may ask for (playlists,
// concatenation lists, references to other files) is refused.
#pragma once

#include <string>

struct AVFormatContext;
struct AVInputFormat;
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
  // Opens a demuxer of `format` over `io`, which the caller owns and keeps until close(); `name`
  // names the stream in messages.
  bool open(AVIOContext* io, const AVInputFormat* format, const std::string& name, bool noparse,
            std::string& error);
  void close();

  AVFormatContext* ctx() const { return fmt_; }
  // The demuxer's short name ("mpegvideo", "mpeg", "mpegts", ...).
  std::string format() const;

 private:
  // Opens the demuxer over pb_; false with the demuxer's error code in `rc`.
  bool start(const AVInputFormat* format, const std::string& name, bool noparse, int& rc);

  AVFormatContext* fmt_ = nullptr;
  AVIOContext* pb_ = nullptr;
  bool ownpb_ = false;  // pb_ was opened here and is closed here
};

// What the first bytes read from `io` (up to a megabyte, as open() probes a file) show: the format
// they probe as and its score, `name`'s extension counting. Null when they show none, or one that
// reads other files. What was read stays in io's buffer for a demuxer.
const AVInputFormat* probemedia(AVIOContext* io, const std::string& name, int& score);
// The same for the file at `path` on its own.
const AVInputFormat* probemedia(const std::string& path, int& score);

// A seek of a custom AVIOContext over `size` bytes read from `pos`: the new position (set in
// `pos`), the size for AVSEEK_SIZE, or AVERROR(EINVAL).
int64_t avioseek(int64_t& pos, int64_t size, int64_t offset, int whence);

// Keeps FFmpeg's own log lines off the program's standard error: the servers report failures
// through their interfaces.
void quietmedia();

// The text of an FFmpeg error code.
std::string averrortext(int code);

}  // namespace ostrel
