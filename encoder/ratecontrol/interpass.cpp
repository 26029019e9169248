#include "encoder/ratecontrol/interpass.h"

#include <algorithm>

#include "common/edits.h"
#include "encoder/bitstream/bits.h"
#include "encoder/ratecontrol/brlimits.h"

namespace ostrel {

namespace {

constexpr int stagerounds = 10000;
constexpr int64_t unitrounds = 100000;
constexpr int maxstride = 1000;

std::size_t at(int g) { return static_cast<std::size_t>(g); }

// One rescaling stage. Down (P above the average): GOPs above the working minimum x `down`;
// up: GOPs that `mayrise` allows x `up`; both rounded half up, fixed GOPs left out, until P
// crosses the average or the round limit. Returns the rounds run.
template <class Rise>
int64_t rescale(const p1view& v, gopplan& plan, int32_t& p, float down, float up, Rise mayrise) {
  const int32_t avg = plan.avgrate;
  if (p == avg) return 0;
  const bool lower = p > avg;
  const float f = lower ? down : up;
  int64_t r = 0;
  while (r < stagerounds) {
    ++r;
    bool changed = false;
    for (int g = 1; g <= v.gops; ++g) {
      if (plan.fixed[at(g)] != 0) continue;
      if (lower ? plan.trate[at(g)] <= plan.minrate : !mayrise(g)) continue;
      int32_t& t = plan.target[at(g)];
      const int32_t nt = roundhalf(static_cast<float>(t) * f);
      changed = changed || nt != t;
      t = nt;
    }
    // The averaging runs even after a round that changed nothing: its first such round may
    // still renew P and `trate` (stage 2 starts from a stale P); every later one would repeat it.
    p = gopavgrate(v, plan.target, plan.trate);
    if ((lower ? p <= avg : p >= avg) || !changed) break;
  }
  return r;
}

// The unit steps: one bit more (or less) for every s-th GOP from GOP 1, the stride growing at
// every change of direction. Returns the rounds run.
int64_t unitsteps(const p1view& v, gopplan& plan, int32_t& p) {
  const int32_t avg = plan.avgrate;
  int64_t k = 0;
  if (p == avg) return 0;
  // One round: false when it touched no GOP that is not fixed, so that no later round of this
  // stride can change anything either.
  auto step = [&](int s, int d) {
    bool changed = false;
    for (int g = 1; g <= v.gops; g += s) {
      int32_t& t = plan.target[at(g)];
      if (plan.fixed[at(g)] != 0 || (d > 0 ? t == INT32_MAX : t == INT32_MIN)) continue;
      t += d;
      changed = true;
    }
    if (changed) p = gopavgrate(v, plan.target, plan.trate);
    return changed;
  };
  int s = 1;
  do {
    const int d = p < avg ? 1 : -1;
    while (d > 0 ? p < avg : p > avg) {
      if (!step(s, d)) return k;
      if (++k > unitrounds) return k;
    }
    ++s;
  } while (p != avg && s < maxstride);
  return k;
}

}  // namespace

double qmodel(float x) {
  if (x < 0.2f) return 35.9f - 98.0f * x;
  if (x > 1.5f) return 3.1428f - 0.4286f * x;
  const double d = x;
  return -0.2516187188 + 2.121815104 / d + 4.253637305 / (d * d) - 2.625477794 / (d * d * d) +
         0.5941993184 / (d * d * d * d) - 0.04601826627 / (d * d * d * d * d);
}

float qplanof(int32_t gopbits, int32_t target, int pictures, double fps) {
  const auto r1 = static_cast<float>(static_cast<double>(static_cast<float>(gopbits)) * fps / pictures);
  const auto rt = static_cast<float>(static_cast<double>(static_cast<float>(target)) * fps / pictures);
  double q = qmodel(rt / r1);
  if (!(q >= 1.0)) q = 1.0;  // also a model value that is not a number
  return static_cast<float>(std::min(q, 31.0));
}

int32_t interpass(const p1view& v, const ipsettings& s, gopplan& plan, sizecaps& caps,
                  trendtab& marks, const std::function<void(int)>& progress, iprounds* rounds) {
  auto tell = [&](int pct) {
    if (progress) progress(pct);
  };
  iprounds r;
  piccaps(v, s.vbvbytes, caps);
  plan.avgrate = s.avgrate;
  plan.maxrate = s.maxrate;
  std::fill(plan.fixed.begin(), plan.fixed.end(), uint8_t{0});
  brlimits(plan.avgrate, plan.maxrate, plan.minrate, s.bias, s.minbrfactor);
  if (s.psytrend) trendmark(v.src.lumasums, v.src.cutflags, v.firstframe, v.lastframe, v.mbcount, marks);

  int32_t p = gopavgrate(v, v.stats.bits, plan.p1rate);
  gopdark(v, plan);
  for (int g = 1; g <= v.gops; ++g) {
    plan.target[at(g)] = trunc32(static_cast<float>(v.stats.bits[at(g)]) * v.stats.zonemean[at(g)]);
    plan.trate[at(g)] = plan.p1rate[at(g)];
  }
  auto any = [](int) { return true; };
  r.stage[0] = rescale(v, plan, p, 0.99f, 1.01f, any);
  // The boost changes the targets without a new average: stage 2 starts from stage 1's P.
  if (s.psydark) gopdarkboost(v, plan);
  tell(25);
  r.stage[1] = rescale(v, plan, p, 0.999f, 1.001f, any);
  tell(50);
  gopmaxcap(v, plan.maxrate, plan);
  p = gopavgrate(v, plan.target, plan.trate);
  const float maxrate = static_cast<float>(plan.maxrate);
  r.stage[2] = rescale(v, plan, p, 0.9999f, 1.0001f, [&](int g) {
    return static_cast<float>(plan.trate[at(g)]) * 1.0001f < maxrate;
  });
  tell(75);
  r.unitsteps = unitsteps(v, plan, p);

  int64_t cum = 0;
  for (int g = 1; g <= v.gops; ++g) {
    cum += plan.target[at(g)];
    plan.cum[at(g)] = cum;
    plan.qplan[at(g)] = qplanof(v.stats.bits[at(g)], plan.target[at(g)], v.stats.pictures[at(g)], v.fps);
  }
  plan.plantotal = cum;
  if (rounds != nullptr) *rounds = r;
  return p;
}

std::vector<std::string> iploglines(int32_t p, double duration, float secs) {
  const int32_t kbits = roundhalf(static_cast<float>(p) / 1000.0f);
  const int64_t kbytes = nint64(static_cast<double>(p) * duration / 8192.0);
  return {"bitrate set to:                  " + adjustl(fmti(kbits, 8)) + " kb/s",
          "estimated output file length:    " + adjustl(fmti(kbytes, 8)) + " kB",
          "intermediate encoding time:      " + adjustl(fmtf(secs, 13, 2)) + " s"};
}

std::string ipinfoline(int32_t p, int32_t avgrate, int32_t bias) {
  const std::string value = adjustl(fmti(roundhalf(static_cast<float>(p) / 1000.0f), 8));
  if (p == avgrate) return " bitrate set to  " + value;
  std::string line = " WARNING, bitrate set to  " + value;
  line.resize(34, ' ');  // the value's field ends at character 34
  line += bias > 50 ? ", different from specified bitrate, maybe caused by high bias setting"
                    : ", different from specified bitrate";
  return line;
}

}  // namespace ostrel
