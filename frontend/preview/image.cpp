#include "frontend/preview/image.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "frontend/shell/guistate.h"
#include "platform/files.h"
#include "platform/msgbox.h"

namespace ostrel {

namespace {

constexpr uint8_t black = 16, nochroma = 128;

std::size_t at(int line, int width) { return std::size_t(line) * std::size_t(width); }

// Moves a plane of `lines` lines of `width` bytes up by `d` lines (down when negative) and fills
// the lines that come in with `fill`.
void shiftplane(uint8_t* p, int width, int lines, int d, uint8_t fill) {
  if (d == 0 || lines <= 0) return;
  if (d >= lines || -d >= lines) {
    std::memset(p, fill, at(lines, width));
    return;
  }
  if (d > 0) {
    std::memmove(p, p + at(d, width), at(lines - d, width));
    std::memset(p + at(lines - d, width), fill, at(d, width));
  } else {
    std::memmove(p + at(-d, width), p, at(lines + d, width));
    std::memset(p, fill, at(-d, width));
  }
}

// Blanks `n` lines at the top (or the bottom) of a plane, at most all of them.
void blanklines(uint8_t* p, int width, int lines, int n, bool top, uint8_t fill) {
  n = std::min(n, lines);
  if (n <= 0) return;
  std::memset(top ? p : p + at(lines - n, width), fill, at(n, width));
}

// The page control that holds the preview: the group captioned "preview".
const ctltemplate* previewgroup(const dlgtemplate& t) {
  for (const ctltemplate& c : t.controls) {
    if (c.kind == ctlkind::group && c.caption == "preview") return &c;
  }
  return nullptr;
}

}  // namespace

std::size_t guibmp::filesize() const {
  if (bytes.size() < std::size_t(bmpheadlen)) return 0;
  return std::min<std::size_t>(bmpfilesize(bytes.data()), bytes.size());
}

rgb yuvtorgb(int y, int cb, int cr) {
  auto clamp255 = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  const int t = 76284 * (y - 16);
  const int d = cb - 128, e = cr - 128;
  // >> on a negative int is an arithmetic shift in C++20: the division rounds toward minus
  // infinity, as the conversion wants.
  return {clamp255((t + 104595 * e) >> 16), clamp255((t - 25625 * d - 53281 * e) >> 16),
          clamp255((t + 132252 * d) >> 16)};
}

void maskplanes(uint8_t* y, uint8_t* cb, uint8_t* cr, int w, int h, int lineshift, int masktop,
                int maskbottom) {
  const int cw = w / 2, ch = h / 2;
  shiftplane(y, w, h, lineshift, black);
  for (uint8_t* c : {cb, cr}) shiftplane(c, cw, ch, lineshift / 2, nochroma);
  for (bool top : {true, false}) {
    const int m = top ? masktop : maskbottom;
    if (m < 1) continue;
    blanklines(y, w, h, m, top, black);
    for (uint8_t* c : {cb, cr}) blanklines(c, cw, ch, m / 2, top, nochroma);
  }
}

void markpanscan(uint8_t* y, int w, int h, int offset16) {
  if (w != 720 && w != 704) return;
  const int m = w == 720 ? 90 : 88;
  const int o = offset16 / 16;  // whole pixels, toward zero
  const int left = std::clamp(m + o, 0, 2 * m), right = std::clamp(m - o, 0, 2 * m);
  for (int line = 0; line < h; ++line) {
    uint8_t* row = y + at(line, w);
    auto darken = [](uint8_t& p) { p = static_cast<uint8_t>(std::max(p - 128, 0)); };
    std::for_each(row, row + left, darken);
    std::for_each(row + w - right, row + w, darken);
    if (left >= 1) row[left - 1] = 0;
    if (right >= 1) row[w - right] = 0;
  }
}

void planestobmp(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int w, int h,
                 uint8_t* bmp) {
  const int rowbytes = bmprowbytes(w), cw = w / 2, ch = h / 2;
  for (int line = 0; line < h; ++line) {
    uint8_t* out = bmp + bmpheadlen + at(h - 1 - line, rowbytes);
    const uint8_t* yrow = y + at(line, w);
    // An odd last column or line shares the chroma sample before it: the planes hold w/2 x h/2.
    const std::size_t crow = at(std::min(line / 2, ch - 1), cw);
    for (int x = 0; x < w; ++x) {
      const std::size_t c = crow + std::size_t(std::min(x / 2, cw - 1));
      const rgb p = yuvtorgb(yrow[x], cb[c], cr[c]);
      out[3 * x] = p.b;
      out[3 * x + 1] = p.g;
      out[3 * x + 2] = p.r;
    }
    std::fill(out + 3 * w, out + rowbytes, uint8_t{0});
  }
  bmpheader(w, h, bmp);
}

std::string snapshotname(std::string_view edittext, int frame) {
  std::string digits(edittext.substr(0, 10));
  digits.erase(0, std::min(digits.find_first_not_of(' '), digits.size()));
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
    digits = std::to_string(std::max(frame, 0));
  }
  // Six digits and ".bmp" fill the ten characters; a longer number keeps all its digits.
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits + ".bmp";
}

bool ownsnapshot(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  uint8_t head[bmpheadlen];
  if (!in.read(reinterpret_cast<char*>(head), bmpheadlen)) return false;
  // Width and height: the header's little-endian words at 18 and 22.
  auto word = [&head](int at) {
    return static_cast<int32_t>(head[at] | head[at + 1] << 8 | head[at + 2] << 16 | uint32_t{head[at + 3]} << 24);
  };
  const int w = word(18), h = word(22);
  if (w < 1 || h < 1 || w > previewmaxw || h > previewmaxh) return false;
  uint8_t expect[bmpheadlen];
  bmpheader(w, h, expect);
  if (std::memcmp(head, expect, bmpheadlen) != 0) return false;
  in.seekg(0, std::ios::end);
  return static_cast<uint64_t>(in.tellg()) == bmpfilesize(head);
}

bool renderframe(guirun& g, int frame, uint8_t* y, uint8_t* cb, uint8_t* cr, bool write, std::string* why) {
  const int w = g.video.width, h = g.video.height;
  // The fetch refuses frames of other sizes, so no snapshot of one is asked for.
  if (w < 2 || h < 2 || w > previewmaxw || h > previewmaxh) return !write;
  const guistate& s = g.state;
  maskplanes(y, cb, cr, w, h, s.lineshift, s.masktop, s.maskbottom);
  if (s.panscanon) {
    markpanscan(y, w, h, offsetinforce(g.panscan, frame));
  }
  if (g.bmp.bytes.size() < guibmp::room) g.bmp.bytes.resize(guibmp::room);
  planestobmp(y, cb, cr, w, h, g.bmp.bytes.data());
  g.bmp.frame = frame;
  if (!write) return true;

  const dialog* zones = g.dlg.page(109);
  const std::string name =
      g.paths.progdir + snapshotname(zones ? zones->gettext(1603) : std::string(), frame);
  g.bmp.bmppath = name;
  if (fileexists(name) && !ownsnapshot(name) &&
      msgbox(zones, name + " was not written by Pavlune. Replace it with the snapshot?", "snapshot",
             mb_yesno | mb_iconwarning) != idyes) {
    if (why) *why = "bitmap not created, " + name + " was not replaced";
    return false;
  }
  const auto* data = reinterpret_cast<const char*>(g.bmp.bytes.data());
  std::string failed;
  bool made = false;
  if (replacefile(name, std::string_view(data, g.bmp.filesize()), failed, &made)) return true;
  if (why) {
    *why = std::string("bitmap creation failed, can't ") + (made ? "write" : "open") + " bitmap file, " + name + ": " +
           failed;
  }
  return false;
}

previewplace previewgeom(const dlgrect& frame, int aspect) {
  struct box {
    int w, h, x0, x1, y0, y1;
  };
  static constexpr box boxes[] = {{240, 240, 265, 505, 20, 260},
                                  {320, 240, 225, 545, 20, 260},
                                  {426, 240, 172, 598, 20, 260},
                                  {434, 200, 168, 602, 40, 240},
                                  {426, 240, 172, 598, 20, 260}};
  if (aspect < 1 || aspect > 5) return {};
  const box& b = boxes[aspect - 1];
  const float sx = static_cast<float>(frame.w) / 618.0f, sy = static_cast<float>(frame.h) / 296.0f;
  auto tx = [&](int v) { return frame.x + static_cast<int>(static_cast<float>(v) * sx); };
  auto ty = [&](int v) { return frame.y + static_cast<int>(static_cast<float>(v) * sy); };
  const int x0 = tx(b.x0), y0 = ty(b.y0), cw = tx(b.x1) - x0, ch = ty(b.y1) - y0;
  // At the standard size the box is the picture; in a larger or smaller page the picture keeps its
  // size centred in the box (a larger box leaves an even margin, a smaller one cuts both sides).
  return {{x0 + (cw - b.w) / 2, y0 + (ch - b.h) / 2, b.w, b.h}, {x0, y0, cw, ch}};
}

dlgrect previewframe(const dialog& page) {
  const auto [cw, ch] = page.clientsize();
  const dlgtemplate& t = page.layout();
  const ctltemplate* grp = previewgroup(t);
  if (!grp || t.w <= 0 || t.h <= 0) return {0, 0, cw, ch};
  // The group's centre in pixels, the template's dialog units scaled to the client area.
  const float ux = static_cast<float>(cw) / static_cast<float>(t.w);
  const float uy = static_cast<float>(ch) / static_cast<float>(t.h);
  const int gx = static_cast<int>((static_cast<float>(grp->x) + static_cast<float>(grp->w) / 2.0f) * ux);
  const int gy = static_cast<int>((static_cast<float>(grp->y) + static_cast<float>(grp->h) / 2.0f) * uy);
  // The design layout has its own size where the page has its standard size (dialog units of a
  // font 6 pixels wide and 13 high a character, as the view lays them out); the design frame grows
  // and shrinks with the page.
  const float sx = static_cast<float>(cw) / static_cast<float>((t.w * 6 + 2) / 4);
  const float sy = static_cast<float>(ch) / static_cast<float>((t.h * 13 + 4) / 8);
  return {gx - static_cast<int>(385.0f * sx), gy - static_cast<int>(140.0f * sy),
          static_cast<int>(618.0f * sx + 0.5f), static_cast<int>(296.0f * sy + 0.5f)};
}

void paintpreview(guirun& g, dialog& page) {
  const std::size_t bytes = g.bmp.filesize();
  if (bytes <= std::size_t(bmpheadlen)) return;
  const previewplace p = previewgeom(previewframe(page), g.state.aspect);
  if (p.area.empty()) return;
  // The page keeps its own copy: the next render rewrites the buffer while a view may still be
  // drawing this picture.
  auto image = std::make_shared<const std::vector<uint8_t>>(g.bmp.bytes.begin(),
                                                            g.bmp.bytes.begin() + long(bytes));
  page.drawbmp(std::move(image), p.area, p.clip);
}

}  // namespace ostrel
