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

// The second-pass plan, per GOP.
struct gopplan {
  std::vector<float> q;           // quantiser
  std::vector<float> qmax;        // quantiser at maximum bitrate
  std::vector<int32_t> target;    // target bits
  std::vector<int32_t> p1rate;    // pass-1 bitrate
  std::vector<int32_t> rate;      // target bitrate
  std::vector<int32_t> activity;  // activity
  std::vector<int64_t> cumbits;   // cumulative bits
  std::vector<uint8_t> fixed;     // logical byte: GOP excluded from rescaling
};

// The one-pass variable-bitrate plan, per frame.
struct vbrplan {
  framearray<uint8_t> sampled;    // logical byte: frame coded while sampling
  framearray<int64_t> plansize;   // planned size of the frame
};

// The size caps (`piccap`): one byte limit per picture, by coding-order picture number 0..frames.
using sizecaps = std::vector<int32_t>;

// The trend marks (`trendmarks`), per source frame: bit 0 set marks a frame inside a steady
// activity trend; all clear after the set-up.
using trendtab = framearray<uint8_t>;

}  // namespace ostrel
