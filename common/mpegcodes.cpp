/*
 * Derives two MPEG-2 codes: frame_rate_code by matching a rate against a table, and f_code by
 * comparing a range with powers of two.
 */
#include "common/mpegcodes.h"

#include <cmath>

namespace ostrel {

double fpscode(int num, int den, int& code) {
  static constexpr double rates[8] = {23.97602398, 24.0, 25.0, 29.97002997,
                                      30.0,        50.0, 59.94005994, 60.0};
  double rate = static_cast<double>(num) / static_cast<double>(den);
  code = 0;
  for (int i = 1; i <= 8; ++i) {
    if (std::fabs(rate - rates[i - 1]) <= 0.01) code = i;
  }
  return rate;
}

int fcode(int range) {
  for (int i = 1; i <= 9; ++i) {
    // A range of 20 fails 8 and 16, then fits 32, which gives f_code 3.
    if (range <= (1 << (i + 2))) return i;
  }
  return 0;
}

}  // namespace ostrel
