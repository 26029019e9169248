#include "framesource/servers/d2v/lastpicture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "framesource/servers/d2v/streamunits.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ostrel::d2v {

namespace {

// How far before the end the I picture and its sequence header are looked for: a GOP of
// high-rate video.
constexpr int64_t lookback = 8 << 20;

struct codecgone {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct packetgone {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct framegone {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The start codes' offsets in d (each at its first zero byte), in order.
std::vector<std::size_t> startcodes(const std::vector<uint8_t>& d) {
  std::vector<std::size_t> out;
  eachstartcode(d, 0, d.size(), [&out](std::size_t i) {
    out.push_back(i);
    return true;
  });
  return out;
}

}  // namespace

wholeness lastpicture(joinedview& v, int64_t from, int64_t end, int64_t to) {
  const int64_t lo = std::max(from, end - lookback);
  if (end <= lo || to < end) return wholeness::unknown;
  const std::vector<uint8_t> d = v.bytes(lo, static_cast<std::size_t>(to - lo));
  if (static_cast<int64_t>(d.size()) != to - lo) return wholeness::unknown;
  const std::vector<std::size_t> codes = startcodes(d);
  // The last picture that begins before `end`, the last I picture at or before it, and the last
  // sequence header before that.
  auto code = [&d](std::size_t i) { return d[i + 3]; };
  const std::size_t before = static_cast<std::size_t>(end - lo);
  auto last = std::find_if(codes.rbegin(), codes.rend(), [&](std::size_t i) { return code(i) == 0x00 && i + 4 <= before; });
  if (last == codes.rend()) return wholeness::unknown;
  auto type = [&d](std::size_t i) { return i + 5 < d.size() ? (d[i + 5] >> 3) & 7 : 0; };
  auto isintra = [&](std::size_t i) { return code(i) == 0x00 && type(i) == 1; };
  auto intra = std::find_if(last, codes.rend(), isintra);
  // A B picture may be shown ahead of its GOP's I picture, predicted from the GOP before too: the
  // decoding starts at the I picture before that one.
  if (intra != codes.rend() && type(*last) == 3) intra = std::find_if(std::next(intra), codes.rend(), isintra);
  if (intra == codes.rend()) return wholeness::unknown;
  auto seq = std::find_if(intra, codes.rend(), [&](std::size_t i) { return code(i) == 0xB3; });
  if (seq == codes.rend()) return wholeness::unknown;
  const std::size_t lastat = *last;

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  std::unique_ptr<AVCodecContext, codecgone> dec(codec ? avcodec_alloc_context3(codec) : nullptr);
  std::unique_ptr<AVPacket, packetgone> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, framegone> frame(av_frame_alloc());
  if (!dec || !pkt || !frame) return wholeness::unknown;
  dec->thread_count = 1;
  // Each picture as it is decoded, in decoding order, so that the last one sent is the last out.
  dec->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return wholeness::unknown;

  // One packet a picture: its headers before it and its slices, up to the next header or picture.
  wholeness result = wholeness::unknown;
  bool lastsent = false, lastrefused = false;
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      if (frame->pts == static_cast<int64_t>(lastat)) {
        const bool concealed = frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
        result = concealed ? wholeness::cut : wholeness::whole;
      }
      av_frame_unref(frame.get());
    }
  };
  const auto first = std::find(codes.begin(), codes.end(), *seq);
  std::size_t unit = *seq, picture = 0;
  bool haspicture = false, ended = false;
  for (auto c = first;; ++c) {
    const bool atend = c == codes.end();
    const uint8_t k = atend ? 0 : code(*c);
    // After an end code, the next picture or header begins the next unit: the bytes between belong
    // to no picture.
    if (ended && (k == 0x00 || k == 0xB3 || k == 0xB8)) {
      ended = false;
      unit = *c;
    }
    // A unit ends where a picture or a header that comes before one begins after its picture, and
    // at an end code.
    if (atend || (haspicture && (k == 0x00 || k == 0xB3 || k == 0xB8 || k == 0xB7))) {
      const std::size_t stop = atend ? d.size() : *c;
      if (haspicture) {
        if (av_new_packet(pkt.get(), static_cast<int>(stop - unit)) < 0) return wholeness::unknown;
        std::memcpy(pkt->data, d.data() + unit, stop - unit);
        pkt->pts = static_cast<int64_t>(picture);
        const int rc = avcodec_send_packet(dec.get(), pkt.get());
        av_packet_unref(pkt.get());
        if (picture == lastat) {
          lastsent = true;
          lastrefused = rc == AVERROR_INVALIDDATA;
        }
        drain();
      }
      if (atend) break;
      unit = *c;
      haspicture = false;
    }
    if (k == 0xB7) ended = true;
    if (k == 0x00) {
      haspicture = true;
      picture = *c;
    }
  }
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  if (lastsent && lastrefused) return wholeness::cut;
  return result;
}

bool picturerest(joinedview& v, int64_t from, int64_t end, int64_t to) {
  const int64_t lo = std::max(from, end - lookback);
  if (end <= lo || to < end) return false;
  const std::vector<uint8_t> d = v.bytes(lo, static_cast<std::size_t>(to - lo));
  if (static_cast<int64_t>(d.size()) != to - lo) return false;
  const std::vector<std::size_t> codes = startcodes(d);
  const std::size_t before = static_cast<std::size_t>(end - lo);
  auto code = [&d](std::size_t i) { return d[i + 3]; };
  auto last = std::find_if(codes.rbegin(), codes.rend(), [&](std::size_t i) { return code(i) == 0x00 && i + 4 <= before; });
  if (last == codes.rend()) return false;
  // The picture's height in slice rows, from the sequence header before it (none: unbounded).
  int rows = 175;
  if (auto seq = std::find_if(last, codes.rend(), [&](std::size_t i) { return code(i) == 0xB3; });
      seq != codes.rend() && *seq + 7 <= d.size()) {
    const int height = (d[*seq + 5] & 15) << 8 | d[*seq + 6];
    if (height > 0) rows = std::min(rows, (height + 15) / 16);
  }
  int slice = 0;  // the vertical position of the last slice, 0 before the first
  for (auto c = last.base(); c != codes.end(); ++c) {
    const uint8_t k = code(*c);
    const bool rest = *c + 4 > before;  // its code lies in the bytes after `end`
    if (k >= 0x01 && k <= 0xAF) {
      if (rest && (k < slice || k > rows)) return false;
      slice = k;
    } else if (k == 0xB5 || k == 0xB2) {
      if (rest && slice > 0) return false;  // an extension or user data after a slice
    } else if (rest) {
      return false;  // a picture or a header: the picture would end here
    }
  }
  return true;
}

}  // namespace ostrel::d2v
