// The MPEG-2 video of a project's source files, stream by stream.
//
// The files of one stream are read in order as one, whatever byte one of them ends at: their bytes
// are joined, so that a picture, a pack or a PES packet goes on in the next file. Where a file
// begins a stream of its own, the stream before it ends: no read runs on from one into the other. The stream is an
// elementary stream, read byte by byte, or a program or transport stream, read through
// libavformat's demuxer over the joined bytes (the video's PES payloads, not split further). Which
// files are one stream, and of which container, is the container rule's (containers.h).
// `unitreader` reads the bytes of coded frames from it again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framesource/servers/d2v/containers.h"
#include "framesource/servers/d2v/joinedview.h"
#include "framesource/servers/d2v/streamunits.h"
#include "framesource/servers/mediafile.h"

struct AVInputFormat;
struct AVIOContext;
struct AVPacket;

namespace ostrel::d2v {

class esbytes {
 public:
  esbytes();
  ~esbytes();
  esbytes(const esbytes&) = delete;
  esbytes& operator=(const esbytes&) = delete;

  // Opens the source files as one stream; each file's length now is its extent from now on:
  // reads stop at it, and a file that ends before it is damaged. Every one of them stays
  // referenced (an O_PATH descriptor each, nothing read through it) until the object ends, so
  // that a program using the project finds them all among its open files; the process's soft
  // limit of open files is raised towards its hard limit where the project needs it. False when
  // the files cannot all be referenced and read (the references and one descriptor more to read
  // them, one file at a time, must fit under the limit: where they do not, the error says so with
  // the numbers), or hold no MPEG stream.
  bool open(const std::vector<std::string>& files, std::string& error);
  // How many streams the files hold (runs of files of one container, see containers.h).
  int streams() const { return static_cast<int>(runs_.size()); }
  // Positions the reading at the first byte of stream r. False where it cannot be opened (damage()
  // says why).
  bool startstream(int r);
  // The next piece of the current stream's bytes and where its first byte lies; false at the
  // stream's end (the next stream is read only through startstream() or seek()), or where a file
  // no longer holds what it held at the opening (see damage()).
  bool next(const uint8_t*& data, std::size_t& size, streampos& where);
  // Positions the stream so that next() starts at `at`. False when the position is not found.
  bool seek(const streampos& at);
  // Where byte k of a piece that starts at `where` lies.
  streampos advance(const streampos& where, std::size_t k) const;
  // True when file k is read as an elementary stream (its positions are byte offsets), false when
  // it is demuxed (a position is a packet's).
  bool elementary(int k) const;
  // Why the last seek or read stopped short: a file that ends before its extent or no longer holds
  // a position, or a coded frame no longer there as it was (see changed()). Empty when the stream
  // is whole.
  const std::string& damage() const { return damage_; }
  // Notes that the stream no longer holds the coded frame at `at` as it did at the opening,
  // unless a reason is noted already.
  void changed(const streampos& at);
  // How many reads failed for want of descriptors since the opening, and why the last of them did
  // (the limit of open files, with what the project's reading needs): bytes missing for that
  // reason are no damage of the files.
  int lacks() const { return lacks_; }
  const std::string& lackwhy() const { return lackwhy_; }

 private:
  struct source {
    // The offset of its first byte in its run's stream (below 0 for bytes before a transport
    // stream's first whole packet).
    int64_t base = 0;
    int run = 0;
  };
  // Consecutive files of one container, joined into one stream.
  struct run {
    streamspan span;
    int64_t size = 0;
  };
  bool openrun(int r);  // the stream of run r from its first byte; false past the last run
  void closerun();
  bool newio();         // io_ over the current run's bytes
  int fileat(int64_t p) const;  // the file of the current run that holds byte p of its stream
  // Up to n bytes of the current run's stream from pos_, all of one file (`file`): their count,
  // 0 at the run's end, -1 when a file ends before its extent or cannot be read (damage_ says
  // so). With `pad`, what such a file no longer holds before padbelow_ is given as zeros.
  int readrun(uint8_t* buf, int n, bool pad, int& file);
  static int ioread(void* opaque, uint8_t* buf, int n);
  static int64_t ioseek(void* opaque, int64_t offset, int whence);
  bool readpacket();  // next video packet of the current demuxed run into pkt_
  int64_t packetat() const;  // where pkt_'s first packet begins in the current run's stream
  streampos packetpos(int64_t skip) const;  // where byte `skip` of pkt_ lies

  std::vector<sourcefile> names_;  // each file's name and extent
  std::vector<source> files_;
  std::vector<run> runs_;
  std::vector<int> refs_;  // path references to the source files (see open)
  std::string damage_;
  int lacks_ = 0;
  std::string lackwhy_;
  int run_ = -1;
  int64_t pos_ = 0;        // position of the next read in the current run's stream
  int64_t padbelow_ = 0;   // the packet a seek is looking for (see readrun)
  std::FILE* fp_ = nullptr;  // the one file open for reading, and which and where
  int fpfile_ = -1;
  int64_t fppos_ = 0;
  std::vector<uint8_t> buf_;
  AVIOContext* io_ = nullptr;  // the joined bytes of a demuxed run
  mediafile media_;
  int stream_ = -1;
  AVPacket* pkt_ = nullptr;
  int64_t skip_ = 0;  // bytes of the held packet to skip after a seek
  bool held_ = false; // pkt_ holds a packet not yet handed out
};

// Reads the bytes of consecutive units from a position onwards.
class unitreader {
 public:
  explicit unitreader(esbytes& src) : src_(src) {}
  bool start(const streampos& at);
  // The bytes of unit `u`, read on from where the last unit ended. With `next`, the stream must
  // go on at `next` after them, where the following unit began when the stream was opened. False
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
