// The intermediate pass of a two-pass encode: the first pass's statistics become the plan of the
// second, a bit budget per GOP whose bitrates average the requested average bitrate (the darkest
// GOPs and the GOPs at the working maximum held fixed), and a planned quantiser per GOP from a
// fixed bits-to-quantiser model. It also sets the size cap of every picture and, when the trend
// switch is on, the trend marks.
//
// `interpass` is a pure function of the statistics and the settings; the pass-2 stage shows its
// progress and writes its log block and info line (`iploglines`, `ipinfoline`).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encoder/ratecontrol/planhelp.h"
#include "encoder/core/rcplan.h"

namespace ostrel {

struct ipsettings {
  int32_t avgrate = 0;       // requested average bitrate, bit/s
  int32_t maxrate = 0;       // maximum bitrate, bit/s
  int32_t bias = 0;          // 0..100
  float minbrfactor = 1.0f;  // 0.5..2.0
  int32_t vbvbytes = 0;      // declared decoder buffer in bytes
  bool psytrend = true;      // trend marks
  bool psydark = true;       // dark-GOP boost
};

// How the rescaling went, for tests and the bench.
struct iprounds {
  int64_t stage[3] = {0, 0, 0};  // rounds of rescaling stages 1..3
  int64_t unitsteps = 0;         // rounds of unit steps
};

// The plan: `gopplan` of GOPs 1..v.gops (every field, `fixed` cleared first), the caps, the marks
// when the trend switch is on. `progress` (may be empty) hears 25, 50 and 75 as the stages end.
// The result is the plan's average bitrate P: the requested average unless a stage reached its
// round limit. A stage stops early when a round changes no target (every GOP fixed, targets too
// small to move): the rounds left could change nothing either.
int32_t interpass(const p1view& v, const ipsettings& s, gopplan& plan, sizecaps& caps,
                  trendtab& marks, const std::function<void(int)>& progress = {},
                  iprounds* rounds = nullptr);

// The bits-to-quantiser model at x = planned / pass-1 bits of a GOP: linear below 0.2 and above
// 1.5 (single precision), a polynomial in 1/x in between (double precision); not clamped.
double qmodel(float x);

// A GOP's planned quantiser: the model at the ratio of its planned to its pass-1 bitrate, within
// 1.0..31.0 (a ratio that is not a number gives 1.0).
float qplanof(int32_t gopbits, int32_t target, int pictures, double fps);

// The three result lines of the log: the plan's bitrate in kbit/s, the estimated stream size in
// KiB over `duration` seconds of video, and the intermediate pass's own time `secs`.
std::vector<std::string> iploglines(int32_t p, double duration, float secs);

// The result line of the progress dialog's info line: the plain form when the plan reached the
// requested average, else the WARNING form with its tail (the long one above bias 50).
std::string ipinfoline(int32_t p, int32_t avgrate, int32_t bias);

}  // namespace ostrel
