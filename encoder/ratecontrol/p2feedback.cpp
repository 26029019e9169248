#include "encoder/ratecontrol/p2feedback.h"

#include <algorithm>
#include <cmath>

#include "common/edits.h"

namespace ostrel {

namespace {

using ladder = std::array<int32_t, 12>;
constexpr ladder near = {768, 640, 512, 384, 256, 192, 128, 96, 48, 32, 20, 12};
constexpr ladder middle = {896, 768, 640, 512, 384, 256, 192, 128, 96, 48, 24, 16};
constexpr ladder far = {1024, 896, 768, 640, 512, 384, 256, 192, 128, 64, 32, 16};
constexpr std::array<float, 12> up = {1.2f, 1.15f, 1.14f, 1.12f, 1.1f, 1.08f,
                                      1.06f, 1.05f, 1.04f, 1.03f, 1.02f, 1.01f};
constexpr std::array<float, 12> down = {0.8f,  0.85f, 0.88f, 0.9f,  0.92f, 0.93f,
                                        0.94f, 0.95f, 0.96f, 0.97f, 0.98f, 0.99f};

// Writes f at the ring's index, advances it (back to 1 past `len`) and returns the mean of
// entries 1..len (single precision, summed in order).
template <std::size_t N>
float push(std::array<float, N>& ring, int32_t& idx, int len, float f) {
  ring[static_cast<std::size_t>(idx)] = f;
  idx = idx + 1 > len ? 1 : idx + 1;
  float sum = 0.0f;
  for (int i = 1; i <= len; ++i) sum += ring[static_cast<std::size_t>(i)];
  return sum / static_cast<float>(len);
}

// The text, two blanks, pct with the edit F8.2 adjusted left, two blanks and the percent sign:
// the fixed line with the value's field and the sign behind it adjusted left, then trimmed.
std::string pctline(const std::string& text, float pct) {
  return text + "  " + adjustl(fmtf(pct, 8, 2)) + "  %";
}

// The scale starts when the first coding of a GOP brings less than half its planned bits: the
// curve's quantiser was far too coarse for the clip, and the GOP is coded again on the scale.
// Content the curve describes stays well above that (two thirds of the plan and more, in our
// measurements) and so keeps exactly the quantisers of the plan and its feedback; a GOP above its
// plan (smooth pictures at the finest quantisers) is left to the feedback and the maximum-bitrate
// decision as before.
constexpr float misslow = 0.5f;

// The slope taken for a clip whose scale starts, until a GOP coded again measures it: grain
// coded again by the maximum-bitrate decision measured 2 to 2.6 (pictures whose bits are
// inversely proportional to the quantiser have 1).
constexpr float firstslope = 2.0f;

// The scale that would have put a coding of relative quantiser u (its I quantiser / the plan's)
// and relative bits r (its bits / the plan's) on its plan, on the clip's slope.
float wantedscale(float u, float r, float slope) { return u * std::pow(r, 1.0f / slope); }

// The feedback's base for GOP g: the plan's quantiser with the feedback's corrections, and once a
// scale is learnt, on it, with the corrections on the clip's slope (they then ask for as much
// more or fewer bits as on content the curve describes).
float scaledbase(const p2state& st, const gopplan& plan, std::size_t g) {
  if (st.modelscale == 1.0f) return st.mean40 * plan.qplan[g] * st.factor * st.shortmean;
  return st.modelscale * plan.qplan[g] * std::pow(st.mean40 * st.factor * st.shortmean, 1.0f / st.slope);
}

// Once the scale is learnt, it follows the first coding of GOP g - 1 half way (in the logarithm)
// towards the scale that would have met that GOP's plan, and the slope follows each GOP that the
// maximum-bitrate decision coded again (two codings of the same pictures) half way.
void learnscale(p2state& st, const gopplan& plan, const p2gop& gop) {
  if (st.modelscale == 1.0f) return;
  const auto prev = static_cast<std::size_t>(gop.g - 1);
  if (prev >= plan.target.size() || prev >= plan.qplan.size()) return;
  // A GOP with no bits planned or none coded measures nothing.
  const int32_t target = plan.target[prev];
  if (gop.firstbits <= 0 || target <= 0 || !(gop.firstqi > 0.0f) || !(plan.qplan[prev] > 0.0f)) return;
  const float r = static_cast<float>(gop.firstbits) / static_cast<float>(target);
  if (gop.raisedbits > 0 && gop.raisedqi > gop.firstqi * 1.02f) {
    const float measured = std::log(static_cast<float>(gop.firstbits) / static_cast<float>(gop.raisedbits)) /
                           std::log(gop.raisedqi / gop.firstqi);
    if (std::isfinite(measured)) st.slope = 0.5f * (st.slope + std::clamp(measured, 1.0f, 3.0f));
  }
  const float wanted = wantedscale(gop.firstqi / plan.qplan[prev], r, st.slope);
  // Never exactly 1.0 once started: that value means "not learnt".
  st.modelscale = std::clamp(std::sqrt(st.modelscale * wanted), 0.1f, 10.0f);
  if (st.modelscale == 1.0f) st.modelscale = std::nextafter(1.0f, 2.0f);
}

}  // namespace

int p2shortlen(int32_t framesleft) {
  if (framesleft < 500) return 5;
  if (framesleft < 800) return 6;
  if (framesleft < 1000) return 8;
  return 10;
}

float p2factor(int64_t d, int32_t framesleft) {
  const ladder& l = framesleft < 1500 ? near : framesleft < 3000 ? middle : far;
  for (std::size_t i = 0; i < l.size(); ++i) {
    if (d > l[i]) return up[i];
    if (d < -l[i]) return down[i];
  }
  return 1.0f;
}

p2result p2ratectl(p2state& st, gopplan& plan, const p2gop& gop) {
  const int n = p2shortlen(gop.framesleft);
  const auto g = static_cast<std::size_t>(gop.g);
  p2result res;
  if (gop.g <= 1) {
    st = p2state{};
    st.shortring.fill(1.0f);
    st.ring40.fill(1.0f);
    st.ring200.fill(1.0f);
    res.base = plan.qplan[1];
    return res;
  }
  // A picture without macroblocks has no distance per macroblock: no correction.
  const int64_t d = gop.mbcount > 0 ? (gop.produced - plan.cum[g - 1]) / gop.mbcount : 0;
  const float f = p2factor(d, gop.framesleft);
  learnscale(st, plan, gop);
  st.factor = f;
  res.base = scaledbase(st, plan, g);
  st.shortmean = std::clamp(push(st.shortring, st.shortidx, n, f), 0.5f, 2.0f);
  st.mean40 = std::clamp(push(st.ring40, st.idx40, 40, f), 0.88f, 1.12f);
  st.mean200 = std::max(push(st.ring200, st.idx200, 200, f), 0.88f);

  if (st.mean200 < 0.88001f && st.shortmean < 0.8001f) {
    const int64_t shift = plan.cum[g] - gop.produced;
    for (int h = gop.g + 1; h <= gop.gops; ++h) plan.cum[static_cast<std::size_t>(h)] -= shift;
    const int64_t last = plan.cum[static_cast<std::size_t>(std::max(gop.gops, gop.g))];
    // A plan of no bits at all has no relative change.
    res.pct = last != 0 ? static_cast<float>(last - plan.plantotal) * 100.0f / static_cast<float>(last)
                        : 0.0f;
    st.ring40.fill(1.0f);
    st.ring200.fill(1.0f);
    st.idx40 = st.idx200 = 1;
    res.replanned = true;
    res.infoline = pctline(" adjusting average bitrate:", res.pct);
    res.logline = pctline(" *** INFO, adjusting average bitrate:", res.pct);
  }
  return res;
}

bool p2rescale(p2state& st, const gopplan& plan, int g, int64_t bits, float qi, float& base) {
  const auto at = static_cast<std::size_t>(g);
  if (st.modelscale != 1.0f || at >= plan.target.size() || at >= plan.qplan.size()) return false;
  const int32_t target = plan.target[at];
  if (target <= 0 || !(qi > 0.0f) || !(plan.qplan[at] > 0.0f)) return false;
  const float r = static_cast<float>(bits) / static_cast<float>(target);
  if (!(r < misslow)) return false;
  // Nothing coded at all (a GOP of black pictures at a generous plan) says nothing of the scale.
  if (bits <= 0) return false;
  st.slope = firstslope;
  st.modelscale = std::clamp(wantedscale(qi / plan.qplan[at], r, st.slope), 0.1f, 10.0f);
  if (st.modelscale == 1.0f) st.modelscale = std::nextafter(1.0f, 0.0f);
  base = scaledbase(st, plan, at);
  return true;
}

void qraise(float& qi, float& qp, float& qb, vbvstate& vs, redoctx& rc, int32_t gopbitrate,
            int32_t maxbitrate, int profile, float slope) {
  if (qi > 30.9f && qp > 30.9f && qb > 30.9f) {
    vs.redos = 0;
    return;
  }
  if (gopbitrate <= maxbitrate) {
    vs.redos = 0;
    return;
  }
  static constexpr std::array<float, 5> step = {1.05f, 1.05f, 1.03f, 1.03f, 1.02f};
  static constexpr std::array<float, 5> least = {1.07f, 1.07f, 1.05f, 1.05f, 1.03f};
  const auto pr = static_cast<std::size_t>(std::clamp(profile, 1, 4));
  const double f = vs.redos > 2 ? double{1.05f} : double{step[pr]};
  // A maximum of 0 bit/s makes the ratio infinite: every quantiser goes to 31.
  double r = std::max(f * gopbitrate / maxbitrate, double{least[pr]});
  // On the clip's slope, but never by less than 3 %: the raises still reach 31 within the pass-2
  // loop's bound on the attempts.
  if (slope != 1.0f) r = std::max(std::pow(r, 1.0 / slope), double{1.03f});
  vs.bcount = 0;
  qi = static_cast<float>(std::min(qi * r, 31.0));
  qp = static_cast<float>(std::min(qp * r, 31.0));
  qb = static_cast<float>(std::min(qb * r, 31.0));
  askredo(vs, rc, {});  // no status text for this decision
}

}  // namespace ostrel
