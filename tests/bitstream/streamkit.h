// Test kit of the bitstream tests: independent readers of what the writers produce (libavcodec and
// libmpeg2 in process, ffmpeg's header trace and ffprobe as programs), and a small stream builder
// that drives the real header and macroblock writers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "encoder/core/records.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/hdrvals.h"
#include "kernels/blocks.h"

namespace ostrel::testkit {

// ---- Bit strings: "0101..." of what a writer puts into a fresh buffer.
template <class F>
std::string bitsof(F&& write) {
  std::vector<uint8_t> buf(4096, 0xA5);  // writes must not depend on what the buffer held
  bitpos bp{buf.data(), 0, 0};
  write(bp);
  std::string s;
  for (int i = 0; i < bitsdone(bp); ++i) s += char('0' + (buf[i >> 3] >> (7 - (i & 7)) & 1));
  return s;
}

// A bit string with blanks removed.
std::string nospace(std::string s);

// ---- Decoded pictures, display order.
struct frame {
  int width = 0, height = 0, cwidth = 0, cheight = 0;
  std::vector<uint8_t> y, u, v;
  uint8_t luma(int x, int yy) const { return y[size_t(yy) * width + x]; }
  // Plane 0 Y, 1 Cb, 2 Cr and its line stride.
  std::vector<uint8_t>& plane(int p) { return p == 0 ? y : p == 1 ? u : v; }
  const std::vector<uint8_t>& plane(int p) const { return p == 0 ? y : p == 1 ? u : v; }
  int stride(int p) const { return p == 0 ? width : cwidth; }
};

// libavcodec with every error check on and errors made fatal; `errors` gets every message of
// error level the decoder logged (empty for a clean stream).
std::vector<frame> decodeavc(const std::vector<uint8_t>& es, std::string& errors);

// libmpeg2: the frames and what it parsed of the headers.
struct mpeg2seq {
  unsigned width, height, chroma_width, chroma_height, byte_rate, vbv_buffer_size, flags;
  unsigned picture_width, picture_height, display_width, display_height, pixel_width, pixel_height;
  unsigned frame_period;
  unsigned profile_level_id, colour_primaries, transfer_characteristics, matrix_coefficients;
};
struct mpeg2gop {
  unsigned hours, minutes, seconds, pictures, flags;
};
struct mpeg2pic {
  unsigned temporal_reference, nb_fields, flags;
  std::array<std::array<int, 2>, 3> display_offset;
};
struct mpeg2result {
  std::vector<mpeg2seq> seqs;
  std::vector<mpeg2gop> gops;
  std::vector<mpeg2pic> pics;  // coding order
  std::vector<frame> frames;   // display order
  bool invalid = false;        // the decoder met a stream it could not parse
};
mpeg2result decodempeg2(const std::vector<uint8_t>& es);

// ffmpeg's trace_headers bitstream filter over the stream: every header field in stream order as
// (syntax element name, value), slices left out.
std::vector<std::pair<std::string, long long>> traceheaders(const std::vector<uint8_t>& es);
// The first value of a field in a trace, or -1.
long long tracefield(const std::vector<std::pair<std::string, long long>>& t, const std::string& name,
                     int nth = 0);

// ffprobe -show_streams of the stream as key=value.
std::map<std::string, std::string> probestream(const std::vector<uint8_t>& es);

// ---- Stream building.

// What a test stream is made of, in the run records' terms.
struct seqcfg {
  int width = 352, height = 288, dispheight = 288;
  int chroma = 1;  // 1 4:2:0, 2 4:2:2
  int dcprec = 0;
  int mpeglevel = 1;
  int aspect = 2;
  int frameratecode = 3;
  double fps = 25.0;
  int maxbitrate = 9800000;
  int vbvbytes = 229376;
  int colour = 5;
  bool pulldown = false, progressive = false, progseq = false, bottomfirst = false;
  bool panscan = false;
  int psdispwidth = 0, psdispheight = 0;
  int tcstart = 0;
};

// Fills hv through `sethdrvals` from run records made of cfg.
void makehdr(const seqcfg& cfg, hdrvals& hv);

// The ISO/IEC 13818-2 non-linear quantiser_scale of quantiser_scale_code 1..31.
int qscale(int code);

// Flat and default matrices.
qtable flatmatrix(int w);
qtable defaultintra();

// An elementary stream under construction: one big buffer written through one cursor.
struct esbuilder {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(16) << 20);
  bitpos bp{bytes.data(), 0, 0};
  esbuilder() = default;
  esbuilder(const esbuilder&) = delete;

  // Sequence and GOP headers through `hdrbuf`, as the GOP loops write them, then appended.
  void gop(hdrvals& hv, const qtable& intra, const qtable& nonintra, int framesdone = 0,
           uint32_t fieldsdone = 0);
  // slice_start_code of macroblock row `row`, quantiser_scale_code, extra_bit_slice.
  void slice(int row, int qscode);
  // Appends the bytes of another stream (a picture written apart), from a byte boundary.
  void append(const bitpos& other);
  // Byte-aligned stream with the sequence end code.
  std::vector<uint8_t> finish();
};

// The slice header of `slice` on any cursor: aligned slice_start_code of macroblock row `row`,
// quantiser_scale_code, extra_bit_slice.
void putslicehdr(bitpos& bp, int row, int qscode);

// ---- Pictures through the real writers: one slice per macroblock row, frame pictures.

// Per-picture choices that the picture coders make.
struct picopts {
  int vlcmode = 0;           // intra VLC mode 0 or 1 (intra_vlc_format)
  bool altscan = false;      // alternate_scan
  bool progressive = true;   // progressive_frame and frame_pred_frame_dct
  int pdentry = 0;           // pulldown pattern entry (with pulldown)
  int16_t psh = 0, psv = 0;  // pan-scan offsets of the source frame
  bool pslisted = false;
};

// Block k (0-based, standard order) of macroblock (mx, my): plane 0 Y, 1 Cb, 2 Cr, its first
// sample and the line step of its rows. With field DCT (dct_type 1) luma blocks 0 and 1 hold the
// top field's lines of the macroblock and 2 and 3 the bottom field's, and so do the chroma blocks
// of 4:2:2 (4:2:0 chroma blocks stay frame blocks).
struct blockpos {
  int plane, x, y;
  int step = 1;  // 1 frame block, 2 field block (row r on line y + 2r)
};
blockpos blockat(int chroma, int mx, int my, int k, bool fielddct = false);
inline int blockcount(int chroma) { return chroma == 1 ? 6 : 8; }

struct intramb {
  int qscode = 8;
  bool fielddct = false;         // dct_type, sent in pictures that are not progressive
  std::array<coefblk, 8> blk{};  // DC levels relative to mid-grey, as the block coders give them
};

// What else a picture writes or records besides the picture itself.
struct ipicextras {
  // Intra VLC mode 2: the I picture coder's trial stream, which gets the same picture with
  // intra_vlc_format 1 in slot `trialslot` (temporal_reference `trialtr`) from its cursor on.
  bitpos* trial = nullptr;
  int trialslot = 0, trialtr = 0;
  // Out: the bits that `putintrablk` wrote for every block, in coding order, into the picture
  // stream and into the trial stream.
  std::vector<int> blockbits, trialbits;
};

// Fills slot `slot` of an I picture (temporal_reference `tr`) and writes the picture: headers,
// then every macroblock intra with `putaddrinc`, the Table B.2 type (with macroblock_quant where
// the quantiser changes), dct_type when not progressive, and `putintrablk` for each block.
void putipicture(esbuilder& es, hdrvals& hv, int slot, int tr, const seqcfg& cfg,
                 const picopts& o, const std::vector<intramb>& mbs, ipicextras* extras = nullptr);

// Reference reconstruction (ISO/IEC 13818-2 inverse quantisation with saturation and mismatch
// control, exact inverse DCT, rounding): intra blocks into pixels, non-intra blocks into residuals.
void reconintra(const coefblk& levels, int qs, const qtable& w, int dcprec, int out[64]);
void reconnonintra(const coefblk& levels, int qs, const qtable& w, int out[64]);

// An empty frame of the stream's coded size.
frame blankframe(const seqcfg& cfg);
// Puts an 8x8 block of values (clamped to 0..255) at a block position (its rows `step` lines apart).
void placeblock(frame& f, const blockpos& at, const int px[64]);

// Largest per-sample difference between two frames over the displayed area, and the largest sum
// of absolute differences of any 8x8 block there.
struct framediff {
  int maxdiff = 0;
  int maxblocksad = 0;
};
framediff compareframes(const frame& got, const frame& want, int width, int height);

}  // namespace ostrel::testkit
