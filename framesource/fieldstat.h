// The per-frame analysis of the pass-1 reader: macroblock statistics (activity, luma sum, luma
// difference to the previous frame), the field-DCT flag of every macroblock, and the frame's
// interlace and scan decisions.
#pragma once

#include <cstdint>

#include "framesource/srcring.h"

namespace ostrel {

// The settings the analysis reads.
struct fieldcfg {
  int width = 0, height = 0;  // coded luma size (the luma width is also the stride)
  int chromasamples = 0;      // samples of one chroma plane
  bool interlaced = false;    // *INTERLACED: field threshold 1.2, frames coded interlaced
  bool dvsource = false;      // *DVSOURCE: field threshold 1.1, frames coded interlaced
  bool progressive = false;   // *PROGRESSIVE: never field DCT, never interlaced
  bool pulldown = false;      // *PULLDOWN: never field DCT, never interlaced
};

// Y, U and V planes of one frame.
struct frameplanes {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
};

// Analyses frame `frame` (source number) held in `cur` against the previous frame `prev` into
// its record `fi`, and returns the sum of its macroblock activities (the slot's activity total).
//
// Per macroblock the field ratio r is the larger field activity over the smaller one, in single
// precision with IEEE semantics: a zero divisor gives infinity, two flat fields give NaN, which
// fails every comparison (the macroblock is not flagged and the frame's mean ratio is NaN).
// A macroblock is flagged for field DCT when r exceeds the threshold (2.0; 1.2 with
// *INTERLACED; 1.1 with *DVSOURCE) and *PROGRESSIVE is off; any macroblock above 2.0 makes the
// frame interlaced with alternate scan (as do *INTERLACED and *DVSOURCE), and more than a tenth
// of them strongly interlaced. A frame whose two fields differ in mean luma by more than 10 % is coded with field
// DCT throughout. *PULLDOWN clears every flag.
int64_t fieldanalysis(frameinfo& fi, int frame, const frameplanes& cur, const frameplanes& prev,
                      const fieldcfg& cfg);

}  // namespace ostrel
