#include "framesource/gopend.h"

#include <algorithm>

#include "encoder/core/records.h"
#include "framesource/scenescore.h"

namespace ostrel {

gopcfg gopcfgof(const encparams& p, const encflags& f) {
  gopcfg c;
  c.autogop = f.autogop;
  c.automax = p.autogoplen;
  c.goplen = p.goplen;
  c.bframes = p.bframes;
  c.maxb = p.maxbframes;
  c.closedgops = f.closedgops;
  c.dvsource = f.dvsource;
  c.interlaced = f.interlaced;
  return c;
}

int gopmaxlen(const gopcfg& cfg) { return cfg.autogop ? cfg.automax : cfg.goplen; }

int gopwindow(int framesleft, const gopcfg& cfg) {
  return std::min(framesleft, 2 * gopmaxlen(cfg));
}

int goptable(int n, int bcount) {
  n = std::clamp(n, 1, 36);
  if (n <= 3) return n;
  if (bcount == 0) {
    if (n == 4) return 2;
    if (n <= 6) return 3;
    if (n <= 8) return 4;
    return (n + 1) / 2;
  }
  if (bcount == 1) {
    if (n == 4) return 2;
    if (n <= 8) return 4;
    if (n <= 24) return 6 + 2 * ((n - 9) / 4);  // 6, 8, 10, 12 per four frames
    if (n <= 30) return 14;
    return 18;
  }
  if (n <= 8) return 3;
  if (n <= 12) return 6;
  return 9 + 3 * ((n - 13) / 6);  // 9, 12, 15, 18 per six frames
}

int goplegal(int n, int bcount, int length, int maxlen, bool closedgops) {
  n = std::clamp(n, 1, 72);
  int v = length;
  switch (bcount) {
    case 0:
      v = n <= 3 ? n : n == 4 ? 2 : (n + 1) / 2;
      break;
    case 1: {
      // I B P B ... P: closed GOPs get the odd length one above the open GOPs' even one.
      const int odd = closedgops ? 1 : 0;
      if (n <= 3) v = n;
      else if (n == 4) v = 2;
      else if (n <= 8) v = 4 + odd;
      else if (n <= 24) v = 6 + 2 * ((n - 9) / 4) + odd;  // 6, 8, 10, 12 per four frames
      else if (n <= 30) v = 14 + odd;
      else if (n <= 70) v = 16 + 2 * ((n - 31) / 4) + odd;  // 16, 18, ... per four
      else v = 36 - odd;
      break;
    }
    case 2:
    case 3:
      if (n <= 2) v = n;
      else if (n <= 8 && bcount == 2) v = 3;
      else if (n <= 3) v = n;
      else if (n <= 8) v = closedgops || n >= 6 ? 4 : 2;
      else if (n <= 12) v = 6;
      else v = 9 + 3 * ((n - 13) / 6);  // 9, 12, 15, ... per six frames
      break;
    default:
      break;  // another B count keeps the length
  }
  return std::min(v, maxlen);
}

int gopsmooth(int length, int bcount, bool closed, int32_t& memory) {
  // Rows: previous length 6, 7, 8, 9; the shortest length each row applies to; the new length by
  // B count 0..3, open then closed.
  struct row {
    int from;
    int to[4][2];
  };
  static constexpr row rows[4] = {
      {18, {{17, 17}, {16, 17}, {15, 16}, {17, 17}}},
      {17, {{16, 16}, {16, 15}, {15, 16}, {16, 16}}},
      {16, {{15, 15}, {14, 15}, {15, 13}, {15, 15}}},
      {15, {{14, 14}, {14, 13}, {12, 13}, {14, 13}}},
  };
  int out = length;
  if (memory >= 6 && memory <= 9 && bcount >= 0 && bcount <= 3) {
    const row& r = rows[memory - 6];
    const bool applies = memory == 6 ? length == 18 : length >= r.from;
    if (applies) out = r.to[bcount][closed ? 1 : 0];
  }
  memory = out;
  return out;
}

int gopscanlimit(int window, const gopcfg& cfg) {
  const int full = 2 * gopmaxlen(cfg);
  return window < full ? window : std::max(full - 2, 1);
}

gopdecision gopdecide(srcring& ring, const scorerings& rings, srcarrays& arrays,
                      const gopcfg& cfg, int window, int gopcounter, bool second, int wrap) {
  wrap = std::clamp(wrap, 1, scoreslots);
  const int maxlen = gopmaxlen(cfg);
  const int cursor = (std::max(ring.scorecursor, 1) - 1) % wrap + 1;
  const auto slot = [&](int j) { return static_cast<std::size_t>((cursor - 1 + j) % wrap + 1); };

  // Frames from the cursor on whose scores are set: up to the score index, and the last frame of
  // the range once its score is set without a successor. The frame read last in a call is scored
  // by the next call; its entry still holds an older frame's score and is never read.
  const int lastscored = ring.toscore <= 1 && ring.lastframe > ring.firstframe ? 1 : 0;
  const int scored = (std::clamp(ring.scoreindex, 1, wrap) - cursor + wrap) % wrap + lastscored;
  // The scan looks at the same frames whichever reader filled the ring: the window, less the two
  // frames at its end that the smallest ring (two of the longest GOPs, less the slot at the stop)
  // has read but cannot have scored yet, unless the range ends within it (then every frame of it
  // is read and scored). How far ahead a ring happens to be filled never changes a decision.
  const int horizon = std::min(gopscanlimit(window, cfg), scored);

  // Distance n to the next cut within the window, and the complexity of the frames before it.
  int n = 1;
  int32_t sum = 0;
  if (window > 1) {
    n = window;
    for (int j = 1; j < horizon; ++j) {
      if (rings.score[slot(j)] >= cutscore) {
        n = j;
        break;
      }
      if (j <= maxlen) sum += rings.complexity[slot(j)];
    }
  }

  gopdecision d;
  // The GOP's own number less one: the second decision of a call is the GOP after the counter's.
  const int before = gopcounter + (second ? 1 : 0);
  d.closed = before == 0 || (scored > 0 && rings.score[slot(0)] >= cutscore) || cfg.closedgops;

  if (cfg.autogop) {
    const int m = std::max(sum / std::min(n, maxlen), 1);
    const int busy = cfg.dvsource || cfg.interlaced ? 28 : 16;
    const int cls = m >= 120 ? 4 : m >= busy ? 3 : m <= 3 ? 1 : 2;
    d.activity = std::min(m, 32);
    d.bcount = cls == 1 ? cfg.maxb : cls == 2 ? 2 : 1;
    if (n <= maxlen) {
      d.length = n;
    } else {
      int v = goptable(n, d.bcount);
      if (d.bcount == 1) {
        if ((v % 2 == 0) == d.closed) ++v;  // even for open GOPs, odd for closed ones
        while (v > maxlen) v -= 2;
      }
      d.length = std::max(std::min(v, maxlen), 1);
    }
  } else {
    d.length = n <= maxlen ? n : goplegal(n, cfg.bframes, maxlen, maxlen, cfg.closedgops);
    d.activity = std::clamp(sum / d.length, 1, 32);
    d.bcount = cfg.bframes;
  }

  if (cfg.autogop || cfg.goplen <= 18)
    d.length = gopsmooth(d.length, d.bcount, d.closed, ring.prevgoplen);

  const std::size_t entry = static_cast<std::size_t>(gopcounter) + (second ? 2 : 1);
  if (gopcounter >= 0 && entry < arrays.gopactindex.size()) arrays.gopactindex[entry] = d.activity;

  ring.scorecursor = (cursor - 1 + d.length) % wrap + 1;
  return d;
}

}  // namespace ostrel
