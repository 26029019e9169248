// Scripted scenes for the scene-change score and the GOP end decision: generated 4:2:0 frames,
// the part of the pass-1 frame analysis that the score reads, and a first pass that scores every
// frame one behind and then decides the GOPs the way the pass-1 loops consume them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framesource/gopend.h"
#include "framesource/scenescore.h"
#include "framesource/srcring.h"

namespace ostrel::test {

struct yuvframe {
  std::vector<uint8_t> y, u, v;
};

// How one frame of a scene is drawn.
struct shot {
  uint32_t look = 1;     // picks the picture's pattern and colours
  int level = 100;       // mean luma
  int pan = 0;           // horizontal position of the pattern, in samples
  int noise = 2;         // per-sample noise amplitude (+-)
  bool laced = false;    // the two fields from different moments: combing on every line pair
  int chroma = 0;        // added to both chroma planes
  uint32_t grain = 0;    // seed of the noise of this frame
};

inline constexpr int scenew = 128;
inline constexpr int sceneh = 96;

yuvframe drawshot(const shot& s);

// n frames; frame i is drawn from a shot with the noise seed i and the pattern panned by i
// samples, as edit(i, shot) then changes it.
template <class F>
std::vector<yuvframe> script(int n, F edit) {
  std::vector<yuvframe> frames;
  for (int i = 0; i < n; ++i) {
    shot s;
    s.grain = static_cast<uint32_t>(i);
    s.pan = i;
    edit(i, s);
    frames.push_back(drawshot(s));
  }
  return frames;
}

// The frame analysis of the pass-1 reader as far as the scene score reads it: macroblock luma
// sums and activities, frame luma sum, luma, U and V differences to p, the strongly-interlaced
// flag; and the frame's activity total.
void analyseframe(const yuvframe& c, const yuvframe& p, int frameno, frameinfo& fi,
                  int64_t& acttotal);

struct passresult {
  srcring ring;
  scorerings rings;
  scdstate state;
  srcarrays arrays;
  std::vector<int32_t> score;       // final ring score per frame (index = frame - first)
  std::vector<int32_t> complexity;  // complexity per frame
  std::string list;                 // the scene-change list's bytes
  int liststatus = 0;               // the last non-zero status of a list line, else 0
};

struct passopts {
  bool noscd = false;
  bool scdfile = true;
  std::vector<int> chapters;  // frame numbers that start chapters
  int first = 0;              // source frame number of the first frame
  int32_t stale = 0;          // what the complexity ring holds from earlier frames
};

// Analyses and scores the frames as the first pass does (one frame behind; the last frame by
// the last-frame rule), writing the scene-change list into a temporary file.
passresult scorepass(const std::vector<yuvframe>& frames, const passopts& o = {});

// Decides the GOPs over a scored pass, one decision per call, until no frame is left.
std::vector<gopdecision> decidegops(passresult& r, const gopcfg& cfg, int frames);

}  // namespace ostrel::test
