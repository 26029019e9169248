// The pass loops' per-GOP statistics of the first pass, which rate control reads to plan the
// second, and the list of coded pictures. Sized once per run by the memory set-up (encalloc), every
// entry zero.
//
// Per GOP by the GOP number 1..frames + 3 (entry 0 unused); per picture by the coding-order picture
// number 0..frames.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel {

struct gopstats {
  std::vector<float> zonemean;   // mean zone factor of the GOP's frames
  std::vector<int32_t> bits;     // bits of the GOP
  std::vector<int8_t> pictures;  // pictures of the GOP
  std::vector<int32_t> piclist;  // per picture: type << 30 | bytes of the coded picture
};

}  // namespace ostrel
