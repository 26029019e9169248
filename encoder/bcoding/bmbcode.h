// The B macroblock coders: each codes one macroblock of a B picture from the picture's source
// (intra blocks) or from its prediction and residual planes (inter blocks), leaving the levels in
// the caller's block buffer, the decision (intra decision, coding mode, cbp, cbp extension) in the
// macroblock's record and, with PSNR logging in the final encode, the luma reconstruction in the
// picture's reconstruction plane. They write nothing to any stream.
//
//   bmbfast    profile fast, every pass: always inter
//   bmbnormal  profiles normal and good, every pass but the final pass of a two-pass encode:
//              intra/inter trial on luma block 0, intra bias 1.0
//   bmbpass2   profiles normal and good, final pass of a two-pass encode: the coding mode read
//              back from the database (1 intra, anything else inter)
//   bmbbest    profile best, every pass: trial on the four luma blocks, intra bias 1.05
#pragma once

#include <cstdint>

#include "encoder/ipcoding/intramb.h"
#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// Arguments shared by the four coders: the picture's job (its ring and context slots), the
// macroblock's luma corner (x, y) and chroma corner (xc, yc), its record number n (from 1), its
// quantiser code q (1..31) and the block buffer that receives the levels.
using bmbcoder = void (*)(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n,
                          int q, blockbuf& blocks);

void bmbfast(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
             blockbuf& blocks);
void bmbnormal(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
               blockbuf& blocks);
void bmbpass2(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
              blockbuf& blocks);
void bmbbest(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
             blockbuf& blocks);

// The coder of a profile (1..4) in a pass: bmbpass2 for normal and good in the second pass of a
// two-pass encode.
bmbcoder bmbcoderfor(int profile, int passno);

// The intra bias factors of the trials.
inline constexpr float bintrabiasnormal = 1.0f;
inline constexpr float bintrabiasbest = 1.05f;

// The trial rule: intra when bitsintra <= bitsinter x bias (single precision) and sadintra <=
// sadinter; equality on either side counts for intra.
bool bintrawins(int32_t bitsintra, int32_t bitsinter, float bias, int32_t sadintra, int32_t sadinter);

}  // namespace ostrel
