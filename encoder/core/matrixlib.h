// The optional adaptive-matrix library "matrix.dll" (*ADAPTIVEMATRIX): loaded by the set-up from
// the program's folder, its EXTMATRIX adapts the quantiser matrices of every GOP in the GOP loops
// and the one-pass variable-bitrate mode. Kept loaded until the program's exit steps.
#pragma once

#include <cstdint>

#include "platform/dynlib.h"

namespace ostrel {

// EXTMATRIX(activity index 1..32, mean luminance 0..255, intra matrix, non-intra matrix): all by
// reference; the two matrices (64 entries each, in the order `quantmats` keeps them) are adapted
// in place. The callers clamp what it leaves.
using extmatrixfn = void (*)(int32_t* activity, int32_t* meanluma, int16_t* intra, int16_t* inter);

struct matrixlib {
  dynlib lib;
  extmatrixfn extmatrix = nullptr;  // set while the library is in use
};

}  // namespace ostrel
