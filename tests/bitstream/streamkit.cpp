/*
 * Test support for the stream tests. It decodes an MPEG-2 elementary stream with libavcodec under
 * strict error checks, capturing its error log, and with libmpeg2, recording sequence, GOP and
 * picture headers and displayed frames. It runs ffmpeg's trace_headers filter and ffprobe on a
 * temporary copy. It builds streams by hand from the encoder's header and block writers. It
 * reconstructs blocks with a double-precision inverse DCT so tests can compare decoded frames
 * against exact expectations. The libavcodec log goes to a single process-wide sink that points at
 * a caller's string only while decodeavc runs.
 */
#include "tests/bitstream/streamkit.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <mpeg2dec/mpeg2.h>
}

#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"

namespace ostrel::testkit {

// Removes every space, so "a b c" becomes "abc".
std::string nospace(std::string s) {
  std::erase(s, ' ');
  return s;
}

// ---------------------------------------------------------------- libavcodec

namespace {

// Null outside decodeavc, so avlog then drops every message.
std::string* avlogsink = nullptr;

// Keeps only messages at AV_LOG_ERROR or more severe; libavutil gives those lower numbers. prefix
// = 1 asks for the context prefix, such as the codec name. av_log_format_line truncates anything
// longer than the 1024-byte line.
void avlog(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_ERROR || avlogsink == nullptr) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line(avcl, level, fmt, vl, line, sizeof line, &prefix);
  *avlogsink += line;
}

// Copies row by row because linesize may exceed the width. Chroma sizes come from the pixel
// format's subsampling shifts: at 96x64, 4:2:0 gives 48x32 and 4:2:2 gives 48x64.
frame copyframe(const AVFrame* f) {
  frame out;
  int sx = 0, sy = 0;
  av_pix_fmt_get_chroma_sub_sample(AVPixelFormat(f->format), &sx, &sy);
  out.width = f->width;
  out.height = f->height;
  out.cwidth = f->width >> sx;
  out.cheight = f->height >> sy;
  auto plane = [&](int i, int w, int h, std::vector<uint8_t>& dst) {
    dst.resize(size_t(w) * h);
    for (int r = 0; r < h; ++r) std::memcpy(&dst[size_t(r) * w], f->data[i] + r * f->linesize[i], w);
  };
  plane(0, out.width, out.height, out.y);
  plane(1, out.cwidth, out.cheight, out.u);
  plane(2, out.cwidth, out.cheight, out.v);
  return out;
}

}  // namespace

// The parser splits the stream into packets, and each packet is sent with every frame that is
// ready drained at once. Frames therefore arrive in display order, the last ones at the final
// flush. An empty errors string means no error was logged and no send failed. A decoder that
// cannot open throws.
std::vector<frame> decodeavc(const std::vector<uint8_t>& es, std::string& errors) {
  std::vector<frame> frames;
  errors.clear();
  avlogsink = &errors;
  av_log_set_callback(avlog);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  // AV_EF_EXPLODE makes the decoder stop on an error instead of concealing it, so any bitstream
  // fault reaches errors.
  ctx->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE | AV_EF_CAREFUL;
  if (avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("avcodec_open2");
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* fr = av_frame_alloc();
  std::vector<uint8_t> in(es);
  // The zero padding covers the bytes that libavcodec's parser and decoder may read past the end
  // of the data.
  in.resize(es.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);

  // With a null packet, avcodec_send_packet enters drain mode, and the loop then collects every
  // frame still buffered.
  auto send = [&](AVPacket* p) {
    if (avcodec_send_packet(ctx, p) < 0) errors += "send_packet failed\n";
    while (avcodec_receive_frame(ctx, fr) == 0) {
      frames.push_back(copyframe(fr));
      av_frame_unref(fr);
    }
  };
  // The parser leaves a final sequence_end_code inside the last picture's packet, where the strict
  // check counts it as excess slice bits; it goes to the decoder as a packet of its own.
  static constexpr uint8_t endcode[4] = {0, 0, 1, 0xB7};
  size_t body = es.size();
  // When the stream ends with the end code, body stops short of it, so the parser never sees it.
  const bool ends = body >= 4 && std::equal(endcode, endcode + 4, es.end() - 4);
  if (ends) body -= 4;
  const uint8_t* p = in.data();
  int left = int(body);
  // Input is fed until left reaches zero. After that the parser is called with no data, which
  // pushes out the packet it still holds.
  for (bool flushing = false;;) {  // the input, then the parser's last packet
    uint8_t* out = nullptr;
    int outsize = 0;
    const int used = av_parser_parse2(parser, ctx, &out, &outsize, flushing ? nullptr : p,
                                      flushing ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    p += used;
    left -= used;
    if (outsize > 0) {
      pkt->data = out;
      pkt->size = outsize;
      send(pkt);
    }
    // Stops only once a flushing call yields no packet.
    if (flushing && outsize == 0) break;
    flushing = left == 0;
  }
  // The end code goes as a four-byte packet of its own, with the padding the decoder requires.
  if (ends) {
    std::vector<uint8_t> tail(endcode, endcode + 4);
    tail.resize(4 + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    pkt->data = tail.data();
    pkt->size = 4;
    send(pkt);
  }
  // Drains the frames the decoder still holds.
  send(nullptr);
  av_frame_free(&fr);
  av_packet_free(&pkt);
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  // Restores libavutil's default logging so later code logs normally.
  av_log_set_callback(av_log_default_callback);
  avlogsink = nullptr;
  return frames;
}

// ---------------------------------------------------------------- libmpeg2

mpeg2result decodempeg2(const std::vector<uint8_t>& es) {
  // The whole stream sits in one buffer, so STATE_BUFFER means it is used up and ends the loop.
  // Header states append their fields as they appear. A frame is copied whenever libmpeg2 has a
  // picture ready for display, which keeps frames in display order.
  mpeg2result r;
  mpeg2dec_t* dec = mpeg2_init();
  const mpeg2_info_t* info = mpeg2_info(dec);
  std::vector<uint8_t> in(es);
  mpeg2_buffer(dec, in.data(), in.data() + in.size());
  for (bool more = true; more;) {
    switch (mpeg2_parse(dec)) {
      case STATE_BUFFER:
        more = false;
        break;
      case STATE_SEQUENCE: {
        const mpeg2_sequence_t& s = *info->sequence;
        r.seqs.push_back({s.width, s.height, s.chroma_width, s.chroma_height, s.byte_rate,
                          s.vbv_buffer_size, s.flags, s.picture_width, s.picture_height,
                          s.display_width, s.display_height, s.pixel_width, s.pixel_height,
                          s.frame_period, s.profile_level_id, s.colour_primaries,
                          s.transfer_characteristics, s.matrix_coefficients});
        break;
      }
      case STATE_GOP: {
        const mpeg2_gop_t& g = *info->gop;
        r.gops.push_back({g.hours, g.minutes, g.seconds, g.pictures, g.flags});
        break;
      }
      case STATE_PICTURE: {
        const mpeg2_picture_t& p = *info->current_picture;
        mpeg2pic pic{p.temporal_reference, p.nb_fields, p.flags, {}};
        for (int i = 0; i < 3; ++i) pic.display_offset[i] = {p.display_offset[i].x, p.display_offset[i].y};
        r.pics.push_back(pic);
        break;
      }
      case STATE_SLICE:
      case STATE_END:
      case STATE_INVALID_END:
        // The copy takes width times height bytes per plane, assuming the decoder's own buffers
        // have no row padding.
        if (info->display_fbuf != nullptr) {
          const mpeg2_sequence_t& s = *info->sequence;
          frame f;
          f.width = int(s.width);
          f.height = int(s.height);
          f.cwidth = int(s.chroma_width);
          f.cheight = int(s.chroma_height);
          const uint8_t* const* b = info->display_fbuf->buf;
          f.y.assign(b[0], b[0] + size_t(f.width) * f.height);
          f.u.assign(b[1], b[1] + size_t(f.cwidth) * f.cheight);
          f.v.assign(b[2], b[2] + size_t(f.cwidth) * f.cheight);
          r.frames.push_back(std::move(f));
        }
        break;
      // Parsing continues after an invalid state; only the flag records it.
      case STATE_INVALID:
        r.invalid = true;
        break;
      default:
        break;
    }
  }
  mpeg2_close(dec);
  return r;
}

// ---------------------------------------------------------------- ffmpeg and ffprobe

namespace {

// The process id and a shared counter give each file its own name, so repeated calls and parallel
// test processes do not collide. The destructor removes the file and ignores any error.
struct tempfile {
  std::filesystem::path path;
  explicit tempfile(const std::vector<uint8_t>& bytes) {
    static std::atomic<int> n{0};
    path = std::filesystem::temp_directory_path() /
           ("ostrel-bitstream-" + std::to_string(getpid()) + "-" + std::to_string(n++) + ".m2v");
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Throws when the bytes cannot be written, so no tool runs on a partial file.
    if (!f) throw std::runtime_error("cannot write " + path.string());
  }
  ~tempfile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

// Returns the command's standard output. Throws when the command cannot start or exits nonzero,
// with the output in the message.
std::string run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) throw std::runtime_error("failed: " + cmd + "\n" + out);
  return out;
}

}  // namespace

// Returns (name, value) pairs in stream order, one for each header field that trace_headers logs.
// The log goes to stderr, hence 2>&1.
std::vector<std::pair<std::string, long long>> traceheaders(const std::vector<uint8_t>& es) {
  tempfile f(es);
  const std::string out = run("ffmpeg -hide_banner -nostdin -f mpegvideo -i '" + f.path.string() +
                              "' -c copy -bsf:v trace_headers -f null - 2>&1");
  std::vector<std::pair<std::string, long long>> fields;
  std::istringstream in(out);
  std::string line;
  bool inpacket = false;  // the demuxer's copy of the first headers (extradata) is left out
  while (std::getline(in, line)) {
    const size_t at = line.find("[trace_headers @");
    if (at == std::string::npos) continue;
    // rest is the text after the "] " that closes the log prefix.
    const std::string rest = line.substr(line.find("] ", at) + 2);
    if (rest.starts_with("Packet:")) {
      inpacket = true;
      continue;
    }
    // The value is taken after the last " = ". Lines without one, such as section headings, are
    // skipped. std::stoll throws if the value is not a number.
    const size_t eq = rest.rfind(" = ");
    if (!inpacket || eq == std::string::npos) continue;
    std::istringstream tok(rest);
    std::string pos, name;
    // The first token is the field's bit position and the second its name.
    tok >> pos >> name;
    fields.emplace_back(name, std::stoll(rest.substr(eq + 3)));
  }
  return fields;
}

// nth counts from 0, so nth 1 gives the second occurrence, for example the second picture's field.
// Returns -1 when there are fewer occurrences.
long long tracefield(const std::vector<std::pair<std::string, long long>>& t, const std::string& name,
                     int nth) {
  for (const auto& [n, v] : t) {
    if (n == name && nth-- == 0) return v;
  }
  return -1;
}

// Reads ffprobe's key=value lines into a map. A repeated key keeps its first value, because
// emplace never overwrites, and lines without '=' are ignored.
std::map<std::string, std::string> probestream(const std::vector<uint8_t>& es) {
  tempfile f(es);
  const std::string out = run("ffprobe -v error -f mpegvideo -show_streams -of default=nw=1 '" +
                              f.path.string() + "'");
  std::map<std::string, std::string> kv;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) kv.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return kv;
}

// ---------------------------------------------------------------- stream building

void makehdr(const seqcfg& cfg, hdrvals& hv) {
  // Fills the encoder's own parameter structures from cfg and hands them to sethdrvals, so
  // hand-built headers come from the same path as the encoder's.
  encparams ep;
  encflags ef;
  ep.width = cfg.width;
  ep.height = cfg.height;
  ep.dispheight = cfg.dispheight;
  ep.aspectcode = cfg.aspect;
  ep.frameratecode = cfg.frameratecode;
  ep.maxbitrate = cfg.maxbitrate;
  ep.vbvbytes = cfg.vbvbytes;
  ep.mpeglevel = cfg.mpeglevel;
  ep.dcprec = cfg.dcprec;
  ep.tcstart = cfg.tcstart;
  ef.fps = cfg.fps;
  ef.pulldown = cfg.pulldown;
  ef.progressive = cfg.progressive;
  ef.progseq = cfg.progseq;
  ef.chroma420 = cfg.chroma == 1;
  ef.chroma422 = cfg.chroma == 2;
  ef.chroma444 = cfg.chroma == 3;
  ef.bottomfirst = cfg.bottomfirst;
  // topfirst is always the opposite of bottomfirst.
  ef.topfirst = !cfg.bottomfirst;
  ef.colour = cfg.colour;
  ef.videoformat = cfg.frameratecode == 3 ? 1 : cfg.frameratecode == 4 ? 2 : 5;
  ef.panscan = cfg.panscan;
  ef.psdispwidth = cfg.psdispwidth;
  ef.psdispheight = cfg.psdispheight;
  sethdrvals(hv, ep, ef);
}

// The MPEG-2 non-linear quantiser scale table: code 9 gives 10, code 17 gives 28 and code 31 gives
// 112.
int qscale(int code) {
  static constexpr int t[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
                                24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};
  return t[code];
}

// Every one of the 64 weights is w.
qtable flatmatrix(int w) {
  qtable m;
  for (uint16_t& x : m.w) x = uint16_t(w);
  return m;
}

qtable defaultintra() {
  qtable m;
  for (int i = 0; i < 64; ++i) m.w[i] = defintramatrix[i];
  return m;
}

// Writes the sequence headers into a scratch buffer first. It then copies hb.bp.byte whole bytes
// after byte-aligning the stream, since start codes must fall on byte boundaries.
void esbuilder::gop(hdrvals& hv, const qtable& intra, const qtable& nonintra, int framesdone,
                    uint32_t fieldsdone) {
  hdrbuf hb;
  hb.reset();
  putseqhdr(hv, intra, nonintra, framesdone, fieldsdone, hb.bp);
  alignbits(bp);
  for (int i = 0; i < hb.bp.byte; ++i) putbits(hb.bytes[i], 8, bp);
}

// Adding row to 0x101 makes row 0 slice_vertical_position 1. The 32-bit start code is followed by
// the 5-bit quantiser_scale_code.
void putslicehdr(bitpos& bp, int row, int qscode) {
  alignbits(bp);
  putbits(0x00000101u + uint32_t(row), 32, bp);
  putbits(uint32_t(qscode), 5, bp);
  putbits(0, 1, bp);  // extra_bit_slice
}

void esbuilder::slice(int row, int qscode) { putslicehdr(bp, row, qscode); }

// A partial last byte counts as a whole one, so 20 bits copy 3 bytes. The extra 4 bytes of room
// checked here keep space for finish's end code.
void esbuilder::append(const bitpos& other) {
  alignbits(bp);
  const int n = bitsdone(other) / 8 + (other.bit != 0);
  if (size_t(bp.byte) + size_t(n) + 4 > bytes.size()) throw std::runtime_error("stream buffer full");
  std::memcpy(bytes.data() + bp.byte, other.buf, size_t(n));
  bp.byte += n;
}

// Returns only the bytes written, with the end code last.
std::vector<uint8_t> esbuilder::finish() {
  alignbits(bp);
  putbits(0x000001B7, 32, bp);  // sequence_end_code
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + bp.byte);
}

// ---------------------------------------------------------------- pictures

blockpos blockat(int chroma, int mx, int my, int k, bool fielddct) {
  // Blocks 0 to 3 are luma. In frame DCT they are the four 8x8 quarters; block 3 of macroblock
  // (1,0) starts at (24,8) with step 1. In field DCT, blocks 0 and 1 start on row 0 (top field)
  // and blocks 2 and 3 on row 1 (bottom field), each taking every second line, so block 3 starts
  // at (24,1) with step 2.
  if (k < 4) {
    if (fielddct) return {0, mx * 16 + (k & 1) * 8, my * 16 + (k >> 1), 2};
    return {0, mx * 16 + (k & 1) * 8, my * 16 + (k >> 1) * 8, 1};
  }
  // Chroma blocks alternate between plane 1 and plane 2: k = 4 and 6 go to plane 1, k = 5 and 7 to
  // plane 2.
  const int plane = (k - 4) % 2 == 0 ? 1 : 2;
  // 4:2:0 has one 8x8 chroma block per plane. Otherwise k = 4 and 5 take the upper half or top
  // field, and k = 6 and 7 the lower half or bottom field.
  if (chroma == 1) return {plane, mx * 8, my * 8, 1};
  if (fielddct) return {plane, mx * 8, my * 16 + ((k - 4) >> 1), 2};
  return {plane, mx * 8, my * 16 + ((k - 4) >> 1) * 8, 1};
}

void putipicture(esbuilder& es, hdrvals& hv, int slot, int tr, const seqcfg& cfg,
                 const picopts& o, const std::vector<intramb>& mbs, ipicextras* extras) {
  bitpos* trial = extras != nullptr ? extras->trial : nullptr;
  if (o.vlcmode == vlcboth && trial == nullptr) throw std::invalid_argument("intra VLC mode 2 needs a trial stream");
  // Any other mode ignores a trial stream even if one is given.
  if (o.vlcmode != vlcboth) trial = nullptr;
  // Everything but the coefficients goes into both streams alike.
  auto both = [&](auto&& write) {
    write(es.bp);
    if (trial != nullptr) write(*trial);
  };
  auto header = [&](int s, int t, int vlcformat, bitpos& bp) {
    pichdr& p = hv.pic[s];
    p.temporal_reference = t;
    p.picture_coding_type = 1;
    p.f_code[0][0] = p.f_code[0][1] = p.f_code[1][0] = p.f_code[1][1] = 15;
    p.intra_vlc_format = vlcformat;
    p.alternate_scan = o.altscan;
    p.frame_pred_frame_dct = p.progressive_frame = o.progressive;
    p.chroma_420_type = cfg.chroma == 1 ? p.progressive_frame : 0;
    putpichdr(hv, 1, s, bp);
    putpicext(hv, s, o.pdentry, bp);
    putpicdisp(hv, s, o.psh, o.psv, o.pslisted, bp);
  };
  header(slot, tr, o.vlcmode == vlcb15 ? 1 : 0, es.bp);
  if (trial != nullptr) header(extras->trialslot, extras->trialtr, 1, *trial);
  if (extras != nullptr) {
    extras->blockbits.clear();
    extras->trialbits.clear();
  }

  const int mbw = cfg.width / 16, mbh = cfg.height / 16;
  for (int my = 0; my < mbh; ++my) {
    // The slice takes its quantiser from the row's first macroblock, so that macroblock never
    // needs mbquant. Later macroblocks send one only when it differs from their predecessor's.
    int q = mbs[size_t(my) * mbw].qscode;
    both([&](bitpos& bp) { putslicehdr(bp, my, q); });
    // DC predictors restart at every slice.
    std::array<int32_t, 3> dcpred{};
    for (int mx = 0; mx < mbw; ++mx) {
      const intramb& mb = mbs[size_t(my) * mbw + mx];
      const int type = mb.qscode != q ? mbintra | mbquant : mbintra;
      const vlc& code = mbtypetab[0][type];
      both([&](bitpos& bp) {
        putaddrinc(bp, 1);
        putbits(code.code, code.len, bp);
        // Written only for interlaced pictures, where frame_pred_frame_dct is 0.
        if (!o.progressive) putbits(mb.fielddct, 1, bp);  // dct_type, in macroblock_modes
        if (type & mbquant) putbits(uint32_t(mb.qscode), 5, bp);
      });
      q = mb.qscode;
      for (int k = 0; k < blockcount(cfg.chroma); ++k) {
        const int before = bitsdone(es.bp), trialbefore = trial != nullptr ? bitsdone(*trial) : 0;
        putintrablk(es.bp, trial, mb.blk[k], k + 1, dcpred, o.vlcmode, o.altscan);
        if (extras != nullptr) {
          extras->blockbits.push_back(bitsdone(es.bp) - before);
          if (trial != nullptr) extras->trialbits.push_back(bitsdone(*trial) - trialbefore);
        }
      }
    }
  }
}

namespace {

// Inverse DCT in double precision, rounded to the nearest integer.
void idct(const int coef[64], int out[64]) {
  // Built once, on the first call.
  static const auto basis = [] {
    std::array<double, 64> b{};  // b[8 * x + u] = C(u) cos((2x + 1) u pi / 16) / 2
    for (int x = 0; x < 8; ++x) {
      for (int u = 0; u < 8; ++u) {
        b[8 * x + u] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
      }
    }
    return b;
  }();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) s += basis[8 * y + v] * basis[8 * x + u] * coef[8 * v + u];
      }
      // Rounds halves up: 2.5 becomes 3 and -2.5 becomes -2.
      out[8 * y + x] = int(std::floor(s + 0.5));
    }
  }
}

// Saturates to [-2048, 2047], then applies mismatch control: when the sum is even, f[63] moves by
// one to flip its parity. For example, a sum of 100 with f[63] = 0 gives f[63] = 1, and f[63] = 3
// would give 2.
void saturate_and_mismatch(int f[64]) {
  int sum = 0;
  for (int i = 0; i < 64; ++i) {
    f[i] = std::clamp(f[i], -2048, 2047);
    sum += f[i];
  }
  if ((sum & 1) == 0) f[63] += (f[63] & 1) ? -1 : 1;
}

}  // namespace

void reconintra(const coefblk& levels, int qs, const qtable& w, int dcprec, int out[64]) {
  int f[64];
  // c[0] is stored offset by -128 << dcprec. With dcprec 0, c[0] = 0 gives (0 + 128) * 8 = 1024, a
  // flat block of 128, and c[0] = -128 gives 0.
  f[0] = (levels.c[0] + (128 << dcprec)) * (8 >> dcprec);
  // Integer division truncates toward zero. Level 3 with weight 16 and qs 2 gives 2 * 3 * 16 * 2 /
  // 32 = 6.
  for (int i = 1; i < 64; ++i) f[i] = 2 * levels.c[i] * w.w[i] * qs / 32;
  saturate_and_mismatch(f);
  idct(f, out);
  for (int i = 0; i < 64; ++i) out[i] = std::clamp(out[i], 0, 255);
}

void reconnonintra(const coefblk& levels, int qs, const qtable& w, int out[64]) {
  int f[64];
  for (int i = 0; i < 64; ++i) {
    const int l = levels.c[i];
    // Level 1 with weight 16 and qs 2 gives (2 + 1) * 16 * 2 / 32 = 3, and level -1 gives -3.
    f[i] = (2 * l + (l > 0) - (l < 0)) * w.w[i] * qs / 32;
  }
  saturate_and_mismatch(f);
  idct(f, out);
  // Kept as a signed residual in [-256, 255] for adding to a prediction.
  for (int i = 0; i < 64; ++i) out[i] = std::clamp(out[i], -256, 255);
}

frame blankframe(const seqcfg& cfg) {
  frame f;
  f.width = cfg.width;
  f.height = cfg.height;
  f.cwidth = cfg.width / 2;
  // Chroma width is always half the luma width; the height halves only for 4:2:0.
  f.cheight = cfg.chroma == 1 ? cfg.height / 2 : cfg.height;
  f.y.assign(size_t(f.width) * f.height, 0);
  f.u.assign(size_t(f.cwidth) * f.cheight, 0);
  f.v.assign(size_t(f.cwidth) * f.cheight, 0);
  return f;
}

void placeblock(frame& f, const blockpos& at, const int px[64]) {
  std::vector<uint8_t>& plane = f.plane(at.plane);
  const int stride = f.stride(at.plane);
  for (int r = 0; r < 8; ++r) {
    // With step 2, rows land on every second line, filling one field.
    uint8_t* line = &plane[size_t(at.y + at.step * r) * stride + at.x];
    for (int c = 0; c < 8; ++c) line[c] = uint8_t(std::clamp(px[8 * r + c], 0, 255));
  }
}

// Scans each plane in 8x8 blocks over the given region, with smaller blocks at the right and
// bottom edges. It returns the largest single-sample difference and the largest block sum of
// differences. Each frame's own stride is used, so a frame larger than the region compares only
// its top-left part.
framediff compareframes(const frame& got, const frame& want, int width, int height) {
  framediff d;
  auto plane = [&](const std::vector<uint8_t>& g, int gstride, const std::vector<uint8_t>& w,
                   int wstride, int pw, int ph) {
    for (int by = 0; by < ph; by += 8) {
      for (int bx = 0; bx < pw; bx += 8) {
        int sad = 0;
        for (int y = by; y < std::min(by + 8, ph); ++y) {
          for (int x = bx; x < std::min(bx + 8, pw); ++x) {
            const int e = std::abs(int(g[size_t(y) * gstride + x]) - int(w[size_t(y) * wstride + x]));
            d.maxdiff = std::max(d.maxdiff, e);
            sad += e;
          }
        }
        d.maxblocksad = std::max(d.maxblocksad, sad);
      }
    }
  };
  const int cw = width / 2, ch = want.cheight * height / want.height;
  plane(got.y, got.width, want.y, want.width, width, height);
  plane(got.u, got.cwidth, want.u, want.cwidth, cw, ch);
  plane(got.v, got.cwidth, want.v, want.cwidth, cw, ch);
  return d;
}

}  // namespace ostrel::testkit
