// A stand-in adaptive-matrix library. Its EXTMATRIX sets every intra entry to 16 + the activity
// index and every non-intra entry to 16 + the mean luminance / 16, so a test can tell that this
// is the function the set-up found. Built with FAKE_NOEXPORT it exports another name only.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef FAKE_NOEXPORT
FAKE_EXPORT void EXTMATRIX(int32_t* activity, int32_t* meanluma, int16_t* intra, int16_t* inter) {
  for (int k = 0; k < 64; ++k) {
    intra[k] = static_cast<int16_t>(16 + *activity);
    inter[k] = static_cast<int16_t>(16 + *meanluma / 16);
  }
}
#else
FAKE_EXPORT void OTHERMATRIX() {}
#endif
