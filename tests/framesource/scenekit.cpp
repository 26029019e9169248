/*
 * Draws the scripted test frames, runs the part of the pass-1 frame analysis that the scene score
 * reads, and drives scoring and GOP decisions the way the first pass does. drawshot turns a shot
 * into a 4:2:0 frame; scorepass analyses each frame against the one before into a ring slot, calls
 * scoreprev once the read-ahead count reaches 2, and reads back the scene-change list from a
 * temporary file. decidegops then asks gopdecide for one GOP at a time over the scored ring.
 */
#include "scenekit.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "encoder/bitstream/bits.h"
#include "kernels/frameops.h"
#include "kernels/simdcfg.h"

namespace ostrel::test {

yuvframe drawshot(const shot& s) {
  yuvframe f;
  const int w = scenew, h = sceneh;
  f.y.resize(static_cast<std::size_t>(w * h));
  f.u.resize(static_cast<std::size_t>(w * h / 4));
  f.v.resize(static_cast<std::size_t>(w * h / 4));
  std::mt19937 look(s.look);
  std::uniform_real_distribution<double> r(0.0, 1.0);
  // Pattern frequencies (0.05 to 0.25 radians per sample), phase, amplitude (25 to 55) and chroma
  // bases (100 to 155) all come from `look`, so one look gives the same picture apart from pan,
  // level and noise.
  const double fx = 0.05 + 0.2 * r(look), fy = 0.05 + 0.2 * r(look);
  const double ph = 6.28 * r(look), amp = 25 + 30 * r(look);
  const int cu = 100 + static_cast<int>(56 * r(look)), cv = 100 + static_cast<int>(56 * r(look));
  // Mixing in `look` keeps two looks with the same grain seed from sharing their noise.
  std::mt19937 grain(s.grain * 7919u + s.look);
  const auto noise = [&] {
    // Uniform in [-noise, noise]: noise 2 gives 0..4 minus 2.
    return s.noise ? static_cast<int>(grain() % static_cast<uint32_t>(2 * s.noise + 1)) - s.noise : 0;
  };
  const auto clip = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Interlaced: the bottom field shows another moment, the picture 12 samples further on
      // and darker, so the two fields of a macroblock are far apart.
      const bool late = s.laced && (y & 1);
      const int px = x + s.pan + (late ? 12 : 0);
      const double v = s.level - (late ? 45 : 0) + amp * std::sin(px * fx + ph) * std::cos(y * fy);
      f.y[static_cast<std::size_t>(y * w + x)] = clip(static_cast<int>(std::lround(v)) + noise());
    }
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) {
      // Chroma is half resolution, so x is doubled to follow the luma pattern's pan; U and V move
      // in opposite directions.
      const double t = std::sin((2 * x + s.pan) * fx * 0.5 + ph);
      const std::size_t i = static_cast<std::size_t>(y * w / 2 + x);
      f.u[i] = clip(cu + static_cast<int>(std::lround(12 * t)) + s.chroma + noise() / 2);
      f.v[i] = clip(cv - static_cast<int>(std::lround(12 * t)) + s.chroma + noise() / 2);
    }
  return f;
}

void analyseframe(const yuvframe& c, const yuvframe& p, int frameno, frameinfo& fi,
                  int64_t& acttotal) {
  setframesize(scenew, sceneh);
  const int mbcount = scenew * sceneh / 256;
  fi.srcframe = frameno;
  fi.framesum = 0;
  fi.ydiff = 0;
  acttotal = 0;
  int strong = 0;
  // Macroblock entries in frameinfo are counted from 1.
  int k = 1;
  for (int y = 0; y < sceneh; y += 16)
    for (int x = 0; x < scenew; x += 16, ++k) {
      int32_t o[9];
      mbfieldstat(c.y.data(), p.y.data(), x, y, o);
      fi.mb[static_cast<std::size_t>(k)].lumasum = o[6];
      fi.mb[static_cast<std::size_t>(k)].activity = o[8];
      fi.framesum += o[6];
      fi.ydiff += o[7];
      acttotal += o[8];
      const float top = float(o[2]), bottom = float(o[5]);
      // Compares the two field statistics either way round, so a ratio above 2 flags a macroblock
      // whichever field is the larger.
      const float ratio = top > bottom ? top / bottom : bottom / top;
      if (ratio > 2.0f) ++strong;
    }
  fi.udiff = sadbuf(c.u.data(), p.u.data(), static_cast<int>(c.u.size()));
  fi.vdiff = sadbuf(c.v.data(), p.v.data(), static_cast<int>(c.v.size()));
  // The frame is strongly interlaced when more than a tenth of its macroblocks are flagged; 128x96
  // has 48 macroblocks, a tenth being 4.8 before roundhalf.
  fi.stronglace = strong > roundhalf(0.1f * float(mbcount)) ? logtrue : 0;
}

passresult scorepass(const std::vector<yuvframe>& frames, const passopts& o) {
  passresult r;
  const int n = static_cast<int>(frames.size());
  const int first = o.first, last = o.first + n - 1;
  r.ring.ringsize = 112;
  ringstart(r.ring, first, last);
  r.arrays.alloc(first, last);
  r.rings.complexity.fill(o.stale);
  std::vector<frameinfo> info = makeframeinfo(r.ring.ringsize, scenew * sceneh / 256);

  std::vector<uint8_t> chapters(static_cast<std::size_t>(last + 1), 0);
  for (int f : o.chapters) chapters[static_cast<std::size_t>(f)] = 1;

  // mkstemp only creates a unique name here; the descriptor is closed and the list reopens the
  // file by its path.
  char path[] = "/tmp/scdlistXXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  scdlist list;
  if (o.scdfile) list.open(path);

  scorecfg cfg;
  cfg.lumasamples = scenew * sceneh;
  cfg.chromasamples = scenew * sceneh / 4;
  cfg.wrap = scoreslots;
  cfg.noscd = o.noscd;
  cfg.chapters = chapters;
  cfg.list = o.scdfile ? &list : nullptr;

  for (int i = 0; i < n; ++i) {
    const int slot = r.ring.fillslot;
    // Slots run from 1 to ringsize, so the slot before 1 is ringsize; the first frame is its own
    // predecessor, in the ring and in the analysis.
    const int prev = i == 0 ? slot : (slot == 1 ? r.ring.ringsize : slot - 1);
    analyseframe(frames[static_cast<std::size_t>(i)], frames[static_cast<std::size_t>(i == 0 ? 0 : i - 1)],
                 first + i, info[static_cast<std::size_t>(slot)],
                 r.ring.acttotal[static_cast<std::size_t>(slot)]);
    ++r.ring.readahead;
    ++r.ring.nextframe;
    if (r.ring.readahead == 2) {
      const int status = scoreprev(r.ring, r.rings, r.state, r.arrays, info, prev, slot, cfg);
      if (status != 0) r.liststatus = status;
    }
    r.ring.fillslot = slot == r.ring.ringsize ? 1 : slot + 1;
  }
  list.close();
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  r.list = text.str();
  std::remove(path);

  // The score and complexity rings are indexed from 1 and wrap every scoreslots frames, so with
  // more frames than that a later frame's value overwrites an earlier one's entry.
  for (int i = 0; i < n; ++i) {
    r.score.push_back(r.rings.score[static_cast<std::size_t>(i % scoreslots + 1)]);
    r.complexity.push_back(r.rings.complexity[static_cast<std::size_t>(i % scoreslots + 1)]);
  }
  return r;
}

std::vector<gopdecision> decidegops(passresult& r, const gopcfg& cfg, int frames) {
  std::vector<gopdecision> gops;
  int left = frames;
  // Each decision removes its length from the frames left; counter tells gopdecide which decision
  // this is.
  for (int counter = 0; left > 0; ++counter) {
    const gopdecision d =
        gopdecide(r.ring, r.rings, r.arrays, cfg, gopwindow(left, cfg), counter, false, scoreslots);
    gops.push_back(d);
    left -= d.length;
  }
  return gops;
}

}  // namespace ostrel::test
