#include "framesource/servers/d2v/d2vvideo.h"

#include <algorithm>
#include <cstring>

#include "framesource/servers/framepool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ostrel::d2v {

namespace {

// frame_rate_code of ISO/IEC 13818-2 table 6-4.
bool coderate(int code, uint32_t& num, uint32_t& den) {
  static const uint32_t rates[9][2] = {{0, 0},       {24000, 1001}, {24, 1},
                                       {25, 1},      {30000, 1001}, {30, 1},
                                       {50, 1},      {60000, 1001}, {60, 1}};
  if (code < 1 || code > 8) return false;
  num = rates[code][0];
  den = rates[code][1];
  return true;
}

std::string chromaname(int chroma) {
  switch (chroma) {
    case 1: return "4:2:0";
    case 2: return "4:2:2";
    case 3: return "4:4:4";
    default: return "chroma_format " + std::to_string(chroma);
  }
}

}  // namespace

d2vvideo::d2vvideo()
    : frm_(av_frame_alloc()), pkt_(av_packet_alloc()), pic_(av_frame_alloc()), held_(av_frame_alloc()) {}

d2vvideo::~d2vvideo() {
  avcodec_free_context(&dec_);
  av_frame_free(&frm_);
  av_frame_free(&pic_);
  av_frame_free(&held_);
  av_packet_free(&pkt_);
}

bool d2vvideo::open(const std::string& path, int onlyversion, std::string& error) {
  if (!frm_ || !pkt_ || !pic_ || !held_) {
    error = "out of memory";
    return false;
  }
  if (!readproject(path, onlyversion, proj_, error)) return false;
  if (!src_.open(proj_.files, error)) return false;
  int64_t held = 0;
  if (!scanunits(src_, units_, seq_, held, error)) return false;
  if (seq_.chroma != 1 && seq_.chroma != 2) {
    error = "only 4:2:0 and 4:2:2 video is served";
    return false;
  }
  // Every frame is served whole in the size and chroma format of the project's first sequence
  // header (of the two after it, where they undo a damaged first one): a stream that changes them
  // cannot be, and is refused rather than cropped, padded or decoded wrongly.
  if (seq_.changeat.file >= 0) {
    const std::size_t f = static_cast<std::size_t>(seq_.changeat.file);
    const std::string name = "\"" + (f < proj_.files.size() ? proj_.files[f] : std::string()) + "\"";
    if (seq_.changewidth != seq_.width || seq_.changeheight != seq_.height)
      error = name + " changes the picture size from " + std::to_string(seq_.width) + "x" + std::to_string(seq_.height) +
              " to " + std::to_string(seq_.changewidth) + "x" + std::to_string(seq_.changeheight);
    else
      error = name + " changes the chroma format from " + chromaname(seq_.chroma) + " to " + chromaname(seq_.changechroma);
    return false;
  }
  // In 64 bits: clipping values near the int limit must not wrap into a plausible size.
  const long long w = static_cast<long long>(seq_.width) - proj_.clipleft - proj_.clipright;
  const long long h = static_cast<long long>(seq_.height) - proj_.cliptop - proj_.clipbottom;
  if (w <= 0 || h <= 0 || proj_.clipleft % 2 || proj_.clipright % 2 ||
      (seq_.chroma == 1 && (proj_.cliptop % 2 || proj_.clipbottom % 2))) {
    error = "the project's clipping does not fit the picture";
    return false;
  }
  // The data lines list one flag word per coded picture: more pictures than the streams hold
  // means they were cut short (or lost files' pictures) since the project was made. Counted are
  // all the pictures the streams hold, each field picture on its own and those that cannot be
  // shown, so that no way of listing them makes a whole project look cut. The frames served are
  // the ones the streams hold; the shortfall is told, not filled.
  if (proj_.pictures > held)
    warning_ = "the project lists " + std::to_string(proj_.pictures) + " pictures, its streams hold only " +
               std::to_string(held);
  for (std::size_t k = 0; k < units_.size(); ++k) {
    const int d = units_[k].display;
    if (d < 0) continue;
    if (static_cast<std::size_t>(d) >= unitof_.size()) unitof_.resize(static_cast<std::size_t>(d) + 1, -1);
    unitof_[static_cast<std::size_t>(d)] = static_cast<int>(k);
  }
  info_.width = static_cast<int>(w);
  info_.height = static_cast<int>(h);
  info_.frames = static_cast<int32_t>(unitof_.size());
  info_.pixeltype = seq_.chroma == 2 ? pixel_yuy2 : pixel_yv12;
  if (proj_.ratenum) {
    info_.fpsnum = proj_.ratenum;
    info_.fpsden = proj_.rateden;
  } else if (coderate(seq_.ratecode, info_.fpsnum, info_.fpsden)) {
    info_.fpsnum *= static_cast<uint32_t>(seq_.rateextn + 1);
    info_.fpsden *= static_cast<uint32_t>(seq_.rateextd + 1);
  }

  streamfirst_.assign(static_cast<std::size_t>(src_.streams()), static_cast<int>(units_.size()));
  for (std::size_t k = units_.size(); k-- > 0;)
    streamfirst_[static_cast<std::size_t>(units_[k].stream)] = static_cast<int>(k);
  if (!decoderfor(0)) {
    error = dec_ ? "the MPEG-2 decoder cannot be opened" : "no MPEG-2 decoder";
    return false;
  }
  reader_ = std::make_unique<unitreader>(src_);
  return true;
}

bool d2vvideo::lastof(int k) const {
  const std::size_t next = static_cast<std::size_t>(k) + 1;
  return next >= units_.size() || units_[next].stream != units_[static_cast<std::size_t>(k)].stream;
}

bool d2vvideo::decoderfor(int unit) {
  const int stream = units_[static_cast<std::size_t>(unit)].stream;
  if (dec_ && stream == decstream_) {
    avcodec_flush_buffers(dec_);
    return true;
  }
  // Each stream is decoded as on its own: a decoder that has read another stream keeps what its
  // sequence headers said (MPEG-1 or MPEG-2, matrices, sizes), which a flush does not forget.
  avcodec_free_context(&dec_);
  decstream_ = -1;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  dec_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!dec_) return false;
  dec_->thread_count = 1;
  // Each picture as soon as it is decoded, in decoding order (an MPEG-2 sequence; MPEG-1 keeps
  // display order): the anchors a B picture is predicted from have come out before it, so that
  // their damage is known when it comes. The pictures themselves are the same.
  dec_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  pooldecoder(dec_);
  if (avcodec_open2(dec_, codec, nullptr) < 0) {
    avcodec_free_context(&dec_);
    return false;
  }
  decstream_ = stream;
  return true;
}

// Decoding starts at an I picture that carries a sequence header, in the stream of the frame.
int d2vvideo::startbefore(int unit) const {
  for (int s = unit - 1; s >= firstof(unit); --s)
    if (units_[static_cast<std::size_t>(s)].type == pictype::i && units_[static_cast<std::size_t>(s)].seqhdr)
      return s;
  return -1;
}

int d2vvideo::startunit(int n) const {
  const int u = unitof_[static_cast<std::size_t>(n)];
  const int first = firstof(u);
  // The I picture of the frame's GOP.
  int i = u;
  while (i > first && units_[static_cast<std::size_t>(i)].type != pictype::i) --i;
  // A B picture shown before that I picture also needs the previous GOP's last anchor.
  const bool leading = units_[static_cast<std::size_t>(u)].type == pictype::b &&
                       units_[static_cast<std::size_t>(i)].display > n;
  int s = leading ? i - 1 : i;
  // Start at an I picture that carries a sequence header.
  while (s > first && !(units_[static_cast<std::size_t>(s)].type == pictype::i &&
                        units_[static_cast<std::size_t>(s)].seqhdr))
    --s;
  s = std::max(s, first);
  // The decoder drops the B pictures ahead of the start's I picture unseen: in a GOP that lacks
  // pictures they may be the ones that hold what is left of them. Such a GOP is decoded from the
  // start before it, so that they come out and are judged.
  // An anchor of one field is not decoded (see feed()): the decoder predicts the pictures after it
  // from the anchors it decoded before it, the GOP before's among them. Every frame decoded from a
  // start whose pictures up to the next start hold such an anchor is decoded from the start before
  // it, so that those are the same whatever frame was asked for before.
  // Pictures under a damaged sequence header are not decoded either: a start among them is no
  // start, and the B pictures shown ahead of the first I picture after them are decoded from the
  // start before them, as they are when the decoder reads on from there.
  bool loneanchor = false;
  for (int k = s; k < static_cast<int>(units_.size()) && units_[static_cast<std::size_t>(k)].stream == units_[static_cast<std::size_t>(u)].stream && !loneanchor; ++k) {
    const codedunit& uk = units_[static_cast<std::size_t>(k)];
    if (k > std::max(s, u) && uk.type == pictype::i && uk.seqhdr) break;
    loneanchor = uk.lonefield && (uk.type == pictype::i || uk.type == pictype::p);
  }
  if (units_[static_cast<std::size_t>(s)].gopgaps || units_[static_cast<std::size_t>(s)].badseq || loneanchor) {
    int before = startbefore(s);
    while (before >= 0 && units_[static_cast<std::size_t>(before)].badseq) before = startbefore(before);
    if (before >= 0) s = before;
  }
  return s;
}

bool d2vvideo::restart(int unit) {
  active_ = false;
  if (!decoderfor(unit)) return false;
  drained_ = false;
  lastout_ = -1;
  lastunit_ = unit - 1;
  lastanchor_ = unit - 1;
  refs_[0] = refs_[1] = anchor{};
  refused_.clear();
  av_frame_unref(held_);
  heldunit_ = -1;
  nextunit_ = static_cast<std::size_t>(unit);
  if (!reader_->start(units_[nextunit_].at)) return false;
  active_ = true;
  return true;
}

bool d2vvideo::feed() {
  if (drained_) return false;
  // The stream ends at its last unit: the decoder gives what it holds, and nothing of the next
  // stream is sent to it.
  if (nextunit_ >= units_.size() || units_[nextunit_].stream != decstream_) {
    drained_ = true;
    return avcodec_send_packet(dec_, nullptr) >= 0;
  }
  const codedunit& u = units_[nextunit_];
  const streampos* next = lastof(static_cast<int>(nextunit_)) ? nullptr : &units_[nextunit_ + 1].at;
  if (!reader_->read(u, next, unitbytes_)) {
    drained_ = true;
    return avcodec_send_packet(dec_, nullptr) >= 0;
  }
  // The bytes after a sequence end code are no part of the picture.
  if (u.endcode > 0 && static_cast<int64_t>(unitbytes_.size()) > u.endcode)
    unitbytes_.resize(static_cast<std::size_t>(u.endcode));
  // A picture under a damaged sequence header is not sent, nor the header: the decoder would take
  // the size it says and drop its reference pictures.
  if (u.badseq) {
    ++nextunit_;
    return true;
  }
  if (u.lonefield) {
    // A field without its other field is not sent: the decoder would take the next frame's first
    // field for it and pair every field after it wrongly. The headers before it are.
    const uint8_t picture[4] = {0, 0, 1, 0};
    unitbytes_.erase(std::search(unitbytes_.begin(), unitbytes_.end(), picture, picture + 4), unitbytes_.end());
    if (unitbytes_.empty()) {
      ++nextunit_;
      return true;
    }
  }
  av_packet_unref(pkt_);
  if (av_new_packet(pkt_, static_cast<int>(unitbytes_.size())) < 0) return false;
  std::memcpy(pkt_->data, unitbytes_.data(), unitbytes_.size());
  // The unit travels with its picture through the decoder.
  const int k = static_cast<int>(nextunit_);
  pkt_->pts = k;
  ++nextunit_;
  const int rc = avcodec_send_packet(dec_, pkt_);
  // A picture the decoder refuses (wholly or in part) is damaged; the stream goes on. Every unit
  // before the last anchor that came out has come out or is lost: a long stretch of refusals
  // keeps only the units after it.
  if (rc == AVERROR_INVALIDDATA) {
    if (refused_.size() >= 256)
      refused_.erase(std::remove_if(refused_.begin(), refused_.end(), [this](int j) { return j < lastanchor_; }),
                     refused_.end());
    refused_.push_back(k);
  }
  return rc >= 0 || rc == AVERROR_INVALIDDATA;
}

bool d2vvideo::mayhold(int k) const {
  const codedunit& u = units_[static_cast<std::size_t>(k)];
  return (u.gopgaps && !u.onlyblost) || lastof(k) || units_[static_cast<std::size_t>(k) + 1].gophdr;
}

int d2vvideo::anchorbefore(int k) const {
  const int first = firstof(k);
  int a = k - 1;
  while (a >= first && units_[static_cast<std::size_t>(a)].type == pictype::b) --a;
  return a >= first ? a : -1;
}

bool d2vvideo::leadingb(int k) const {
  const int a = anchorbefore(k);
  return a >= 0 && units_[static_cast<std::size_t>(a)].type == pictype::i &&
         shownbefore(units_[static_cast<std::size_t>(k)].tref, units_[static_cast<std::size_t>(a)].tref);
}

bool d2vvideo::refused(int k) const { return std::find(refused_.begin(), refused_.end(), k) != refused_.end(); }

void d2vvideo::pushanchor(int k, damage harm) {
  refs_[0] = refs_[1];
  refs_[1] = {k, harm};
  lastanchor_ = k;
}

d2vvideo::fault d2vvideo::unsent(int k) const {
  const codedunit& u = units_[static_cast<std::size_t>(k)];
  return u.noseq ? fault::noseq : u.badseq ? fault::badseq : u.lonefield ? fault::lonefield : fault::missing;
}

d2vvideo::damage d2vvideo::judge(int k, const AVFrame* f) {
  const pictype t = units_[static_cast<std::size_t>(k)].type;
  const bool isanchor = t == pictype::i || t == pictype::p;
  auto anchorunit = [this](int j) {
    const pictype tj = units_[static_cast<std::size_t>(j)].type;
    return tj == pictype::i || tj == pictype::p;
  };
  // Units before this picture that gave no picture. In decoding order every unit since the last
  // picture that came out: an anchor among them is missing, and so may be pictures that a unit
  // that may hold lost ones swallowed with their start codes; not so the B pictures shown ahead of
  // an I picture that no decoder can give (at the stream's start) or that the decoder drops ahead
  // of the start's I picture for want of the anchor before them. In display order (a B picture
  // comes out before the anchor decoded just ahead of it) only the anchors since the last anchor,
  // once the next anchor comes out.
  if (inorder_) {
    for (int j = lastunit_ + 1; j < k; ++j) {
      const codedunit& uj = units_[static_cast<std::size_t>(j)];
      const bool dropped = uj.type == pictype::b && (uj.display < 0 || refs_[0].unit < 0) && leadingb(j);
      if (anchorunit(j) || (mayhold(j) && !dropped)) pushanchor(j, {j, unsent(j)});
    }
  } else if (isanchor) {
    for (int j = lastanchor_ + 1; j < k; ++j)
      if (anchorunit(j)) pushanchor(j, {j, unsent(j)});
  }
  const codedunit& uk = units_[static_cast<std::size_t>(k)];
  // An anchor lost whole from the stream just before this picture in decoding order: this picture
  // and every later one are predicted from what the decoder put in its place.
  if (uk.lostanchor && inorder_) pushanchor(k, {k, fault::lost});
  damage harm;
  if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT) != 0)
    harm = {k, fault::concealed};
  else if (refused(k))
    harm = {k, fault::refused};
  else if ((uk.lostanchor && !inorder_) || uk.fromlost)
    harm = {k, fault::lost};
  // A damaged anchor damages every picture predicted from it.
  auto from = [&harm, k](const anchor& a) {
    if (harm.what != fault::none) return;
    if (a.unit < 0)
      harm = {k, fault::noref};
    else
      harm = a.harm;
  };
  if (t == pictype::p) {
    from(refs_[1]);
  } else if (t == pictype::b) {
    // The B pictures of a closed GOP ahead of its first P picture use only its I picture.
    const int j = anchorbefore(k);
    const bool closed = j >= 0 && units_[static_cast<std::size_t>(j)].type == pictype::i &&
                        units_[static_cast<std::size_t>(j)].closedgop;
    if (inorder_) {
      if (!closed) from(refs_[0]);
      from(refs_[1]);
    } else if (!closed) {
      // In display order the later anchor is still in the decoder: only the earlier is known.
      from(refs_[1]);
    }
  }
  if (isanchor) {
    pushanchor(k, harm);
  } else if (harm.unit == k && harm.what != fault::lost && mayhold(k)) {
    // A damaged picture that may hold what is left of lost pictures: every later picture is taken
    // as predicted from it, up to the next I picture and the B pictures shown ahead of that.
    pushanchor(k, harm);
  }
  // A B picture lost whole before this one in display order predicts nothing: it is counted here.
  if (harm.what == fault::none && uk.lostbefore) return {k, fault::lost};
  return harm;
}

std::string d2vvideo::describe(int n, const damage& harm) const {
  const codedunit& u = units_[static_cast<std::size_t>(harm.unit)];
  const std::string file = u.at.file >= 0 && u.at.file < static_cast<int>(proj_.files.size())
                               ? proj_.files[static_cast<std::size_t>(u.at.file)]
                               : std::string();
  const std::string where = "the picture " + placeof(u.at, src_.elementary(u.at.file)) + " of \"" + file + "\"";
  std::string text = "frame " + std::to_string(n) + " is damaged: ";
  const std::string source = u.display >= 0 ? "frame " + std::to_string(u.display) : std::string("a picture");
  if (harm.unit != unitof_[static_cast<std::size_t>(n)])
    text += u.type == pictype::b ? "a picture it is predicted from was lost in the damage of " + source + ": "
                                 : "it is predicted from " + source + ", and ";
  switch (harm.what) {
    case fault::concealed:
      return text + "the decoder concealed errors in " + where;
    case fault::refused:
      return text + "the decoder could not decode " + where + " whole";
    case fault::missing:
      return text + where + " did not come out of the decoder";
    case fault::lost:
      return text + "a picture is missing from the stream before " + where;
    case fault::lonefield:
      return text + "the other field of " + where + " is missing from the stream";
    case fault::badseq:
      return text + "the sequence header over " + where +
             " is damaged: it declares another picture size or chroma format than the headers around it";
    case fault::noseq:
      return text + "the sequence header over " + where +
             " is damaged: its marker bit is clear, and the decoder takes no sequence header before the picture";
    case fault::noref:
    case fault::none:
      break;
  }
  return text + where + " is predicted from a picture that is not in the stream before it";
}

void d2vvideo::store(const AVFrame* f) {
  const int cw = info_.width / 2;
  const int ch = seq_.chroma == 2 ? info_.height : info_.height / 2;
  const std::size_t luma = static_cast<std::size_t>(info_.width) * static_cast<std::size_t>(info_.height);
  const std::size_t chroma = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
  out_.resize(luma + 2 * chroma);
  const int ctop = seq_.chroma == 2 ? proj_.cliptop : proj_.cliptop / 2;
  struct planeinfo {
    int w, h, left, top;
    uint8_t* dst;
  } planes[3] = {{info_.width, info_.height, proj_.clipleft, proj_.cliptop, out_.data()},
                 {cw, ch, proj_.clipleft / 2, ctop, out_.data() + luma},
                 {cw, ch, proj_.clipleft / 2, ctop, out_.data() + luma + chroma}};
  const int fcw = f->width / 2;
  const int fch = seq_.chroma == 2 ? f->height : f->height / 2;
  for (int p = 0; p < 3; ++p) {
    const planeinfo& pl = planes[p];
    const int fw = p ? fcw : f->width;
    const int fh = p ? fch : f->height;
    const int rows = std::clamp(fh - pl.top, 0, pl.h);
    const int cols = std::clamp(fw - pl.left, 0, pl.w);
    // What the decoded picture does not cover is mid grey.
    for (int r = 0; r < pl.h; ++r) {
      uint8_t* row = pl.dst + static_cast<std::size_t>(r) * pl.w;
      const int have = r < rows ? cols : 0;
      if (have > 0)
        std::memcpy(row, f->data[p] + static_cast<std::ptrdiff_t>(r + pl.top) * f->linesize[p] + pl.left,
                    static_cast<std::size_t>(have));
      if (have < pl.w) std::memset(row + have, 128, static_cast<std::size_t>(pl.w - have));
    }
  }
}

const uint8_t* d2vvideo::frame(int n) {
  if (!dec_ || info_.frames <= 0) return nullptr;
  n = std::clamp(n, 0, info_.frames - 1);
  if (n == outframe_) {
    error_ = outerror_;
    return out_.data();
  }
  if (decode(n) == given::none) return nullptr;
  store(pic_);
  outframe_ = n;
  outerror_ = error_;
  return out_.data();
}

const AVFrame* d2vvideo::picture(int n) {
  if (!dec_ || info_.frames <= 0) return nullptr;
  n = std::clamp(n, 0, info_.frames - 1);
  if (decode(n) == given::none) return nullptr;
  const bool covers = pic_->width - proj_.clipleft >= info_.width && pic_->height - proj_.cliptop >= info_.height;
  return covers ? pic_ : nullptr;
}

bool d2vvideo::planes(int n, const uint8_t* planes[3], int pitches[3]) {
  const int cw = info_.width / 2;
  const int ch = seq_.chroma == 2 ? info_.height : info_.height / 2;
  // A frame without a picture is not tried again for frame()'s copy.
  if (!dec_ || info_.frames <= 0 || decode(std::clamp(n, 0, info_.frames - 1)) == given::none) return false;
  if (const AVFrame* pic = picture(n)) {
    const int ctop = seq_.chroma == 2 ? proj_.cliptop : proj_.cliptop / 2;
    for (int k = 0; k < 3; ++k) {
      const int left = k ? proj_.clipleft / 2 : proj_.clipleft;
      planes[k] = pic->data[k] + static_cast<std::ptrdiff_t>(k ? ctop : proj_.cliptop) * pic->linesize[k] + left;
      pitches[k] = pic->linesize[k];
    }
    return true;
  }
  const uint8_t* p = frame(n);
  if (!p) return false;
  planes[0] = p;
  planes[1] = p + static_cast<std::size_t>(info_.width) * static_cast<std::size_t>(info_.height);
  planes[2] = planes[1] + static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
  pitches[0] = info_.width;
  pitches[1] = pitches[2] = cw;
  return true;
}

d2vvideo::given d2vvideo::decode(int n) {
  // Asked again at once (picture() and then frame()): the same answer without a second decode.
  if (n == picframe_) {
    error_ = picerror_;
    return picgiven_;
  }
  if (n == failframe_) {
    error_ = failerror_;
    return given::none;
  }
  given g = decodeown(n);
  if (g == given::none && src_.damage().empty()) {
    // The decoder has no picture for the frame: the nearest before it in display order that it
    // gives, else the nearest after it. Which frames give none does not depend on the order they
    // are asked in, so neither does the picture that stands in.
    const std::string why = error_;
    nopicture_.resize(static_cast<std::size_t>(info_.frames), false);
    nopicture_[static_cast<std::size_t>(n)] = true;
    auto tryframe = [this, &g](int m) {
      if (nopicture_[static_cast<std::size_t>(m)]) return;
      g = decodeown(m);
      if (g == given::none && src_.damage().empty()) nopicture_[static_cast<std::size_t>(m)] = true;
    };
    for (int m = n - 1; g == given::none && m >= 0 && src_.damage().empty(); --m) tryframe(m);
    for (int m = n + 1; g == given::none && m < info_.frames && src_.damage().empty(); ++m) tryframe(m);
    if (g != given::none) g = given::damaged;
    error_ = why;
  }
  if (g == given::none) {
    picframe_ = -1;
    failframe_ = n;
    failerror_ = error_;
    return g;
  }
  picframe_ = n;
  picgiven_ = g;
  picerror_ = error_;
  failframe_ = -1;
  return g;
}

d2vvideo::given d2vvideo::decodeown(int n) {
  error_.clear();
  const int u = unitof_[static_cast<std::size_t>(n)];
  if (u < 0) {
    error_ = "frame " + std::to_string(n) + " has no picture in the stream";
    return given::none;
  }
  // A frame of one field, or under a damaged sequence header, is not decoded (see feed()).
  if (units_[static_cast<std::size_t>(u)].lonefield || units_[static_cast<std::size_t>(u)].badseq) {
    error_ = describe(n, {u, unsent(u)});
    return given::none;
  }
  if (u == heldunit_) {
    av_frame_unref(pic_);
    if (av_frame_ref(pic_, held_) < 0) {
      error_ = "out of memory";
      return given::none;
    }
    if (heldharm_.what == fault::none) return given::sound;
    error_ = describe(n, heldharm_);
    return given::damaged;
  }
  int start = startunit(n);
  // Decoding on from where the decoder stands serves any later frame, unless a start closer to
  // the frame skips more of the stream. Where that does not give the frame, the decoder starts at
  // the frame's start unit; where that start passed the frame without giving it, once more at the
  // start before that, never from further back: a frame that does not come out costs the stretch
  // of stream between two starts, never the whole stream before it.
  const bool ahead = inorder_ ? u > lastunit_ : n > lastout_;
  bool goon = active_ && !drained_ && ahead && units_[static_cast<std::size_t>(start)].stream == decstream_ &&
              static_cast<std::size_t>(start) <= nextunit_;
  for (int starts = 0;;) {
    if (!goon) {
      if (!restart(start)) break;
      ++starts;
    }
    bool passed = false;
    for (;;) {
      const int rc = avcodec_receive_frame(dec_, frm_);
      if (rc == 0) {
        inorder_ = dec_->has_b_frames == 0;
        const int64_t pts = frm_->pts;
        if (pts < 0 || pts >= static_cast<int64_t>(units_.size())) {
          av_frame_unref(frm_);
          continue;
        }
        const int k = static_cast<int>(pts);
        const int d = units_[static_cast<std::size_t>(k)].display;
        const damage harm = judge(k, frm_);
        // Only a picture of the chroma format the project serves: a sequence extension that
        // changes it later in the stream gives pictures whose chroma planes are not of its size.
        const bool usable = frm_->format == (seq_.chroma == 2 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P);
        lastunit_ = std::max(lastunit_, k);
        if (d >= 0) lastout_ = std::max(lastout_, d);
        if (k == u) {
          // The decoder goes on from here for later frames.
          if (harm.what != fault::none) error_ = describe(n, harm);
          if (usable) {
            av_frame_unref(pic_);
            av_frame_move_ref(pic_, frm_);
            return harm.what == fault::none ? given::sound : given::damaged;
          }
          av_frame_unref(frm_);
          if (harm.what != fault::none) return given::none;
          break;
        }
        const pictype t = units_[static_cast<std::size_t>(k)].type;
        if (inorder_ && usable && (t == pictype::i || t == pictype::p)) {
          // Shown after the B pictures that follow it: kept, for it is asked for after them.
          av_frame_unref(held_);
          av_frame_move_ref(held_, frm_);
          heldunit_ = k;
          heldharm_ = harm;
        } else {
          av_frame_unref(frm_);
        }
        if (inorder_ ? k > u : d > n) {  // the frame was not delivered
          passed = true;
          break;
        }
        continue;
      }
      if (rc == AVERROR(EAGAIN)) {
        if (!feed()) break;
        continue;
      }
      break;  // end of stream or a decoder failure
    }
    active_ = false;
    // A stream that no longer holds what it held is not read again for this frame.
    if (!src_.damage().empty()) break;
    if (goon) {
      goon = false;
      continue;
    }
    if (starts >= 2 || !passed) break;
    start = startbefore(start);
    if (start < 0) break;
  }
  active_ = false;
  if (!src_.damage().empty())
    error_ = src_.damage();
  else if (refused(u))
    error_ = describe(n, {u, fault::refused});
  else if (const int a = leadingb(u) ? anchorbefore(anchorbefore(u)) : -1;
           a >= 0 && (units_[static_cast<std::size_t>(a)].badseq || units_[static_cast<std::size_t>(a)].lonefield))
    // A B picture ahead of an I picture whose earlier anchor was not given to the decoder (and no
    // anchor before that one was): the decoder drops it for want of that anchor.
    error_ = describe(n, {a, unsent(a)});
  else
    error_ = "frame " + std::to_string(n) + " cannot be decoded";
  return given::none;
}

}  // namespace ostrel::d2v
