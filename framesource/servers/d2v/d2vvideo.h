// An open ".d2v" project: its source files indexed and decoded with libavcodec, with frame-exact
// random access in display order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framesource/servers/d2v/d2vproject.h"
#include "framesource/servers/d2v/mpegstream.h"
#include "framesource/servers/videoinfo.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ostrel::d2v {

class d2vvideo {
 public:
  d2vvideo();
  ~d2vvideo();
  d2vvideo(const d2vvideo&) = delete;
  d2vvideo& operator=(const d2vvideo&) = delete;

  // Opens the project; `onlyversion` as for readproject. False with the reason in `error`.
  bool open(const std::string& path, int onlyversion, std::string& error);

  // Width, height (after the project's clipping), rate, frame count and pixel type (YV12 for a
  // 4:2:0 project, YUY2 for 4:2:2).
  const VideoInfo& info() const { return info_; }
  int chroma() const { return seq_.chroma; }

  // Display frame n (clamped): Y, then U, then V, contiguous and unpadded; null when it cannot be
  // decoded. Valid until the next call.
  const uint8_t* frame(int n);
  // Display frame n (clamped) as the decoder gave it, before the project's clipping; null when it
  // cannot be decoded or does not cover the clipped picture (then only frame() serves it). Held
  // until the next call; a caller keeps it longer with a reference of its own.
  const AVFrame* picture(int n);
  // Display frame n (clamped) as three planes of the sizes frame() gives, each with its pitch:
  // in the decoded picture itself when it covers the clipped picture, else in frame()'s bytes.
  // False when it cannot be decoded. Valid until the next call.
  bool planes(int n, const uint8_t* planes[3], int pitches[3]);
  // Why the last frame(), picture() or planes() gave nothing: a stream that no longer holds what
  // it held at the opening, or a frame that does not come out of the decoder.
  const std::string& error() const { return error_; }
  // The clipped picture's top-left corner in the decoded picture.
  int clipleft() const { return proj_.clipleft; }
  int cliptop() const { return proj_.cliptop; }

 private:
  int startunit(int n) const;   // the unit from which frame n can be decoded
  int startbefore(int unit) const;  // the start unit before `unit`, -1 when there is none
  bool restart(int unit);
  bool feed();                  // sends the next unit, or the end of the stream
  bool decode(int n);           // display frame n into pic_
  void store(const AVFrame* f);

  project proj_;
  esbytes src_;
  std::vector<codedunit> units_;
  std::vector<int> unitof_;     // display number -> unit
  seqinfo seq_;
  VideoInfo info_;
  std::unique_ptr<unitreader> reader_;
  AVCodecContext* dec_ = nullptr;
  AVFrame* frm_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* pic_ = nullptr;      // the last frame decode() found
  int picframe_ = -1;           // its display number
  std::vector<uint8_t> unitbytes_;
  std::vector<uint8_t> out_;
  int outframe_ = -1;           // display number held in out_
  bool active_ = false;         // the decoder runs from a start unit
  bool drained_ = false;
  std::size_t nextunit_ = 0;    // next unit to send
  int lastout_ = -1;            // display number of the last frame the decoder gave
  std::string error_;
};

}  // namespace ostrel::d2v
