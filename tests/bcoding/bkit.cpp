/*
 * Builds the pieces the B-picture tests run on: bjob gives the B picture's job between the anchors
 * in fwdslot and bwdslot, and the plane accessors turn a slot and plane index into pointers inside
 * the bench memory through its offset tables. setref and setsrc write whole planes from a sample
 * function, so tests set anchor reconstructions and the B source directly. texture, noise and
 * movingframe make picture content that depends only on their arguments. gopstream joins a
 * sequence header, the coded pictures of the chosen slots and a sequence end code into one stream.
 */
#include "tests/bcoding/bkit.h"

#include <cmath>
#include <cstddef>

#include "encoder/bitstream/headers.h"

namespace ostrel::bkit {

// The job codes ring slot bslot into context slot bslot, so the source and the coded result share
// index 2. Its tempref is bslot - 1, that is 1, and its pictype is 3, which the group test also
// counts as a B picture.
picjob bbench::bjob() const {
  picjob j;
  j.ringslot = bslot;
  j.ctxslot = bslot;
  j.fwdslot = fwdslot;
  j.bwdslot = bwdslot;
  j.tempref = bslot - 1;
  j.pictype = 3;
  j.codedframe = 2;
  j.sizelimit = 1 << 24;
  j.qx1000 = 4000;
  j.srcframe = 1;
  return j;
}

// Planes are row-major with a stride equal to the width. Each value is cast to uint8_t, so a
// sample function should return values in 0..255.
static void fillplane(uint8_t* p, int w, int h, const planefn& f) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>(f(x, y));
}

uint8_t* bbench::refplane(int slot, int c) const { return mem.pic(mem.refpics.off(slot, c)); }
uint8_t* bbench::predplane(int c) const { return mem.pic(mem.predplanes.off(bslot, c)); }
int16_t* bbench::resplane(int c) const { return mem.p16(mem.resplanes.off(bslot, c)); }
uint8_t* bbench::srcplane(int c) const {
  // Source planes are found through the ring's per-slot offsets; any c other than 0 or 1 selects
  // V.
  const int64_t off = c == 0 ? mem.ring.yoff[bslot] : c == 1 ? mem.ring.uoff[bslot] : mem.ring.voff[bslot];
  return mem.pic(static_cast<std::size_t>(off));
}
void bbench::setref(int slot, int c, const planefn& f) {
  fillplane(refplane(slot, c), planewidth(c), planeheight(c), f);
}
void bbench::setsrc(int c, const planefn& f) { fillplane(srcplane(c), planewidth(c), planeheight(c), f); }

// The value is 125 plus at most 50 and 30 in size, so it stays within 45..205. The cast to int
// truncates toward zero.
int texture(int seed, int x, int y) {
  const double s = 0.37 + 0.05 * seed;
  const double v = 125 + 50 * std::sin(x * s + 0.7 * seed) * std::cos(y * 0.29 + seed) +
                   30 * std::sin((x + 2 * y) * 0.61 + seed);
  return static_cast<int>(v);
}

// Each coordinate and the seed are multiplied by their own constant and combined with XOR, then
// mixed by shifts and a multiply. The low 8 bits give 0..255, and the same inputs always give the
// same value.
int noise(int seed, int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(seed) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h & 255u);
}

test::picture movingframe(int t, int w, int h, int chroma) {
  test::picture p;
  // A chroma argument of 2 gives 4:2:2; any other value gives 4:2:0.
  p.width = w, p.height = h, p.chroma = chroma == 2 ? 422 : 420;
  p.y.resize(static_cast<std::size_t>(w) * h);
  p.u.resize(static_cast<std::size_t>(p.cw()) * p.ch());
  p.v.resize(p.u.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = texture(1, x - 3 * t, y - t), b = texture(2, x, y);
      // Luma blends the moving texture, shifted by 3t right and t down, with the still one. The
      // weights are (4 - t)/4 and t/4, so t = 1 gives (3a + b) / 4 and t = 4 gives the still
      // texture alone.
      p.y[static_cast<std::size_t>(y) * w + x] = static_cast<uint8_t>((a * (4 - t) + b * t) / 4);
    }
  for (int y = 0; y < p.ch(); ++y)
    for (int x = 0; x < p.cw(); ++x) {
      // Chroma is a simple ramp that shifts with t: U stays within 110..149 and V within 111..140.
      p.u[static_cast<std::size_t>(y) * p.cw() + x] = static_cast<uint8_t>(110 + (x * 3 + t * 5) % 40);
      p.v[static_cast<std::size_t>(y) * p.cw() + x] = static_cast<uint8_t>(140 - (y * 2 + t * 3) % 30);
    }
  return p;
}

std::vector<uint8_t> gopstream(bbench& bb, std::initializer_list<int> order) {
  std::vector<uint8_t> es;
  hdrbuf hb;
  putseqhdr(bb.hv, bb.qm.intra, bb.qm.inter, 0, 0, hb.bp);
  // bp.byte is how far the header writer got, so only the written header bytes are copied.
  es.insert(es.end(), hb.bytes.begin(), hb.bytes.begin() + hb.bp.byte);
  for (int k : order) {
    const picctx& c = bb.mem.ctx[static_cast<std::size_t>(k)];
    // Each slot's stored stream is copied only up to its sizebytes, in the order given.
    es.insert(es.end(), c.stream.begin(), c.stream.begin() + c.sizebytes);
  }
  // 00 00 01 B7 is the MPEG-2 sequence end code.
  es.insert(es.end(), {0x00, 0x00, 0x01, 0xB7});
  return es;
}

}  // namespace ostrel::bkit
