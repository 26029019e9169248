// The layout of one GOP: the type and display position of every picture and the order in which
// the pictures are coded.
//
// Every GOP loop that codes from source lays each GOP out once, after the frame source has decided
// its picture count, its B count and whether it is closed, and before any of its pictures is coded;
// a GOP coded again keeps its layout. The second pass does not lay GOPs out: it reads the three
// tables back from the database GOP header, which stores them exactly as built here, so the
// representation below is part of the database format.
//
// The tables hold 36 entries, one per picture of the longest GOP, stored from entry 0; their values
// count as the database does (the coding list names entries from 1, temporal references are display
// positions from 0, types are 1 I, 2 P, 3 B). Entries past the GOP's n pictures are 0.
//   - closed GOP: entry j - 1 of `types` and `trefs` is the picture displayed j-th (trefs holds
//     j - 1); the coding list names, for each coding position, the display position (from 1) of the
//     picture coded there;
//   - open GOP: the coding list is 1, 2, ..., n, and `types` and `trefs` hold the type and display
//     position of the picture coded at each position.
// Either way, the picture coded k-th (k = 1..n) has type `typeat(k)` and temporal reference
// `trefat(k)`, and its context slot is `trefat(k)` + 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder/core/records.h"  // maxgoppics: pictures of the longest GOP

namespace ostrel {

inline constexpr int maxgopbs = 3;     // B pictures between two anchors, at most

// Picture types as the loops, the coders and the database give them.
enum : int32_t { typei = 1, typep = 2, typeb = 3 };

struct goplayout {
  int32_t n = 0;                              // pictures laid out; 0 when the layout was refused
  std::array<int32_t, maxgoppics> list{};     // by coding position k at k - 1: the entry (1..n) of
                                              // the picture coded k-th in `types` and `trefs`
  std::array<int32_t, maxgoppics> types{};    // 1 I, 2 P, 3 B
  std::array<int32_t, maxgoppics> trefs{};    // temporal reference: display position from 0

  // Type and temporal reference of the picture at coding position k (1..n).
  int32_t typeat(int k) const { return types[static_cast<std::size_t>(list[k - 1] - 1)]; }
  int32_t trefat(int k) const { return trefs[static_cast<std::size_t>(list[k - 1] - 1)]; }

  // The first n entries, as the stream and database writers take them.
  std::span<const int32_t> codinglist() const { return {list.data(), count()}; }
  std::span<const int32_t> typetable() const { return {types.data(), count()}; }
  std::span<const int32_t> treftable() const { return {trefs.data(), count()}; }

  bool operator==(const goplayout&) const = default;

 private:
  std::size_t count() const { return n > 0 && n <= maxgoppics ? static_cast<std::size_t>(n) : 0; }
};

// Lays out a GOP of n pictures (1..36) with at most `bcount` B pictures (0..3) between two anchors,
// closed or open. Display order: a closed GOP starts with its I picture and divides the other
// pictures into groups as equal as possible, smaller groups first; an open GOP divides all its
// pictures into groups, smaller groups first with 3 B pictures and larger groups first with 1 or 2,
// and its first group's anchor is the I picture, so the B pictures of that group precede it and are
// predicted from the previous GOP's last anchor. Each group is its B pictures followed by its
// anchor. Coding order: the anchors in display order, each followed at once by the B pictures
// between it and the anchor before it. A count outside its range leaves every table 0 and n 0.
void gopstruct(int bcount, int n, bool closed, goplayout& lay);

}  // namespace ostrel
