// A stand-in adaptive-matrix library. Its EXTMATRIX sets every intra entry to 16 + the activity
// index and every non-intra entry to 16 + the mean luminance / 16, so a test can tell that this
// is the function the set-up found. Built with FAKE_NOEXPORT it exports another name only; built
// with FAKE_EXTREME it writes the known values of `extremematrices` below, most of them weights
// no stream can carry.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(FAKE_NOEXPORT)
FAKE_EXPORT void OTHERMATRIX() {}
#elif defined(FAKE_EXTREME)
// Intra entry k: the value at k % 12 of the row below (the DC entry gets 32767). Non-intra entry
// k: activity index x 8 - 40 + k at even k, mean luminance x 4 - k at odd k, so that the GOPs of a
// clip get matrices of their own, clamped at either end or not at all.
FAKE_EXPORT void EXTMATRIX(int32_t* activity, int32_t* meanluma, int16_t* intra, int16_t* inter) {
  static constexpr int16_t row[12] = {32767, -32768, -1, 0, 7, 8, 9, 100, 254, 255, 256, 1000};
  for (int k = 0; k < 64; ++k) {
    intra[k] = row[k % 12];
    inter[k] = static_cast<int16_t>(k % 2 == 0 ? *activity * 8 - 40 + k : *meanluma * 4 - k);
  }
}
#else
FAKE_EXPORT void EXTMATRIX(int32_t* activity, int32_t* meanluma, int16_t* intra, int16_t* inter) {
  for (int k = 0; k < 64; ++k) {
    intra[k] = static_cast<int16_t>(16 + *activity);
    inter[k] = static_cast<int16_t>(16 + *meanluma / 16);
  }
}
#endif
