#include "framesource/maskshift.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

namespace {

// One plane as bytes; every range is cut to it.
struct plane {
  uint8_t* p;
  int64_t size;

  // Moves len bytes from `from` to `to` (overlap allowed), keeping only the bytes whose source
  // and destination both lie inside the plane.
  void move(int64_t to, int64_t from, int64_t len) const {
    const int64_t skip = std::max<int64_t>({0, -to, -from});
    to += skip;
    from += skip;
    len = std::min({len - skip, size - to, size - from});
    if (len > 0) std::memmove(p + to, p + from, static_cast<std::size_t>(len));
  }

  // Fills the bytes of [start, start + len) that lie inside the plane.
  void fill(int64_t start, int64_t len, uint8_t value) const {
    const int64_t a = std::max<int64_t>(start, 0);
    const int64_t b = std::min(start + std::max<int64_t>(len, 0), size);
    if (b > a) std::memset(p + a, value, static_cast<std::size_t>(b - a));
  }
};

}  // namespace

void maskshift(uint8_t* y, uint8_t* u, uint8_t* v, int width, int height, bool chroma422,
               const maskcfg& m) {
  const int64_t w = width;
  const int64_t h = height;
  const int64_t cw = w / 2;
  const int64_t ch = h / 2;
  const int64_t cn = chroma422 ? w * h / 2 : w * h / 4;
  const plane py{y, w * h};
  const plane pc[2] = {{u, cn}, {v, cn}};
  const uint8_t cfill[2] = {m.fill[1], m.fill[2]};

  // Offsets of a count of lines in a chroma plane, and the chroma lines left above a count.
  // In 4:2:0 a chroma line covers two luma lines: k luma lines are k x cw / 2 bytes.
  const auto cbytes = [&](int64_t k) { return chroma422 ? k * cw : k * cw / 2; };
  const auto crest = [&](int64_t k) { return chroma422 ? (h - k) * cw : (ch - k / 2) * cw; };

  if (m.shift > 0) {
    const int64_t s = m.shift;
    py.move(0, s * w, (h - s) * w);
    py.fill(w * h - s * w, s * w, m.fill[0]);
    for (int k = 0; k < 2; ++k) {
      pc[k].move(0, cbytes(s), crest(s));
      pc[k].fill(cn - cbytes(s), cbytes(s), cfill[k]);
    }
  } else if (m.shift < 0) {
    const int64_t c = -int64_t{m.shift};
    py.move(c * w, 0, (h - c) * w);
    py.fill(0, c * w, m.fill[0]);
    for (int k = 0; k < 2; ++k) {
      pc[k].move(cbytes(c), 0, crest(c));
      pc[k].fill(0, cbytes(c), cfill[k]);
    }
  }

  if (m.top > 0) {
    const int64_t t = m.top;
    py.fill(0, t * w, m.fill[0]);
    for (int k = 0; k < 2; ++k) pc[k].fill(0, cbytes(t), cfill[k]);
  }

  if (m.bottom > 0) {
    // The lines from the bottom count's first line to the plane's end; a count of the height or
    // more covers the whole plane.
    const int64_t b = m.bottom;
    py.fill((h - b) * w, b * w, m.fill[0]);
    for (int k = 0; k < 2; ++k) pc[k].fill(crest(b), cbytes(b), cfill[k]);
  }
}

}  // namespace ostrel
