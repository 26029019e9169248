// Helpers of the reader tests: a scripted source, pictures with known field statistics, and a
// bench that owns a run, the records of the memory set-up and a reader's environment.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "framesource/readsrc.h"
#include "tests/app/harness.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel::readkit {

using ipkit::picture;

// A source whose frame n is made by a function, with frames that fail to come.
class scripted : public framefetch {
 public:
  std::function<picture(int)> make;
  std::set<int> failing;
  std::atomic<int> calls{0};

  int fetch(int frame, uint8_t* y, uint8_t* u, uint8_t* v) override {
    ++calls;
    if (failing.count(frame)) return 6;
    const picture p = make(frame);
    std::memcpy(y, p.y.data(), p.y.size());
    std::memcpy(u, p.u.data(), p.u.size());
    std::memcpy(v, p.v.data(), p.v.size());
    return 0;
  }
};

// A textured picture, the same in both fields' statistics, whose luma carries `seed`.
inline picture textured(int w, int h, int seed, int chroma = 420) {
  std::mt19937 rng(static_cast<unsigned>(seed) * 7919u + 1);
  picture p = ipkit::flat(w, h, chroma, 0, 0, 0);
  for (auto& s : p.y) s = uint8_t(60 + rng() % 120);
  for (auto& s : p.u) s = uint8_t(100 + rng() % 40);
  for (auto& s : p.v) s = uint8_t(110 + rng() % 40);
  return p;
}

// Every macroblock combed: one field bright and the other dark, alternating from macroblock
// column to column, so the frame's two fields have the same mean luma.
inline picture combedpic(int w, int h, int seed) {
  picture p = textured(w, h, seed);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      uint8_t& s = p.y[std::size_t(r) * w + x];
      const bool bright = (x / 16) % 2 == r % 2;
      s = uint8_t((bright ? 200 : 40) + (s & 7));
    }
  return p;
}

// The fields differ in mean luma by 30 %, their texture alike.
inline picture fieldflicker(int w, int h, int seed) {
  picture p = textured(w, h, seed);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      uint8_t& s = p.y[std::size_t(r) * w + x];
      s = uint8_t(r % 2 ? 130 + (s & 15) : 100 + (s & 15));
    }
  return p;
}

struct readbench {
  explicit readbench(const ipkit::ipcase& c, bool dialogrun = false)
      : h(dialogrun), b(c), env(h.run, b.mem, b.ep, b.ef, b.mask, st, src) {
    ringstart(b.mem.ring, b.ep.firstframe, b.ep.lastframe);
    pc.framesleft = b.ep.nframes;
    b.ef.autogop = false;
    b.ep.goplen = 4;
    b.ep.bframes = 0;
    b.ep.maxbframes = 2;
    b.ep.autogoplen = 8;
  }
  struct withmask : ipkit::ipbench {
    using ipkit::ipbench::ipbench;
    maskcfg mask;
  };

  runharness h;
  withmask b;
  readstate st;
  scripted src;
  passcounters pc;
  hdrvals hv;
  readenv env;

  const uint8_t* y(int slot) const { return b.mem.pic(std::size_t(b.mem.ring.yoff[slot])); }
  const frameinfo& info(int slot) const { return b.mem.info[std::size_t(slot)]; }
  // One direct call with the stop slot at `stop`; returns the decided GOP length.
  int read1s(int stop) {
    b.mem.ring.gopbase = stop;
    int32_t n = 0, bc = 0;
    readsrc1s(env, pc, hv, n, bc);
    return n;
  }
};

inline ipkit::ipcase small(int slots, int frames) {
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.slots = slots;
  c.frames = frames;
  return c;
}

// Frame n's luma is n everywhere (and its chroma 100 + n), so a slot tells which frame it holds.
inline picture numberpic(int n) {
  return ipkit::flat(96, 64, 420, uint8_t(n), uint8_t(100 + n), uint8_t(50 + n));
}

}  // namespace ostrel::readkit
