// The chapter, zone and pan-scan lists: adds into the middle, duplicates, deletes that keep the
// order, the trim to the input's frames, the per-frame pan-scan table, full lists, the clears,
// and the index sort.
#include "frontend/preview/lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"
#include "resources/resources.h"

namespace ostrel {
namespace {

// An op of INT_MIN therefore never means "delete"; the most negative delete the table can express
// is INT_MIN + 1, whose negation INT_MAX still fits in an int.
constexpr int sortonly = INT_MIN;  // in a case table: the operation is a sort

std::vector<int> chapters(const guirun& g) {
  return {g.chapters.frame.begin(), g.chapters.frame.begin() + g.chapters.count};
}

void setchapters(guirun& g, const std::vector<int>& frames) {
  // Every slot is zeroed before the copy, so a nonzero slot above the list after an edit can only
  // have come from the edit itself, for example a delete that did not clear the slot it vacated.
  std::fill(g.chapters.frame.begin(), g.chapters.frame.end(), 0);
  std::copy(frames.begin(), frames.end(), g.chapters.frame.begin());
  g.chapters.count = static_cast<int>(frames.size());
}

// The cases show that a frame equal to the input's frame count is kept and one past it is dropped.
// A sort never drops anything, while any add or delete first drops every entry beyond the input
// and reports how many went. With no input, only frame 0 survives.
TEST(Chapters, EditsAsATable) {
  struct {
    const char* what;
    int nframes;
    std::vector<int> before;
    int op;  // a frame to add, -k to delete entry k, or sortonly
    std::vector<int> after;
    // The edit's return value: how many entries lay beyond the input's frames and were dropped,
    // not counting an entry deleted by index.
    int removed;
  } cases[] = {
      {"an add lands in the middle", 1000, {100, 300}, 250, {100, 250, 300}, 0},
      {"a frame already present", 1000, {100, 250, 300}, 300, {100, 250, 300}, 0},
      {"an add in front", 1000, {100, 300}, 0, {0, 100, 300}, 0},
      {"a delete keeps the order", 1000, {0, 50, 90}, -2, {0, 90}, 0},
      {"the last entry deleted", 1000, {0, 50, 90}, -3, {0, 50}, 0},
      {"the only entry deleted", 1000, {7}, -1, {}, 0},
      {"no input: a later frame comes and goes", 0, {}, 5, {}, 1},
      {"no input: frame 0 stays", 0, {}, 0, {0}, 0},
      {"the input's frame count itself stays", 1000, {}, 1000, {1000}, 0},
      {"one past it goes", 1000, {}, 1001, {}, 1},
      {"a sort keeps frames beyond the input", 1000, {10, 20, 5000}, sortonly, {10, 20, 5000}, 0},
      {"the next add drops them", 1000, {10, 20, 5000}, 30, {10, 20, 30}, 1},
      {"a delete drops them too", 1000, {10, 5000, 6000}, -1, {}, 2},
      {"a sort orders a list read unsorted, duplicates kept", 1000, {300, 100, 200, 100}, sortonly,
       {100, 100, 200, 300}, 0},
      {"a delete beyond the count changes nothing", 1000, {10, 20}, -3, {10, 20}, 0},
      {"nor does the most negative number", 1000, {10, 20}, INT_MIN + 1, {10, 20}, 0},
  };
  // Each case starts from a fresh guirun, so nothing from one case can leak into the next.
  for (const auto& c : cases) {
    auto g = std::make_unique<guirun>();
    g->state.nframes = c.nframes;
    setchapters(*g, c.before);
    // A sort is asked for with frame 0 and the flag set; every other op goes in with the flag
    // clear, so a negative op is a delete and any other op is an add.
    const int removed = c.op == sortonly ? editchapters(*g, 0, true) : editchapters(*g, c.op, false);
    EXPECT_EQ(chapters(*g), c.after) << c.what;
    EXPECT_EQ(removed, c.removed) << c.what;
    // Slots above the list hold 0.
    const auto freed = g->chapters.frame.begin() + g->chapters.count;
    // Eight slots past the new count must still be 0, so a delete has to clear the slot it frees.
    // The small lists here leave room for those eight.
    EXPECT_TRUE(std::all_of(freed, freed + 8, [](int32_t f) { return f == 0; })) << c.what;
    // None of these edits writes to the info line; only a full list does, as the Lists test below
    // shows.
    EXPECT_EQ(rtrim(g->infoline), "") << c.what;
  }
}

// A frame paired with its factor, so that lists compare as whole entries. The defaulted ==
// compares the floats exactly, which holds here because factors are only copied, never computed.
struct zone {
  int frame;
  float factor;
  bool operator==(const zone&) const = default;
};

std::vector<zone> zones(const guirun& g) {
  std::vector<zone> v;
  for (int k = 0; k < g.zones.count; ++k) v.push_back({g.zones.frame[k], g.zones.factor[k]});
  return v;
}

// Unlike setchapters, this writes only the first `count` slots and leaves the slots above as they
// are.
void setzones(guirun& g, const std::vector<zone>& z) {
  g.zones.count = static_cast<int>(z.size());
  for (std::size_t k = 0; k < z.size(); ++k) {
    g.zones.frame[k] = z[k].frame;
    g.zones.factor[k] = z[k].factor;
  }
}

TEST(Zones, EditsAsATable) {
  struct {
    const char* what;
    int nframes;
    std::vector<zone> before;
    int op;
    // The factor an add takes: it is put in the slot just above the list (index count) before the
    // edit. An add of a frame that is already present overwrites that entry's factor instead of
    // inserting.
    float staged;
    std::vector<zone> after;
    int removed;
  } cases[] = {
      {"an add lands in the middle with its factor", 1000, {{100, 0.8f}, {300, 1.2f}}, 200, 2.0f,
       {{100, 0.8f}, {200, 2.0f}, {300, 1.2f}}, 0},
      {"an add to an empty list", 1000, {}, 40, 1.5f, {{40, 1.5f}}, 0},
      {"a frame already present takes the staged factor", 1000, {{100, 0.8f}}, 100, 1.5f, {{100, 1.5f}}, 0},
      {"a delete moves the factors with their frames", 1000, {{0, 0.5f}, {50, 0.6f}, {90, 0.7f}}, -1, 0,
       {{50, 0.6f}, {90, 0.7f}}, 0},
      {"a delete in the middle", 1000, {{0, 0.5f}, {50, 0.6f}, {90, 0.7f}}, -2, 0, {{0, 0.5f}, {90, 0.7f}}, 0},
      {"no input: a later zone comes and goes", 0, {}, 5, 1.1f, {}, 1},
      {"an add drops zones beyond the input", 100, {{10, 1.0f}, {500, 2.0f}}, 20, 3.0f,
       {{10, 1.0f}, {20, 3.0f}}, 1},
      {"a sort orders frames and factors together and drops nothing", 100,
       {{300, 1.2f}, {100, 0.8f}, {200, 2.0f}}, sortonly, 0, {{100, 0.8f}, {200, 2.0f}, {300, 1.2f}}, 0},
      {"a sort keeps read duplicates in their order", 100, {{10, 1.1f}, {5, 0.5f}, {10, 1.2f}}, sortonly, 0,
       {{5, 0.5f}, {10, 1.1f}, {10, 1.2f}}, 0},
      {"a delete beyond the count changes nothing", 100, {{10, 1.1f}}, -2, 0, {{10, 1.1f}}, 0},
  };
  for (const auto& c : cases) {
    auto g = std::make_unique<guirun>();
    g->state.nframes = c.nframes;
    setzones(*g, c.before);
    // Staging happens even for deletes and sorts, where the value in that slot is not expected to
    // move into the list.
    g->zones.factor[static_cast<std::size_t>(g->zones.count)] = c.staged;
    // The sort cases show frames and factors moving together, and equal frames keep their read
    // order, here 1.1 before 1.2.
    const int removed = c.op == sortonly ? editzones(*g, 0, true) : editzones(*g, c.op, false);
    EXPECT_EQ(zones(*g), c.after) << c.what;
    EXPECT_EQ(removed, c.removed) << c.what;
  }
}

// The pan-scan list with its per-frame table. Table entries at and beyond the input's frames
// keep what they held (77 here).
class PanScan : public ::testing::Test {
 protected:
  // 77 marks table entries that no rebuild has touched. With 60 frames, a rebuild should write
  // only entries 0 to 59.
  void SetUp() override {
    std::fill(g->panscan.perframe.begin(), g->panscan.perframe.end(), int16_t{77});
    g->state.nframes = 60;
  }
  // Pan-scan adds take their offset from the slot at index count, in the same way zone adds take
  // their factor.
  void add(int frame, int offset) {
    g->panscan.offset[static_cast<std::size_t>(g->panscan.count)] = offset;
    editpanscan(*g, frame, false);
  }
  // The table as runs of equal offsets: {first frame, offset} from frame 0 to `upto` - 1.
  std::vector<std::pair<int, int>> runs(int upto) const {
    std::vector<std::pair<int, int>> r;
    for (int f = 0; f < upto; ++f) {
      const int v = g->panscan.perframe[static_cast<std::size_t>(f)];
      if (r.empty() || r.back().second != v) r.emplace_back(f, v);
    }
    return r;
  }
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
};

// Each entry's offset holds from its frame up to the next entry's frame, and frames before the
// first entry get 0. Adding 40 with -320 and then 10 with 160 gives 0 for frames 0–9, 160 for
// 10–39 and -320 for 40–59.
TEST_F(PanScan, TheTableFollowsEveryAddReplaceAndDelete) {
  add(40, -320);
  add(10, 160);
  using runs_t = std::vector<std::pair<int, int>>;
  // Reading 61 frames takes in frame 60, the first one past the input, to show that it still holds
  // 77.
  EXPECT_EQ(runs(61), (runs_t{{0, 0}, {10, 160}, {40, -320}, {60, 77}}));
  // The add at frame 10 went in front of 40, so the list stays ordered by frame.
  EXPECT_EQ(g->panscan.frame[0], 10);
  EXPECT_EQ(g->panscan.offset[0], 160);

  add(10, 32);  // replace: the table follows, the count stays
  EXPECT_EQ(g->panscan.count, 2);
  EXPECT_EQ(runs(61), (runs_t{{0, 0}, {10, 32}, {40, -320}, {60, 77}}));

  // Deleting entry 2 (frame 40) lets frame 10's offset run on to frame 59.
  editpanscan(*g, -2, false);
  EXPECT_EQ(runs(61), (runs_t{{0, 0}, {10, 32}, {60, 77}}));
  editpanscan(*g, -1, false);
  EXPECT_EQ(g->panscan.count, 0);
  EXPECT_EQ(runs(61), (runs_t{{0, 0}, {60, 77}}));
}

// The two entries are set out of order by hand. The sort must swap frames and offsets together but
// leave the table untouched, still 77 everywhere.
TEST_F(PanScan, ASortDoesNotRebuildTheTableAndATrimDoes) {
  g->panscan.count = 2;
  g->panscan.frame[0] = 30;
  g->panscan.offset[0] = 16;
  g->panscan.frame[1] = 5;
  g->panscan.offset[1] = -16;
  editpanscan(*g, 0, true);
  EXPECT_EQ(g->panscan.frame[0], 5);
  EXPECT_EQ(g->panscan.offset[0], -16);
  EXPECT_EQ(g->panscan.offset[1], 16);
  EXPECT_EQ(runs(61), (std::vector<std::pair<int, int>>{{0, 77}}));

  // An add beyond the input is dropped at once, and the table is rebuilt all the same.
  g->state.nframes = 20;
  // The staged offset 48 belongs to frame 25, which goes at once because 25 is beyond the 20 input
  // frames; frame 30 goes with it, and the count returned is 2.
  g->panscan.offset[2] = 48;
  EXPECT_EQ(editpanscan(*g, 25, false), 2);  // the new frame and frame 30
  EXPECT_EQ(g->panscan.count, 1);
  // The rebuild writes frames 0–19 only: 0 before frame 5, then -16, and frame 20 keeps 77.
  EXPECT_EQ(runs(21), (std::vector<std::pair<int, int>>{{0, 0}, {5, -16}, {20, 77}}));
}

// The input has more frames than the table holds. The last entry's offset runs to the table's last
// slot (tableframes - 1), and the slot before the entry stays 0.
TEST_F(PanScan, AnInputLongerThanTheTableFillsItToItsEnd) {
  g->state.nframes = panscanlist::tableframes + 5000;
  add(panscanlist::tableframes - 2, 64);
  EXPECT_EQ(g->panscan.perframe[panscanlist::tableframes - 3], 0);
  EXPECT_EQ(g->panscan.perframe[panscanlist::tableframes - 2], 64);
  EXPECT_EQ(g->panscan.perframe[panscanlist::tableframes - 1], 64);
}

// The huge frame count keeps capacity + 5 inside the input, so the add is refused for lack of room
// rather than trimmed.
TEST(Lists, AFullListRefusesANewFrameAndSaysSo) {
  auto g = std::make_unique<guirun>();
  g->state.nframes = 10'000'000;
  g->chapters.count = chaplist::capacity;
  // The iota covers the whole frame array, and back() then reads capacity - 1, so the chapter
  // array holds exactly capacity slots.
  std::iota(g->chapters.frame.begin(), g->chapters.frame.end(), 0);
  EXPECT_EQ(editchapters(*g, chaplist::capacity + 5, false), 0);
  EXPECT_EQ(g->chapters.count, chaplist::capacity);
  EXPECT_EQ(g->chapters.frame.back(), chaplist::capacity - 1);
  EXPECT_EQ(rtrim(g->infoline), " chapter list full (640000 chapters), frame not added");
  // A frame that is there needs no room.
  g->infoline.assign(infolinelen, ' ');
  // Frame 17 is already in the full list. The edit replaces it and leaves the info line blank.
  EXPECT_EQ(editchapters(*g, 17, false), 0);
  EXPECT_EQ(rtrim(g->infoline), "");

  g->zones.count = zonelist::capacity;
  std::iota(g->zones.frame.begin(), g->zones.frame.begin() + zonelist::capacity, 0);
  g->zones.factor[zonelist::capacity] = 4.5f;  // the slot above a full list
  editzones(*g, 100, false);                     // replacing still works
  // The factor staged above the full list reaches entry 100, which shows that a replace still
  // reads the staged slot.
  EXPECT_EQ(g->zones.factor[100], 4.5f);
  editzones(*g, zonelist::capacity + 1, false);
  EXPECT_EQ(g->zones.count, zonelist::capacity);
  // The zone frame array has a slot at index capacity. It stays 0, so the refused add wrote
  // nothing there.
  EXPECT_EQ(g->zones.frame[zonelist::capacity], 0);
  EXPECT_EQ(rtrim(g->infoline), " zone list full (6400 zones), frame not added");

  g->panscan.count = panscanlist::capacity;
  std::iota(g->panscan.frame.begin(), g->panscan.frame.begin() + panscanlist::capacity, 0);
  g->panscan.offset[panscanlist::capacity] = 32;
  editpanscan(*g, panscanlist::capacity + 1, false);
  EXPECT_EQ(g->panscan.count, panscanlist::capacity);
  EXPECT_EQ(g->panscan.frame[panscanlist::capacity], 0);
  EXPECT_EQ(rtrim(g->infoline), " panscan list full (6400 positions), frame not added");
  // A delete from a full list pulls the slot above it down and leaves it empty.
  editpanscan(*g, -1, false);
  EXPECT_EQ(g->panscan.count, panscanlist::capacity - 1);
  // Deleting entry 1 removes frame 0, and every later frame moves down one place.
  EXPECT_EQ(g->panscan.frame[0], 1);
  EXPECT_EQ(g->panscan.frame[panscanlist::capacity], 0);
  EXPECT_EQ(g->panscan.offset[panscanlist::capacity], 0);
}

TEST(Lists, ClearsEmptyTheListsAndTheirListBoxes) {
  auto g = std::make_unique<guirun>();
  // The dialogs have to be loaded, because the clears also empty list boxes on those pages.
  ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
  g->state.nframes = 1000;
  // The frames are added as 30 then 10, so each list also sees an insert in front.
  for (int f : {30, 10}) editchapters(*g, f, false);
  for (int f : {30, 10}) {
    // Each zone and pan-scan add gets its own staged value, placed at the current count before the
    // edit.
    g->zones.factor[static_cast<std::size_t>(g->zones.count)] = 1.5f;
    editzones(*g, f, false);
    g->panscan.offset[static_cast<std::size_t>(g->panscan.count)] = -48;
    editpanscan(*g, f, false);
  }
  const struct {
    int page, box;
  } boxes[] = {{108, 1604}, {109, 1702}, {110, 1821}};
  // One item goes into each box, so an empty box afterwards shows that the clear emptied it.
  for (auto b : boxes) g->dlg.page(b.page)->additem(b.box, "      10");

  clearchapters(*g);
  clearzones(*g);
  clearpanscan(*g);
  for (auto b : boxes) EXPECT_TRUE(g->dlg.page(b.page)->items(b.box).empty()) << b.box;
  EXPECT_EQ(g->chapters.count, 0);
  EXPECT_EQ(g->zones.count, 0);
  EXPECT_EQ(g->panscan.count, 0);
  auto zero = [](const auto& v) { return std::all_of(v.begin(), v.end(), [](auto x) { return x == 0; }); };
  EXPECT_TRUE(zero(g->chapters.frame));
  EXPECT_TRUE(zero(g->zones.frame));
  EXPECT_EQ(g->zones.factor[0], 1.5f);  // the zone clear keeps the factors
  EXPECT_TRUE(zero(g->panscan.frame));
  EXPECT_TRUE(zero(g->panscan.offset));
  // The whole per-frame table is zero after the clear, including entries past the input's 1000
  // frames, which a rebuild leaves alone.
  EXPECT_TRUE(zero(g->panscan.perframe));
}

// Checks that `order` is a permutation of 0..n-1 that puts the keys in ascending order; for at
// most 16 keys also that equal keys keep their order.
void checkorder(const std::vector<int32_t>& keys, const std::vector<int32_t>& order) {
  const std::size_t n = keys.size();
  // Sorting a copy of `order` and comparing it with 0..n-1 proves that each index appears exactly
  // once. An order still holding -1, or any repeat, fails here.
  std::vector<int32_t> seen(order);
  std::sort(seen.begin(), seen.end());
  std::vector<int32_t> all(n);
  std::iota(all.begin(), all.end(), 0);
  ASSERT_EQ(seen, all) << "not a permutation, n " << n;
  // Each neighbouring pair of sorted keys must be non-decreasing, read through `order`.
  for (std::size_t i = 1; i < n; ++i) {
    const int32_t a = keys[static_cast<std::size_t>(order[i - 1])], b = keys[static_cast<std::size_t>(order[i])];
    ASSERT_LE(a, b) << "n " << n << " at " << i;
    // The stability check is only applied when there are at most 16 keys.
    if (n <= 16 && a == b) {
      ASSERT_LT(order[i - 1], order[i]) << "n " << n << " at " << i;
    }
  }
}

TEST(SortIndex, TheWorkedExample) {
  const std::vector<int32_t> keys{5, 3, 5, 1};
  std::vector<int32_t> order(4);
  sortindex(keys, order);
  // Key 1 sits at index 3, key 3 at index 1, and the two 5s at indices 0 and 2, which keep that
  // order.
  EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 0, 2}));
}

TEST(SortIndex, APermutationInAscendingOrderForEverySizeAndSpread) {
  std::mt19937 rng(2812);
  // The sizes sit on and around 16, 32 and 256 and include 0 and 1, so every size the stability
  // check covers is tried along with those just past it.
  for (int n : {0, 1, 2, 3, 15, 16, 17, 18, 31, 33, 100, 257, 1000, 6401}) {
    for (int spread : {1, 3, 50, 1 << 30}) {
      // The widest spread draws from the whole int32 range, extremes included; the others draw
      // from 0 to spread, which makes equal keys common.
      std::uniform_int_distribution<int32_t> d(spread == 1 << 30 ? INT32_MIN : 0, spread == 1 << 30 ? INT32_MAX : spread);
      std::vector<int32_t> keys(static_cast<std::size_t>(n));
      for (int32_t& k : keys) k = d(rng);
      // Prefilled with -1, so any slot sortindex leaves unwritten fails the permutation check.
      std::vector<int32_t> order(keys.size(), -1);
      sortindex(keys, order);
      checkorder(keys, order);
    }
    // Already ascending, descending, and all equal.
    std::vector<int32_t> up(static_cast<std::size_t>(n)), down, flat(static_cast<std::size_t>(n), 7);
    // The ascending keys start at -n/2, so negative keys are covered too.
    std::iota(up.begin(), up.end(), -n / 2);
    down.assign(up.rbegin(), up.rend());
    for (const auto* keys : {&up, &down, &flat}) {
      std::vector<int32_t> order(keys->size());
      sortindex(*keys, order);
      checkorder(*keys, order);
    }
  }
}

}  // namespace
}  // namespace ostrel
