/*
 * Turns a picture quantiser into per-macroblock quantiser_scale_codes in one of three ways: a flat
 * roundhalf(Q) while variable bitrate samples, AQ classes scaled by aqfactors, or a row split
 * between the integer part of Q and one more. The psycho-visual factor from brightness and trend
 * marks is applied afterwards by the picture coders to each code.
 */
#include "encoder/ipcoding/mbquant.h"

#include <algorithm>
#include <numeric>

#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/dbsformat.h"

namespace ostrel {

const float aqfactors[5][8] = {
    {1.00f, 1.00f, 1.00f, 1.00f, 1.00f, 1.00f, 1.00f, 1.00f},
    {0.92f, 0.92f, 0.96f, 1.00f, 1.05f, 1.10f, 1.16f, 1.22f},
    {0.88f, 0.88f, 0.95f, 1.00f, 1.08f, 1.15f, 1.22f, 1.30f},
    {0.80f, 0.80f, 0.90f, 1.00f, 1.10f, 1.20f, 1.30f, 1.45f},
    {0.70f, 0.70f, 0.85f, 1.00f, 1.15f, 1.30f, 1.45f, 1.60f},
};

// The absolute tests come first: under 2000 is class 0 and over 1500000 is class 7 whatever the
// mean; with mean 80000, 9000 gives class 1 and 200000 gives class 4.
int aqclassof(int32_t a, int64_t mean) {
  if (a < 2000) return 0;
  if (a < (mean >> 3)) return 1;
  if (a < (mean >> 2)) return 2;
  if (a > 1500000) return 7;
  if (a > 8 * mean) return 6;
  if (a > 4 * mean) return 5;
  if (a > 2 * mean) return 4;
  return 3;
}

namespace {

// Pass 1: the classes from the activities, into the macroblock records.
void aqclasses(picctx& ctx, const frameinfo& fi, int mbcount) {
  int64_t sum = 0, count = 0;
  for (int mb = 1; mb <= mbcount; ++mb) {
    // Only activities above 256 enter the mean; with none, the mean is 0.
    if (fi.mb[mb].activity > 256) {
      sum += fi.mb[mb].activity;
      ++count;
    }
  }
  const int64_t mean = sum / std::max<int64_t>(count, 1);
  for (int mb = 1; mb <= mbcount; ++mb)
    ctx.mb[mb].aqclass = static_cast<uint8_t>(aqclassof(fi.mb[mb].activity, mean));
}

// P and B pictures: a code one step off equal neighbours takes their value, left to right.
void smoothcodes(std::span<int32_t> codes, int cols, int rows) {
  for (int r = 0; r < rows; ++r) {
    int32_t* row = codes.data() + 1 + r * cols;  // row[0] is the row's first macroblock
    // The first and last columns never change, and a changed code is compared again as the left
    // neighbour of the next one: 5 6 5 becomes 5 5 5.
    for (int c = 1; c + 1 < cols; ++c) {
      if (row[c - 1] == row[c + 1] && (row[c] == row[c - 1] + 1 || row[c] == row[c - 1] - 1))
        row[c] = row[c - 1];
    }
  }
}

}  // namespace

void mbqclass(const picenv& env, int ctxslot, float q, std::span<int32_t> codes,
              const frameinfo& fi) {
  const encparams& ep = env.ep;
  const int n = ep.mbcount;
  picctx& ctx = env.mem.ctx[ctxslot];

  if (env.ef.vbrsampling.load()) {
    std::fill(codes.begin() + 1, codes.begin() + 1 + n, roundhalf(q));
    return;
  }

  if (env.ef.aqon && ep.aqstrength >= 1 && ep.aqstrength <= 4) {
    if (ep.passno == 1) aqclasses(ctx, fi, n);
    if (env.ef.writedbs) {
      bitpos db = ctx.dbscur();
      for (int mb = 1; mb <= n; ++mb) putdbsaqclass(db, ctx.mb[mb].aqclass);
      ctx.keepdbs(db);
    }
    const float* f = aqfactors[ep.aqstrength];
    for (int mb = 1; mb <= n; ++mb) {
      // The & 7 keeps the index inside the row of eight.
      const int32_t c = roundhalf(q * f[ctx.mb[mb].aqclass & 7]);
      codes[mb] = std::clamp(c, 1, 31);
    }
    if (ctx.pictype != 1) smoothcodes(codes, ep.mbcols, ep.mbrows);
    return;
  }

  const float qc = std::clamp(q, 1.0f, 31.0f);
  const int32_t qi = static_cast<int32_t>(qc);
  // fraction is Q minus its integer part: Q 8.4 gives code 8 and fraction 0.4.
  const float fraction = 1.0f - (static_cast<float>(qi + 1) - qc);
  const int rows = ep.mbrows;
  std::array<int32_t, maxmbrows + 1> index{};
  sortidx(fi.rowact, index, rows);
  int nz = 0;
  for (int r = 1; r <= rows; ++r) nz += fi.rowact[r] != 0;
  const int nhi = roundhalf(fraction * static_cast<float>(nz));
  std::array<int32_t, maxmbrows + 1> rowcode{};
  for (int r = 1; r <= rows; ++r) rowcode[r] = qi;
  // index is ascending, so index[rows - k] walks down from the busiest row; for example, 10 rows
  // of non-zero activity and fraction 0.4 give the four busiest rows code 9.
  for (int k = 0; k < nhi && k < rows; ++k) rowcode[index[rows - k]] = qi + 1;
  for (int r = 1; r <= rows; ++r)
    std::fill_n(codes.begin() + 1 + (r - 1) * ep.mbcols, ep.mbcols, rowcode[r]);
}

// Darker macroblocks get smaller factors and so finer quantisers: s 7000, a mean sample near 27,
// gives 0.85.
float brightfactor(int32_t s) {
  if (s < 5000) return 0.75f;
  if (s < 6000) return 0.80f;
  if (s < 7000) return 0.82f;
  if (s < 8500) return 0.85f;
  if (s < 10000) return 0.88f;
  if (s < 12000) return 0.92f;
  if (s < 16000) return 0.95f;
  return 1.00f;
}

float aqfactor(const picenv& env, int pictype, int ringslot, int codedframe, int mb) {
  float f = 1.0f;
  if (env.ef.psyluma) f = brightfactor(env.mem.info[ringslot].mb[mb].lumasum);
  if (env.ef.writestream && env.ef.psytrend) {
    const int frame = env.ep.firstframe + codedframe;
    const trendtab& marks = env.mem.trendmarks;
    // The frame must lie in the mark table's range before bit 0 of its mark is read.
    if (frame >= marks.first() && frame - marks.first() < static_cast<int>(marks.size()) &&
        (marks[frame] & 1))
      f *= pictype == 1 ? 0.8f : 0.7f;
  }
  return f;
}

void sortidx(std::span<const int32_t> keys, std::span<int32_t> index, int n) {
  std::iota(index.begin() + 1, index.begin() + 1 + n, 1);
  std::sort(index.begin() + 1, index.begin() + 1 + n,
            [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
}

}  // namespace ostrel
