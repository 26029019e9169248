// The macroblock quantiser: from a picture quantiser Q (1.0..31.0) to one quantiser_scale_code
// per macroblock, with adaptive-quantisation classes by activity, the psycho-visual factor of a
// macroblock, and the index sort that ranks macroblock rows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encoder/ipcoding/picjob.h"
#include "framesource/srcring.h"

namespace ostrel {

// Quantiser factors by AQ strength 1..4 (row 0 unused) and class 0..7.
extern const float aqfactors[5][8];

// The AQ class (0 flattest .. 7 busiest) of a macroblock of activity a, given the mean activity of
// the picture's macroblocks whose activity exceeds 256.
int aqclassof(int32_t a, int64_t mean);

// Fills codes[1..mbcount] of the picture in context slot `ctxslot`, quantiser Q, from the source
// analysis `fi` (row activities and macroblock activities):
//  - while one-pass variable bitrate samples: roundhalf(Q) everywhere;
//  - with adaptive quantisation: by the macroblocks' AQ classes (computed from the activities in
//    pass 1 and stored in the macroblock records, taken from them in pass 2; in a pass that writes
//    the database also appended to the context's record, 3 bits each), single outliers smoothed
//    in P and B pictures;
//  - without: the integer part of Q, and one more in the busiest rows by the fraction of Q.
// codes must hold mbcount + 1 entries (entry 0 unused).
void mbqclass(const picenv& env, int ctxslot, float q, std::span<int32_t> codes,
              const frameinfo& fi);

// The psycho-visual factor of macroblock mb (1-based) of a picture of type pictype (1 I, 2 P,
// 3 B) whose source frame is in ring slot `ringslot` and whose coding-order frame number is
// `codedframe`: by the macroblock's brightness (unless *PSYOFF) and, in the pass that writes the
// stream, 0.8 (I) or 0.7 (P, B) on a frame marked as part of a steady activity trend.
float aqfactor(const picenv& env, int pictype, int ringslot, int codedframe, int mb);

// The brightness factor of a macroblock whose 256 luma samples sum to s.
float brightfactor(int32_t s);

// index[1..n] := a permutation of 1..n with keys[index[1]] <= ... <= keys[index[n]]; keys and
// index count from 1 (entry 0 unused). Ties come in no particular order.
void sortidx(std::span<const int32_t> keys, std::span<int32_t> index, int n);

}  // namespace ostrel
