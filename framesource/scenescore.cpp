#include "framesource/scenescore.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "encoder/bitstream/bits.h"

namespace ostrel {

namespace {

// larger / smaller of two non-negative totals, in single precision.
float levelratio(int64_t avg, int64_t cur) {
  return avg >= cur ? float(avg) / float(cur) : float(cur) / float(avg);
}

// The activity ratio. A still average (0) counts as no change. A frame without any activity
// against an active average is as far from it as a ratio can be; it is not divided by.
float activityratio(int64_t avg, int64_t cur) {
  if (avg == 0) return 1.0f;
  if (cur == 0) return std::numeric_limits<float>::infinity();
  return avg > cur ? float(avg) / float(cur) : float(cur) / float(avg);
}

int64_t ringsum(const std::array<int64_t, 5>& r) { return r[1] + r[2] + r[3] + r[4]; }

int32_t wrapnext(int32_t index, int32_t wrap) { return index >= wrap ? 1 : index + 1; }

}  // namespace

int32_t scdscore(srcring& ring, scorerings& rings, scdstate& st,
                 const std::vector<frameinfo>& info, int pslot, int cslot, int32_t ydiff,
                 int32_t udiff, int32_t vdiff) {
  const frameinfo& p = info[static_cast<std::size_t>(pslot)];
  const frameinfo& c = info[static_cast<std::size_t>(cslot)];

  // Raw score: a peak of the change into p against the changes before and after it. Every
  // difference counts as at least 1, also the zeros a pass starts its history with.
  const int32_t now[3] = {ydiff, udiff, vdiff};
  float raw = 0.0f;
  for (int k = 0; k < 3; ++k) {
    std::array<int32_t, 3>& d = ring.scdhist.d[static_cast<std::size_t>(k)];
    d[0] = d[1];
    d[1] = d[2];
    d[2] = std::max(now[k], 1);
    const float d1 = float(std::max(d[0], 1));
    const float d2 = float(std::max(d[1], 1));
    const float d3 = float(d[2]);
    raw += std::fabs(d2 - d1) / d1;
    raw += std::fabs(d2 - d3) / d3;
  }
  int32_t score = roundhalf(raw);

  st.ringpos = st.ringpos % 4 + 1;
  if (st.ringfill < 4) ++st.ringfill;
  const auto pos = static_cast<std::size_t>(st.ringpos);

  // Texture change from p to c: the mean macroblock luma change in units of 256.
  const std::size_t n = std::min(p.mb.size(), c.mb.size()) - 1;  // entries 1..n
  int32_t s = 0;
  for (std::size_t k = 1; k <= n; ++k) s += std::abs(p.mb[k].lumasum - c.mb[k].lumasum) >> 8;
  const int64_t t = roundhalf(float(s) / float(n)) + 24;

  // Luma level and activity of p against the four-frame averages that include p.
  st.luma[pos] = p.framesum;
  const float lr = levelratio(ringsum(st.luma) / st.ringfill, p.framesum);
  const int64_t act = ring.acttotal[static_cast<std::size_t>(pslot)];
  st.activity[pos] = act;
  const float ar = activityratio(ringsum(st.activity) / st.ringfill, act);
  // Texture change against the average of the four before it.
  const int64_t tavg = ringsum(st.texture) / st.ringfill;
  st.texture[pos] = t;
  const float tr = tavg >= t ? float(tavg) / float(t) : float(t) / float(tavg);

  if (lr < 1.1f && ar < 1.2f && st.texquiet) score = 0;  // small level change in a quiet scene
  if (lr < 1.005f && st.prevtexratio < 1.3f) score = 0;  // steady level and texture
  if (st.calls < 3) score = 0;                           // the first frames of the run
  if (st.prevcut) score = 0;                             // the frame after a cut

  st.texquiet = tr < 1.7f;
  st.prevtexratio = tr;
  st.prevcut = score >= cutscore;
  ++st.calls;

  rings.score[static_cast<std::size_t>(ring.scoreindex)] = score;
  return score;
}

int scdlist::open(const std::string& path) {
  f_.reset(std::fopen(path.c_str(), "wb"));
  return f_ ? 0 : scdopenerr;
}

int scdlist::put(int32_t frame) {
  if (!f_) return scdwriteerr;
  if (std::fprintf(f_.get(), "%8d\n", frame) < 0 || std::fflush(f_.get()) != 0) return scdwriteerr;
  return 0;
}

int scdlist::close() {
  if (!f_) return 0;
  std::FILE* f = f_.release();
  const bool flushed = std::fflush(f) == 0;
  const bool closed = std::fclose(f) == 0;
  return flushed && closed ? 0 : scdwriteerr;
}

int scoreprev(srcring& ring, scorerings& rings, scdstate& st, srcarrays& arrays,
              const std::vector<frameinfo>& info, int pslot, int cslot, const scorecfg& cfg) {
  const int32_t wrap = std::clamp(cfg.wrap, 1, scoreslots);
  const auto chapter = [&](int32_t frame) {
    return frame >= 0 && static_cast<std::size_t>(frame) < cfg.chapters.size() &&
           cfg.chapters[static_cast<std::size_t>(frame)] == 1;
  };

  // Mean absolute differences of c to p per sample, chroma weighted by 4.
  const frameinfo& c = info[static_cast<std::size_t>(cslot)];
  const int64_t ls = std::max(cfg.lumasamples, 1);
  const int64_t cs = std::max(cfg.chromasamples, 1);
  const auto y = static_cast<int32_t>(int64_t{c.ydiff} / ls);
  const auto u = static_cast<int32_t>(4 * int64_t{c.udiff} / cs);
  const auto v = static_cast<int32_t>(4 * int64_t{c.vdiff} / cs);

  const auto index = static_cast<std::size_t>(ring.scoreindex);
  int32_t score = scdscore(ring, rings, st, info, pslot, cslot, y, u, v);
  if (info[static_cast<std::size_t>(pslot)].stronglace & 1) score = 0;

  // The detected cut is recorded and listed before the overrides that only steer the GOPs.
  const bool cut = score >= cutscore;
  int status = 0;
  const int32_t frame = ring.scoredframe;
  if (frame >= arrays.cutflags.first() &&
      static_cast<std::size_t>(frame - arrays.cutflags.first()) < arrays.cutflags.size())
    arrays.cutflags[frame] = cut ? int8_t{-1} : int8_t{0};
  if (cut && cfg.list != nullptr) status = cfg.list->put(frame);
  ++ring.scoredframe;

  if (cfg.noscd) score = 0;
  if (chapter(ring.chapcursor)) score = chapterscore;
  rings.score[index] = score;

  const int32_t cplx = std::min(y + u + v, 640);
  rings.complexity[index] = cplx;
  ring.cplxtotal += cplx;

  --ring.readahead;
  ring.scoreindex = wrapnext(ring.scoreindex, wrap);
  ++ring.chapcursor;
  --ring.toscore;

  // The last frame of the range has no successor to be compared with.
  if (ring.toscore == 1) {
    const auto last = static_cast<std::size_t>(ring.scoreindex);
    rings.score[last] = chapter(ring.chapcursor) ? chapterscore : 0;
    rings.complexity[last] = 0;
  }
  return status;
}

}  // namespace ostrel
