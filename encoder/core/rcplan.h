// Rate control's per-run arrays: the second-pass plan per GOP, the one-pass variable-bitrate plan
// per frame, the size cap per picture and the activity-trend marks per frame. The memory set-up
// (encalloc) sizes them once per run with every entry zero; their contents belong to rate control
// and the pass loops.
//
// Index ranges: per GOP by the GOP number 1..frames + 3 (entry 0 unused), per frame by the source
// frame number firstframe..lastframe (framearray), per picture by the coding-order picture number
// 0..frames.
#pragma once

#include <cstdint>
#include <vector>

#include "framesource/srcring.h"

namespace ostrel {

// The second-pass plan, per GOP, and its scalars: the two-pass bit allocation fills it between
// the passes, the pass-2 feedback reads it per GOP and may re-base `cum`.
struct gopplan {
  std::vector<float> qplan;       // planned quantiser, 1.0..31.0
  std::vector<float> qmax;        // quantiser at maximum bitrate
  std::vector<int32_t> target;    // planned bits
  std::vector<int32_t> p1rate;    // pass-1 bitrate, bit/s
  std::vector<int32_t> trate;     // planned bitrate, bit/s, from `target` at every averaging
  std::vector<int32_t> gopluma;   // mean luminance sample value 0..255
  std::vector<int64_t> cum;       // planned bits of GOPs 1..g together
  std::vector<uint8_t> fixed;     // logical byte: GOP left out of every rescaling
  int64_t plantotal = 0;          // planned bits of all GOPs, as the allocation left `cum`
  int32_t avgrate = 0;            // working average bitrate, bit/s (the requested one)
  int32_t maxrate = 0;            // working maximum bitrate, bit/s
  int32_t minrate = 0;            // working minimum bitrate, bit/s
};

// The one-pass variable-bitrate plan, per frame.
struct vbrplan {
  framearray<uint8_t> sampled;    // logical byte: frame coded while sampling
  framearray<int64_t> plansize;   // planned size of the frame
};

// The size caps (`piccap`): one byte limit per picture, by coding-order picture number 0..frames.
using sizecaps = std::vector<int32_t>;

// The trend marks (`trendmarks`), per source frame: bit 0 set marks a frame inside a steady
// luminance trend; all clear after the set-up.
using trendtab = framearray<uint8_t>;

}  // namespace ostrel
