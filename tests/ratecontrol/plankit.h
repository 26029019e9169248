// Synthetic first-pass statistics for the allocation's tests: GOPs of given pictures and bits,
// frame luma sums for given mean luminances, activity indices and a picture list.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/ratecontrol/planhelp.h"

namespace ostrel {

struct p1stats {
  static constexpr int first = 1000;  // first frame of the encode
  gopstats stats;
  srcarrays src;
  gopplan plan;
  sizecaps caps;
  trendtab marks;
  int gops = 0;
  int frames = 0;
  int mbcount = 1;
  double fps = 25.0;

  // Room for `maxgops` GOPs of up to `maxframes` frames in all.
  p1stats(int maxgops, int maxframes) {
    const auto g = static_cast<std::size_t>(maxgops) + 4;
    stats.zonemean.assign(g, 1.0f);
    stats.bits.assign(g, 0);
    stats.pictures.assign(g, 0);
    stats.piclist.assign(static_cast<std::size_t>(maxframes) + 1, 0);
    src.lumasums.alloc(first, first + maxframes - 1);
    src.cutflags.alloc(first, first + maxframes - 1);
    src.gopactindex.assign(g, 1);
    plan.qplan.assign(g, 0.0f);
    plan.qmax.assign(g, 0.0f);
    plan.target.assign(g, 0);
    plan.p1rate.assign(g, 0);
    plan.trate.assign(g, 0);
    plan.gopluma.assign(g, 0);
    plan.cum.assign(g, 0);
    plan.fixed.assign(g, 0);
    caps.assign(static_cast<std::size_t>(maxframes) + 1, 0);
    marks.alloc(first, first + maxframes - 1);
  }

  // Appends a GOP of n pictures (an I, then P and B alternating), `bits` bits, every frame's mean
  // luminance `luma` (per sample), activity index `act`, zone factor `zone`.
  void add(int n, int32_t bits, int luma = 100, int act = 10, float zone = 1.0f) {
    ++gops;
    const auto g = static_cast<std::size_t>(gops);
    stats.pictures[g] = static_cast<int8_t>(n);
    stats.bits[g] = bits;
    stats.zonemean[g] = zone;
    src.gopactindex[g] = act;
    for (int i = 0; i < n; ++i) {
      const uint32_t type = i == 0 ? 1u : i % 2 == 1 ? 3u : 2u;
      const uint32_t bytes = static_cast<uint32_t>(bits / 8 / n);
      stats.piclist[static_cast<std::size_t>(frames)] = static_cast<int32_t>(type << 30 | bytes);
      src.lumasums[first + frames] = luma * 256 * mbcount;
      ++frames;
    }
  }

  p1view view() const {
    return p1view{stats, src, gops, first, first + frames - 1, mbcount, fps};
  }
};

}  // namespace ostrel
