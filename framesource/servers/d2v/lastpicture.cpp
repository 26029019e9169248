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

// Decodes the pictures of `d` from the sequence header at `seqat` (before the I picture the
// decoding starts from) on, one packet a picture: whether the picture at `lastat` is whole.
wholeness decodelast(const std::vector<uint8_t>& d, const std::vector<std::size_t>& codes, std::size_t lastat,
                     std::size_t seqat) {
  auto code = [&d](std::size_t i) { return d[i + 3]; };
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
  const auto first = std::find(codes.begin(), codes.end(), seqat);
  std::size_t unit = seqat, picture = 0;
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

}  // namespace

wholeness lastpicture(joinedview& v, int64_t from, int64_t end, int64_t to, trials* known) {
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
  // The answer rests on the bytes from the sequence header to `to` alone.
  const int64_t start = lo + static_cast<int64_t>(*seq), picture = lo + static_cast<int64_t>(lastat);
  if (known)
    if (const wholeness* w = known->find(start, picture, to)) return *w;
  const wholeness w = decodelast(d, codes, lastat, *seq);
  if (known) known->keep(start, picture, to, w);
  return w;
}


bool esfollows(joinedview& v, int64_t from, int64_t end, int64_t to, bool cut) {
  // The start codes before `end` that set where the stream stands: those of its last picture and
  // the headers before it lie within a GOP's reach.
  constexpr int64_t reach = 1 << 20;
  const int64_t lo = std::max(from, end - reach);
  if (to < end) return false;
  const std::vector<uint8_t> d = v.bytes(lo, static_cast<std::size_t>(to - lo));
  if (static_cast<int64_t>(d.size()) != to - lo) return false;
  const std::size_t before = static_cast<std::size_t>(end - lo);
  enum class at : uint8_t { unknown, sequence, gop, picture, pictureext, slice, ended };
  at state = at::unknown;
  bool mpeg2 = false;  // the stream has extensions: a picture header is followed by its own
  int rows = 175;      // the picture's height in slice rows (a sequence header's)
  int row = 0;         // the last slice's vertical position
  bool ok = true;
  eachstartcode(d, 0, d.size(), [&](std::size_t i) {
    const uint8_t k = d[i + 3];
    const bool rest = i + 4 > before;  // its code lies in the bytes after `end`
    const bool slice = k >= 0x01 && k <= 0xAF;
    bool allowed = true;
    switch (state) {
      case at::unknown:
      case at::ended:  // the bytes after an end code belong to no picture, up to a header
        allowed = !(k >= 0xB9 || k == 0xB0 || k == 0xB1 || k == 0xB4 || k == 0xB6);
        break;
      case at::sequence:
        allowed = k == 0xB5 || k == 0xB2 || k == 0xB8 || k == 0x00;
        break;
      case at::gop:
        allowed = k == 0xB2 || k == 0x00;
        break;
      case at::picture:
        allowed = k == 0xB5 || (!mpeg2 && (k == 0xB2 || slice));
        break;
      case at::pictureext:
        allowed = k == 0xB5 || k == 0xB2 || slice;
        break;
      case at::slice:
        allowed = (slice && k >= row) || k == 0x00 || k == 0xB3 || k == 0xB8 || k == 0xB7;
        if (rest && cut && !slice) allowed = false;  // the cut picture would end here
        break;
    }
    if (slice && k > rows) allowed = false;
    if (rest && !allowed) {
      ok = false;
      return false;
    }
    // Where the stream stands after it (the bytes before `end` set it whatever they hold).
    if (k == 0xB3) {
      state = at::sequence;
      if (i + 7 <= d.size()) {
        const int height = (d[i + 5] & 15) << 8 | d[i + 6];
        rows = height > 0 && height <= 2800 ? (height + 15) / 16 : 175;
      }
    } else if (k == 0xB8) {
      state = at::gop;
    } else if (k == 0x00) {
      state = at::picture;
      row = 0;
    } else if (k == 0xB5) {
      // A sequence or picture coding extension: an MPEG-2 stream, whose pictures have their own.
      const int id = i + 4 < d.size() ? d[i + 4] >> 4 : 0;
      mpeg2 = mpeg2 || id == 1 || id == 8;
      if (state == at::picture || state == at::pictureext) state = at::pictureext;
    } else if (slice) {
      state = at::slice;
      row = k;
    } else if (k == 0xB7) {
      state = at::ended;
    }
    return true;
  });
  return ok;
}

}  // namespace ostrel::d2v
