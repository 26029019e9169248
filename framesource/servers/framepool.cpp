#include "framesource/servers/framepool.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace ostrel {

namespace {

struct freer {
  void operator()(uint8_t* p) const { std::free(p); }
};
using block = std::unique_ptr<uint8_t, freer>;

// Spare blocks of one size kept for reuse; more go back to the system. A decoder holds a few
// reference pictures and the servers hold one frame per clip, so a handful per size is enough.
constexpr std::size_t sparemax = 8;

// The spare blocks by size. Shared by the pool and every block given out, so that a block let
// go after the pool itself (at process exit) still finds it.
struct spares {
  std::mutex lock;
  std::map<std::size_t, std::vector<block>> bysize;

  block take(std::size_t bytes) {
    std::lock_guard<std::mutex> g(lock);
    auto it = bysize.find(bytes);
    if (it == bysize.end() || it->second.empty()) return block();
    block b = std::move(it->second.back());
    it->second.pop_back();
    return b;
  }
  // Keeps the block for reuse, or frees it (also when keeping it would need memory).
  void give(block b, std::size_t bytes) noexcept {
    std::lock_guard<std::mutex> g(lock);
    try {
      std::vector<block>& list = bysize[bytes];
      if (list.size() < sparemax) list.push_back(std::move(b));
    } catch (...) {
    }
  }
};

const std::shared_ptr<spares>& pool() {
  static const std::shared_ptr<spares> p = std::make_shared<spares>();
  return p;
}

// The formats whose pictures the servers hand on without a copy.
bool pooledformat(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUYV422 || format == AV_PIX_FMT_BGRA;
}

// Bytes after every plane: decoders' wide loads may read a little past a plane's last row.
constexpr int planeslack = 128;

void releaseblock(void* opaque, uint8_t*) {
  std::unique_ptr<std::shared_ptr<uint8_t>> held(static_cast<std::shared_ptr<uint8_t>*>(opaque));
}

int getbuffer(AVCodecContext* dec, AVFrame* f, int flags) {
  if (!(dec->codec->capabilities & AV_CODEC_CAP_DR1) || !pooledformat(f->format))
    return avcodec_default_get_buffer2(dec, f, flags);
  const auto format = static_cast<AVPixelFormat>(f->format);
  int w = f->width, h = f->height;
  int align[AV_NUM_DATA_POINTERS] = {};
  avcodec_align_dimensions2(dec, &w, &h, align);
  int coded[4] = {}, visible[4] = {};
  if (av_image_fill_linesizes(coded, format, w) < 0 || av_image_fill_linesizes(visible, format, f->width) < 0)
    return AVERROR(EINVAL);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  const int planes = av_pix_fmt_count_planes(format);
  std::size_t offset[4] = {}, bytes = 0;
  for (int p = 0; p < planes; ++p) {
    // A multiple of 64 and of the decoder's own alignment (both powers of two), wider than the
    // row and at least the coded row.
    const int step = std::max(64, align[p]);
    const int pitch = std::max(framepitch(visible[p]), (coded[p] + step - 1) / step * step);
    const int rows = p == 0 ? h : AV_CEIL_RSHIFT(h, d->log2_chroma_h);
    f->linesize[p] = pitch;
    offset[p] = bytes;
    bytes += static_cast<std::size_t>(pitch) * static_cast<std::size_t>(rows) + planeslack;
  }
  std::shared_ptr<uint8_t> mem = poolblock(bytes);
  if (!mem) return AVERROR(ENOMEM);
  auto held = std::make_unique<std::shared_ptr<uint8_t>>(mem);
  f->buf[0] = av_buffer_create(mem.get(), bytes, releaseblock, held.get(), 0);
  if (!f->buf[0]) return AVERROR(ENOMEM);
  held.release();  // the buffer owns it now; releaseblock takes it back
  for (int p = 0; p < planes; ++p) f->data[p] = mem.get() + offset[p];
  f->extended_data = f->data;
  return 0;
}

}  // namespace

std::shared_ptr<uint8_t> poolblock(std::size_t bytes) {
  bytes = std::max<std::size_t>((bytes + 63) / 64 * 64, 64);
  const std::shared_ptr<spares>& p = pool();
  block b = p->take(bytes);
  if (!b) b.reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
  if (!b) return nullptr;
  return std::shared_ptr<uint8_t>(b.release(), [p, bytes](uint8_t* q) { p->give(block(q), bytes); });
}

void pooldecoder(AVCodecContext* dec) { dec->get_buffer2 = getbuffer; }

}  // namespace ostrel
