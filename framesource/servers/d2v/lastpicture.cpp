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

// The last start code whose code byte lies before `end` and not before `lo` + 3, for which
// `wanted(code, type)` holds (`type`: a picture's picture_coding_type, 0 for other codes): its
// offset, else -1. The bytes are read backwards a block at a time, so that a look finds a code
// near `end` at the cost of the bytes between.
template <class F>
int64_t lastcode(joinedview& v, int64_t lo, int64_t end, F wanted) {
  constexpr int64_t block = 64 << 10;
  for (int64_t hi = end; hi > lo;) {
    const int64_t from = std::max(lo, hi - block);
    // Three bytes more before the block for a code that begins in the block before, and two after
    // it for a picture's type.
    const int64_t at = std::max(lo, from - 3);
    const std::vector<uint8_t> d = v.bytes(at, static_cast<std::size_t>(hi - at + 2));
    int64_t found = -1;
    eachstartcode(d, 0, d.size(), [&](std::size_t i) {
      const int64_t pos = at + static_cast<int64_t>(i);
      if (pos + 4 > hi || pos + 3 < from) return pos + 4 <= hi;
      const uint8_t code = d[i + 3];
      const int type = code == 0x00 && i + 5 < d.size() && pos + 6 <= end ? (d[i + 5] >> 3) & 7 : 0;
      if (wanted(code, type)) found = pos;
      return true;
    });
    if (found >= 0) return found;
    hi = from;
  }
  return -1;
}

// Decodes the pictures of `d`, which begins with the sequence header before the I picture the
// decoding starts from, one packet a picture: whether the picture at `lastat` is whole.
wholeness decodelast(const std::vector<uint8_t>& d, const std::vector<std::size_t>& codes, std::size_t lastat) {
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
  std::size_t unit = 0, picture = 0;
  bool haspicture = false, ended = false;
  for (auto c = codes.begin();; ++c) {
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
  // The last picture that begins before `end`, the last I picture at or before it (a B picture may
  // be shown ahead of its GOP's I picture, predicted from the GOP before too: then the one before
  // that, where there is one), and the last sequence header before that: where the decoding starts.
  int picturetype = 0;
  const int64_t picture = lastcode(v, lo, end, [&](uint8_t code, int type) {
    if (code != 0x00) return false;
    picturetype = type;
    return true;
  });
  if (picture < 0) return wholeness::unknown;
  int64_t start = known ? known->startof(picture) : -1;
  if (start < 0) {
    auto intrabefore = [&v, lo](int64_t at) {
      return lastcode(v, lo, at, [](uint8_t code, int type) { return code == 0x00 && type == 1; });
    };
    auto headerbefore = [&v, lo](int64_t at) {
      return at < 0 ? -1 : lastcode(v, lo, at, [](uint8_t code, int) { return code == 0xB3; });
    };
    const int64_t intra = intrabefore(picture + 4);
    start = headerbefore(intra);
    if (start < 0) return wholeness::unknown;
    // A B picture from the I picture before its own, where one with a sequence header before it
    // lies near enough; else (a stream's first GOP) from its own: those after it decode from it,
    // and those ahead of it give no picture, and so no answer.
    if (picturetype == 3)
      if (const int64_t earlier = headerbefore(intrabefore(intra)); earlier >= 0) start = earlier;
    if (known) known->startis(picture, start);
  }
  if (known)
    if (const wholeness* w = known->find(start, picture, to)) return *w;
  const std::vector<uint8_t> d = v.bytes(start, static_cast<std::size_t>(to - start));
  if (static_cast<int64_t>(d.size()) != to - start) return wholeness::unknown;
  const wholeness w = decodelast(d, startcodes(d), static_cast<std::size_t>(picture - start));
  if (known) known->keep(start, picture, to, w);
  return w;
}

wholeness endedpicture(const std::vector<uint8_t>& d, std::size_t end) {
  const std::vector<std::size_t> codes = startcodes(d);
  auto type = [&d](std::size_t i) { return i + 5 < d.size() ? (d[i + 5] >> 3) & 7 : 0; };
  // The last picture that begins before `end`, the I pictures and sequence headers before it.
  std::size_t picture = 0, intra = 0, earlier = 0, start = 0, before = 0;
  bool found = false;
  for (const std::size_t i : codes) {
    if (i + 4 > end) break;
    const uint8_t k = d[i + 3];
    if (k == 0xB3) before = i + 1;  // one past, so that 0 is none
    if (k != 0x00) continue;
    picture = i;
    found = true;
    if (type(i) == 1 && before > 0) {
      earlier = intra;
      intra = i + 1;
      start = before;
    }
  }
  if (!found || start == 0) return wholeness::unknown;
  // What ends it: the first picture, sequence or GOP header or end code after it, not wholly the
  // stream's own bytes.
  const auto ends = std::find_if(codes.begin(), codes.end(), [&](std::size_t i) {
    const uint8_t k = d[i + 3];
    return i > picture && (k == 0x00 || k == 0xB3 || k == 0xB8 || k == 0xB7);
  });
  if (ends == codes.end() || *ends + 4 <= end) return wholeness::unknown;
  // A B picture from the I picture before its own where one lies before it (see lastpicture).
  std::size_t from = start - 1;
  if (type(picture) == 3 && earlier > 0) {
    std::size_t header = 0;
    for (const std::size_t i : codes) {
      if (i + 4 > earlier - 1) break;
      if (d[i + 3] == 0xB3) header = i + 1;
    }
    if (header > 0) from = header - 1;
  }
  const std::vector<uint8_t> part(d.begin() + static_cast<std::ptrdiff_t>(from), d.end());
  return decodelast(part, startcodes(part), picture - from);
}

bool esfollows(joinedview& v, int64_t from, int64_t end, int64_t to, bool cut, trials* known) {
  if (to < end) return false;
  // The stream's picture height in slice rows, and whether it has extensions (MPEG-2), from its
  // first sequence header.
  trials::layout form = known ? known->layoutof(from) : trials::layout{};
  if (form.rows == 0) {
    const std::vector<uint8_t> h = v.bytes(from, 64 << 10);
    form.rows = 175;
    eachstartcode(h, 0, h.size(), [&](std::size_t i) {
      if (h[i + 3] != 0xB3) return true;
      const int height = i + 7 <= h.size() ? (h[i + 5] & 15) << 8 | h[i + 6] : 0;
      if (height > 0 && height <= 2800) form.rows = (height + 15) / 16;
      eachstartcode(h, i + 4, h.size(), [&](std::size_t k) {
        form.mpeg2 = h[k + 3] == 0xB5 && k + 4 < h.size() && h[k + 4] >> 4 == 1;
        return false;
      });
      return false;
    });
    if (known) known->layoutis(from, form);
  }
  // Where the stream stands at `end` is set by its last picture or header before it and the
  // start codes after that.
  constexpr int64_t reach = 1 << 20;
  const int64_t lo = std::max(from, end - reach);
  const int64_t anchor = lastcode(v, lo, end, [](uint8_t code, int) {
    return code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7;
  });
  const int64_t first = anchor >= 0 ? anchor : lo;
  const std::vector<uint8_t> d = v.bytes(first, static_cast<std::size_t>(to - first));
  if (static_cast<int64_t>(d.size()) != to - first) return false;
  const std::size_t before = static_cast<std::size_t>(end - first);
  return syntaxfollows(d, before, esstate::unknown, form.mpeg2, form.rows, cut);
}

bool syntaxfollows(const std::vector<uint8_t>& d, std::size_t before, esstate state, bool mpeg2, int rows, bool cut) {
  using at = esstate;
  int row = 0;  // the last slice's vertical position
  bool ok = true;
  eachstartcode(d, 0, d.size(), [&](std::size_t i) {
    const uint8_t k = d[i + 3];
    const bool rest = i + 4 > before;  // its code lies in the bytes after `before`
    const bool own = i < before;       // its zero bytes are the stream's own (a code cut apart)
    const bool slice = k >= 0x01 && k <= 0xAF;
    bool allowed = true;
    switch (state) {
      case at::unknown:
      case at::ended:  // the bytes after an end code belong to no picture, up to a header
        allowed = videocode(k);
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
        // The cut picture would end here, unless the stream's own last bytes began this code.
        if (rest && cut && !slice && !own) allowed = false;
        break;
    }
    if (slice && k > rows) allowed = false;
    if (rest && !allowed) {
      ok = false;
      return false;
    }
    // Where the stream stands after it (the bytes before `before` set it whatever they hold).
    if (k == 0xB3) {
      state = at::sequence;
    } else if (k == 0xB8) {
      state = at::gop;
    } else if (k == 0x00) {
      state = at::picture;
      row = 0;
    } else if (k == 0xB5) {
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
