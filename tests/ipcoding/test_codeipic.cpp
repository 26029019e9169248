// The I-picture coder: streams over a table of settings decoded by libavcodec and libmpeg2 and
// compared with the coder's own reconstruction and the source; the intra VLC choice; the size
// control; the database record; counted sizes; buffer growth and its failure; every level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "encoder/bitstream/bits.h"
#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/picframe.h"
#include "kernels/cpu.h"
#include "kernels/simdcfg.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

using ipkit::ipbench;
using ipkit::ipcase;
using ipkit::picture;

struct streamcase {
  const char* name;
  int width, height;
  int chroma;       // 1 4:2:0, 2 4:2:2
  bool interlaced;  // combed content
  bool setinterlaced;  // *INTERLACED on progressive content
  int dcprec;
  int intravlc;
  bool aq;
  int aqstrength;
  float q;
  bool pulldown;
  double minpsnr;  // luma PSNR against the source: the first run's value less about 1 dB
};

// A case as test listings show it (rather than its bytes).
void PrintTo(const streamcase& c, std::ostream* os) { *os << c.name; }

const streamcase streamcases[] = {
    {"p420_dc8_b14", 352, 288, 1, false, false, 0, 0, false, 2, 4.0f, false, 40.0},
    {"p420_dc9_b15_aq", 352, 288, 1, false, false, 1, 1, true, 2, 6.5f, false, 37.3},
    {"i420_dc10_both_aq", 352, 288, 1, true, false, 2, 2, true, 3, 3.2f, false, 40.2},
    {"p422_dc11_b14", 352, 288, 2, false, false, 3, 0, false, 2, 5.0f, false, 38.4},
    {"i422_dc9_both_aq4", 352, 288, 2, true, false, 1, 2, true, 4, 8.0f, false, 36.2},
    {"setinterlaced420_b15", 352, 288, 1, false, true, 0, 1, false, 2, 2.0f, false, 44.4},
    {"pulldown_combed420", 352, 288, 1, true, false, 1, 0, true, 1, 4.0f, true, 40.0},
    {"sd_i420_dc10_both_aq", 720, 576, 1, true, false, 2, 2, true, 2, 1.5f, false, 47.2},
    {"coarse_p420", 352, 288, 1, false, false, 0, 2, true, 2, 24.0f, false, 29.5},
};

class istream : public ::testing::TestWithParam<streamcase> {};

TEST_P(istream, decodes_to_the_reconstruction_and_near_the_source) {
  const streamcase& s = GetParam();
  const int n = 3;
  const int chroma = s.chroma == 2 ? 422 : 420;
  const std::vector<picture> frames = s.interlaced ? ipkit::combedclip(s.width, s.height, chroma, n)
                                                   : ipkit::moving(s.width, s.height, chroma, n);
  ASSERT_EQ(int(frames.size()), n) << "ffmpeg made no content";
  ipcase c;
  c.width = s.width;
  c.height = s.height;
  c.chroma = s.chroma;
  c.dcprec = s.dcprec;
  c.intravlc = s.intravlc;
  c.aq = s.aq;
  c.aqstrength = s.aqstrength;
  c.pulldown = s.pulldown;
  c.slots = n;
  ipbench b(c);
  setsimdlevel(std::min(cpumaxlevel(), 6));
  // A 3:2 cadence: top field first and repeated, bottom first, bottom first and repeated.
  const int32_t pattern[3] = {3, 0, 2};
  if (s.pulldown) b.env.pdpattern = pattern;
  int fieldmbs = 0;
  for (int k = 1; k <= n; ++k) {
    b.load(k, frames[k - 1], s.setinterlaced);
    picjob job = b.job(k, s.q);
    codeipic(b.env, job);
    ASSERT_EQ(job.status, 0);
    const pichdr& ph = b.hv.pic[k];
    EXPECT_EQ(ph.picture_coding_type, 1);
    EXPECT_EQ(ph.temporal_reference, k - 1);
    if (s.pulldown) {
      EXPECT_EQ(ph.progressive_frame, 1);
      EXPECT_EQ(ph.alternate_scan, 0);
      EXPECT_EQ(ph.top_field_first, pattern[k - 1] & 1);
      EXPECT_EQ(ph.repeat_first_field, pattern[k - 1] >> 1);
    } else if (s.interlaced || s.setinterlaced) {
      EXPECT_EQ(ph.frame_pred_frame_dct, 0) << k;
      EXPECT_EQ(ph.alternate_scan, 1) << k;
    }
    for (int mb = 1; mb <= b.ep.mbcount; ++mb) fieldmbs += b.mem.ctx[k].mb[mb].dcttype;
    // The first macroblock of every slice carries no quantiser of its own.
    for (int row = 0; row < b.ep.mbrows; ++row) EXPECT_EQ(b.mem.ctx[k].mb[row * b.ep.mbcols + 1].mbtype, 1);
  }
  if (s.interlaced && !s.pulldown) {
    EXPECT_GT(fieldmbs, 0) << "combed content should use field DCT";
  } else if (!s.setinterlaced) {
    EXPECT_EQ(fieldmbs, 0);
  }

  const std::vector<uint8_t> es = b.stream(n);
  std::string errors;
  const std::vector<testkit::frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(int(avc.size()), n);
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  ASSERT_EQ(int(m2.frames.size()), n);
  ASSERT_EQ(int(m2.pics.size()), n);
  for (int k = 1; k <= n; ++k)
    EXPECT_EQ(m2.pics[k - 1].nb_fields, s.pulldown ? 2u + unsigned(pattern[k - 1] >> 1) : 2u) << k;
  for (int k = 1; k <= n; ++k) {
    const testkit::frame rec = b.recon(k);
    for (const testkit::frame* got : {&avc[k - 1], &m2.frames[k - 1]}) {
      const testkit::framediff d = testkit::compareframes(*got, rec, s.width, s.height);
      // Our inverse transform against each decoder's: at most one step apart per sample.
      EXPECT_LE(d.maxdiff, 1) << "picture " << k;
      EXPECT_LE(d.maxblocksad, 32) << "picture " << k;
    }
    const double psnr = ipkit::lumapsnr(rec, b.source(k));
    EXPECT_GT(psnr, s.minpsnr) << "picture " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(settings, istream, ::testing::ValuesIn(streamcases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bench with content loaded in slots 1..n.
struct loaded {
  ipbench b;
  loaded(const ipcase& c, const std::vector<picture>& frames) : b(c) {
    for (int k = 1; k <= int(frames.size()); ++k) b.load(k, frames[k - 1]);
  }
};

ipcase small(int intravlc = 0) {
  ipcase c;
  c.slots = 2;
  c.intravlc = intravlc;
  c.aq = true;
  return c;
}

TEST(codeipic, both_tables_keep_the_shorter) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  std::vector<uint8_t> bytes[2];
  for (int vlc : {0, 1}) {
    loaded l(small(vlc), f);
    picjob job = l.b.job(1, 3.0f);
    codeipic(l.b.env, job);
    const picctx& c = l.b.mem.ctx[1];
    bytes[vlc].assign(c.stream.begin(), c.stream.begin() + c.sizebytes);
    EXPECT_EQ(l.b.vlcword, vlc);
  }
  loaded l(small(2), f);
  l.b.vlcword = 7;
  picjob job = l.b.job(1, 3.0f);
  codeipic(l.b.env, job);
  const picctx& c = l.b.mem.ctx[1];
  const int win = bytes[1].size() < bytes[0].size() ? 1 : 0;
  EXPECT_EQ(l.b.vlcword, win);
  EXPECT_EQ(std::vector<uint8_t>(c.stream.begin(), c.stream.begin() + c.sizebytes), bytes[win]);
  EXPECT_EQ(c.streambyte, c.sizebytes);
  EXPECT_EQ(l.b.hv.pic[1].intra_vlc_format, win);
  EXPECT_EQ(c.sizebits, 8 * c.sizebytes);
}

TEST(codeipic, both_tables_outside_the_final_encode_count_table_b14) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  ipcase c = small(2);
  c.writestream = false;
  loaded l(c, f);
  l.b.vlcword = 7;
  picjob job = l.b.job(1, 3.0f);
  codeipic(l.b.env, job);
  EXPECT_EQ(l.b.vlcword, 0);
  EXPECT_EQ(l.b.mem.ctx[1].intravlc, 0);
  EXPECT_EQ(l.b.mem.ctx[1].trialbyte, 0);
}

// Outside the final encode the blocks are counted, the headers written: the counted size is the
// written size less the zero bits that align the slices.
TEST(codeipic, counted_size_matches_the_written_size) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  int32_t bits[2];
  for (bool write : {true, false}) {
    ipcase c = small(1);
    c.writestream = write;
    loaded l(c, f);
    picjob job = l.b.job(1, 5.0f);
    codeipic(l.b.env, job);
    bits[write] = l.b.mem.ctx[1].sizebits;
    EXPECT_EQ(l.b.mem.ctx[1].sizebytes, bits[write] / 8);
  }
  EXPECT_LE(bits[0], bits[1]);
  EXPECT_GE(bits[0], bits[1] - 8 * (288 / 16 + 1));
}

TEST(codeipic, size_control_ends_at_or_below_the_limit) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  int32_t free_size = 0;
  {
    loaded l(small(), f);
    picjob job = l.b.job(1, 2.0f);
    codeipic(l.b.env, job);
    free_size = l.b.mem.ctx[1].sizebytes;
    EXPECT_EQ(job.qx1000, 2000);
  }
  struct {
    int profile;
    bool novbv;
    int32_t cap, limit;
  } cases[] = {{1, true, 0, free_size * 2 / 3}, {2, false, free_size / 2, free_size},
               {4, false, free_size, free_size / 3}, {2, true, 100, free_size / 5}};
  for (const auto& k : cases) {
    ipcase c = small();
    c.profile = k.profile;
    loaded l(c, f);
    l.b.ef.novbv = k.novbv;
    l.b.mem.piccap[0] = k.cap;
    picjob job = l.b.job(1, 2.0f);
    job.sizelimit = k.limit;
    codeipic(l.b.env, job);
    const int32_t limit = k.novbv ? k.limit : std::min(k.cap, k.limit);
    EXPECT_LE(l.b.mem.ctx[1].sizebytes, limit) << k.profile;
    EXPECT_GT(job.qx1000, 2000);
    EXPECT_LE(job.qx1000, 31000);
    // The picture in the context is the one coded with the job's final quantiser.
    loaded again(c, f);
    picjob j2 = again.b.job(1, 0.0f);
    j2.qx1000 = job.qx1000;
    j2.sizelimit = 100000000;
    again.b.ef.novbv = true;
    codeipic(again.b.env, j2);
    EXPECT_EQ(again.b.mem.ctx[1].sizebytes, l.b.mem.ctx[1].sizebytes);
  }
}

TEST(codeipic, no_size_control_outside_the_final_encode_or_in_constant_quality) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  for (int mode : {0, 1}) {
    ipcase c = small();
    c.writestream = mode == 1;
    loaded l(c, f);
    l.b.ef.onepasscq = mode == 1;
    picjob job = l.b.job(1, 2.0f);
    job.sizelimit = 1000;
    codeipic(l.b.env, job);
    EXPECT_EQ(job.qx1000, 2000) << mode;
    EXPECT_GT(l.b.mem.ctx[1].sizebytes, 1000);
  }
}

// Constant quality with a maximum bitrate is also one-pass constant quality: its own raise
// against the job's limit still runs, with the 1.05 lower bound.
TEST(codeipic, maximum_bitrate_of_constant_quality_raises) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  ipcase c = small();
  loaded l(c, f);
  l.b.ef.onepasscq = l.b.ef.cqmaxmode = true;
  l.b.ef.novbv = false;
  l.b.mem.piccap[0] = 100;  // not the limit of this step
  picjob job = l.b.job(1, 2.0f);
  job.sizelimit = 12000;
  codeipic(l.b.env, job);
  EXPECT_LE(l.b.mem.ctx[1].sizebytes, 12000);
  EXPECT_GT(l.b.mem.ctx[1].sizebytes, 100);
  EXPECT_GT(job.qx1000, 2000);
}

TEST(codeipic, raise_helpers) {
  const float f[4][5] = {{1.10f, 1.10f, 1.10f, 1.10f, 1.10f},
                         {1.03f, 1.06f, 1.08f, 1.10f, 1.10f},
                         {1.03f, 1.06f, 1.08f, 1.10f, 1.10f},
                         {1.00f, 1.01f, 1.04f, 1.08f, 1.10f}};
  for (int p = 1; p <= 4; ++p)
    for (int t = 1; t <= 7; ++t) EXPECT_FLOAT_EQ(raisefactor(p, t), f[p - 1][std::min(t, 5) - 1]);
  // 20 % over the limit with profile normal: 1.236 Q, inside the bounds.
  EXPECT_FLOAT_EQ(raisebounds(1.03f * 10.0f * 1.2f, 10.0f, 1.1f), 1.03f * 10.0f * 1.2f);
  EXPECT_FLOAT_EQ(raisebounds(10.1f, 10.0f, 1.1f), 11.0f);
  EXPECT_FLOAT_EQ(raisebounds(10.1f, 10.0f, 1.05f), 10.5f);
  EXPECT_FLOAT_EQ(raisebounds(40.0f, 10.0f, 1.1f), 18.0f);
  EXPECT_FLOAT_EQ(raisebounds(40.0f, 29.0f, 1.1f), 31.0f);
  EXPECT_FLOAT_EQ(raisebounds(0.2f, 0.5f, 1.1f), 1.0f);
}

TEST(codeipic, database_record) {
  const std::vector<picture> f = ipkit::combedclip(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  for (bool aq : {false, true}) {
    ipcase c = small();
    c.aq = aq;
    c.writedbs = true;
    c.writestream = false;
    loaded l(c, f);
    picjob job = l.b.job(1, 4.0f);
    codeipic(l.b.env, job);
    const picctx& ctx = l.b.mem.ctx[1];
    const frameinfo& fi = l.b.mem.info[1];
    bitpos rd{const_cast<uint8_t*>(ctx.dbsbuf.data()), 0, 0};
    EXPECT_EQ(getbits(32, rd), 0x101u);
    EXPECT_EQ(int32_t(getbits(32, rd)), fi.framesum);
    EXPECT_EQ(int32_t(getbits(32, rd)), fi.fieldpct);
    EXPECT_EQ(getbits(4, rd), 1u);
    EXPECT_EQ(getbits(4, rd), 15u);  // combed: alternate scan
    EXPECT_EQ(getbits(4, rd), 15u);  // and interlaced
    const int n = l.b.ep.mbcount;
    if (aq) {
      for (int mb = 1; mb <= n; ++mb) ASSERT_EQ(getbits(3, rd), ctx.mb[mb].aqclass) << mb;
    }
    int field = 0;
    for (int mb = 1; mb <= n; ++mb) {
      const uint32_t d = getbits(1, rd);
      ASSERT_EQ(d, ctx.mb[mb].dcttype) << mb;
      ASSERT_EQ(d, uint32_t(fi.mb[mb].fielddct)) << mb;
      field += d;
    }
    EXPECT_GT(field, 0);
    if (rd.bit) skipbits(8 - rd.bit, rd);
    EXPECT_EQ(int32_t(getbits(32, rd)), ctx.sizebytes);
    EXPECT_EQ(rd.byte, ctx.dbsbyte);
    EXPECT_EQ(ctx.dbsbit, 0);
  }
}

// A picture larger than the buffer's start capacity grows it; a growth that fails ends the
// picture with status 270 and never writes past the buffer.
TEST(codeipic, buffer_growth_and_its_failure) {
  const std::vector<picture> f = ipkit::moving(720, 576, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  for (int vlc : {0, 2}) {
    ipcase c;
    c.width = 720;
    c.height = 576;
    c.slots = 1;
    c.intravlc = vlc;
    std::vector<uint8_t> whole;
    {
      loaded l(c, f);
      picjob job = l.b.job(1, 1.0f);
      codeipic(l.b.env, job);
      EXPECT_EQ(job.status, 0);
      const picctx& ctx = l.b.mem.ctx[1];
      ASSERT_GT(ctx.sizebytes, 65536) << "content too easy to need a growth";
      EXPECT_EQ((ctx.streamcap() - 65536) % 32768, 0);
      EXPECT_GE(ctx.streamcap() - ctx.streambyte, 8192 - 2000);
      whole.assign(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
      std::string errors;
      EXPECT_EQ(testkit::decodeavc(l.b.stream(1), errors).size(), 1u);
      EXPECT_EQ(errors, "");
    }
    loaded l(c, f);
    int grows = 0;
    l.b.env.grow = [&](std::size_t) { return ++grows < 2; };  // the second growth fails
    picjob job = l.b.job(1, 1.0f);
    codeipic(l.b.env, job);
    EXPECT_EQ(job.status, 270);
    const picctx& ctx = l.b.mem.ctx[1];
    // vlc 0: the stream grew once and failed the second time; vlc 2: the stream grew, the trial
    // buffer failed.
    EXPECT_EQ(ctx.streamcap(), 65536 + 32768) << vlc;
    EXPECT_EQ(ctx.trialcap(), 65536) << vlc;
    EXPECT_LE(ctx.streambyte + 3, ctx.streamcap());
    EXPECT_LE(ctx.trialbyte + 3, ctx.trialcap());
    if (vlc == 0) {
      // What was written is the beginning of the whole picture.
      ASSERT_LT(std::size_t(ctx.sizebytes), whole.size());
      EXPECT_TRUE(std::equal(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes - 1, whole.begin()));
    }
  }
}

TEST(codeipic, same_stream_at_every_level) {
  const std::vector<picture> f = ipkit::combedclip(352, 288, 422, 1);
  ASSERT_EQ(f.size(), 1u);
  ipcase c = small(2);
  c.chroma = 2;
  c.dcprec = 2;
  std::vector<uint8_t> first;
  testkit::frame firstrec;
  for (int level = 0; level <= std::min(cpumaxlevel(), 6); ++level) {
    setsimdlevel(level);
    loaded l(c, f);
    picjob job = l.b.job(1, 3.5f);
    codeipic(l.b.env, job);
    const picctx& ctx = l.b.mem.ctx[1];
    std::vector<uint8_t> bytes(ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
    if (level == 0) {
      first = bytes;
      firstrec = l.b.recon(1);
    } else {
      EXPECT_EQ(bytes, first) << level;
      EXPECT_EQ(l.b.recon(1).y, firstrec.y) << level;
      EXPECT_EQ(l.b.recon(1).u, firstrec.u) << level;
    }
  }
}

TEST(codeipic, luma_error_for_psnr_logging) {
  const std::vector<picture> f = ipkit::moving(352, 288, 420, 1);
  ASSERT_EQ(f.size(), 1u);
  ipcase c = small();
  c.psnr = true;
  loaded l(c, f);
  l.b.mem.lumaerr[0] = -5;
  picjob job = l.b.job(1, 6.0f);
  codeipic(l.b.env, job);
  const testkit::frame rec = l.b.recon(1), src = l.b.source(1);
  int64_t want = 0;
  for (std::size_t i = 0; i < rec.y.size(); ++i) want += (rec.y[i] - src.y[i]) * (rec.y[i] - src.y[i]);
  EXPECT_EQ(l.b.mem.lumaerr[0], want);
  EXPECT_GT(want, 0);
}

// A flat black frame: every field ratio is NaN, so nothing is flagged and the frame stays
// progressive; it codes to a tiny picture that decodes black.
TEST(codeipic, all_black_frame) {
  ipcase c = small();
  loaded l(c, {ipkit::flat(352, 288, 420, 0, 128, 128)});
  const frameinfo& fi = l.b.mem.info[1];
  EXPECT_EQ(fi.interlaced, 0);
  EXPECT_EQ(fi.altscan, 0);
  EXPECT_EQ(fi.fieldpct, 0);
  picjob job = l.b.job(1, 4.0f);
  codeipic(l.b.env, job);
  std::string errors;
  const auto frames = testkit::decodeavc(l.b.stream(1), errors);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(*std::max_element(frames[0].y.begin(), frames[0].y.end()), 0);
}

}  // namespace
}  // namespace ostrel
