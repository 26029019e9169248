// GOP layouts: the telling rows exactly, the stored form, and the properties every layout of every
// picture count, B count and kind must have for a decoder to rebuild the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/passes/goplayout.h"

namespace ostrel {
namespace {

char letter(int32_t type) { return type == typei ? 'I' : type == typep ? 'P' : type == typeb ? 'B' : '?'; }

// The display order as type letters.
std::string display(const goplayout& lay) {
  std::string s(static_cast<std::size_t>(lay.n), '.');
  for (int k = 1; k <= lay.n; ++k) s[static_cast<std::size_t>(lay.trefat(k))] = letter(lay.typeat(k));
  return s;
}

// The coding order as temporal references, blank-separated.
std::string coding(const goplayout& lay) {
  std::string s;
  for (int k = 1; k <= lay.n; ++k) s += (k > 1 ? " " : "") + std::to_string(lay.trefat(k));
  return s;
}

struct row {
  bool closed;
  int bcount, n;
  const char* display;
  const char* coding;
};

const row kRows[] = {
    {false, 0, 5, "IPPPP", "0 1 2 3 4"},
    {false, 1, 7, "BIBPBPP", "1 0 3 2 5 4 6"},
    {false, 2, 7, "BBIBPBP", "2 0 1 4 3 6 5"},
    {false, 2, 13, "BBIBBPBBPBPBP", "2 0 1 5 3 4 8 6 7 10 9 12 11"},
    {false, 2, 15, "BBIBBPBBPBBPBBP", "2 0 1 5 3 4 8 6 7 11 9 10 14 12 13"},
    {false, 3, 4, "BBBI", "3 0 1 2"},
    {false, 3, 13, "BBIBBPBBPBBBP", "2 0 1 5 3 4 8 6 7 12 9 10 11"},
    {true, 1, 12, "IPBPBPBPBPBP", "0 1 3 2 5 4 7 6 9 8 11 10"},
    {true, 2, 7, "IBBPBBP", "0 3 1 2 6 4 5"},
    {true, 2, 12, "IBPBBPBBPBBP", "0 2 1 5 3 4 8 6 7 11 9 10"},
    {true, 2, 15, "IBPBBPBBPBBPBBP", "0 2 1 5 3 4 8 6 7 11 9 10 14 12 13"},
    {true, 3, 2, "IP", "0 1"},
    {true, 3, 15, "IBBPBBPBBBPBBBP", "0 3 1 2 6 4 5 10 7 8 9 14 11 12 13"},
    // Edge cases: a lone I picture, two pictures, only full groups, no B pictures, 31 pictures.
    {false, 0, 1, "I", "0"},
    {true, 3, 1, "I", "0"},
    {false, 3, 2, "BI", "1 0"},
    {false, 1, 2, "BI", "1 0"},
    {true, 1, 2, "IP", "0 1"},
    {false, 3, 12, "BBBIBBBPBBBP", "3 0 1 2 7 4 5 6 11 8 9 10"},
    {true, 0, 4, "IPPP", "0 1 2 3"},
    {true, 1, 31, "IBPBPBPBPBPBPBPBPBPBPBPBPBPBPBP",
     "0 2 1 4 3 6 5 8 7 10 9 12 11 14 13 16 15 18 17 20 19 22 21 24 23 26 25 28 27 30 29"},
};

TEST(gopstruct, tellingrows) {
  for (const row& r : kRows) {
    goplayout lay;
    gopstruct(r.bcount, r.n, r.closed, lay);
    SCOPED_TRACE(std::string(r.closed ? "closed" : "open") + " B" + std::to_string(r.bcount) +
                 " n" + std::to_string(r.n));
    EXPECT_EQ(lay.n, r.n);
    EXPECT_EQ(display(lay), r.display);
    EXPECT_EQ(coding(lay), r.coding);
  }
}

std::vector<int32_t> first(const std::array<int32_t, maxgoppics>& a, int n) {
  return {a.begin(), a.begin() + n};
}

TEST(gopstruct, storedform) {
  goplayout open, closed;
  gopstruct(2, 7, false, open);
  EXPECT_EQ(first(open.list, 7), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(first(open.types, 7), (std::vector<int32_t>{1, 3, 3, 2, 3, 2, 3}));
  EXPECT_EQ(first(open.trefs, 7), (std::vector<int32_t>{2, 0, 1, 4, 3, 6, 5}));
  gopstruct(2, 7, true, closed);
  EXPECT_EQ(first(closed.list, 7), (std::vector<int32_t>{1, 4, 2, 3, 7, 5, 6}));
  EXPECT_EQ(first(closed.types, 7), (std::vector<int32_t>{1, 3, 3, 2, 3, 3, 2}));
  EXPECT_EQ(first(closed.trefs, 7), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(closed.codinglist().size(), 7u);
  EXPECT_EQ(closed.treftable()[3], 3);
}

TEST(gopstruct, countsoutsidetheirrangelayoutnothing) {
  const int bad[][2] = {{-1, 12}, {4, 12}, {2, 0}, {2, 37}, {2, -5}};
  for (const auto& b : bad) {
    goplayout lay;
    gopstruct(2, 12, true, lay);  // a layout before, which the refused call must clear
    gopstruct(b[0], b[1], false, lay);
    EXPECT_EQ(lay.n, 0);
    EXPECT_EQ(lay, goplayout{}) << b[0] << " " << b[1];
    EXPECT_TRUE(lay.codinglist().empty());
  }
}

// Every layout: the tables hold exactly the GOP's pictures in the stored representation; the
// coding order is a permutation of the display order; every B picture is coded after both of its
// references, and the anchors in display order; a closed GOP starts with its I picture; each run
// of B pictures is at most the B count, and only an open GOP starts with B pictures.
TEST(gopstruct, everylayout) {
  for (int bcount = 0; bcount <= 3; ++bcount) {
    for (int n = 1; n <= maxgoppics; ++n) {
      for (bool closed : {false, true}) {
        SCOPED_TRACE(std::string(closed ? "closed" : "open") + " B" + std::to_string(bcount) +
                     " n" + std::to_string(n));
        goplayout lay;
        gopstruct(bcount, n, closed, lay);
        ASSERT_EQ(lay.n, n);
        for (int i = n; i < maxgoppics; ++i) {
          const auto u = static_cast<std::size_t>(i);
          EXPECT_EQ(lay.list[u] | lay.types[u] | lay.trefs[u], 0) << "entry " << i + 1;
        }
        for (int j = 1; j <= n; ++j) {
          const auto u = static_cast<std::size_t>(j - 1);
          if (closed) {
            EXPECT_EQ(lay.trefs[u], j - 1);
          } else {
            EXPECT_EQ(lay.list[u], j);
          }
        }

        // Coding position of each display position; the type at each display position.
        std::vector<int> pos(static_cast<std::size_t>(n), -1);
        std::vector<int32_t> type(static_cast<std::size_t>(n), 0);
        for (int k = 1; k <= n; ++k) {
          const int32_t t = lay.trefat(k);
          ASSERT_TRUE(t >= 0 && t < n);
          ASSERT_EQ(pos[static_cast<std::size_t>(t)], -1) << "display position " << t << " twice";
          pos[static_cast<std::size_t>(t)] = k;
          type[static_cast<std::size_t>(t)] = lay.typeat(k);
        }
        EXPECT_EQ(std::count(type.begin(), type.end(), typei), 1);
        if (closed) {
          EXPECT_EQ(type[0], typei);
        }

        int lastanchor = -1, run = 0;
        for (int d = 0; d < n; ++d) {
          const auto u = static_cast<std::size_t>(d);
          if (type[u] == typeb) {
            ++run;
            EXPECT_LE(run, bcount);
            continue;
          }
          ASSERT_TRUE(type[u] == typei || type[u] == typep);
          EXPECT_EQ(type[u] == typei, lastanchor < 0) << "the first anchor is the I picture";
          if (lastanchor >= 0) {
            EXPECT_GT(pos[u], pos[static_cast<std::size_t>(lastanchor)]) << "anchors in display order";
          }
          // The B pictures before this anchor: after it and after the anchor before them (or,
          // at the head of an open GOP, after the previous GOP's, which is coded earlier).
          for (int b = lastanchor + 1; b < d; ++b) {
            const auto bu = static_cast<std::size_t>(b);
            EXPECT_GT(pos[bu], pos[u]) << "B at " << b;
            if (lastanchor >= 0) {
              EXPECT_GT(pos[bu], pos[static_cast<std::size_t>(lastanchor)]);
            } else {
              EXPECT_FALSE(closed) << "B ahead of a closed GOP's I";
            }
          }
          lastanchor = d;
          run = 0;
        }
        EXPECT_EQ(run, 0) << "B pictures after the last anchor have no backward reference";
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
