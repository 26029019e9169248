// The quantisation tables of one encode: the intra and non-intra weighting matrices in use with
// their reciprocal tables, a base copy of each matrix, the zigzag and alternate scan orders and the
// non-linear quantiser_scale table.
//
// One record per run, owned by the program entry. The set-up fills it on its own thread before any
// worker starts (matrix choice, coding tables, reciprocals). Between GOPs the GOP loop copies the
// base matrices back, may scale them and recomputes the reciprocals; picture threads only read it.
// Everything but the matrix choice is inline, so the lower layers use this header on its own.
#pragma once

#include <array>
#include <cstdint>

#include "kernels/blocks.h"

namespace ostrel {

// Scan orders of ISO/IEC 13818-2: element k holds 1 + the raster index (8v + u) of the k-th
// coefficient in scan order; a writer takes scan position k from raster index scan[k] - 1.
inline constexpr std::array<int16_t, 64> zigzagscan = {
    1,  2,  9,  17, 10, 3,  4,  11, 18, 25, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 49, 42, 35, 28, 21, 14, 7,  8,  15, 22, 29,
    36, 43, 50, 57, 58, 51, 44, 37, 30, 23, 16, 24, 31, 38, 45, 52,
    59, 60, 53, 46, 39, 32, 40, 47, 54, 61, 62, 55, 48, 56, 63, 64,
};
inline constexpr std::array<int16_t, 64> alternatescan = {
    1,  9,  17, 25, 2,  10, 3,  11, 18, 26, 33, 41, 49, 57, 58, 50,
    42, 34, 27, 19, 4,  12, 5,  13, 20, 28, 35, 43, 51, 59, 36, 44,
    52, 60, 21, 29, 6,  14, 7,  15, 22, 30, 37, 45, 53, 61, 38, 46,
    54, 62, 23, 31, 8,  16, 24, 32, 39, 47, 55, 63, 40, 48, 56, 64,
};

// quantiser_scale by quantiser_scale_code 1..31 for q_scale_type 1 (the non-linear column of
// ISO/IEC 13818-2 Table 7-6), indexed by the code itself; entries 0 and 32 hold 0.
inline constexpr std::array<int16_t, 33> qscalenonlinear = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,  24,
    28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112, 0,
};

struct quantmats {
  qtable intra;        // intra weights in use, 1..255
  qtable intrarecip;   // floor(65535 / weight) of the intra matrix
  qtable baseintra;    // the intra matrix as chosen at set-up
  qtable inter;        // non-intra weights in use
  qtable interrecip;   // floor(65535 / weight) of the non-intra matrix
  qtable baseinter;    // the non-intra matrix as chosen at set-up
  std::array<int16_t, 64> zigzag{};
  std::array<int16_t, 64> altscan{};
  std::array<int16_t, 33> qscale{};  // quantiser_scale by code, see qscalenonlinear
};

// The coding-table step of the set-up: scan orders and the quantiser_scale table.
inline void setcodingtables(quantmats& q) {
  q.zigzag = zigzagscan;
  q.altscan = alternatescan;
  q.qscale = qscalenonlinear;
}

// The reciprocals of one matrix. Weights are 1..255 by construction (built-in tables, checked custom
// weights, adapted matrices); a 0 would have no reciprocal and is given the largest one.
inline void calcrecips(const qtable& w, qtable& recip) {
  for (int k = 0; k < 64; ++k) recip.w[k] = static_cast<uint16_t>(w.w[k] ? 65535u / w.w[k] : 65535u);
}

// The reciprocal step of the set-up, and of the GOP loops after they changed the matrices in use.
inline void setrecips(quantmats& q) {
  calcrecips(q.intra, q.intrarecip);
  calcrecips(q.inter, q.interrecip);
}

// Before each GOP: the matrices in use become the base matrices again (their reciprocals follow).
inline void restoremats(quantmats& q) {
  q.intra = q.baseintra;
  q.inter = q.baseinter;
  setrecips(q);
}

// The matrix choice of the command-line step: the pair of `matrixid` (0 the custom pair given,
// weights already checked to lie in 1..255; an id that names no pair takes the pair of id 1) into
// the matrices in use and the base copies.
void choosematrix(quantmats& q, int matrixid, const std::array<int, 64>& custintra,
                  const std::array<int, 64>& custinter);

}  // namespace ostrel
