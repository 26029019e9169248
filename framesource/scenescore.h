// Scene-change detection of the first pass: the score of each frame, the cut decision with the
// reader's overrides, and the scene-change list ("_scd.txt").
//
// The pass-1 reader scores one frame behind its reads: once frame c has been analysed, the frame
// before it, p, is rated, because the rating compares the change into p with the change out of p.
// `scdscore` is the detector itself (a peak detector on the mean frame differences, with the
// suppression rules that drop flashes, fades, noise, the first frames and the frame after a cut);
// `scoreprev` is the reader's whole scoring step around it (per-sample differences, the
// strongly-interlaced override, cut flags, list line, *NOSCD, chapters, complexity ring).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framesource/srcring.h"

namespace ostrel {

inline constexpr int32_t cutscore = 16;       // a final score of this or more is a scene cut
inline constexpr int32_t chapterscore = 10000;  // a cut forced by the chapter table

// The detector's running state. It starts with the program and is never reset: only one pass of
// a run scores scenes, so that pass sees these start values. (The per-pass history of differences
// lives in srcring.scdhist.)
struct scdstate {
  int32_t ringpos = 0;                           // slot 1..4 used by the current call
  int32_t ringfill = 0;                          // calls so far, counted up to 4
  std::array<int64_t, 5> luma{};                 // slots 1..4: frame luma sums
  std::array<int64_t, 5> activity{};             // slots 1..4: activity totals
  std::array<int64_t, 5> texture{0, 24, 0, 0, 0};  // slots 1..4: texture-change values
  int32_t calls = 0;                             // earlier calls
  bool texquiet = true;                          // the previous texture ratio was below 1.7
  float prevtexratio = 0.0f;                     // the previous call's texture ratio
  bool prevcut = false;                          // the previous call's final score was a cut
};

// Rates frame p (ring slot pslot) against its successor c (slot cslot). ydiff, udiff and vdiff
// are the per-sample differences of c to p (Y difference / luma samples, 4 x U difference /
// chroma samples, 4 x V difference / chroma samples). Stores the score, after the suppression
// rules, at the score index of `rings` and returns it. Reads p's activity total from the ring and
// the macroblock entries of both records; updates the history in the ring and `st`.
int32_t scdscore(srcring& ring, scorerings& rings, scdstate& st,
                 const std::vector<frameinfo>& info, int pslot, int cslot, int32_t ydiff,
                 int32_t udiff, int32_t vdiff);

// The scene-change list: one line per detected cut, the source frame number right-aligned in
// eight columns. Every line is flushed and checked as it is written, so a full disk shows at the
// line that failed.
inline constexpr int scdopenerr = 527;  // "error opening scd file" in the encoder's error table
inline constexpr int scdwriteerr = 1;   // a line or the close could not be written

class scdlist {
 public:
  // Creates (or empties) the file. 0, or scdopenerr.
  int open(const std::string& path);
  // Appends the line of one cut. 0, or scdwriteerr (also when the list is not open).
  int put(int32_t frame);
  // Closes the file. 0, or scdwriteerr when the last bytes could not be written.
  int close();
  bool isopen() const { return f_ != nullptr; }

 private:
  struct closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, closer> f_;
};

// What the scoring step needs besides the ring and its records.
struct scorecfg {
  int32_t lumasamples = 0;       // luma samples of a picture (width x height)
  int32_t chromasamples = 0;     // samples of one chroma plane
  int32_t wrap = scoreslots;     // score-index wrap: 216 (thread reader) or the ring size (direct)
  bool noscd = false;            // *NOSCD: no GOP is cut at a detected scene change
  std::span<const uint8_t> chapters;  // chapter table by source frame number, 1 = chapter start
  scdlist* list = nullptr;       // the scene-change list with *SCDFILE, else null
};

// Scores the previous frame p (slot pslot) once its successor c (slot cslot) has been analysed:
// the score with the strongly-interlaced override, the cut flag and list line of the scored
// frame, *NOSCD and chapter overrides, the complexity ring and the ring's counters; when only the
// last frame of the range is left, that frame's score (10000 at a chapter, else 0) and a
// complexity of 0. Returns 0, or the list's status when its line could not be written (the
// scoring itself is complete either way).
int scoreprev(srcring& ring, scorerings& rings, scdstate& st, srcarrays& arrays,
              const std::vector<frameinfo>& info, int pslot, int cslot, const scorecfg& cfg);

}  // namespace ostrel
