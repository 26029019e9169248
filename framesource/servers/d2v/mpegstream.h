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
};

class esbytes {
 public:
  esbytes();
  ~esbytes();
  esbytes(const esbytes&) = delete;
  esbytes& operator=(const esbytes&) = delete;

  // Opens the source files as one stream. The first 256 of them stay referenced (an O_PATH
  // descriptor each, nothing read through it) until the object ends, so that a program using the
  // project finds them among its open files.
  bool open(const std::vector<std::string>& files, std::string& error);
  // The next piece of stream bytes and where its first byte lies; false after the last file.
  bool next(const uint8_t*& data, std::size_t& size, streampos& where);
  // Positions the stream so that next() starts at `at`. False when the position is not found.
  bool seek(const streampos& at);
  // Where byte k of a piece that starts at `where` lies.
  streampos advance(const streampos& where, std::size_t k) const;

 private:
  bool openfile(int k);
  bool readpacket();  // next video packet of the current demuxed file into pkt_

  std::vector<std::string> files_;
  std::vector<bool> raw_;
  std::vector<int> refs_;  // path references to the first source files (see open)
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

// Reads the whole stream once and lists its coded frames. False when it holds no decodable
// picture.
bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, std::string& error);

// Reads the bytes of consecutive units from a position onwards.
class unitreader {
 public:
  explicit unitreader(esbytes& src) : src_(src) {}
  bool start(const streampos& at);
  bool read(int64_t size, std::vector<uint8_t>& out);

 private:
  esbytes& src_;
  std::vector<uint8_t> pending_;
  std::size_t used_ = 0;
};

}  // namespace ostrel::d2v
