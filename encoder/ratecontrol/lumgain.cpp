#include "encoder/ratecontrol/lumgain.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ostrel {

namespace {

// Factors in hundredths by gain (rows 1..4) and mean luminance 0..64.
using factorrow = std::array<uint8_t, 65>;

constexpr factorrow makerow(int gain) {
  factorrow r{};
  int m = 0;
  auto run = [&](int value, int last) {  // one value up to `last`
    for (; m <= last; ++m) r[static_cast<std::size_t>(m)] = static_cast<uint8_t>(value);
  };
  auto ramp = [&](int from, int step, int last) {  // rising by `step` hundredths per entry
    for (int v = from; m <= last; ++m, v += step) r[static_cast<std::size_t>(m)] = static_cast<uint8_t>(v);
  };
  auto list = [&](std::initializer_list<int> values) {
    for (int v : values) r[static_cast<std::size_t>(m++)] = static_cast<uint8_t>(v);
  };
  switch (gain) {
    case 1:
      run(85, 23);
      list({86, 86, 86, 87, 87, 88, 88, 89, 89, 90, 90, 91, 91, 92, 92, 93, 93, 94, 94, 95, 96, 97,
            98, 98, 99, 99, 99, 99});
      run(100, 64);
      break;
    case 2:
      run(75, 26);
      list({76, 77, 78, 78, 79, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 93, 94,
            94, 95, 95, 96, 96, 97, 97, 98, 98, 98, 99, 99, 99});
      run(100, 64);
      break;
    case 3:
      run(65, 24);
      ramp(66, 1, 55);
      list({96, 97, 97, 98, 98, 99, 99});
      run(100, 64);
      break;
    default:
      run(50, 24);
      ramp(51, 1, 34);
      ramp(62, 2, 44);
      ramp(81, 1, 64);
      break;
  }
  return r;
}

constexpr std::array<factorrow, 4> factors = {makerow(1), makerow(2), makerow(3), makerow(4)};

// Each row is filled exactly up to mean luminance 64 and ends at 1.0.
static_assert(factors[0][51] == 99 && factors[0][52] == 100 && factors[0][64] == 100);
static_assert(factors[1][61] == 99 && factors[1][62] == 100);
static_assert(factors[2][55] == 96 && factors[2][62] == 99 && factors[2][63] == 100);
static_assert(factors[3][34] == 60 && factors[3][35] == 62 && factors[3][44] == 80 &&
              factors[3][45] == 81 && factors[3][64] == 100);

void scale(qtable& m, float s) {
  for (uint16_t& e : m.w) {
    const long v = std::lround(static_cast<float>(e) * s);  // halves away from zero
    e = static_cast<uint16_t>(std::clamp<long>(v, 8, 255));
  }
}

}  // namespace

float lumgainfactor(int gain, int meanluma) {
  if (gain < 1 || gain > 4 || meanluma > 64) return 1.0f;
  const int m = std::max(meanluma, 0);
  // The hundredths divided in single precision give the float nearest the decimal value.
  return static_cast<float>(factors[static_cast<std::size_t>(gain - 1)][static_cast<std::size_t>(m)]) /
         100.0f;
}

void adaptmatrix(int gain, int meanluma, qtable& intra, qtable& inter) {
  if (meanluma > 64) return;
  const float s = lumgainfactor(gain, meanluma);
  scale(intra, s);
  scale(inter, s);
  intra.w[0] = 8;
}

}  // namespace ostrel
