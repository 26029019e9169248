// The chapter, zone and pan-scan lists: the frames at which the encoder starts a chapter, the
// frames from which a bitrate factor holds, and the frames from which a horizontal display offset
// holds, with the offset in force at every frame.
//
// Entries are kept in index 0 .. count - 1 (entry k of the pages and of the settings file, counted
// from 1, is index k - 1); frame numbers count from 0. After every add or delete a list is
// ascending, holds no frame twice that an add brought in, and no frame beyond the opened input
// (`guistate::nframes`; with no input that is 0). Only the readers bring in duplicates or unsorted
// entries; a sort keeps them.
//
// The user-interface thread alone calls these operations. While the scene-change scan runs, its
// thread alone fills the chapter list; the shell keeps every other user of the list away then.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel {

struct guirun;

struct chaplist {
  static constexpr int capacity = 640000;
  int count = 0;
  std::vector<int32_t> frame = std::vector<int32_t>(capacity);
};

// A zone holds from its frame up to the next zone's frame. To add or replace a zone, the caller
// puts the new factor into factor[count] (just above the list, which always exists, also above a
// full list) and then calls `editzones` with the frame.
struct zonelist {
  static constexpr int capacity = 6400;
  int count = 0;
  std::vector<int32_t> frame = std::vector<int32_t>(capacity + 1);
  std::vector<int32_t> order = std::vector<int32_t>(capacity + 1);  // the last sort's index
  std::vector<float> factor = std::vector<float>(capacity + 1);     // bitrate factor, 0.2..5.0
};

// Positions of the pan-scan window's centre: the offset, in sixteenths of a pixel, holds from its
// frame on. The new offset of an add or replace is put into offset[count] first, as for zones.
struct panscanlist {
  static constexpr int capacity = 6400;
  static constexpr int tableframes = 640001;  // frames 0 .. 640000 have a table entry
  int count = 0;
  std::vector<int32_t> frame = std::vector<int32_t>(capacity + 1);
  std::vector<int32_t> order = std::vector<int32_t>(capacity + 1);
  std::vector<int32_t> offset = std::vector<int32_t>(capacity + 1);
  std::vector<int16_t> perframe = std::vector<int16_t>(tableframes);  // the offset in force
};

// Empty a list and the list box that mirrors it (1604 of page 108, 1702 of page 109, 1821 of page
// 110). The chapter and pan-scan clears zero every frame (the pan-scan clear also every offset and
// the whole per-frame table); the zone clear zeroes the frames and keeps the factors.
void clearchapters(guirun& g);
void clearzones(guirun& g);
void clearpanscan(guirun& g);

// One edit of a list:
// - `sortonly`: sorts the list by frame (zones and positions keep their values with their frames);
//   drops nothing and returns 0. The per-frame pan-scan table is not rebuilt.
// - `frame` >= 0: adds that frame. A chapter already present leaves the list as it is; a zone or
//   position already present gets the staged value. An add to a full list is refused with a
//   message on the info line and changes nothing.
// - `frame` = -k: deletes entry k (from 1); the entries behind it move up. A k outside 1..count
//   changes nothing.
// After an add or delete, entries whose frame lies beyond the input are dropped from the end of
// the list (a frame equal to the input's frame count stays); the result is how many were dropped.
// `editpanscan` then rebuilds the per-frame table over the input's frames (as far as the table
// reaches), also after a replace.
int editchapters(guirun& g, int frame, bool sortonly);
int editzones(guirun& g, int frame, bool sortonly);
int editpanscan(guirun& g, int frame, bool sortonly);

// The offset in force at frames 0 .. `lastframe` (as far as the table reaches): 0 before the first
// position, then each position's offset from its frame on. The positions are taken in list order,
// so the list must be ascending.
void rebuildperframe(guirun& g, int lastframe);

// The index sort of the zone and pan-scan lists: fills `order` (as long as `keys`) with the
// indexes of `keys` in ascending order of their keys, which stay where they are. A quicksort
// with the median of three that finishes ranges of at most 16 entries by insertion: equal keys
// keep their order in a list of up to 16 entries, not in general in a longer one.
void sortindex(std::span<const int32_t> keys, std::span<int32_t> order);

}  // namespace ostrel
