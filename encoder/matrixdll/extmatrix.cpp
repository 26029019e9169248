// The adaptive-matrix library "matrix.dll" (*ADAPTIVEMATRIX): the encoder hands it the base
// quantiser matrices of every GOP with the GOP's activity index and mean luminance, and codes the
// GOP with what it leaves.
//
// RULE (see matrixrule.cpp for the strengths and the measurements behind them): ...
#include <cstdint>

#include "encoder/matrixdll/matrixrule.h"

extern "C" __attribute__((visibility("default"))) void EXTMATRIX(int32_t* activity, int32_t* meanluma,
                                                                 int16_t* intra, int16_t* inter) {
  ostrel::adaptgop(ostrel::shippedrule(), *activity, *meanluma, intra, inter);
}
