// The adaptive-matrix library "matrix.dll" (*ADAPTIVEMATRIX): the encoder hands it the base
// quantiser matrices of every GOP with the GOP's activity index and mean luminance, and codes the
// GOP with what it leaves.
//
// The rule, chosen from measurements at equal bitrate (matrixrule.cpp has the figures):
// - Dark GOPs (mean luminance 48 and below) get steeper matrices: every weight is raised by
//   0.6 x its frequency share (u + v) / 14, so the highest frequency costs 1.6 times its base
//   weight and the lowest ones stay. Dark pictures have little high-frequency contrast worth
//   its bits; the rate control spends what is saved on a finer quantiser for the low
//   frequencies, where dark gradients band.
// - Bright GOPs (96 and above) keep the base matrices; between 48 and 96 the tilt fades
//   linearly.
// - The tilt applies in full from activity index 16 on and fades to none at 4 and below: calm
//   GOPs keep the base matrices.
// - Weights stay within 8..255 and the intra DC weight is 8.
#include <cstdint>

#include "encoder/matrixdll/matrixrule.h"

extern "C" __attribute__((visibility("default"))) void EXTMATRIX(int32_t* activity, int32_t* meanluma,
                                                                 int16_t* intra, int16_t* inter) {
  ostrel::adaptgop(ostrel::shippedrule(), *activity, *meanluma, intra, inter);
}
