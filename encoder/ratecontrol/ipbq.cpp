#include "encoder/ratecontrol/ipbq.h"

#include <algorithm>
#include <initializer_list>

#include "encoder/bitstream/bits.h"

namespace ostrel {

namespace {

// One row of ratios in hundredths, activity index 1..32 (entry 0 unused).
using ratiorow = std::array<int16_t, 33>;

// A row from its listed entries, continued with `rest` up to index 32.
constexpr ratiorow row(std::initializer_list<int> listed, int rest) {
  ratiorow r{};
  int a = 1;
  for (int v : listed) r[static_cast<std::size_t>(a++)] = static_cast<int16_t>(v);
  for (; a <= 32; ++a) r[static_cast<std::size_t>(a)] = static_cast<int16_t>(rest);
  return r;
}

// A row falling by one hundredth per index from `from` until `until`, then `rest`.
constexpr ratiorow falling(int from, int until, int rest) {
  ratiorow r{};
  int a = 1;
  for (int v = from; v >= until; --v) r[static_cast<std::size_t>(a++)] = static_cast<int16_t>(v);
  for (; a <= 32; ++a) r[static_cast<std::size_t>(a)] = static_cast<int16_t>(rest);
  return r;
}

struct classrows {
  ratiorow p, b;
};

constexpr std::array<classrows, 6> ratios = {{
    {row({80, 75, 78, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 92, 94, 96, 98}, 100),
     row({106, 105, 104, 103, 102, 101, 100, 98, 96, 95, 95, 94, 94, 94, 93, 93, 93, 93, 92, 92,
          92, 91, 91, 91, 91},
         90)},
    {row({82, 76, 78, 79, 80, 81, 82, 84, 85, 85, 86, 86, 86, 86, 87, 87,
          87, 88, 88, 89, 90, 90, 91, 92, 92, 93, 93, 94, 94, 95, 95, 95},
         0),
     row({116, 115, 114, 113, 112, 111, 110, 109, 108, 107, 106, 105, 104, 103, 102, 101,
          100, 100, 100, 99,  99,  99,  98,  98,  98,  97,  97,  97,  97,  96,  96,  96},
         0)},
    {row({90, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99}, 100), falling(135, 111, 110)},
    {row({105, 102}, 100), falling(145, 122, 120)},
    {row({105, 102}, 100),
     row({147, 146, 145, 144, 142, 140, 139, 138, 137, 136, 135, 134, 133, 132, 131, 130, 129, 128,
          127, 126, 125, 124, 123, 122, 121},
         120)},
    {row({105, 102}, 100),
     row({150, 148, 146, 144, 142, 140, 139, 138, 137, 136, 135, 134, 133, 132, 131, 130, 129, 128,
          127, 126, 125, 124, 123, 122, 121},
         120)},
}};

// The rows end where the table says: the listed parts fill exactly up to their continuation.
static_assert(ratios[0].p[18] == 98 && ratios[0].p[19] == 100 && ratios[0].b[25] == 91 && ratios[0].b[26] == 90);
static_assert(ratios[1].p[32] == 95 && ratios[1].b[32] == 96);
static_assert(ratios[2].p[16] == 99 && ratios[2].p[17] == 100 && ratios[2].b[25] == 111 && ratios[2].b[26] == 110);
static_assert(ratios[3].b[24] == 122 && ratios[3].b[25] == 120);
static_assert(ratios[4].b[25] == 121 && ratios[4].b[26] == 120 && ratios[5].b[25] == 121);

// The float nearest to the decimal hundredths / 100: the double quotient is the nearest double,
// and these two-digit decimals are nowhere near a float rounding tie.
float hundredths(int h) { return static_cast<float>(h / 100.0); }

}  // namespace

float qratio(int brclass, int type, int activity) {
  if (type <= 1) return 1.0f;
  const auto c = static_cast<std::size_t>(std::clamp(brclass, 1, 6) - 1);
  const auto a = static_cast<std::size_t>(std::clamp(activity, 1, 32));
  return hundredths(type == 2 ? ratios[c].p[a] : ratios[c].b[a]);
}

namespace {

float clampq(long double q) {
  if (!(q >= 1.0L)) q = 1.0L;  // also a product that is not a number
  return static_cast<float>(std::min(q, 31.0L));
}

}  // namespace

void setqipb(float& qi, float& qp, float& qb, float basei, float basep, float baseb, int brclass,
             int activity) {
  qi = clampq(static_cast<long double>(qratio(brclass, 1, activity)) * basei);
  qp = clampq(static_cast<long double>(qratio(brclass, 2, activity)) * basep);
  qb = clampq(static_cast<long double>(qratio(brclass, 3, activity)) * baseb);
}

int32_t qx1000(float typeq, float factor) { return roundhalf(std::min(typeq * factor, 31.0f) * 1000.0f); }

}  // namespace ostrel
