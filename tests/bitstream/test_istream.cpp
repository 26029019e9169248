// I-only streams coded from picture content through the intra block coder: a generated moving
// scene (gradients, noise, sharp edges, fine texture, flat areas) is coded macroblock by macroblock
// with `blkintra` at every level this machine runs (the plain reference, the MMX twin, SSE2,
// SSSE3), the levels written with `putintrablk` under the real headers, one slice per macroblock
// row, and the stream decoded by libavcodec and libmpeg2. The decoded pictures must equal the
// coder's own reconstruction within the inverse DCT's tolerance (exactly for blocks that carry
// only a DC level) and stay close to the source; `cntintra` must count what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "encoder/core/matrixtab.h"
#include "encoder/core/quantmats.h"
#include "encoder/bitstream/blkcount.h"
#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "kernels/blkcoder.h"
#include "kernels/simdcfg.h"
#include "tests/bitstream/streamkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

using namespace testkit;

// ---- the scene

// A deterministic noise value in -a..a for a sample of a picture.
int noise(int x, int y, int t, int a) {
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(t + 1) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return int(h % uint32_t(2 * a + 1)) - a;
}

// The scene at luma position (x, y) at time t (in frames) on plane 0 Y, 1 Cb, 2 Cr:
// - flat areas on whole macroblocks (their blocks carry a DC level only);
// - a fine checkerboard of extreme values (large coefficients, escapes at small quantisers);
// - a zone plate of rising frequency along the bottom;
// - gradients elsewhere, with a band of noise;
// - a rectangle and a disc that move, and thin diagonal lines that slide.
int scene(int plane, int x, int y, double t) {
  const int it = int(std::floor(t * 2));  // the noise changes every field
  if (x < 96 && y < 96) return std::array{90, 110, 140}[plane];
  if (x >= 96 && x < 160 && y < 48) return std::array{200, 128, 128}[plane];
  if (x >= 272 && y < 64) {
    const bool a = ((x >> 1) + (y >> 1)) & 1, b = ((x >> 2) + (y >> 2)) & 1;
    return plane == 0 ? (a ? 235 : 16) : plane == 1 ? (b ? 240 : 16) : (b ? 16 : 240);
  }
  const double rx = x - (100 + 7 * t), ry = y - (110 + 2 * t);
  if (rx >= 0 && rx < 48 && ry >= 0 && ry < 40) return std::array{230, 60, 200}[plane];
  const double dx = x - (260 - 6 * t), dy = y - 180;
  if (dx * dx + dy * dy < 22 * 22) return std::array{20, 190, 80}[plane];
  double v;
  if (y >= 224) {
    v = plane == 0 ? 128 + 100 * std::sin(x * x / 300.0 + (y - 224) * (y - 224) / 150.0 + t)
                   : 128 + 60 * std::sin(x / 7.0 + y / 11.0 + (plane == 1 ? 0 : 2));
  } else {
    v = plane == 0 ? 30 + 0.45 * x + 0.25 * y
                   : plane == 1 ? 128 + 60 * std::sin(x / 50.0) : 128 + 50 * std::cos(y / 40.0);
    if (int(x - 2 * y + 8 * t) % 61 == 0) v = plane == 0 ? 250 : 128;
  }
  if (y >= 96 && y < 160) v += noise(x, y, it + plane * 7, plane == 0 ? 16 : 8);
  return std::clamp(int(std::lround(v)), 0, 255);
}

// Picture n of the scene. In an interlaced source the bottom field is half a frame later, so the
// moving edges comb.
frame makesource(const seqcfg& cfg, int n, bool interlaced) {
  frame f = blankframe(cfg);
  for (int p = 0; p < 3; ++p) {
    const int w = p ? f.cwidth : f.width, h = p ? f.cheight : f.height;
    const int sx = p ? 2 : 1, sy = p && cfg.chroma == 1 ? 2 : 1;
    for (int y = 0; y < h; ++y) {
      const double t = n + (interlaced && (y & 1) ? 0.5 : 0.0);
      for (int x = 0; x < w; ++x) f.plane(p)[size_t(y) * w + x] = uint8_t(scene(p, x * sx, y * sy, t));
    }
  }
  return f;
}

// ---- the cases

struct icase {
  const char* name;
  int chroma, dcprec, vlcmode;
  bool altscan, interlaced;
  int qscode;       // quantiser_scale_code of the picture
  bool qvary;       // the code varies by macroblock around it (macroblock_quant)
  int deadzone;     // intra dead-zone threshold
  int matrixid;     // built-in matrix pair
  double minpsnr;   // lowest luma PSNR (dB) of the reconstruction against the source
};

void PrintTo(const icase& c, std::ostream* os) { *os << c.name; }

// Both chroma formats with every DC precision, both tables, both scans, frame and field DCT;
// escapes at quantiser 1; intra VLC mode 2 with its trial stream.
const icase cases[] = {
    {"c420_dc8_b14_zigzag_prog", 1, 0, vlcb14, false, false, 8, true, 0, 1, 33},
    {"c420_dc9_b15_alt_intl", 1, 1, vlcb15, true, true, 6, true, 2, 2, 34},
    {"c420_dc10_b14_alt_intl", 1, 2, vlcb14, true, true, 12, false, 0, 18, 31},
    {"c420_dc11_b15_zigzag_prog", 1, 3, vlcb15, false, false, 4, true, 4, 1, 37},
    {"c422_dc8_b15_zigzag_intl", 2, 0, vlcb15, false, true, 8, true, 0, 1, 33},
    {"c422_dc9_b14_alt_prog", 2, 1, vlcb14, true, false, 10, true, 3, 12, 28},
    {"c422_dc10_b15_alt_prog", 2, 2, vlcb15, true, false, 5, false, 0, 2, 35},
    {"c422_dc11_b14_zigzag_intl", 2, 3, vlcb14, false, true, 7, true, 6, 99, 33},
    {"c420_dc8_coarse_b15_alt_prog", 1, 0, vlcb15, true, false, 31, false, 0, 1, 22},
    {"c420_dc11_escapes_b14_zigzag_intl", 1, 3, vlcb14, false, true, 1, false, 0, 99, 48},
    {"c420_dc8_escapes_b15_alt_prog", 1, 0, vlcb15, true, false, 1, false, 0, 2, 47},
    {"c422_dc9_escapes_b14_alt_prog", 2, 1, vlcb14, true, false, 1, false, 0, 1, 47},
    {"c422_dc11_escapes_b15_zigzag_intl", 2, 3, vlcb15, false, true, 1, false, 0, 1, 48},
    {"c420_dc9_both_zigzag_intl", 1, 1, vlcboth, false, true, 8, true, 0, 1, 33},
    {"c422_dc10_both_alt_prog", 2, 2, vlcboth, true, false, 3, true, 0, 2, 37},
};

// The quantiser matrices of a built-in pair with their reciprocals and the coding tables, as the
// set-up builds them.
quantmats matrices(int id) {
  const matpair* m = builtinmatrix(id);
  quantmats qm{};
  for (int i = 0; i < 64; ++i) {
    qm.intra.w[i] = (*m->intra)[size_t(i)];
    qm.inter.w[i] = (*m->inter)[size_t(i)];
  }
  qm.baseintra = qm.intra;
  qm.baseinter = qm.inter;
  setcodingtables(qm);
  setrecips(qm);
  return qm;
}

// The kernels' settings of a run (intra rounding 48, 32) with a level chosen per coding; the
// settings in force before are put back.
class kernelrun {
 public:
  kernelrun() : old_(simdconf()) { setintraround(48, 32); }
  ~kernelrun() {
    setsimdlevel(old_.level);
    setintraround(old_.roundmul, old_.roundadd);
  }
  kernelrun(const kernelrun&) = delete;
  kernelrun& operator=(const kernelrun&) = delete;

  // The intra coder a macroblock coder calls at `level`: the reference form at 0 (for the
  // comparison), the MMX twin at 1, `blkintra` above, which picks its form by the level in force.
  static blkintrafn coder(int level) {
    setsimdlevel(level);
    return level == 0 ? blkintraref : level == 1 ? blkintrammx : blkintra;
  }

 private:
  simdcfg old_;
};

// ---- the macroblock coder of the harness

struct codedpic {
  std::vector<intramb> mbs;
  frame recon;
};

// Field DCT when the lines of the macroblock's luma differ less within each field than between
// neighbouring lines (the comb of motion between the fields).
bool wantsfielddct(const frame& src, int mx, int my) {
  int framediff = 0, fielddiff = 0;
  for (int x = mx * 16; x < mx * 16 + 16; ++x) {
    for (int y = my * 16; y < my * 16 + 14; ++y) {
      framediff += std::abs(src.luma(x, y) - src.luma(x, y + 1));
      fielddiff += std::abs(src.luma(x, y) - src.luma(x, y + 2));
    }
  }
  return fielddiff < framediff;
}

// The quantiser_scale_code of a macroblock: the picture's, or around it in a fixed pattern.
int mbqscode(const icase& c, int mx, int my) {
  return c.qvary ? std::clamp(c.qscode + (mx + 2 * my) % 5 - 2, 1, 31) : c.qscode;
}

// Codes every block of the picture intra with the coder of `level` (mode 2: levels and the
// reconstruction into the picture's reconstruction planes), as the I picture coder does.
codedpic codepicture(const frame& src, const seqcfg& cfg, const icase& c, const quantmats& qm, int level) {
  const blkintrafn code = kernelrun::coder(level);
  const int mbw = cfg.width / 16, mbh = cfg.height / 16;
  codedpic out{std::vector<intramb>(size_t(mbw) * mbh), blankframe(cfg)};
  blkwork work{};
  std::fill(std::begin(work.dzintra), std::end(work.dzintra), int16_t(c.deadzone));
  for (int my = 0; my < mbh; ++my) {
    for (int mx = 0; mx < mbw; ++mx) {
      intramb& mb = out.mbs[size_t(my) * mbw + mx];
      mb.qscode = mbqscode(c, mx, my);
      mb.fielddct = c.interlaced && wantsfielddct(src, mx, my);
      for (int k = 0; k < blockcount(cfg.chroma); ++k) {
        const blockpos at = blockat(cfg.chroma, mx, my, k, mb.fielddct);
        code(src.plane(at.plane).data(), at.x, at.y, src.stride(at.plane), &mb.blk[size_t(k)], &qm.intra,
             &qm.intrarecip, qm.qscale[size_t(mb.qscode)], cfg.dcprec, out.recon.plane(at.plane).data(), 2,
             at.step == 2, &work);
      }
    }
  }
  return out;
}

// ---- measures

bool dconly(const coefblk& b) {
  return std::all_of(b.c + 1, b.c + 64, [](int16_t v) { return v == 0; });
}

// Luma PSNR in dB over the displayed area.
double psnr(const frame& a, const frame& b, int width, int height) {
  double sse = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double d = double(a.luma(x, y)) - double(b.luma(x, y));
      sse += d * d;
    }
  }
  return sse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * width * height / sse);
}

// Differences of the blocks of a decoded picture from the coder's reconstruction: the largest
// sample difference, the largest block SAD; the DC-only blocks whose DC is a whole sample value and
// those of them that differ at all; the other DC-only blocks and their largest sample difference.
struct blockdiff {
  int maxdiff = 0, maxblocksad = 0;
  int wholedc = 0, wholedcwrong = 0;
  int fractiondc = 0, fractiondcworst = 0;
};

blockdiff compareblocks(const frame& got, const codedpic& want, const seqcfg& cfg) {
  blockdiff d;
  const int mbw = cfg.width / 16, mbh = cfg.height / 16;
  for (int i = 0; i < mbw * mbh; ++i) {
    const intramb& mb = want.mbs[size_t(i)];
    for (int k = 0; k < blockcount(cfg.chroma); ++k) {
      const blockpos at = blockat(cfg.chroma, i % mbw, i / mbw, k, mb.fielddct);
      int sad = 0, worst = 0;
      for (int r = 0; r < 8; ++r) {
        for (int col = 0; col < 8; ++col) {
          const int y = at.y + at.step * r, x = at.x + col;
          const int e = std::abs(int(got.plane(at.plane)[size_t(y) * got.stride(at.plane) + x]) -
                                 int(want.recon.plane(at.plane)[size_t(y) * want.recon.stride(at.plane) + x]));
          sad += e;
          worst = std::max(worst, e);
        }
      }
      d.maxdiff = std::max(d.maxdiff, worst);
      d.maxblocksad = std::max(d.maxblocksad, sad);
      const coefblk& blk = mb.blk[size_t(k)];
      if (dconly(blk)) {
        // A DC that dequantises to a whole sample value reconstructs to that value, flat, in every
        // inverse DCT. Otherwise the mean lies on a fraction of a sample and the tiny ripple of the
        // mismatch control decides the rounding, which the coder's 16-bit fixed-point transform
        // does not resolve: there the pictures may differ by 1.
        if ((blk.c[0] * (8 >> cfg.dcprec)) % 8 == 0) {
          ++d.wholedc;
          d.wholedcwrong += worst != 0;
        } else {
          ++d.fractiondc;
          d.fractiondcworst = std::max(d.fractiondcworst, worst);
        }
      }
    }
  }
  return d;
}

// The first block of `got` whose levels differ from `want`'s, as "macroblock m block k", or "".
std::string firstdiff(const codedpic& got, const codedpic& want) {
  for (size_t m = 0; m < want.mbs.size(); ++m) {
    for (size_t k = 0; k < want.mbs[m].blk.size(); ++k) {
      if (!std::equal(std::begin(got.mbs[m].blk[k].c), std::end(got.mbs[m].blk[k].c), std::begin(want.mbs[m].blk[k].c)))
        return "macroblock " + std::to_string(m) + " block " + std::to_string(k);
    }
    if (got.mbs[m].fielddct != want.mbs[m].fielddct || got.mbs[m].qscode != want.mbs[m].qscode)
      return "macroblock " + std::to_string(m);
  }
  return "";
}

// Levels that no (run, level) code of either table carries: the escapes of a picture.
int escapes(const std::vector<intramb>& mbs, int nblocks, bool altscan) {
  const auto& scan = altscan ? alternateraster : zigzagraster;
  int n = 0;
  for (const intramb& mb : mbs) {
    for (int k = 0; k < nblocks; ++k) {
      int run = 0;
      for (int i = 1; i < 64; ++i) {
        const int l = std::abs(mb.blk[size_t(k)].c[scan[size_t(i)]]);
        if (l == 0) {
          ++run;
          continue;
        }
        n += run > 31 || l > dctmaxlevel[size_t(run)];
        run = 0;
      }
    }
  }
  return n;
}

// ---- the harness

class istream : public ::testing::TestWithParam<icase> {};

TEST_P(istream, decodes_to_the_coders_reconstruction) {
  const icase& c = GetParam();
  seqcfg cfg;
  cfg.chroma = c.chroma;
  cfg.dcprec = c.dcprec;
  cfg.progressive = !c.interlaced;
  hdrvals hv;
  makehdr(cfg, hv);
  const quantmats qm = matrices(c.matrixid);
  kernelrun run;
  const int npics = 3;

  // Code the pictures at every level; every level gives the reference's levels and pictures.
  std::vector<frame> sources;
  std::vector<codedpic> coded;
  for (int n = 0; n < npics; ++n) {
    sources.push_back(makesource(cfg, n, c.interlaced));
    coded.push_back(codepicture(sources.back(), cfg, c, qm, 0));
    for (int level : test::runlevels()) {
      if (level == 0) continue;
      const codedpic got = codepicture(sources.back(), cfg, c, qm, level);
      EXPECT_EQ(firstdiff(got, coded.back()), "") << test::lvl(level) << ", picture " << n;
      EXPECT_TRUE(got.recon.y == coded.back().recon.y && got.recon.u == coded.back().recon.u &&
                  got.recon.v == coded.back().recon.v)
          << test::lvl(level) << ", picture " << n << ": reconstruction";
    }
  }

  // Write them; with intra VLC mode 2 each picture is followed by its B.15 trial picture.
  esbuilder es;
  es.gop(hv, qm.intra, qm.inter);
  // What each picture of the stream reconstructs to, and its source.
  std::vector<std::pair<const codedpic*, const frame*>> shown;
  std::vector<uint8_t> trialbuf(size_t(4) << 20);
  int tr = 0, fieldmbs = 0;
  for (size_t n = 0; n < coded.size(); ++n) {
    const codedpic& p = coded[n];
    picopts o;
    o.vlcmode = c.vlcmode;
    o.altscan = c.altscan;
    o.progressive = !c.interlaced;
    bitpos trial{trialbuf.data(), 0, 0};
    ipicextras x;
    x.trial = &trial;
    x.trialslot = tr + 2;
    x.trialtr = tr + 1;
    putipicture(es, hv, tr + 1, tr, cfg, o, p.mbs, &x);
    shown.emplace_back(&p, &sources[n]);
    ++tr;
    if (c.vlcmode == vlcboth) {
      es.append(trial);
      shown.emplace_back(&p, &sources[n]);
      ++tr;
    }

    // Counting gives the bits written, block by block, and keeps the same DC predictor chain.
    const int mbw = cfg.width / 16, nblk = blockcount(cfg.chroma);
    ASSERT_EQ(x.blockbits.size(), p.mbs.size() * size_t(nblk));
    ASSERT_EQ(x.trialbits.size(), c.vlcmode == vlcboth ? x.blockbits.size() : 0);
    std::array<int32_t, 3> pred{}, trialpred{};
    for (size_t m = 0; m < p.mbs.size(); ++m) {
      if (m % size_t(mbw) == 0) pred = trialpred = {0, 0, 0};
      fieldmbs += p.mbs[m].fielddct;
      for (int k = 0; k < nblk; ++k) {
        const size_t b = m * size_t(nblk) + size_t(k);
        const coefblk& blk = p.mbs[m].blk[size_t(k)];
        EXPECT_EQ(cntintra(blk, k + 1, pred, c.vlcmode, c.altscan), x.blockbits[b]) << "macroblock " << m << " block " << k;
        if (c.vlcmode == vlcboth) {
          EXPECT_EQ(cntintra(blk, k + 1, trialpred, vlcb15, c.altscan), x.trialbits[b]) << "trial, macroblock " << m << " block " << k;
        }
      }
    }
  }
  const std::vector<uint8_t> stream = es.finish();
  if (c.interlaced) {
    EXPECT_GT(fieldmbs, 0) << "no macroblock took field DCT";
    EXPECT_LT(fieldmbs, int(coded.size() * coded[0].mbs.size())) << "no macroblock took frame DCT";
  }
  int esc = 0;
  for (const codedpic& p : coded) esc += escapes(p.mbs, blockcount(cfg.chroma), c.altscan);
  if (c.qscode == 1) {
    EXPECT_GT(esc, 0) << "no escapes";
  }

  // Both decoders read every picture without error and give the coder's reconstruction. The
  // sequence is Main profile, or High profile for 4:2:0 with 11-bit DC, or 4:2:2 profile.
  std::string errors;
  const std::vector<frame> av = decodeavc(stream, errors);
  EXPECT_EQ(errors, "") << "libavcodec";
  const mpeg2result m2 = decodempeg2(stream);
  EXPECT_FALSE(m2.invalid) << "libmpeg2";
  ASSERT_FALSE(m2.seqs.empty());
  EXPECT_EQ(m2.seqs[0].profile_level_id, c.chroma == 2 ? 0x85u : c.dcprec == 3 ? 0x18u : 0x48u);
  std::string report = std::string(c.name) + ": " + std::to_string(shown.size()) + " pictures, " +
                       std::to_string(stream.size()) + " bytes, " + std::to_string(esc) + " escapes, " +
                       std::to_string(fieldmbs) + " field-DCT macroblocks";
  for (const auto& [name, got] : {std::pair{"libavcodec", &av}, std::pair{"libmpeg2", &m2.frames}}) {
    ASSERT_EQ(got->size(), shown.size()) << name;
    int wholedc = 0, fractiondc = 0, fractionworst = 0, maxdiff = 0;
    double psnrdec = 0, psnrcoder = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      const frame& f = (*got)[i];
      ASSERT_EQ(f.width, cfg.width) << name;
      const auto& [want, src] = shown[i];
      ASSERT_EQ(f.cheight, want->recon.cheight) << name;
      const blockdiff d = compareblocks(f, *want, cfg);
      // Two inverse DCTs of IEEE 1180 accuracy: each within 1 of the exact value per sample.
      EXPECT_LE(d.maxdiff, 2) << name << " picture " << i;
      EXPECT_LE(d.maxblocksad, 24) << name << " picture " << i;
      EXPECT_EQ(d.wholedcwrong, 0) << name << " picture " << i << ": DC-only blocks not exact";
      EXPECT_LE(d.fractiondcworst, 1) << name << " picture " << i << ": DC-only blocks";
      wholedc += d.wholedc;
      fractiondc += d.fractiondc;
      fractionworst = std::max(fractionworst, d.fractiondcworst);
      maxdiff = std::max(maxdiff, d.maxdiff);
      const double pd = psnr(f, *src, cfg.width, cfg.height), pr = psnr(want->recon, *src, cfg.width, cfg.height);
      EXPECT_NEAR(pd, pr, 0.2) << name << " picture " << i;
      psnrdec += pd / double(shown.size());
      psnrcoder += pr / double(shown.size());
    }
    EXPECT_GT(wholedc, 0) << name;
    char line[400];
    std::snprintf(line, sizeof line,
                  "\n  %s: mean luma PSNR %.2f dB (coder's reconstruction %.2f dB), largest difference %d, "
                  "DC-only blocks %d exact + %d on a sample fraction (within %d)",
                  name, psnrdec, psnrcoder, maxdiff, wholedc, fractiondc, fractionworst);
    report += line;
  }
  for (size_t i = 0; i < coded.size(); ++i) {
    EXPECT_GE(psnr(coded[i].recon, sources[i], cfg.width, cfg.height), c.minpsnr) << "picture " << i;
  }
  std::printf("%s\n", report.c_str());
  RecordProperty("report", report);
}

INSTANTIATE_TEST_SUITE_P(all, istream, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel
