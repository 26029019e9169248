// The input ring and the frame analysis records: the data through which the frame source hands
// source pictures and their analysis to the picture coders, the GOP loops and rate control.
//
// Numbering follows the encoder's convention: ring slots, score-ring entries, macroblock entries
// and macroblock rows count from 1 (entry 0 of those tables is unused), so that a slot number
// stored in a record or handed to a picture job indexes the tables directly. Frame numbers count
// from 0. Logical words are 32-bit, all bits set for true.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ostrel {

inline constexpr int maxringslots = 112;  // plane tables of the ring
inline constexpr int scoreslots = 216;    // scene-score and complexity rings
inline constexpr int maxmbrows = 80;      // row activities per frame
inline constexpr int32_t logtrue = -1;    // a logical word's true value

// The per-pass history of the scene-change score: per plane Y, U, V the differences D1, D2, D3
// (oldest first).
struct scdhistory {
  std::array<std::array<int32_t, 3>, 3> d{};
};

// The input ring's layout and running state.
struct srcring {
  // Offsets of each slot's Y, U and V planes in the picture memory (slots 1..ringsize).
  std::array<int64_t, maxringslots + 1> yoff{};
  std::array<int64_t, maxringslots + 1> uoff{};
  std::array<int64_t, maxringslots + 1> voff{};
  int32_t ringsize = 0;     // slots in use
  int32_t fillslot = 0;     // slot receiving the next frame; wraps from ringsize to 1
  int32_t gopbase = 0;      // slot at which the direct-call pass-1 reader stops
  int32_t firstframe = 0;   // encoded range, source frame numbers
  int32_t lastframe = 0;
  int32_t nextframe = 0;    // next source frame to fetch
  int32_t toscore = 0;      // frames of the range whose scene score is still to be set
  int32_t readahead = 0;    // frames fetched but not yet scored (0 or 1)
  int32_t scoreindex = 0;   // score-ring entry receiving the next score, 1..216
  int32_t scorecursor = 0;  // ring slot of the first frame of the GOP being decided
  int32_t chapcursor = 0;   // frame number looked up in the chapter table
  int32_t scoredframe = 0;  // source frame number of the frame being scored
  int32_t cplxtotal = 0;    // sum of every complexity value stored
  std::array<int64_t, maxringslots + 1> acttotal{};  // per slot: sum of macroblock activities
  int32_t prevgoplen = 0;   // the last length recorded by the GOP smoothing
  scdhistory scdhist;       // scene-score history, reset with every pass
};

// Sets the ring's start-of-pass values for the encoded range first..last.
void ringstart(srcring& ring, int first, int last);

// One macroblock's analysis.
struct mbentry {
  int8_t fielddct = 0;   // 1: code this macroblock with field DCT
  int32_t activity = 0;  // sum of squares of the 256 luma samples - (sum / 16)^2
  int32_t lumasum = 0;   // sum of the 256 luma samples, 0..65280
};

// The analysis of the frame held in one ring slot.
struct frameinfo {
  std::vector<mbentry> mb;               // entries 1..mbcount, raster order
  std::array<int32_t, maxmbrows + 1> rowact{};  // rows 1..80: sum of (activity >> 8)
  int32_t srcframe = 0;                  // source frame number held
  int32_t framesum = 0;                  // sum of the macroblock luma sums
  int32_t ydiff = 0;                     // luma SAD to the previous frame
  int32_t udiff = 0, vdiff = 0;          // chroma SADs over whole 256-byte blocks
  int32_t flagged = 0;                   // macroblocks flagged by the activity test
  int32_t fieldpct = 0;                  // percentage of field-DCT macroblocks
  int32_t interlaced = 0;                // logical: code the frame as interlaced
  int32_t altscan = 0;                   // logical: alternate scan
  int32_t stronglace = 0;                // logical: strongly interlaced
};

// The records of ring slots 1..ringslots, each with its macroblock entries, every field zero.
std::vector<frameinfo> makeframeinfo(int ringslots, int mbcount);

// An array indexed by source frame number over the range first..last.
template <class T>
class framearray {
 public:
  void alloc(int first, int last) {
    first_ = first;
    v_.assign(last >= first ? static_cast<std::size_t>(last - first + 1) : 0, T{});
  }
  T& operator[](int frame) { return v_[static_cast<std::size_t>(frame - first_)]; }
  const T& operator[](int frame) const { return v_[static_cast<std::size_t>(frame - first_)]; }
  int first() const { return first_; }
  std::size_t size() const { return v_.size(); }

 private:
  int first_ = 0;
  std::vector<T> v_;
};

// The per-frame and per-GOP results of the analysis.
struct srcarrays {
  framearray<int32_t> srcsums;      // fingerprint: luma sum of the centre 16x16 block
  framearray<int32_t> lumasums;     // frame luma sums (rate control)
  framearray<int8_t> cutflags;      // all bits set where a scene cut was found
  std::vector<int32_t> gopactindex; // per GOP from 1: mean complexity clamped to 1..32

  // Sized for the range first..last and its GOPs (1..frames + 3).
  void alloc(int first, int last);
};

// The scene-score and complexity rings, entries 1..216.
struct scorerings {
  std::array<int32_t, scoreslots + 1> score{};       // below 16 no cut; 10000 chapter
  std::array<int32_t, scoreslots + 1> complexity{};  // Y + 4U + 4V mean differences, <= 640
};

// Top-left corner (x, y) of the fingerprint block of a width x height picture: the centre, each
// coordinate rounded down to a multiple of 16.
struct blockpos {
  int x = 0;
  int y = 0;
};
blockpos fingerprintpos(int width, int height);

}  // namespace ostrel
