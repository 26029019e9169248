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

// The averaging of `gopavgrate` kept up to date as single targets change: each GOP's frame rate /
// pictures in extended precision, the sum of the targets and of the pictures. A GOP's bitrate
// depends on its own target only, and the average on the sum alone, so updating the GOPs that
// changed gives the very values of a full averaging, at a cost that does not grow with the plan
// in the rounds that touch few GOPs.
class planrates {
 public:
  planrates(const p1view& v, gopplan& plan) : v_(v), plan_(plan), perbit_(at(v.gops) + 1, 0.0L) {
    for (int g = 1; g <= v.gops; ++g) {
      const int p = v.stats.pictures[at(g)];
      if (p > 0) perbit_[at(g)] = static_cast<long double>(v.fps) / p;
      sumpics_ += p;
    }
    resum();
  }

  // The targets changed outside (set up, boosted, capped, stepped): the sum afresh, and the rates
  // stale until the next averaging, as they are between two averagings of the plan.
  void resum() {
    sumbits_ = 0;
    for (int g = 1; g <= v_.gops; ++g) sumbits_ += plan_.target[at(g)];
    stale_ = true;
  }

  void settarget(int g, int32_t t) {
    sumbits_ += int64_t{t} - plan_.target[at(g)];
    plan_.target[at(g)] = t;
    if (!stale_) plan_.trate[at(g)] = rate(g);
  }

  // `gopavgrate` over the targets: every rate current, and the average.
  int32_t averaging() {
    if (stale_) {
      for (int g = 1; g <= v_.gops; ++g) plan_.trate[at(g)] = rate(g);
      stale_ = false;
    }
    return average(sumbits_);
  }

  // The average if the targets added up to `sum`.
  int32_t average(int64_t sum) const {
    return sumpics_ > 0 ? nint32(static_cast<long double>(sum) * v_.fps / sumpics_) : 0;
  }
  int64_t sumbits() const { return sumbits_; }

 private:
  int32_t rate(int g) const {
    const long double pb = perbit_[at(g)];
    return pb > 0.0L ? nint32(pb * plan_.target[at(g)]) : 0;
  }

  const p1view& v_;
  gopplan& plan_;
  std::vector<long double> perbit_;
  int64_t sumpics_ = 0;
  int64_t sumbits_ = 0;
  bool stale_ = true;
};

// One rescaling stage. Down (P above the average): GOPs above the working minimum x `down`;
// up: GOPs that `mayrise` allows x `up`; both rounded half up, fixed GOPs left out, until P
// crosses the average or the round limit. Returns the rounds run.
template <class Rise>
int64_t rescale(const p1view& v, gopplan& plan, planrates& pr, int32_t& p, float down, float up,
                Rise mayrise) {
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
      const int32_t t = plan.target[at(g)];
      const int32_t nt = roundhalf(static_cast<float>(t) * f);
      if (nt == t) continue;
      pr.settarget(g, nt);
      changed = true;
    }
    // The first round may find P stale (stage 2 starts from stage 1's P); a round that changed
    // nothing leaves the same state to every later round of the stage.
    p = pr.averaging();
    if ((lower ? p <= avg : p >= avg) || !changed) break;
  }
  return r;
}

// The unit steps: one bit more (or less) for every s-th GOP from GOP 1 that is not fixed, round
// after round while P stays on the same side of the average, then the next stride the other way.
// Within one run of rounds the same GOPs change by the same bit each round and P depends on the
// sum of the targets alone, so the number of rounds that run is found from the sum (the smallest
// that brings P across, or the rounds left to the limit) and applied at once. A run whose stride
// finds no GOP to change would spin to the limit; it ends the steps at once. Returns the rounds.
int64_t unitsteps(const p1view& v, gopplan& plan, planrates& pr, int32_t& p) {
  const int32_t avg = plan.avgrate;
  int64_t k = 0;
  if (p == avg) return 0;
  std::vector<int> touched;
  int s = 1;
  do {
    const int d = p < avg ? 1 : -1;
    auto crossed = [&](int32_t q) { return d > 0 ? q >= avg : q <= avg; };
    while (!crossed(p)) {
      touched.clear();
      int64_t headroom = INT64_MAX;  // rounds before a target reaches the 32-bit bound
      for (int g = 1; g <= v.gops; g += s) {
        if (plan.fixed[at(g)] != 0) continue;
        const int32_t t = plan.target[at(g)];
        const int64_t room = d > 0 ? int64_t{INT32_MAX} - t : t - int64_t{INT32_MIN};
        if (room == 0) continue;
        touched.push_back(g);
        headroom = std::min(headroom, room);
      }
      if (touched.empty()) return k;
      const auto c = static_cast<int64_t>(touched.size());
      // The rounds: the fewest m in 1..budget whose sum crosses, else the whole budget.
      const int64_t budget = std::min(unitrounds + 1 - k, headroom);
      int64_t lo = 1, hi = budget;
      if (!crossed(pr.average(pr.sumbits() + d * budget * c))) {
        lo = budget;
      } else {
        while (lo < hi) {
          const int64_t mid = lo + (hi - lo) / 2;
          if (crossed(pr.average(pr.sumbits() + d * mid * c)))
            hi = mid;
          else
            lo = mid + 1;
        }
      }
      for (int g : touched) plan.target[at(g)] += static_cast<int32_t>(d * lo);
      pr.resum();
      p = pr.averaging();
      k += lo;
      if (k > unitrounds) return k;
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
  planrates pr(v, plan);  // the rates stay pass 1's until the first averaging
  auto any = [](int) { return true; };
  r.stage[0] = rescale(v, plan, pr, p, 0.99f, 1.01f, any);
  // The boost changes the targets without a new average: stage 2 starts from stage 1's P.
  if (s.psydark) {
    gopdarkboost(v, plan);
    pr.resum();
  }
  tell(25);
  r.stage[1] = rescale(v, plan, pr, p, 0.999f, 1.001f, any);
  tell(50);
  gopmaxcap(v, plan.maxrate, plan);
  pr.resum();
  p = pr.averaging();
  const float maxrate = static_cast<float>(plan.maxrate);
  r.stage[2] = rescale(v, plan, pr, p, 0.9999f, 1.0001f, [&](int g) {
    return static_cast<float>(plan.trate[at(g)]) * 1.0001f < maxrate;
  });
  tell(75);
  r.unitsteps = unitsteps(v, plan, pr, p);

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
