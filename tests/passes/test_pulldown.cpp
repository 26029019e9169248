// The 3:2 pulldown cadence over a sequence of GOPs: each picture's flags follow the cycle across
// GOP boundaries, the fields they display continue each other's parity, and the field counter of
// each GOP is the number of fields displayed before it.
#include <gtest/gtest.h>

#include <vector>

#include "encoder/passes/pulldown.h"

namespace ostrel {
namespace {

TEST(setpulldown, firstgopsofanencode) {
  pdcadence pd;
  setpulldown(pd, 12);
  EXPECT_EQ(pd.fields, 0u);
  EXPECT_EQ(pd.entry(0), 3);
  EXPECT_EQ(pd.entry(1), 0);
  EXPECT_EQ(pd.entry(2), 2);
  EXPECT_EQ(pd.entry(3), 1);
  EXPECT_EQ(pd.entry(12), 0);  // past the GOP
  EXPECT_EQ(pd.fieldtotal, 30u);
  EXPECT_EQ(pd.phase, 4);  // the next GOP starts again in place 1

  setpulldown(pd, 5);
  EXPECT_EQ(std::vector<int32_t>(pd.pattern.begin(), pd.pattern.begin() + 6),
            (std::vector<int32_t>{3, 0, 2, 1, 3, 0}));
  EXPECT_EQ(pd.fields, 30u);
  EXPECT_EQ(pd.fieldtotal, 43u);
  EXPECT_EQ(pd.phase, 1);  // the next GOP starts in place 2

  setpulldown(pd, 2);
  EXPECT_EQ(pd.entry(0), 0);
  EXPECT_EQ(pd.entry(1), 2);
  EXPECT_EQ(pd.entry(2), 0);  // cleared from the GOP before
  EXPECT_EQ(pd.fields, 43u);
}

// A run of GOPs of mixed lengths against the film cadence as a decoder displays it: every picture
// starts on the field parity that the fields before it left, takes three fields when it repeats
// its first field, and four pictures show ten fields.
TEST(setpulldown, sequenceofgopsfollowsthecadence) {
  const int gops[] = {12, 5, 1, 36, 7, 3, 4, 2, 9, 15, 1, 1, 6};
  pdcadence pd;
  uint32_t fields = 0;   // fields displayed so far
  bool topnext = true;   // parity of the next field to display
  int pictures = 0;
  for (int n : gops) {
    setpulldown(pd, n);
    SCOPED_TRACE("GOP of " + std::to_string(n) + " after " + std::to_string(pictures));
    EXPECT_EQ(pd.fields, fields) << "field counter of the GOP";
    for (int t = 0; t < maxgoppics; ++t) {
      const int32_t e = pd.entry(t);
      if (t >= n) {
        EXPECT_EQ(e, 0);
        continue;
      }
      const bool tff = e & 1, rff = e & 2;
      EXPECT_EQ(e, pdentries[static_cast<std::size_t>((pictures + t) % 4)]);
      EXPECT_EQ(tff, topnext) << "picture " << t << " starts on the wrong field";
      const int shown = rff ? 3 : 2;
      fields += static_cast<uint32_t>(shown);
      if (shown % 2) topnext = !topnext;
    }
    pictures += n;
    EXPECT_EQ(pd.fieldtotal, fields);
    EXPECT_EQ(pd.phase, (pictures - 1) % 4 + 1);
    if (pictures % 4 == 0) {
      EXPECT_EQ(fields, static_cast<uint32_t>(pictures / 4 * 10));
    }
  }
}

TEST(setpulldown, acountoutsideitsrangelaysoutnopicture) {
  pdcadence pd;
  setpulldown(pd, 3);
  for (int n : {0, -1, 37}) {
    pdcadence before = pd;
    setpulldown(pd, n);
    EXPECT_EQ(pd.phase, before.phase);
    EXPECT_EQ(pd.fieldtotal, before.fieldtotal);
    EXPECT_EQ(pd.fields, before.fieldtotal);
    for (int t = 0; t < maxgoppics; ++t) EXPECT_EQ(pd.entry(t), 0);
  }
  pd.reset();
  setpulldown(pd, 1);
  EXPECT_EQ(pd.entry(0), 3);  // a cleared cadence starts the cycle again
}

}  // namespace
}  // namespace ostrel
