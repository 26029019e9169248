/*
 * Prepares the frame source for a pass: ringstart resets the ring's cursors for a range,
 * makeframeinfo and srcarrays::alloc size the analysis tables, and fingerprintpos places the
 * centre block.
 */
#include "framesource/srcring.h"

namespace ostrel {

void ringstart(srcring& ring, int first, int last) {
  ring.gopbase = ring.ringsize;
  ring.fillslot = 1;
  ring.firstframe = first;
  ring.lastframe = last;
  ring.nextframe = first;
  // Every frame of the range still needs a score: first 0 and last 99 give 100.
  ring.toscore = last - first + 1;
  ring.readahead = 0;
  ring.scoreindex = 1;
  ring.scorecursor = 1;
  ring.chapcursor = first;
  ring.scoredframe = first;
  ring.prevgoplen = 0;
  ring.scdhist = scdhistory{};
}

std::vector<frameinfo> makeframeinfo(int ringslots, int mbcount) {
  std::vector<frameinfo> info(static_cast<std::size_t>(ringslots) + 1);
  for (frameinfo& f : info) f.mb.assign(static_cast<std::size_t>(mbcount) + 1, mbentry{});
  return info;
}

void srcarrays::alloc(int first, int last) {
  srcsums.alloc(first, last);
  lumasums.alloc(first, last);
  cutflags.alloc(first, last);
  const int frames = last >= first ? last - first + 1 : 0;
  gopactindex.assign(static_cast<std::size_t>(frames) + 4, 0);
}

blockpos fingerprintpos(int width, int height) {
  // 720x576 gives (352, 288): the halves 360 and 288, rounded down to multiples of 16.
  return {width / 2 / 16 * 16, height / 2 / 16 * 16};
}

}  // namespace ostrel
