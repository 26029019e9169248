// Test kit of the B-picture tests: a bench of real run records (the memory set-up) holding one
// B picture between two anchors whose reconstructions the tests write directly.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <vector>

#include "encoder/ipcoding/picjob.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel::bkit {

// Context slots of the fixture: forward anchor 1, B picture 2, backward anchor 3; the B picture's
// source sits in ring slot 2.
inline constexpr int fwdslot = 1, bslot = 2, bwdslot = 3;

// A sample function of a plane: value at (x, y).
using planefn = std::function<int(int x, int y)>;

struct bbench : ipkit::ipbench {
  explicit bbench(const ipkit::ipcase& c) : ipkit::ipbench(c) {}

  // The B picture's job: ring slot 2, context slot 2 between anchors 1 and 3.
  picjob bjob() const;
  // Fills plane c (0 Y, 1 U, 2 V) of an anchor's reconstruction or of the B picture's source.
  void setref(int slot, int c, const planefn& f);
  void setsrc(int c, const planefn& f);
  uint8_t* refplane(int slot, int c) const;
  uint8_t* srcplane(int c) const;
  uint8_t* predplane(int c) const;
  int16_t* resplane(int c) const;
  int planewidth(int c) const { return c == 0 ? ep.width : ep.cwidth; }
  int planeheight(int c) const { return c == 0 ? ep.height : ep.cheight; }
  mbinfo& mb(int n) { return mem.ctx[bslot].mb[static_cast<std::size_t>(n)]; }
};

// Frame t of a moving picture: a texture moving 3 pixels right and 1 down per frame, cross-fading
// into a second, still texture, so that some macroblocks prefer the average of two anchors.
test::picture movingframe(int t, int w, int h, int chroma);

// Sequence header, the pictures of the given context slots in that (coding) order, sequence end.
std::vector<uint8_t> gopstream(bbench& bb, std::initializer_list<int> order);

// A smooth-but-detailed texture with values inside 16..235.
int texture(int seed, int x, int y);

// Random values 0..255 by position, fixed by seed.
int noise(int seed, int x, int y);

}  // namespace ostrel::bkit
