// The per-run memory of one encode: every plane, buffer and array that the set-up allocates once
// (encalloc, encalloc.h) and that lives until the record is destroyed at the end of the program.
// Nothing else is allocated during an encode, except the growth of `streambuf` by the stream
// writers and of a picture context's stream and trial buffers by the picture coders.
//
// This header only describes the record; the readers, coders, rate control and pass loops include
// it without linking the application layer.
//
// Finding things:
//   - a plane of context slot k (1..ctxslots):  mem.pic(mem.refpics.yoff[k]),
//     mem.pic(mem.predplanes.uoff[k]), mem.p16(mem.resplanes.voff[k]);
//   - a plane of input-ring slot j (1..ringslots): mem.pic(mem.ring.yoff[j]);
//   - the coding context of slot k: mem.ctx[k]; the analysis of ring slot j: mem.info[j];
//   - per-frame arrays by source frame number: mem.zonefactor[f], mem.src.cutflags[f], ...
// Luma lines follow each other at `lumastride`, chroma lines at `chromastride` (encparams).
//
// Threads: the set-up writes the record before any worker thread exists; later each picture
// thread writes only its own context, plane slots and luma-error entry, and the reader thread only
// the ring slots, analysis records and per-frame entries of the frames it reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "common/zeroalloc.h"
#include "encoder/core/gopstats.h"
#include "encoder/core/picctx.h"
#include "encoder/core/rcplan.h"
#include "framesource/srcring.h"

namespace ostrel {

inline constexpr std::size_t streambufbytes = 4000000;  // initial stream assembly buffer
inline constexpr std::size_t llsbitbytes = 8388608;     // lossless frame bit buffer
inline constexpr std::size_t nooffset = static_cast<std::size_t>(-1);  // area not laid out

// An owned block of zeroed plane memory, addressed from its first 16-byte-aligned element. A large
// block is mapped on huge pages (zeroalloc.h): every picture sweeps through the planes.
template <class T>
class planemem {
 public:
  planemem() = default;
  planemem(const planemem&) = delete;
  planemem& operator=(const planemem&) = delete;
  planemem(planemem&& o) noexcept { *this = std::move(o); }
  planemem& operator=(planemem&& o) noexcept {
    if (this != &o) {
      release();
      std::swap(mem_, o.mem_);
      std::swap(bytes_, o.bytes_);
      std::swap(base_, o.base_);
      std::swap(count_, o.count_);
      std::swap(usable_, o.usable_);
    }
    return *this;
  }
  ~planemem() { release(); }

  // Takes `count` zeroed elements (the caller includes its alignment slack). False, holding
  // nothing, when the memory is short.
  bool alloc(std::size_t count) {
    release();
    if (count == 0) return true;
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
    void* p = zeroallocdetail::take(count * sizeof(T), true);
    if (p == nullptr) return false;
    mem_ = p;
    bytes_ = count * sizeof(T);
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    const std::size_t skip = (16 - addr % 16) % 16 / sizeof(T);
    base_ = static_cast<T*>(p) + skip;
    count_ = count;
    usable_ = count - skip;
    return true;
  }
  void release() {
    if (mem_) zeroallocdetail::give(mem_, bytes_);
    mem_ = nullptr;
    bytes_ = 0;
    base_ = nullptr;
    count_ = usable_ = 0;
  }
  T* base() const { return base_; }               // first 16-byte-aligned element
  std::size_t count() const { return count_; }    // elements taken
  std::size_t usable() const { return usable_; }  // elements from base() to the end

 private:
  void* mem_ = nullptr;
  std::size_t bytes_ = 0;
  T* base_ = nullptr;
  std::size_t count_ = 0;
  std::size_t usable_ = 0;
};

struct encmem {
  bool allocated = false;  // everything below was allocated and laid out

  planemem<uint8_t> picmem;  // every 8-bit plane and byte work area
  planemem<int16_t> pic16;   // every 16-bit plane
  zvector<uint8_t> streambuf;   // stream and database assembly; its size is its capacity
  zvector<uint8_t> previewbmp;  // live preview: 54-byte BMP header, bottom-up 24-bit pixels

  // Per source frame (firstframe..lastframe), per GOP (1..frames + 3), per picture (0..frames).
  srcarrays src;                   // srcsums, lumasums, cutflags (per frame), gopactindex (per GOP)
  trendtab trendmarks;             // per frame, rate control's trend marks
  framearray<float> zonefactor;    // per frame, the zone bitrate factor
  ostrel::gopstats gopstats;       // per GOP and per picture (piclist)
  ostrel::gopplan gopplan;         // per GOP
  ostrel::vbrplan vbrplan;         // per frame
  framearray<int8_t> forcedqi;     // per frame, forced I quantiser (0 none)
  framearray<int8_t> forcedqp;     // per frame, forced P quantiser
  framearray<int8_t> forcedqb;     // per frame, forced B quantiser
  sizecaps piccap;                 // per picture, size cap in bytes
  std::vector<int64_t> lumaerr;    // per picture, squared luma error of the reconstruction

  std::vector<picctx> ctx;         // coding contexts 1..ctxslots
  std::vector<frameinfo> info;     // source analysis of ring slots 1..ringslots

  // Plane offset tables.
  planetab refpics;     // picmem: reconstructions; slot ctxslots is the spare
  // Predictions and residuals: one set shared by every slot unless picture threads code several
  // pictures at once (f.smp), see encalloc.cpp.
  planetab predplanes;  // picmem: predictions
  planetab resplanes;   // pic16: residuals (source minus prediction)
  srcring ring;         // picmem: the input ring's planes (and the ring's running state)
  std::size_t llsbitbuf = nooffset;  // picmem: lossless bit buffer, llsbitbytes (lossless only)
  std::size_t packedin = nooffset;   // picmem: one packed YUY2 frame, 2 x luma bytes (YUY2 only)
  // pic16: Y, U, V of the lossless file's two 16-bit work pictures (lossless only).
  std::array<std::array<std::size_t, 3>, 2> llswork16{
      {{nooffset, nooffset, nooffset}, {nooffset, nooffset, nooffset}}};

  uint8_t* pic(std::size_t off) const { return picmem.base() + off; }
  int16_t* p16(std::size_t off) const { return pic16.base() + off; }
};

}  // namespace ostrel
