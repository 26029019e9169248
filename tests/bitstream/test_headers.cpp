// Header values and writers: the values the set-up derives, time codes, profile and level, field
// checks, exact picture-header bits, and whole streams read back by independent parsers (libmpeg2
// in process, ffmpeg's header trace, ffprobe).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}

#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/hdrvals.h"
#include "tests/bitstream/streamkit.h"

namespace ostrel {
namespace {

using namespace testkit;

// The five fields of a GOP time_code, compared as a whole so that one expectation checks all of
// them and prints every field when it fails.
struct tcfields {
  int drop, hours, minutes, seconds, pictures;
  bool operator==(const tcfields&) const = default;
};

// Takes apart the 25-bit time_code: drop flag at bit 24, hours in 5 bits from 19, minutes in 6
// bits from 13, the marker bit at 12, seconds in 6 bits from 6, pictures in the low 6 bits. A
// clear marker bit fails the test but the fields are still returned.
tcfields split(int32_t tc) {
  EXPECT_EQ(tc >> 12 & 1, 1) << "marker bit";
  return {tc >> 24 & 1, tc >> 19 & 31, tc >> 13 & 63, tc >> 6 & 63, tc & 63};
}

// Without pulldown the count is framesdone plus the start at tcrate, and fieldsdone is ignored.
// With pulldown it is fieldsdone / 2 in drop-frame numbering, and framesdone is ignored (the last
// case gives zero). In drop-frame numbering 1800 frames read 00:01:00;02, and 17982 = 10 * 1800 -
// 9 * 2 frames read exactly ten minutes.
TEST(headers, time_codes) {
  const struct {
    const char* name;
    bool pulldown;
    int rate;
    int start;
    int framesdone;
    // Fields already coded in this pass; only pulldown time codes read it.
    uint32_t fieldsdone;
    tcfields want;
  } cases[] = {
      {"25 Hz, 250 frames", false, 25, 0, 250, 0, {0, 0, 0, 10, 0}},
      {"25 Hz, start 10:20:30:12", false, 25, ((10 * 60 + 20) * 60 + 30) * 25 + 12, 0, 0, {0, 10, 20, 30, 12}},
      {"25 Hz, 23:59:59:24 wraps after one frame", false, 25, (23 * 3600 + 59 * 60 + 59) * 25 + 24, 1, 0,
       {0, 0, 0, 0, 0}},
      {"29.97 Hz without pulldown counts at 30, non-drop", false, 30, 0, 1800, 0, {0, 0, 1, 0, 0}},
      {"24 Hz", false, 24, 0, 24 * 3600 + 23, 0, {0, 1, 0, 0, 23}},
      {"pulldown, 1799 frames", true, 30, 0, 0, 2 * 1799, {1, 0, 0, 59, 29}},
      {"pulldown, 1800 frames skip two numbers", true, 30, 0, 0, 2 * 1800, {1, 0, 1, 0, 2}},
      {"pulldown, an odd field count rounds down", true, 30, 0, 0, 2 * 1800 + 1, {1, 0, 1, 0, 2}},
      {"pulldown, 17982 frames are ten minutes", true, 30, 0, 0, 2 * 17982, {1, 0, 10, 0, 0}},
      {"pulldown, 17983 frames", true, 30, 0, 0, 2 * 17983, {1, 0, 10, 0, 1}},
      {"pulldown, start added uncorrected", true, 30, 3600 * 30, 0, 2 * 1800, {1, 1, 1, 0, 2}},
      {"pulldown, frames of the pass are not counted", true, 30, 0, 500, 0, {1, 0, 0, 0, 0}},
  };
  // Each case sets only the three time-code inputs on fresh header values.
  for (const auto& c : cases) {
    hdrvals hv;
    hv.pulldown = c.pulldown;
    hv.tcrate = c.rate;
    hv.tcstart = c.start;
    // In the start case, tcstart 108000 = 3600 * 30 is added as a plain hour, then 1800 pulldown
    // frames give 01:01:00;02.
    EXPECT_EQ(split(timecode(hv, c.framesdone, c.fieldsdone)), c.want) << c.name;
  }
}

// The byte holds the profile in its upper nibble and the level in its lower. Levels 1, 2 and 3 map
// to 8, 6 and 4. An 11-bit DC (dcprec 3) moves 4:2:0 to profile 1, but 4:2:2 ignores it. With
// 4:2:2, levels 2 and 3 both give 0x82.
TEST(headers, profile_and_level) {
  const struct {
    int level, chroma, dcprec, want;
  } cases[] = {
      {1, 1, 0, 0x48}, {2, 1, 2, 0x46}, {3, 1, 1, 0x44},  // Main profile
      {1, 1, 3, 0x18}, {2, 1, 3, 0x16}, {3, 1, 3, 0x14},  // High profile: 11-bit DC
      {1, 2, 0, 0x85}, {1, 2, 3, 0x85}, {2, 2, 0, 0x82}, {3, 2, 2, 0x82},  // 4:2:2 profile
  };
  // The three inputs are streamed as the failure message, since the cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(profilelevel(c.level, c.chroma, c.dcprec), c.want) << c.level << c.chroma << c.dcprec;
  }
}

// bit_rate_value is the maximum rate in units of 400 bit/s: 9800000 / 400 = 24500.
// vertical_size_value takes the display height 1080, not the coded 1088.
TEST(headers, values_from_the_run_records) {
  hdrvals hv;
  seqcfg cfg;
  cfg.width = 1920;
  cfg.height = 1088;
  cfg.dispheight = 1080;
  cfg.maxbitrate = 9800000;
  makehdr(cfg, hv);
  EXPECT_EQ(hv.horizontal_size_value, 1920);
  EXPECT_EQ(hv.vertical_size_value, 1080);
  EXPECT_EQ(hv.bit_rate_value, 24500);
  EXPECT_EQ(hv.vbv_buffer_size_value, 112);
  EXPECT_EQ(hv.display_vertical_size, 1080);
  // hv.pic holds per-slot picture values; slots 1 and 37 are sampled for the field order.
  EXPECT_EQ(hv.pic[1].top_field_first, 1);
  EXPECT_EQ(hv.progressive_sequence, 0);

  // 9800001 / 400 = 24500.0025 gives 24501, so the division rounds up.
  cfg.maxbitrate = 9800001;
  makehdr(cfg, hv);
  EXPECT_EQ(hv.bit_rate_value, 24501);

  cfg.bottomfirst = true;
  makehdr(cfg, hv);
  // Bottom field first clears top_field_first in the slot sampled.
  EXPECT_EQ(hv.pic[37].top_field_first, 0);

  // A progressive sequence shows each frame once: top_field_first 0 whatever the field order.
  cfg.bottomfirst = false;
  // progressive_sequence is set only when both flags are set and pulldown is off. The next steps
  // clear each condition in turn.
  cfg.progressive = cfg.progseq = true;
  makehdr(cfg, hv);
  EXPECT_EQ(hv.progressive_sequence, 1);
  EXPECT_EQ(hv.pic[5].top_field_first, 0);

  // *PROG_SEQ needs *PROGRESSIVE, and pulldown rules it out.
  cfg.progressive = false;
  // progseq is still true here, yet the sequence is interlaced because progressive is false.
  makehdr(cfg, hv);
  EXPECT_EQ(hv.progressive_sequence, 0);
  cfg.progressive = true;
  // With pulldown, film at code 1 (24000/1001) is sent as frame_rate_code 4 and time codes count
  // at 30.
  cfg.pulldown = true;
  cfg.frameratecode = 1;
  cfg.fps = 24000.0 / 1001;
  makehdr(cfg, hv);
  EXPECT_EQ(hv.progressive_sequence, 0);
  EXPECT_EQ(hv.frame_rate_code, 4);
  // video_format 5 follows the configured code 1, not the code 4 that is sent.
  EXPECT_EQ(hv.video_format, 5);
  EXPECT_EQ(hv.tcrate, 30);

  // Without pulldown the film code and a 24-count time code stay.
  cfg.pulldown = false;
  makehdr(cfg, hv);
  EXPECT_EQ(hv.frame_rate_code, 1);
  EXPECT_EQ(hv.tcrate, 24);

  // With pan-scan, the display sizes come from the pan-scan settings instead of the picture size.
  cfg.panscan = true;
  cfg.psdispwidth = 540;
  cfg.psdispheight = 576;
  makehdr(cfg, hv);
  EXPECT_EQ(hv.display_horizontal_size, 540);
  EXPECT_EQ(hv.display_vertical_size, 576);
}

// hdrbadfield names the header field whose value does not fit, or gives "" when all fit. Each case
// changes one setting of a default seqcfg. The VBV size is counted in 2048-byte units rounded
// down: 1023 * 2048 bytes is the largest that fits, and 2047 bytes gives 0, which fails like a
// zero bit rate does.
TEST(headers, badfield_names_what_does_not_fit) {
  const struct {
    const char* name;
    void (*change)(seqcfg&);
    std::string want;
  } cases[] = {
      {"defaults fit", [](seqcfg&) {}, ""},
      {"largest bitrate", [](seqcfg& c) { c.maxbitrate = 262143 * 400; }, ""},
      {"bitrate beyond 18 bits", [](seqcfg& c) { c.maxbitrate = 262143 * 400 + 1; }, "bit_rate_value"},
      {"no bitrate", [](seqcfg& c) { c.maxbitrate = 0; }, "bit_rate_value"},
      {"largest buffer", [](seqcfg& c) { c.vbvbytes = 1023 * 2048; }, ""},
      {"buffer beyond 10 bits", [](seqcfg& c) { c.vbvbytes = 1024 * 2048; }, "vbv_buffer_size_value"},
      {"no buffer", [](seqcfg& c) { c.vbvbytes = 2047; }, "vbv_buffer_size_value"},
      {"width 4096", [](seqcfg& c) { c.width = 4096; }, "horizontal_size_value"},
      {"aspect code 5", [](seqcfg& c) { c.aspect = 5; }, "aspect_ratio_information"},
      {"frame rate code 9", [](seqcfg& c) { c.frameratecode = 9; }, "frame_rate_code"},
      {"colour 0 leaves the display extension out", [](seqcfg& c) { c.colour = 0; c.panscan = true; }, ""},
      {"pan-scan display width missing", [](seqcfg& c) { c.panscan = true; c.psdispheight = 576; },
       "display_horizontal_size"},
      {"dc precision 4", [](seqcfg& c) { c.dcprec = 4; }, "intra_dc_precision"},
      {"negative time-code start", [](seqcfg& c) { c.tcstart = -1; }, "time_code"},
  };
  // A fresh default configuration per case keeps the changes from adding up.
  for (const auto& c : cases) {
    seqcfg cfg;
    c.change(cfg);
    hdrvals hv;
    makehdr(cfg, hv);
    EXPECT_EQ(std::string(hdrbadfield(hv)), c.want) << c.name;
  }
  // 262143 = 2^18 - 1, the largest 18-bit bit_rate_value, times 400 bit/s.
  EXPECT_EQ(maxhdrbitrate, 104857200);
  // 1023, the largest 10-bit vbv_buffer_size_value, times 16384 bits.
  EXPECT_EQ(maxhdrvbvbits, 16760832);

  // Matrix entries must lie in 1..255: 255 fits, while 256 and 0 do not.
  qtable m = flatmatrix(255);
  EXPECT_TRUE(matrixfits(m));
  m.w[63] = 256;
  EXPECT_FALSE(matrixfits(m));
  m.w[63] = 0;
  EXPECT_FALSE(matrixfits(m));
}

// The bits are the 0x00000100 start code, a 10-bit temporal_reference of 3, a 3-bit coding type,
// vbv_delay of all ones, and then the type's vector fields. P adds full_pel 0 and f_code 111. B
// repeats them for the backward direction. extra_bit_picture 0 ends each header.
TEST(headers, picture_header_bits) {
  hdrvals hv;
  makehdr(seqcfg{}, hv);
  // putpichdr reads slot 4 of hv.pic; its second argument gives the coding type.
  hv.pic[4].temporal_reference = 3;
  hv.pic[4].picture_coding_type = 2;
  EXPECT_EQ(bitsof([&](bitpos& bp) { putpichdr(hv, 2, 4, bp); }),
            nospace("0000 0000 0000 0000 0000 0001 0000 0000  0000000011 010 1111111111111111 0 111 0"));
  hv.pic[4].picture_coding_type = 3;
  EXPECT_EQ(bitsof([&](bitpos& bp) { putpichdr(hv, 3, 4, bp); }),
            nospace("0000 0000 0000 0000 0000 0001 0000 0000  0000000011 011 1111111111111111 0 111 0 111 0"));
  hv.pic[4].picture_coding_type = 1;
  EXPECT_EQ(bitsof([&](bitpos& bp) { putpichdr(hv, 1, 4, bp); }),
            nospace("0000 0000 0000 0000 0000 0001 0000 0000  0000000011 001 1111111111111111 0"));
}

// What putseqhdr leaves in hdrbuf: its length decides what follows what.
TEST(headers, sequence_headers_layout) {
  // The expected length adds 12 bytes of sequence header, 64 per loaded matrix, 10 of sequence
  // extension, 12 of display extension when colour is non-zero, and 8 of GOP header.
  const struct {
    const char* name;
    int colour;
    qtable intra, nonintra;
    int bytes;
  } cases[] = {
      {"defaults, colour 5", 5, defaultintra(), flatmatrix(16), 12 + 10 + 12 + 8},
      {"defaults, colour 0: no display extension", 0, defaultintra(), flatmatrix(16), 12 + 10 + 8},
      {"custom intra", 1, flatmatrix(20), flatmatrix(16), 12 + 64 + 10 + 12 + 8},
      {"custom non-intra", 1, defaultintra(), flatmatrix(17), 12 + 64 + 10 + 12 + 8},
      {"both", 0, flatmatrix(9), flatmatrix(17), 12 + 128 + 10 + 8},
  };
  for (const auto& c : cases) {
    seqcfg cfg;
    cfg.colour = c.colour;
    hdrvals hv;
    makehdr(cfg, hv);
    hdrbuf hb;
    // Every byte is set to 0xEE first, so any byte the writer skipped cannot pass as a zero it
    // wrote.
    hb.bytes.fill(0xEE);
    hb.reset();
    putseqhdr(hv, c.intra, c.nonintra, 0, 0, hb.bp);
    // bit 0 means the writer ends on a byte boundary.
    EXPECT_EQ(hb.bp.bit, 0) << c.name;
    EXPECT_EQ(hb.bp.byte, c.bytes) << c.name;
    // Reads four bytes as a big-endian word, for the start codes.
    const auto at = [&](int i) {
      return uint32_t(hb.bytes[i]) << 24 | hb.bytes[i + 1] << 16 | hb.bytes[i + 2] << 8 | hb.bytes[i + 3];
    };
    EXPECT_EQ(at(0), 0x1B3u) << c.name;
    // The GOP header's start code opens its 8 bytes at the end of the buffer.
    EXPECT_EQ(at(c.bytes - 8), 0x1B8u) << c.name << ": the GOP header ends the buffer";
  }
}

// The extension is left out when pan-scan is off, or when the offset is zero and the picture is
// not listed. Otherwise it carries 2 offsets in an interlaced sequence, 3 with a repeated first
// field, and 1 in a progressive sequence.
TEST(headers, picture_display_extension_presence_and_count) {
  const struct {
    const char* name;
    bool panscan, progseq;
    int rff;
    int16_t h, v;
    bool listed;
    int offsets;  // -1: no extension
  } cases[] = {
      {"pan-scan off", false, false, 0, 80, 16, true, -1},
      {"no offset, not listed", true, false, 0, 0, 0, false, -1},
      {"no offset, listed", true, false, 0, 0, 0, true, 2},
      {"offset, interlaced sequence", true, false, 0, -5760, 4608, false, 2},
      {"offset, repeated first field", true, false, 1, 16, 0, false, 3},
      {"offset, progressive sequence", true, true, 1, 0, -16, false, 1},
  };
  for (const auto& c : cases) {
    hdrvals hv;
    hv.panscan = c.panscan;
    hv.progressive_sequence = c.progseq;
    // Header values are not from makehdr here; only the flags each case names are set.
    hv.pic[2].repeat_first_field = c.rff;
    const std::string s = bitsof([&](bitpos& bp) {
      // Three bits before the extension show that the writer stuffs zeros to the byte boundary
      // before its start code: "001" then "00000".
      putbits(1, 3, bp);  // an unaligned start
      putpicdisp(hv, 2, c.h, c.v, c.listed, bp);
    });
    // A negative count means nothing is written after the three lead bits.
    if (c.offsets < 0) {
      EXPECT_EQ(s, "001") << c.name;
      continue;
    }
    // The 0x000001B5 extension start code followed by identifier 0111 for the picture display
    // extension.
    std::string want = "00100000" + nospace("0000 0000 0000 0000 0000 0001 1011 0101 0111");
    for (int i = 0; i < c.offsets; ++i) {
      for (int16_t x : {c.h, c.v}) {
        // The uint16_t cast gives the 16-bit two's complement of a negative offset, such as -5760;
        // each value is followed by a marker bit 1.
        for (int b = 15; b >= 0; --b) want += char('0' + (uint16_t(x) >> b & 1));
        want += '1';
      }
    }
    // Zero stuffing to a whole byte: 44 + 3 * 34 = 146 bits become 152, 44 + 34 = 78 become 80,
    // and two offsets give 112, already whole.
    want.resize((want.size() + 7) / 8 * 8, '0');
    EXPECT_EQ(s, want) << c.name;
  }
}

#ifndef NDEBUG
// In debug builds putseqhdr asserts on values wider than their fields: 1 << 18 needs 19 bits, 1024
// needs 11, -1 is negative, and 256 does not fit a matrix byte. The threadsafe style runs each
// death in a freshly started copy of the test binary.
TEST(headersDeathTest, a_value_wider_than_its_field_asserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Builds valid defaults, then spoils one value, so only that value can trip the assert.
  auto write = [](void (*change)(hdrvals&)) {
    hdrvals hv;
    makehdr(seqcfg{}, hv);
    change(hv);
    hdrbuf hb;
    putseqhdr(hv, defaultintra(), flatmatrix(16), 0, 0, hb.bp);
  };
  EXPECT_DEATH(write([](hdrvals& hv) { hv.bit_rate_value = 1 << 18; }), "");
  EXPECT_DEATH(write([](hdrvals& hv) { hv.vbv_buffer_size_value = 1024; }), "");
  EXPECT_DEATH(write([](hdrvals& hv) { hv.horizontal_size_value = -1; }), "");
  // The matrix case uses unset header values; the 256 entry is the value under test.
  EXPECT_DEATH(
      {
        hdrbuf hb;
        hdrvals hv;
        putseqhdr(hv, flatmatrix(256), flatmatrix(16), 0, 0, hb.bp);
      },
      "");
}
#endif

// ---- whole streams read back by independent parsers

// The zigzag order worked out along the anti-diagonals, independently of the writers' table.
std::array<int, 64> zigzag() {
  // zz[k] is the raster index (8 * row + column) of the k-th coefficient in zigzag order.
  std::array<int, 64> zz{};
  int k = 0;
  // s is row + column, one anti-diagonal each, 0..14.
  for (int s = 0; s < 15; ++s) {
    // Rows are limited to 0..7 on both axes: for s = 9 rows run from 2 to 7.
    const int lo = std::max(0, s - 7), hi = std::min(s, 7);
    if (s % 2 == 0) {
      for (int v = hi; v >= lo; --v) zz[k++] = 8 * v + (s - v);
    } else {
      for (int v = lo; v <= hi; ++v) zz[k++] = 8 * v + (s - v);
    }
  }
  return zz;
}

// Copies 64 row-major values into a matrix.
qtable table(const int (&rows)[64]) {
  qtable m;
  for (int i = 0; i < 64; ++i) m.w[i] = uint16_t(rows[i]);
  return m;
}

// Row-major; w[1] and w[63] differ from the default matrix, so it is sent as a loaded matrix.
constexpr int intra18[64] = {8,  10, 10, 12, 13, 15, 16, 20, 10, 10, 12, 15, 17, 19, 20, 20,
                             10, 12, 15, 17, 19, 20, 20, 23, 12, 15, 17, 19, 20, 20, 25, 25,
                             13, 17, 19, 20, 23, 25, 25, 27, 15, 19, 20, 23, 25, 27, 27, 30,
                             16, 20, 20, 25, 25, 27, 30, 35, 20, 20, 23, 25, 27, 30, 35, 45};
// Row-major; its w[1] of 17 marks it as a loaded non-intra matrix.
constexpr int nonintra1[64] = {16, 17, 18, 19, 20, 21, 22, 23, 17, 18, 19, 20, 21, 22, 23, 24,
                               18, 19, 20, 21, 22, 23, 24, 25, 19, 20, 21, 22, 23, 24, 26, 27,
                               20, 21, 22, 23, 25, 26, 27, 28, 21, 22, 23, 24, 26, 27, 28, 30,
                               22, 23, 24, 26, 27, 28, 30, 31, 23, 24, 25, 27, 28, 30, 31, 33};

// What the decoders must report for one picture, next to the options it was written with.
struct picwant {
  picopts o;
  // Top field first, repeat first field, and the number of fields shown.
  int tff, rff, nbfields;
  int offsets;  // frame-centre offsets sent (0: no picture display extension)
};

// One whole stream: its configuration, matrices, time-code counters, pictures, and every value the
// three parsers must read back.
struct streamcase {
  const char* name;
  seqcfg cfg;
  qtable intra, nonintra;
  int framesdone;
  uint32_t fieldsdone;
  std::vector<picwant> pics;
  // expected, worked out by hand
  int bitratevalue, vbvvalue, profile, framerate;
  unsigned frameperiod;  // in 27 MHz ticks
  // The time code the GOP header must carry.
  tcfields tc;
  const char* probeprofile;
  const char* fieldorder;  // ffprobe's view: soft-telecined film is progressive at the field rate
  const char* proberate;
};

// Each case's expected numbers follow from its settings as shown in the comments of each block.
std::vector<streamcase> streamcases() {
  std::vector<streamcase> v;
  {
    // framesdone 250 at 25 Hz adds 10 seconds to the start 10:20:30:12, giving 10:20:40:12.
    // 1080000 ticks = 27 MHz / 25.
    streamcase c{"pal_420_main_matrices", {}, table(intra18), table(nonintra1), 250, 0, {}, 0, 0, 0, 0, 0, {}, "", "", ""};
    c.cfg.width = 720;
    c.cfg.height = c.cfg.dispheight = 576;
    c.cfg.dcprec = 1;
    c.cfg.tcstart = ((10 * 60 + 20) * 60 + 30) * 25 + 12;
    // Two pictures, the second with the other vlcmode and alternate scan.
    for (int i = 0; i < 2; ++i) {
      picwant p{};
      p.o.vlcmode = i;
      p.o.altscan = i == 1;
      p.o.progressive = false;
      p.tff = 1;
      p.nbfields = 2;
      c.pics.push_back(p);
    }
    c.bitratevalue = 24500;
    c.vbvvalue = 112;
    c.profile = 0x48;
    c.framerate = 3;
    c.frameperiod = 1080000;
    c.tc = {0, 10, 20, 40, 12};
    c.probeprofile = "Main";
    c.fieldorder = "tt";
    c.proberate = "25/1";
    v.push_back(c);
  }
  {
    // 50000000 / 400 = 125000. 9781248 bits / 16384 = 597. 900900 ticks = 27 MHz * 1001 / 30000.
    streamcase c{"hd_422_high_bottom_first", {}, defaultintra(), flatmatrix(16), 0, 0, {}, 0, 0, 0, 0, 0, {}, "", "", ""};
    c.cfg.width = 1920;
    c.cfg.height = 1088;
    c.cfg.dispheight = 1080;
    c.cfg.chroma = 2;
    c.cfg.dcprec = 2;
    c.cfg.mpeglevel = 3;
    c.cfg.aspect = 3;
    c.cfg.frameratecode = 4;
    c.cfg.fps = 30000.0 / 1001;
    c.cfg.maxbitrate = 50000000;
    c.cfg.vbvbytes = 9781248 / 8;
    c.cfg.colour = 1;
    c.cfg.bottomfirst = true;
    // 108000 frames counted at 30 non-drop give 01:00:00:00.
    c.cfg.tcstart = 30 * 3600;
    picwant p{};
    p.o.progressive = false;
    p.tff = 0;
    p.nbfields = 2;
    c.pics = {p};
    c.bitratevalue = 125000;
    c.vbvvalue = 597;
    c.profile = 0x82;
    c.framerate = 4;
    c.frameperiod = 900900;
    c.tc = {0, 1, 0, 0, 0};
    c.probeprofile = "4:2:2";
    c.fieldorder = "bb";
    c.proberate = "30000/1001";
    v.push_back(c);
  }
  {
    // fieldsdone 3600 is 1800 frames, which read 00:01:00;02 in drop-frame numbering. 8000000 /
    // 400 = 20000. The frame period is the one of the code 4 that is sent.
    streamcase c{"ntsc_film_pulldown_panscan", {}, defaultintra(), flatmatrix(16), 0, 3600, {}, 0, 0, 0, 0, 0, {}, "", "", ""};
    c.cfg.width = 720;
    c.cfg.height = c.cfg.dispheight = 480;
    c.cfg.frameratecode = 1;
    c.cfg.fps = 24000.0 / 1001;
    c.cfg.pulldown = true;
    c.cfg.progressive = c.cfg.progseq = true;  // pulldown keeps the sequence interlaced
    c.cfg.colour = 6;
    c.cfg.panscan = true;
    c.cfg.psdispwidth = 540;
    c.cfg.psdispheight = 480;
    c.cfg.maxbitrate = 8000000;
    // Bit 0 of each entry is top_field_first and bit 1 is repeat_first_field: 3 shows three
    // fields, top first.
    const int entries[4] = {3, 0, 2, 1};
    const int16_t offs[4][2] = {{-480, 16}, {0, 0}, {5760, -3840}, {0, 0}};
    const bool listed[4] = {false, false, true, false};
    for (int i = 0; i < 4; ++i) {
      picwant p{};
      p.o.pdentry = entries[i];
      p.o.psh = offs[i][0];
      p.o.psv = offs[i][1];
      p.o.pslisted = listed[i];
      p.tff = entries[i] & 1;
      p.rff = entries[i] >> 1;
      p.nbfields = 2 + p.rff;
      // Offsets are expected only when one is non-zero or the picture is listed, with 2 plus one
      // more for a repeated field.
      p.offsets = offs[i][0] || offs[i][1] || listed[i] ? 2 + p.rff : 0;
      c.pics.push_back(p);
    }
    c.bitratevalue = 20000;
    c.vbvvalue = 112;
    c.profile = 0x48;
    c.framerate = 4;
    c.frameperiod = 900900;
    c.tc = {1, 0, 1, 0, 2};
    c.probeprofile = "Main";
    c.fieldorder = "progressive";
    c.proberate = "60000/1001";
    v.push_back(c);
  }
  {
    // Seven frames already coded give pictures 7 in the time code. 40000000 / 400 = 100000;
    // 7340032 bits / 16384 = 448. Level 2 with an 11-bit DC gives 0x16.
    streamcase c{"h14_420_high_profile_progressive", {}, defaultintra(), flatmatrix(16), 7, 0, {}, 0, 0, 0, 0, 0, {}, "", "", ""};
    c.cfg.width = 1440;
    c.cfg.height = 1088;
    c.cfg.dispheight = 1080;
    c.cfg.dcprec = 3;
    c.cfg.mpeglevel = 2;
    c.cfg.aspect = 3;
    c.cfg.progressive = c.cfg.progseq = true;
    c.cfg.colour = 0;
    c.cfg.maxbitrate = 40000000;
    c.cfg.vbvbytes = 7340032 / 8;
    picwant p{};
    p.tff = 0;
    p.nbfields = 2;
    c.pics = {p, p};
    c.bitratevalue = 100000;
    c.vbvvalue = 448;
    c.profile = 0x16;
    c.framerate = 3;
    c.frameperiod = 1080000;
    c.tc = {0, 0, 0, 0, 7};
    c.probeprofile = "High";
    c.fieldorder = "progressive";
    c.proberate = "25/1";
    v.push_back(c);
  }
  return v;
}

// Names each parameter in failure output by its case name.
void PrintTo(const streamcase& c, std::ostream* os) { *os << c.name; }

class headerstream : public ::testing::TestWithParam<streamcase> {};

// Builds one stream from the case and checks it with libmpeg2, ffmpeg's header trace and ffprobe.
TEST_P(headerstream, independent_parsers_read_back_every_value) {
  const streamcase& c = GetParam();
  hdrvals hv;
  makehdr(c.cfg, hv);
  // A value that does not fit would make every later comparison meaningless, so the test stops
  // here.
  ASSERT_EQ(std::string(hdrbadfield(hv)), "");
  esbuilder es;
  es.gop(hv, c.intra, c.nonintra, c.framesdone, c.fieldsdone);
  // One default intramb per macroblock of the coded size, for example 45 * 36 = 1620 at 720x576.
  const int mbs = (c.cfg.width / 16) * (c.cfg.height / 16);
  for (size_t i = 0; i < c.pics.size(); ++i) {
    putipicture(es, hv, int(i) + 1, int(i), c.cfg, c.pics[i].o, std::vector<intramb>(size_t(mbs)));
  }
  const std::vector<uint8_t> stream = es.finish();
  // Two entries are enough to tell the default matrices from the cases' tables, and they decide
  // whether the load flags and matrix fields are expected.
  const bool defintra = c.intra.w[1] == 16 && c.intra.w[63] == 83;  // the default matrix
  const bool defnonintra = c.nonintra.w[1] == 16 && c.nonintra.w[63] == 16;

  // libmpeg2
  const mpeg2result m = decodempeg2(stream);
  EXPECT_FALSE(m.invalid);
  ASSERT_EQ(m.seqs.size(), 1u);
  const mpeg2seq& s = m.seqs[0];
  EXPECT_EQ(int(s.picture_width), c.cfg.width);
  EXPECT_EQ(int(s.picture_height), c.cfg.dispheight);
  EXPECT_EQ(int(s.height), c.cfg.height);
  EXPECT_EQ(int(s.chroma_height), c.cfg.chroma == 2 ? c.cfg.height : c.cfg.height / 2);
  EXPECT_EQ(int(s.display_width), c.cfg.panscan ? c.cfg.psdispwidth : c.cfg.width);
  EXPECT_EQ(int(s.display_height), c.cfg.panscan ? c.cfg.psdispheight : c.cfg.dispheight);
  // libmpeg2 reports bytes: 400 bit/s units / 8 = 50 bytes/s per unit, and 2048 bytes per VBV
  // unit.
  EXPECT_EQ(int(s.byte_rate), c.bitratevalue * 50);
  EXPECT_EQ(int(s.vbv_buffer_size), c.vbvvalue * 2048);
  EXPECT_EQ(s.frame_period, c.frameperiod);
  EXPECT_EQ(int(s.profile_level_id), c.profile);
  EXPECT_TRUE(s.flags & SEQ_FLAG_MPEG2);
  // Expected only when progseq and progressive are both set and pulldown is off.
  EXPECT_EQ(bool(s.flags & SEQ_FLAG_PROGRESSIVE_SEQUENCE), c.cfg.progseq && c.cfg.progressive && !c.cfg.pulldown);
  EXPECT_EQ(bool(s.flags & SEQ_FLAG_COLOUR_DESCRIPTION), c.cfg.colour > 0);
  if (c.cfg.colour > 0) {
    EXPECT_EQ(int(s.colour_primaries), c.cfg.colour);
    EXPECT_EQ(int(s.transfer_characteristics), c.cfg.colour);
    EXPECT_EQ(int(s.matrix_coefficients), c.cfg.colour);
  }
  ASSERT_EQ(m.gops.size(), 1u);
  EXPECT_EQ((tcfields{int(m.gops[0].flags & GOP_FLAG_DROP_FRAME), int(m.gops[0].hours), int(m.gops[0].minutes),
                      int(m.gops[0].seconds), int(m.gops[0].pictures)}),
            c.tc);
  // The GOP is written open and without a broken link.
  EXPECT_FALSE(m.gops[0].flags & (GOP_FLAG_CLOSED_GOP | GOP_FLAG_BROKEN_LINK));
  ASSERT_EQ(m.pics.size(), c.pics.size());
  ASSERT_EQ(m.frames.size(), c.pics.size());
  for (size_t i = 0; i < c.pics.size(); ++i) {
    const picwant& p = c.pics[i];
    const mpeg2pic& g = m.pics[i];
    SCOPED_TRACE("picture " + std::to_string(i));
    EXPECT_EQ(int(g.temporal_reference), int(i));
    EXPECT_EQ(g.flags & PIC_MASK_CODING_TYPE, unsigned(PIC_FLAG_CODING_TYPE_I));
    EXPECT_EQ(bool(g.flags & PIC_FLAG_TOP_FIELD_FIRST), bool(p.tff));
    EXPECT_EQ(bool(g.flags & PIC_FLAG_REPEAT_FIRST_FIELD), bool(p.rff));
    EXPECT_EQ(bool(g.flags & PIC_FLAG_PROGRESSIVE_FRAME), p.o.progressive);
    EXPECT_EQ(int(g.nb_fields), p.nbfields);
    // Offsets are checked only for pictures that send an extension.
    if (p.offsets > 0) {
      for (int k = 0; k < p.offsets; ++k) {
        EXPECT_EQ(g.display_offset[k][0], p.o.psh) << k;
        EXPECT_EQ(g.display_offset[k][1], p.o.psv) << k;
      }
    }
  }

  // ffmpeg's header trace: every field of every header.
  const auto t = traceheaders(stream);
  const struct {
    const char* field;
    long long want;
  } seqfields[] = {
      {"horizontal_size_value", c.cfg.width},
      {"vertical_size_value", c.cfg.dispheight},
      {"aspect_ratio_information", c.cfg.aspect},
      {"frame_rate_code", c.framerate},
      {"bit_rate_value", c.bitratevalue},
      {"vbv_buffer_size_value", c.vbvvalue},
      {"constrained_parameters_flag", 0},
      {"load_intra_quantiser_matrix", !defintra},
      {"load_non_intra_quantiser_matrix", !defnonintra},
      {"profile_and_level_indication", c.profile},
      {"progressive_sequence", c.cfg.progseq && c.cfg.progressive && !c.cfg.pulldown},
      {"chroma_format", c.cfg.chroma},
      {"horizontal_size_extension", 0},
      {"vertical_size_extension", 0},
      {"bit_rate_extension", 0},
      {"vbv_buffer_size_extension", 0},
      {"low_delay", 0},
      {"frame_rate_extension_n", 0},
      {"frame_rate_extension_d", 0},
      {"video_format", c.cfg.colour ? (c.cfg.frameratecode == 3 ? 1 : c.cfg.frameratecode == 4 ? 2 : 5) : -1},
      {"colour_description", c.cfg.colour ? 1 : -1},
      {"colour_primaries", c.cfg.colour ? c.cfg.colour : -1},
      {"transfer_characteristics", c.cfg.colour ? c.cfg.colour : -1},
      {"matrix_coefficients", c.cfg.colour ? c.cfg.colour : -1},
      {"display_horizontal_size", c.cfg.colour ? (c.cfg.panscan ? c.cfg.psdispwidth : c.cfg.width) : -1},
      {"display_vertical_size", c.cfg.colour ? (c.cfg.panscan ? c.cfg.psdispheight : c.cfg.dispheight) : -1},
      {"time_code", c.tc.drop << 24 | c.tc.hours << 19 | c.tc.minutes << 13 | 1 << 12 | c.tc.seconds << 6 | c.tc.pictures},
      {"closed_gop", 0},
      {"broken_link", 0},
  };
  // video_format follows the configured frame-rate code: 3 gives 1, 4 gives 2, and other codes
  // give 5.
  for (const auto& f : seqfields) EXPECT_EQ(tracefield(t, f.field), f.want) << f.field;
  // The trace lists matrix entries in scan order, so entry k is compared with raster position
  // zz[k]. An unloaded default matrix has no entries, hence -1.
  const std::array<int, 64> zz = zigzag();
  for (int k = 0; k < 64; ++k) {
    const std::string i = "[" + std::to_string(k) + "]";
    EXPECT_EQ(tracefield(t, "intra_quantiser_matrix" + i), defintra ? -1 : c.intra.w[zz[k]]) << k;
    EXPECT_EQ(tracefield(t, "non_intra_quantiser_matrix" + i), defnonintra ? -1 : c.nonintra.w[zz[k]]) << k;
  }
  // tracefield with n reads the n-th occurrence of a field, so picture n's values are matched in
  // stream order.
  for (size_t i = 0; i < c.pics.size(); ++i) {
    const picwant& p = c.pics[i];
    const int n = int(i);
    SCOPED_TRACE("picture " + std::to_string(i));
    const struct {
      const char* field;
      long long want;
    } picfields[] = {
        {"temporal_reference", n},
        {"picture_coding_type", 1},
        {"vbv_delay", 0xFFFF},
        {"f_code[0][0]", 15},
        {"f_code[0][1]", 15},
        {"f_code[1][0]", 15},
        {"f_code[1][1]", 15},
        {"intra_dc_precision", c.cfg.dcprec},
        {"picture_structure", 3},
        {"top_field_first", p.tff},
        {"frame_pred_frame_dct", p.o.progressive},
        {"concealment_motion_vectors", 0},
        {"q_scale_type", 1},
        {"intra_vlc_format", p.o.vlcmode},
        {"alternate_scan", p.o.altscan},
        {"repeat_first_field", p.rff},
        {"chroma_420_type", c.cfg.chroma == 1 ? p.o.progressive : 0},
        {"progressive_frame", p.o.progressive},
        {"composite_display_flag", 0},
    };
    for (const auto& f : picfields) EXPECT_EQ(tracefield(t, f.field, n), f.want) << f.field;
  }
  // Identifier 7 counts picture display extensions, and each horizontal offset counts one offset
  // pair.
  int displayexts = 0, offsetpairs = 0;
  for (const auto& [name, value] : t) {
    if (name.starts_with("frame_centre_horizontal_offset")) ++offsetpairs;
    if (name == "extension_start_code_identifier" && value == 7) ++displayexts;
  }
  // The expected totals: one extension per picture with offsets, and as many pairs as its offsets.
  int wantexts = 0, wantpairs = 0;
  for (const picwant& p : c.pics) {
    wantexts += p.offsets > 0;
    wantpairs += p.offsets;
  }
  EXPECT_EQ(displayexts, wantexts);
  EXPECT_EQ(offsetpairs, wantpairs);

  // ffprobe's view of the stream.
  const auto probe = probestream(stream);
  EXPECT_EQ(probe.at("profile"), c.probeprofile);
  // ffprobe's level is the low nibble of the profile byte: 0x48 gives "8".
  EXPECT_EQ(probe.at("level"), std::to_string(c.profile & 15));
  EXPECT_EQ(probe.at("width"), std::to_string(c.cfg.width));
  EXPECT_EQ(probe.at("height"), std::to_string(c.cfg.dispheight));
  EXPECT_EQ(probe.at("pix_fmt"), c.cfg.chroma == 2 ? "yuv422p" : "yuv420p");
  EXPECT_EQ(probe.at("field_order"), c.fieldorder);
  EXPECT_EQ(probe.at("r_frame_rate"), c.proberate);
}

// Tests are named after their cases.
INSTANTIATE_TEST_SUITE_P(all, headerstream, ::testing::ValuesIn(streamcases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
