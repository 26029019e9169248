// The pass loops' per-GOP statistics of the first pass, which rate control reads to plan the
// second, the list of coded pictures, and the running counts of the pass that the progress display
// and the log report show.
//
// `gopstats` is sized once per run by the memory set-up (encalloc), every entry zero: per GOP by
// the GOP number 1..frames + 3 (entry 0 unused); per picture by the coding-order picture number
// 0..frames.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

namespace ostrel {

struct gopstats {
  std::vector<float> zonemean;   // mean zone factor of the GOP's frames
  std::vector<int32_t> bits;     // bits of the GOP
  std::vector<int8_t> pictures;  // pictures of the GOP
  std::vector<int32_t> piclist;  // per picture: type << 30 | bytes of the coded picture
};

// The counts a GOP loop keeps for its pass, set back by the loop when the pass starts and left
// for the pass report afterwards. Written only by the thread that runs the loop.
struct passcount {
  int32_t framesdone = 0;         // frames of the pass in accepted GOPs
  int32_t gops = 0;               // accepted GOPs
  int32_t icount = 0, pcount = 0, bcount = 0;  // coded pictures by type
  int32_t gopbcount = 0;          // B pictures of the GOP last coded
  // Bitrates of the accepted GOPs in bit/s, kept by the passes that write the stream.
  // The lowest starts at the largest value a GOP bitrate can take, so that any GOP sets it.
  int32_t gopbitrate = 0;
  int32_t minbitrate = INT32_MAX;
  int32_t maxbitrate = 0;
  int64_t sumbits = 0;            // picture bits of the accepted GOPs (headers not included)
  double qsum = 0.0;              // quantisers of every coded picture, added up
  // The decoder buffer that the stream's headers declare, run over every written picture: its
  // fullness in bits (-1 before the first picture: the buffer starts full), the pictures that
  // found fewer bits in it than they take, the largest shortfall, the pictures run through.
  int64_t declfull = -1;
  int32_t underflows = 0;
  int64_t shortfall = 0;
  int32_t declpics = 0;

  // The start of a pass.
  void reset() { *this = passcount{}; }
};

// The running PSNR mean of the frame log, kept for the whole encode: every pass that writes the
// frame log adds to it.
struct flogstate {
  int32_t count = 0;    // pictures with a positive error
  int64_t errsum = 0;   // the sum of their squared luma errors
  double mean = 0.0;    // mean PSNR in dB over them; 0 before the first
};

}  // namespace ostrel
