// The quantiser set of the GOP being coded: one quantiser per picture type and one factor per
// picture, which the decoder-buffer check raises before a redo.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/core/records.h"  // maxgoppics: pictures of the longest GOP

namespace ostrel {

struct ipbq {
  float qi = 1.0f;  // I pictures, 1.0..31.0
  float qp = 1.0f;  // P pictures
  float qb = 1.0f;  // B pictures
  std::array<float, maxgoppics + 1> factors = ones();  // per coding position; 1.0 = no change

  static constexpr std::array<float, maxgoppics + 1> ones() {
    std::array<float, maxgoppics + 1> f{};
    for (float& v : f) v = 1.0f;
    return f;
  }
};

// The P/B-to-I quantiser ratio of bitrate class 1..6, picture type 1..3 (I, P, B) and activity
// index 1..32 (single precision; indices outside their range are taken at the nearest end).
float qratio(int brclass, int type, int activity);

// The three type quantisers from their bases: q_t = ratio x base_t within 1.0..31.0, formed in
// extended precision and stored as float; a product that is not a number gives 1.0.
void setqipb(float& qi, float& qp, float& qb, float basei, float basep, float baseb, int brclass,
             int activity);

// A picture's quantiser x 1000 as its job carries it: the type quantiser times the picture's
// factor, at most 31.0, x 1000, rounded half up (single precision).
int32_t qx1000(float typeq, float factor);

}  // namespace ostrel
