// The two MPEG-2 codes that follow from a number (ISO/IEC 13818-2, 6.3.3 and 6.3.10).
#pragma once

namespace ostrel {

// frame_rate_code of the rate num / den (double precision): the code 1..8 whose rate lies within
// 0.01 of it, else 0 in `code`. Returns the rate in every case.
double fpscode(int num, int den, int& code);

// f_code for a motion-search range: the smallest f_code 1..9 with range <= 2^(f_code + 2),
// 0 when the range exceeds 2048.
int fcode(int range);

}  // namespace ostrel
