#include "encoder/ratecontrol/mbrcheck.h"

#include <algorithm>
#include <array>

namespace ostrel {

namespace {

constexpr int32_t typei = 1, typep = 2, typeb = 3;

// A window sent back: the GOP starts again from the anchors it began with. Unlike `askredo` it
// leaves `redos` alone: the window redos have their own counter.
void windowredo(vbvstate& vs, redoctx& rc) {
  vs.bcount = 0;
  rc.anchor = rc.anchorstart;
  if (rc.restore && rc.restrecon) rc.restrecon(rc.anchor);
}

// One size of a window, its factor a round, and whether it is pinned: a picture with a forced
// quantiser keeps its size in every attempt, so no cap can shrink it.
struct shrinkable {
  int32_t& size;
  float f;
  bool pinned = false;
};

// Shrinks every size that is not pinned by its factor (single precision, truncated toward zero)
// round by round until `fixed` and the sizes together fit `v`. A size of 1 or more always shrinks,
// so the rounds end; false when every such size has reached 0 and `fixed` with the pinned sizes
// alone is larger than `v`: then the sizes are as they were.
template <std::size_t N>
bool shrink(const std::array<shrinkable, N>& s, int64_t fixed, int64_t v) {
  std::array<int32_t, N> was{};
  for (std::size_t k = 0; k < N; ++k) was[k] = s[k].size;
  for (;;) {
    int64_t w = fixed;
    bool moved = false;
    for (const shrinkable& e : s) {
      const auto next = e.pinned ? e.size : static_cast<int32_t>(static_cast<float>(e.size) * e.f);
      moved = moved || next != e.size;
      e.size = next;
      w += next;
    }
    if (w <= v) return true;
    if (!moved) {
      for (std::size_t k = 0; k < N; ++k) s[k].size = was[k];
      return false;
    }
  }
}

// The three-picture windows of the GOP from the window state `st`: `caps` get every picture's
// size and the shrunk sizes of overfull windows. Returns the overfull windows and the unfit ones.
struct walk {
  int overfull = 0;
  winresult res;
};

walk walkgop(mbrwinstate& st, const mbrgop& g, sizecaps& caps) {
  walk out;
  const auto cap = [&caps](int32_t i, int32_t size) {
    if (i >= 0 && static_cast<std::size_t>(i) < caps.size()) caps[static_cast<std::size_t>(i)] = size;
  };
  // Counts an overfull window at picture i as shrunk to fit, or as one whose sizes no cap can make
  // fit: the previous GOP's last anchor alone overfills the buffer, or the sizes of the pictures
  // that cannot give way do (`forced`: forced quantisers). Gives `shrunk`.
  const auto fitted = [&out](bool shrunk, int32_t i, bool forced) {
    if (shrunk) {
      ++out.overfull;
      return true;
    }
    int& count = forced ? out.res.forcedunfit : out.res.unfit;
    int32_t& first = forced ? out.res.firstforcedunfit : out.res.firstunfit;
    if (count++ == 0) first = i;
    return false;
  };
  const int64_t v = g.vbvbytes;
  int32_t lasti = g.framesdone;  // every GOP starts with its I picture
  // Whether the two anchors of the window are pinned (the previous GOP's last anchor is written
  // already: it enters a window only as the fixed older anchor in front of the I picture).
  bool olderpinned = false, newerpinned = false;
  for (int k = 0; k < g.n; ++k) {
    const int32_t i = g.framesdone + k;
    if (i < 0 || static_cast<std::size_t>(i) >= g.piclist.size()) break;
    const auto word = static_cast<uint32_t>(g.piclist[static_cast<std::size_t>(i)]);
    const auto t = static_cast<int32_t>(word >> 30);
    const bool pinned = k < 64 && (g.pinned >> k & 1u) != 0;
    int32_t b = static_cast<int32_t>(word & 0x3FFFFFFFu);
    bool bpinned = pinned;
    cap(i, b);
    int32_t prevp = st.lastp;
    if (t != typeb) {
      st.older = st.newer;
      st.oldertype = st.newertype;
      st.newer = b;
      st.newertype = t;
      olderpinned = newerpinned;
      newerpinned = pinned;
      b = 0;
      bpinned = false;
      if (t == typei) lasti = i;
      if (t == typep) st.lastp = i;
    }
    if (int64_t{st.older} + st.newer + b <= v) continue;
    const bool atb = t == typeb;
    const int32_t ot = st.oldertype, nt = st.newertype;
    if (ot == typei && nt == typep && !atb) {
      const bool shrunk = shrink<2>({{{st.older, 0.98f, olderpinned}, {st.newer, 0.99f, newerpinned}}}, 0, v);
      if (!fitted(shrunk, i, true)) continue;
      cap(lasti, st.older);
      cap(i, st.newer);
    } else if (ot == typei && nt == typep) {
      const bool shrunk =
          shrink<3>({{{st.older, 0.98f, olderpinned}, {st.newer, 0.99f, newerpinned}, {b, 0.995f, bpinned}}}, 0, v);
      if (!fitted(shrunk, i, true)) continue;
      cap(lasti, st.older);
      cap(st.lastp, st.newer);
      cap(i, b);
    } else if (ot == typep && nt == typei && atb) {
      // The older anchor is the previous GOP's, written already: only the I picture and the B
      // picture can give way, and when it alone overfills the buffer nothing can.
      const bool shrunk = shrink<2>({{{st.newer, 0.98f, newerpinned}, {b, 0.99f, bpinned}}}, st.older, v);
      if (!fitted(shrunk, i, st.older <= v)) continue;
      cap(lasti, st.newer);
      cap(i, b);
    } else if (ot == typep && nt == typep && !atb) {
      const bool shrunk = shrink<2>({{{st.older, 0.99f, olderpinned}, {st.newer, 0.99f, newerpinned}}}, 0, v);
      if (!fitted(shrunk, i, true)) continue;
      cap(prevp, st.older);
      cap(st.lastp, st.newer);
    } else if (ot == typep && nt == typep) {
      const bool shrunk =
          shrink<3>({{{st.older, 0.99f, olderpinned}, {st.newer, 0.99f, newerpinned}, {b, 0.995f, bpinned}}}, 0, v);
      if (!fitted(shrunk, i, true)) continue;
      cap(st.lastp, st.newer);
      cap(i, b);
    }
  }
  return out;
}

}  // namespace

winresult windowcheck(vbvstate& vs, mbrwindow& w, redoctx& rc, const mbrgop& g, sizecaps& caps) {
  if (w.gop != g.gop) {
    w.kept = w.now;
    w.gop = g.gop;
  }
  w.now = w.kept;
  if (g.n <= 0) {
    vs.winredos = 0;
    return {};
  }
  const walk out = walkgop(w.now, g, caps);
  vs.winredos = out.overfull;
  if (out.overfull > 0) windowredo(vs, rc);
  return out.res;
}

winresult mbrcheck(float& qi, float& qp, float& qb, vbvstate& vs, mbrwindow& w, redoctx& rc,
                   const mbrgop& g, sizecaps& caps) {
  if (qi > 30.9f && qp > 30.9f && qb > 30.9f) {
    vs.redos = vs.winredos = 0;
    return {};
  }
  if (g.gopbitrate > g.maxbitrate) {
    static constexpr std::array<float, 5> step = {1.05f, 1.05f, 1.03f, 1.03f, 1.02f};
    static constexpr std::array<float, 5> least = {1.07f, 1.07f, 1.05f, 1.05f, 1.03f};
    const auto pr = static_cast<std::size_t>(std::clamp(g.profile, 1, 4));
    const double f = vs.redos > 2 ? double{1.05f} : double{step[pr]};
    // A maximum of 0 bit/s makes the ratio infinite: the caps by the mean below still apply.
    double r = std::max(double{least[pr]}, g.gopbitrate * (f / g.maxbitrate));
    const float m = (qi + qp + qb) / 3.0f;
    static constexpr struct {
      float above;
      float most;
    } caps_by_mean[] = {{6.0f, 1.6f}, {8.0f, 1.5f}, {10.0f, 1.4f}, {12.0f, 1.3f}, {16.0f, 1.25f}};
    for (const auto& c : caps_by_mean)
      if (m > c.above) r = std::min(r, double{c.most});
    vs.bcount = 0;
    qi = static_cast<float>(std::min(qi * r, 31.0));
    qp = static_cast<float>(std::min(qp * r, 31.0));
    qb = static_cast<float>(std::min(qb * r, 31.0));
    askredo(vs, rc, {});  // `winredos` keeps its value
    return {};
  }
  vs.redos = 0;
  if (g.novbv) return {};
  return windowcheck(vs, w, rc, g, caps);
}

}  // namespace ostrel
