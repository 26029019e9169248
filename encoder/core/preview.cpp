#include "encoder/core/preview.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/bmpimage.h"
#include "encoder/core/encrun.h"

namespace ostrel {

namespace {

// The design client area that the box and the zoom steps are given in.
constexpr float designw = 564.0f, designh = 449.0f;

// The box: left, top, right, bottom; the picture's vertical centre and the zoom steps' widths and
// left edges, each step centred on the box's centre (x = 453).
constexpr float boxleft = 348.0f, boxtop = 237.0f, boxright = 558.0f, boxbottom = 387.0f;
constexpr float boxwidth = 210.0f, boxheight = 150.0f;
constexpr float centrey = 312.0f;
constexpr float zoomwidth[] = {210.0f, 300.0f, 400.0f, 500.0f, 600.0f};
constexpr float zoomleft[] = {348.0f, 303.0f, 253.0f, 203.0f, 153.0f};

// Display height per unit of width by aspect code 1..4.
constexpr float aspectfactor[] = {1.0f, 0.75f, 0.5625f, 0.45249f};

uint8_t clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

int trunc(float v) { return static_cast<int>(v); }

}  // namespace

void yuv2bmp(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, int height,
             bool c420, bool c422, bool c444, uint8_t* bmp) {
  // The width is a multiple of 16: rows need no padding.
  bmpheader(width, height, bmp);

  // Chroma sample of pixel (x, r): shared by two neighbours across in 4:2:0 and 4:2:2, and by two
  // rows as well in 4:2:0. With no format flag the planes are taken as 4:2:0.
  const bool full = c444 && !c420 && !c422;
  const bool halfrows = c420 || (!c422 && !c444);
  const int cstride = full ? width : width / 2;
  for (int r = 0; r < height; ++r) {
    uint8_t* out = bmp + bmpheaderbytes + std::size_t(height - 1 - r) * std::size_t(3 * width);
    const uint8_t* yrow = y + std::size_t(r) * std::size_t(width);
    const std::size_t crow = std::size_t(halfrows ? r / 2 : r) * std::size_t(cstride);
    for (int x = 0; x < width; ++x) {
      const std::size_t ci = crow + std::size_t(full ? x : x / 2);
      const int c = 76284 * (yrow[x] - 16);
      const int d = cb[ci] - 128;
      const int e = cr[ci] - 128;
      out[3 * x] = clamp255((c + 132252 * d) >> 16);
      out[3 * x + 1] = clamp255((c - 25625 * d - 53281 * e) >> 16);
      out[3 * x + 2] = clamp255((c + 104595 * e) >> 16);
    }
  }
}

previewplace previewgeom(int clientw, int clienth, int zoom, int aspectcode) {
  const float sx = static_cast<float>(clientw) / designw;
  const float sy = static_cast<float>(clienth) / designh;
  previewplace p;
  p.box.x = trunc(boxleft * sx);
  p.box.y = trunc(boxtop * sy);
  p.box.w = trunc(boxright * sx) - p.box.x;
  p.box.h = trunc(boxbottom * sy) - p.box.y;
  if (zoom < 1 || zoom > 5 || aspectcode < 1 || aspectcode > 4) return p;
  const int yc = trunc(centrey * sy);
  p.area.w = trunc(zoomwidth[zoom - 1] * sx);
  p.area.h = trunc(aspectfactor[aspectcode - 1] * static_cast<float>(p.area.w));
  p.area.x = trunc(zoomleft[zoom - 1] * sx);
  p.area.y = yc - p.area.h / 2;
  return p;
}

dlgrect previewbox(int clientw, int clienth) {
  const float sx = static_cast<float>(clientw) / designw;
  const float sy = static_cast<float>(clienth) / designh;
  return {trunc(boxleft * sx), trunc(boxtop * sy), trunc(boxwidth * sx), trunc(boxheight * sy)};
}

void drawpreview(encrun& run) {
  jobstate& job = run.job;
  dialog* d = job.dialogrun ? job.dlg.get() : nullptr;
  if (!d) return;
  const auto [cw, ch] = d->clientsize();
  if (job.redraw.exchange(false)) d->fillblack(previewbox(cw, ch));
  const auto& bmp = run.mem.previewbmp;
  if (bmp.size() < bmpheaderbytes) return;
  // The dialog keeps a copy of the image as the header sizes it: the next GOP overwrites the
  // buffer while a view may still be drawing this one.
  const std::size_t bytes = std::min<std::size_t>(bmpfilesize(bmp.data()), bmp.size());
  auto image = std::make_shared<const std::vector<uint8_t>>(bmp.begin(), bmp.begin() + long(bytes));
  const previewplace p = previewgeom(cw, ch, job.zoom.load(), run.params.aspectcode);
  d->drawbmp(std::move(image), p.area, p.box);
}

void clearpreview(jobstate& job) {
  dialog* d = job.dialogrun ? job.dlg.get() : nullptr;
  if (!d) return;
  const auto [cw, ch] = d->clientsize();
  d->fillblack(previewbox(cw, ch));
}

void showpreview(encrun& run, int slot) {
  const jobstate& job = run.job;
  if (!job.dialogrun || !job.dlg || !job.previewon.load()) return;
  const encparams& ep = run.params;
  encmem& mem = run.mem;
  const std::size_t need = bmpheaderbytes + 3 * std::size_t(ep.width) * std::size_t(ep.height);
  if (slot < 1 || slot > mem.ring.ringsize || mem.previewbmp.size() < need) return;
  const auto s = static_cast<std::size_t>(slot);
  yuv2bmp(mem.pic(std::size_t(mem.ring.yoff[s])), mem.pic(std::size_t(mem.ring.uoff[s])),
          mem.pic(std::size_t(mem.ring.voff[s])), ep.width, ep.height, run.flags.chroma420,
          run.flags.chroma422, run.flags.chroma444, mem.previewbmp.data());
  drawpreview(run);
}

}  // namespace ostrel
