// An open ".d2v" project: its source files indexed and decoded with libavcodec, with frame-exact
// random access in display order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framesource/servers/d2v/d2vproject.h"
#include "framesource/servers/d2v/streambytes.h"
#include "framesource/servers/d2v/unitscan.h"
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

  // Opens the project; `onlyversion` as for readproject. False with the reason in `error`; a
  // stream that changes the picture size or the chroma format is refused.
  bool open(const std::string& path, int onlyversion, std::string& error);

  // Width, height (after the project's clipping), rate, frame count and pixel type (YV12 for a
  // 4:2:0 project, YUY2 for 4:2:2).
  const VideoInfo& info() const { return info_; }
  int chroma() const { return seq_.chroma; }

  // Display frame n (clamped): Y, then U, then V, contiguous and unpadded; null when the decoder
  // has no picture to give for it. A damaged frame gives a picture and says why in error(): the
  // decoder's own decode of it, or where it has none, the nearest picture before it in display
  // order that the decoder gives (none before: the nearest after). Valid until the next call.
  const uint8_t* frame(int n);
  // Display frame n (clamped) as the decoder gave it (as frame() chooses it), before the project's
  // clipping; null when there is none or it does not cover the clipped picture (then only frame()
  // serves it). Held
  // until the next call; a caller keeps it longer with a reference of its own.
  const AVFrame* picture(int n);
  // Display frame n (clamped) as three planes of the sizes frame() gives, each with its pitch:
  // in the decoded picture itself when it covers the clipped picture, else in frame()'s bytes.
  // False when there is no picture to give (as for frame()). Valid until the next call.
  bool planes(int n, const uint8_t* planes[3], int pitches[3]);
  // Empty when the last frame(), picture() or planes() gave the frame's sound picture; else why
  // not: a stream that no longer holds what it held at the opening, a frame that does not come out
  // of the decoder, or one that comes out damaged (the decoder found errors in its picture, or in a
  // picture it is predicted from, or one of those gave no picture at all, or is missing from the
  // stream, or is one field whose other field is).
  const std::string& error() const { return error_; }
  // What the opening found lacking that does not keep the project from being served: streams that
  // hold fewer pictures than the project's data lines list (cut short since it was made). Empty
  // otherwise.
  const std::string& warning() const { return warning_; }
  // The clipped picture's top-left corner in the decoded picture.
  int clipleft() const { return proj_.clipleft; }
  int cliptop() const { return proj_.cliptop; }

 private:
  int startunit(int n) const;   // the unit from which frame n can be decoded
  // The start unit before `unit` in its stream, -1 when there is none.
  int startbefore(int unit) const;
  // The first unit of unit k's stream.
  int firstof(int k) const { return streamfirst_[static_cast<std::size_t>(units_[static_cast<std::size_t>(k)].stream)]; }
  // Unit k is its stream's last.
  bool lastof(int k) const;
  // A decoder of its own for the stream of `unit` (a fresh one where the stream differs from the
  // one decoded last), flushed; false when it cannot be opened.
  bool decoderfor(int unit);
  bool restart(int unit);
  // Sends the next unit (a frame of one field without its picture), or the end of the stream.
  bool feed();
  // What decode() put into pic_ for a frame.
  enum class given : uint8_t { none, damaged, sound };
  given decode(int n);          // display frame n, or what stands in for it, into pic_
  given decodeown(int n);       // display frame n's own picture into pic_
  void store(const AVFrame* f);

  // Where the damage of a picture began: the unit and what went wrong there.
  enum class fault : uint8_t { none, concealed, refused, missing, noref, lost, lonefield, badseq, noseq };
  struct damage {
    int unit = -1;
    fault what = fault::none;
  };
  // One anchor picture that came out of the decoder in this run from a start unit.
  struct anchor {
    int unit = -1;
    damage harm;
  };
  // The damage of the picture of unit k that came out as `f`, from its own decode and from the
  // anchors it is predicted from, or a picture lost whole from the stream that is counted at it;
  // records k when it is an anchor.
  damage judge(int k, const AVFrame* f);
  // Why unit k, not sent to the decoder or not come out of it, gave no picture.
  fault unsent(int k) const;
  void pushanchor(int k, damage harm);
  bool refused(int k) const;
  // The last anchor before unit k in decoding order, -1 when there is none.
  int anchorbefore(int k) const;
  // Unit k is a B picture shown ahead of the I picture decoded before it.
  bool leadingb(int k) const;
  // Unit k may hold what is left of pictures whose start codes a stretch of damage took: it lies
  // in a GOP that lacks pictures, anchors among them maybe (not where the GOP lacks B pictures
  // only), or ends its GOP (a GOP that lost its last pictures looks whole, but the next GOP's B
  // pictures ahead of its I picture are predicted from them).
  bool mayhold(int k) const;
  std::string describe(int n, const damage& harm) const;

  project proj_;
  esbytes src_;
  std::vector<codedunit> units_;
  std::vector<int> unitof_;     // display number -> unit
  std::vector<int> streamfirst_;  // stream -> its first unit (units_.size() for one without units)
  int decstream_ = -1;          // the stream dec_ was opened for
  seqinfo seq_;
  VideoInfo info_;
  std::unique_ptr<unitreader> reader_;
  AVCodecContext* dec_ = nullptr;
  AVFrame* frm_ = nullptr;
  AVPacket* pkt_ = nullptr;
  AVFrame* pic_ = nullptr;      // the last picture decode() gave
  int picframe_ = -1;           // the display number it was given for
  given picgiven_ = given::none;
  std::string picerror_;        // why it is not that frame's sound picture
  int failframe_ = -1;          // the frame decode() had nothing for last, until a picture is given
  std::string failerror_;
  std::vector<bool> nopicture_;  // display numbers the decoder is known to give no picture for
  std::vector<uint8_t> unitbytes_;
  std::vector<uint8_t> out_;
  int outframe_ = -1;           // display number held in out_
  std::string outerror_;        // why out_ is not its sound picture
  bool active_ = false;         // the decoder runs from a start unit
  bool drained_ = false;
  std::size_t nextunit_ = 0;    // next unit to send
  int lastout_ = -1;            // highest display number the decoder gave since the start unit
  int lastunit_ = -1;           // highest unit whose picture the decoder gave since then
  // The decoder gives its pictures in decoding order (an MPEG-2 sequence, decoded with low
  // delay), else in display order (MPEG-1), as it says once it has read a sequence.
  bool inorder_ = false;
  anchor refs_[2];              // the last two anchors that came out since the start unit, older first
  int lastanchor_ = -1;         // unit of the newest of them, or the unit before the start unit
  std::vector<int> refused_;    // units since the start unit whose packet the decoder refused
  // The newest anchor that came out in decoding order before the B pictures shown ahead of it,
  // kept until it is asked for (as a decoder giving display order keeps it itself).
  AVFrame* held_ = nullptr;
  int heldunit_ = -1;
  damage heldharm_;
  std::string error_;
  std::string warning_;
};

}  // namespace ostrel::d2v
