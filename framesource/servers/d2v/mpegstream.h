// The MPEG-2 video of a project's source files as one continuous byte stream, cut into coded
// frames.
//
// The files are read in order as one elementary stream: an elementary-stream file byte by byte,
// a program or transport stream through libavformat's demuxer (the video's PES payloads, not split
// further). `scanunits` cuts the stream into coded frames (the sequence and GOP headers before a
// picture belong to it; the two fields of a field-coded frame form one unit) and gives each its
// display number from the order of its picture types.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framesource/servers/mediafile.h"

struct AVPacket;

namespace ostrel::d2v {

// Where a byte of the stream lies: file, the position of the piece that holds it (the file offset
// of an elementary stream, the demuxer's position of a PES packet) and the offset within it.
struct streampos {
  int file = 0;
  int64_t pos = 0;
  int64_t offset = 0;
  bool operator==(const streampos&) const = default;
};

// Where a picture at `at` lies, as a message says it: "at byte N" of an elementary stream, "in the
// packet at byte N" of a demuxed one.
std::string placeof(const streampos& at, bool elementary);

class esbytes {
 public:
  esbytes();
  ~esbytes();
  esbytes(const esbytes&) = delete;
  esbytes& operator=(const esbytes&) = delete;

  // Opens the source files as one stream. Every one of them stays referenced (an O_PATH
  // descriptor each, nothing read through it) until the object ends, so that a program using the
  // project finds them all among its open files; the process's soft limit of open files is
  // raised towards its hard limit where the project needs it. False when the files cannot all be
  // referenced.
  bool open(const std::vector<std::string>& files, std::string& error);
  // The next piece of stream bytes and where its first byte lies; false after the last file, or
  // where a file no longer holds what it held when the stream was settled (see damage()).
  bool next(const uint8_t*& data, std::size_t& size, streampos& where);
  // Positions the stream so that next() starts at `at`. False when the position is not found.
  bool seek(const streampos& at);
  // Where byte k of a piece that starts at `where` lies.
  streampos advance(const streampos& where, std::size_t k) const;
  // Takes how far each file reached in the reads so far (one read of the whole stream) as its
  // extent from now on: later reads stop at it, and a file that ends before it is damaged.
  void settle();
  // True when file k is an elementary stream (its positions are byte offsets), false when it is
  // demuxed (a position is a packet's).
  bool elementary(int k) const {
    return k >= 0 && k < static_cast<int>(raw_.size()) && raw_[static_cast<std::size_t>(k)];
  }
  // Why the last seek or read stopped short: a file that ends before its extent or no longer holds
  // a position, or a coded frame no longer there as it was (see changed()). Empty when the stream
  // is whole.
  const std::string& damage() const { return damage_; }
  // Notes that the stream no longer holds the coded frame at `at` as it did when it was settled,
  // unless a reason is noted already.
  void changed(const streampos& at);

 private:
  bool openfile(int k);
  bool readpacket();  // next video packet of the current demuxed file into pkt_
  bool endoffile();   // the current file ended: false, with damage_ set, when it ended early

  std::vector<std::string> files_;
  std::vector<bool> raw_;
  std::vector<int> refs_;  // path references to the source files (see open)
  // Per file, how far it reaches: the bytes of an elementary stream, the position of the last
  // video packet of a demuxed file (-1 none). Grown while reading until settle() fixes it.
  std::vector<int64_t> extent_;
  bool settled_ = false;
  std::string damage_;
  int64_t lastpkt_ = -1;  // position of the last packet handed out from the current demuxed file
  int cur_ = -1;
  std::FILE* fp_ = nullptr;
  int64_t rawpos_ = 0;
  std::vector<uint8_t> buf_;
  mediafile media_;
  int stream_ = -1;
  AVPacket* pkt_ = nullptr;
  int64_t skip_ = 0;  // bytes of the held packet to skip after a seek
  bool held_ = false; // pkt_ holds a packet not yet handed out
};

enum class pictype : uint8_t { none = 0, i = 1, p = 2, b = 3 };

// One coded frame in decoding order.
struct codedunit {
  streampos at;        // first byte
  int64_t size = 0;    // bytes up to the next unit
  pictype type = pictype::none;
  bool seqhdr = false;  // begins with a sequence header
  bool gophdr = false;     // carries a GOP header
  bool closedgop = false;  // carries a GOP header with closed_gop set
  int tref = 0;            // temporal_reference of its picture
  // Its GOP (the units from one GOP header to the next) lacks pictures, or holds pictures out of
  // their order: the temporal references of its pictures are not one run, or the anchors and B
  // pictures do not follow one another as coded.
  bool gopgaps = false;
  // An anchor picture is missing just before it in decoding order (lost whole: its B pictures
  // follow the anchor before it), so it and every picture after it up to the next I picture, and
  // the B pictures shown ahead of that, are predicted from what stands in for the lost one.
  bool lostanchor = false;
  // A picture is missing just before it in display order (a B picture lost whole).
  bool lostbefore = false;
  int display = -1;     // display number, -1 for a picture that cannot be decoded
};

// What the sequence header and its extension say.
struct seqinfo {
  int width = 0;
  int height = 0;
  int chroma = 1;      // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int ratecode = 0;    // frame_rate_code
  int rateextn = 0, rateextd = 0;
};

// Temporal reference a is shown before b (they count modulo 1024, and lie less than 512 apart).
inline bool shownbefore(int a, int b) { return a != b && ((b - a) & 1023) < 512; }

// Reads the whole stream once and lists its coded frames. False when it holds no decodable
// picture.
bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, std::string& error);

// Reads the bytes of consecutive units from a position onwards.
class unitreader {
 public:
  explicit unitreader(esbytes& src) : src_(src) {}
  bool start(const streampos& at);
  // The bytes of unit `u`, read on from where the last unit ended. With `next`, the stream must
  // go on at `next` after them, where the following unit began when the stream was settled. False
  // when the unit cannot be read whole or the stream does not go on there (a file changed since:
  // the esbytes notes it); `out` then holds what was read.
  bool read(const codedunit& u, const streampos* next, std::vector<uint8_t>& out);

 private:
  bool more();                  // appends the next piece; false at the end of the stream
  streampos at(std::size_t i) const;  // where byte i of pending_ lies

  struct piece {
    std::size_t start = 0;  // its first byte's index in pending_
    streampos where;
  };
  esbytes& src_;
  std::vector<uint8_t> pending_;
  std::vector<piece> pieces_;   // the pieces pending_ holds bytes of, in order
  std::size_t used_ = 0;
};

}  // namespace ostrel::d2v
