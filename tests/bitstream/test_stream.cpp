// Whole streams through the real writers, decoded by libavcodec and libmpeg2: intra pictures with
// flat blocks (exact), sweeps over every coefficient code and scan position (within the inverse
// DCT's tolerance), and P and B pictures whose predictions the vectors decide (exact).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "tests/bitstream/streamkit.h"

namespace ostrel {
namespace {

using namespace testkit;

// Decodes with both decoders and compares each frame over width x height with the frames that
// `expect` forms from that decoder's own display-order frames (its anchors are the references).
template <class F>
void expectframes(const std::vector<uint8_t>& es, size_t count, int width, int height, int maxdiff,
                  int maxblocksad, F&& expect) {
  std::string errors;
  const std::vector<frame> av = decodeavc(es, errors);
  EXPECT_EQ(errors, "") << "libavcodec";
  const mpeg2result m2 = decodempeg2(es);
  EXPECT_FALSE(m2.invalid) << "libmpeg2";
  for (const auto& [name, got] : {std::pair{"libavcodec", &av}, std::pair{"libmpeg2", &m2.frames}}) {
    ASSERT_EQ(got->size(), count) << name;
    const std::vector<frame> want = expect(*got);
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_GE((*got)[i].height, height) << name;
      ASSERT_EQ((*got)[i].cwidth, want[i].cwidth) << name;
      const framediff d = compareframes((*got)[i], want[i], width, height);
      EXPECT_LE(d.maxdiff, maxdiff) << name << " frame " << i;
      EXPECT_LE(d.maxblocksad, maxblocksad) << name << " frame " << i;
    }
  }
}

// Frames known beforehand.
void expectdecodes(const std::vector<uint8_t>& es, const std::vector<frame>& want, int width,
                   int height, int maxdiff, int maxblocksad) {
  expectframes(es, want.size(), width, height, maxdiff, maxblocksad,
               [&](const std::vector<frame>&) { return want; });
}

// ---- flat intra blocks: every DC size code, both chroma formats, every DC precision

struct flatcase {
  int chroma, dcprec, vlcmode;
  bool progressive;
};

void PrintTo(const flatcase& c, std::ostream* os) {
  *os << "chroma " << c.chroma << ", dc precision " << c.dcprec << ", intra vlc " << c.vlcmode
      << (c.progressive ? ", progressive" : ", interlaced");
}

class flatintra : public ::testing::TestWithParam<flatcase> {};

TEST_P(flatintra, decodes_exactly) {
  const flatcase c = GetParam();
  seqcfg cfg;
  cfg.chroma = c.chroma;
  cfg.dcprec = c.dcprec;
  cfg.progressive = c.progressive;
  cfg.mpeglevel = 1;
  hdrvals hv;
  makehdr(cfg, hv);
  std::mt19937 rng(c.chroma * 100 + c.dcprec * 10 + c.vlcmode);
  esbuilder es;
  es.gop(hv, defaultintra(), flatmatrix(16));
  std::vector<frame> want;
  for (int pic = 0; pic < 2; ++pic) {
    const int mbw = cfg.width / 16, mbh = cfg.height / 16;
    std::vector<intramb> mbs(size_t(mbw) * mbh);
    frame f = blankframe(cfg);
    for (int my = 0; my < mbh; ++my) {
      for (int mx = 0; mx < mbw; ++mx) {
        intramb& mb = mbs[size_t(my) * mbw + mx];
        for (int k = 0; k < blockcount(cfg.chroma); ++k) {
          // Runs of equal values give DC differences of 0; otherwise any value 0..255.
          const int v = rng() % 8 == 0 ? 77 : int(rng() % 256);
          mb.blk[k].c[0] = int16_t((v - 128) << cfg.dcprec);
          int px[64];
          std::fill(px, px + 64, v);
          placeblock(f, blockat(cfg.chroma, mx, my, k), px);
        }
      }
    }
    picopts o;
    o.vlcmode = c.vlcmode;
    o.progressive = c.progressive;
    putipicture(es, hv, pic + 1, pic, cfg, o, mbs);
    want.push_back(std::move(f));
  }
  expectdecodes(es.finish(), want, cfg.width, cfg.dispheight, 0, 0);
}

std::vector<flatcase> flatcases() {
  std::vector<flatcase> v;
  for (int chroma : {1, 2}) {
    for (int dcprec = 0; dcprec <= 3; ++dcprec) {
      for (int mode : {0, 1}) v.push_back({chroma, dcprec, mode, (dcprec + mode) % 2 == 0});
    }
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(all, flatintra, ::testing::ValuesIn(flatcases()),
                         [](const auto& info) {
                           const flatcase& c = info.param;
                           return std::string(c.chroma == 1 ? "c420" : "c422") + "_dc" +
                                  std::to_string(8 + c.dcprec) + "_b1" + std::to_string(4 + c.vlcmode) +
                                  (c.progressive ? "_prog" : "_intl");
                         });

// ---- coefficient sweeps: every code of both tables, escapes, every scan position

// The largest quantiser_scale_code whose scale keeps the block's coefficients near +-400, so that
// the pictures do not clip and a level one off moves the samples well beyond the tolerance.
int qscodefor(const std::array<coefblk, 8>& blks, int n, const qtable& w) {
  int64_t worst = 1;
  for (int k = 0; k < n; ++k) {
    int64_t sum = 0;
    for (int i = 1; i < 64; ++i) sum += int64_t(std::abs(blks[k].c[i])) * w.w[i];
    worst = std::max(worst, sum);
  }
  int code = 1;
  while (code < 31 && qscale(code + 1) * worst <= 400 * 16) ++code;
  return code;
}

// Blocks of a sweep laid into the macroblocks of a picture, with the frame they reconstruct to.
struct sweeppic {
  std::vector<intramb> mbs;
  frame want;
};

sweeppic laysweep(const seqcfg& cfg, const std::vector<coefblk>& blocks, const qtable& w,
                  std::mt19937& rng) {
  const int mbw = cfg.width / 16, mbh = cfg.height / 16, n = blockcount(cfg.chroma);
  sweeppic sp{std::vector<intramb>(size_t(mbw) * mbh), blankframe(cfg)};
  size_t next = 0;
  for (int my = 0; my < mbh; ++my) {
    for (int mx = 0; mx < mbw; ++mx) {
      intramb& mb = sp.mbs[size_t(my) * mbw + mx];
      for (int k = 0; k < n; ++k) {
        if (next < blocks.size()) {
          mb.blk[k] = blocks[next++];
        } else {  // the rest: a few random levels
          coefblk& b = mb.blk[k];
          for (int j = int(rng() % 5); j > 0; --j) b.c[1 + rng() % 63] = int16_t(int(rng() % 9) - 4);
        }
        mb.blk[k].c[0] = int16_t((int(rng() % 61) - 30) << cfg.dcprec);
      }
      mb.qscode = qscodefor(mb.blk, n, w);
      for (int k = 0; k < n; ++k) {
        int px[64];
        reconintra(mb.blk[k], qscale(mb.qscode), w, cfg.dcprec, px);
        placeblock(sp.want, blockat(cfg.chroma, mx, my, k), px);
      }
    }
  }
  EXPECT_EQ(next, blocks.size()) << "the picture is too small for the sweep";
  return sp;
}

// Every (run, level) pair of Tables B.14 and B.15 in both signs, the pairs just beyond them, runs
// beyond 31 and large levels (escapes), each alone in a block after the DC.
std::vector<coefblk> codesweep(bool alt) {
  // The largest level with a code, per run, as the standard's tables list them.
  const int maxlevel[32] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                            2,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const auto& scan = alt ? alternateraster : zigzagraster;
  std::vector<coefblk> v;
  auto add = [&](int run, int level) {
    coefblk b{};
    b.c[scan[1 + run]] = int16_t(level);
    v.push_back(b);
  };
  for (int run = 0; run < 32; ++run) {
    for (int level = 1; level <= maxlevel[run] + 1; ++level) {
      add(run, level);
      add(run, -level);
    }
  }
  for (int run = 32; run <= 62; ++run) add(run, run % 2 ? 1 : -2);
  for (int level : {41, 100, 255, 256, 1000, 2047}) {
    add(0, level);
    add(2, -level);
  }
  return v;
}

TEST(acsweep, every_code_of_both_tables_and_both_scans) {
  seqcfg cfg;
  hdrvals hv;
  makehdr(cfg, hv);
  const qtable w = flatmatrix(16);
  std::mt19937 rng(5);
  esbuilder es;
  es.gop(hv, w, w);
  std::vector<frame> want;
  int slot = 1;
  for (bool alt : {false, true}) {
    for (int mode : {vlcb14, vlcb15}) {
      sweeppic sp = laysweep(cfg, codesweep(alt), w, rng);
      picopts o;
      o.vlcmode = mode;
      o.altscan = alt;
      putipicture(es, hv, slot, slot - 1, cfg, o, sp.mbs);
      ++slot;
      want.push_back(std::move(sp.want));
    }
  }
  expectdecodes(es.finish(), want, cfg.width, cfg.dispheight, 2, 24);
}

// One coefficient at every scan position with a matrix of widely spread weights: a scan or a
// matrix sent in the wrong order moves or rescales the coefficient.
TEST(acsweep, every_scan_position_with_a_weighted_matrix) {
  for (int chroma : {1, 2}) {
    seqcfg cfg;
    cfg.chroma = chroma;
    cfg.dcprec = chroma == 1 ? 2 : 3;
    hdrvals hv;
    makehdr(cfg, hv);
    std::mt19937 rng(9);
    qtable w;
    for (int i = 0; i < 64; ++i) w.w[i] = uint16_t(8 + (i * 37) % 64 * 3);  // 8..197, all apart
    esbuilder es;
    es.gop(hv, w, flatmatrix(16));
    std::vector<frame> want;
    for (bool alt : {false, true}) {
      std::vector<coefblk> blocks;
      for (int rep = 0; rep < 4; ++rep) {
        for (int pos = 1; pos < 64; ++pos) {
          coefblk b{};
          b.c[(alt ? alternateraster : zigzagraster)[pos]] = int16_t((rep % 2 ? -1 : 1) * (1 + rep * 3));
          blocks.push_back(b);
        }
      }
      sweeppic sp = laysweep(cfg, blocks, w, rng);
      picopts o;
      o.altscan = alt;
      o.vlcmode = alt ? vlcb15 : vlcb14;
      putipicture(es, hv, int(want.size()) + 1, int(want.size()), cfg, o, sp.mbs);
      want.push_back(std::move(sp.want));
    }
    SCOPED_TRACE(chroma == 1 ? "4:2:0" : "4:2:2");
    expectdecodes(es.finish(), want, cfg.width, cfg.dispheight, 2, 24);
  }
}

// ---- P and B pictures: address increments, macroblock types, motion vectors of every f_code

enum mbkind { skipped, fwd, bwd, interp, intra, nomc };

struct intermb {
  mbkind kind = fwd;
  std::array<int16_t, 4> mv{};  // half-pel: forward h, v, backward h, v
  std::array<int, 8> dc{};      // flat block values of an intra macroblock
  int cbp = 0;                  // coded_block_pattern of a coded (non-intra) macroblock
  int qscode = 8;               // its quantiser_scale_code
  std::array<coefblk, 6> blk{}; // its levels
};

// Writes a P (type 2) or B (type 3) picture whose macroblocks are skipped, motion-compensated with
// or without coefficients, or intra with flat blocks, predictors kept as a decoder keeps them.
void putinterpicture(esbuilder& es, hdrvals& hv, int slot, int type, int tr, const seqcfg& cfg,
                     const std::array<int32_t, 4>& fcode, const std::vector<intermb>& mbs) {
  pichdr& p = hv.pic[slot];
  p.picture_coding_type = type;
  p.temporal_reference = tr;
  p.f_code[0][0] = fcode[0];
  p.f_code[0][1] = fcode[1];
  p.f_code[1][0] = type == 3 ? fcode[2] : 15;
  p.f_code[1][1] = type == 3 ? fcode[3] : 15;
  p.frame_pred_frame_dct = p.progressive_frame = 1;
  p.chroma_420_type = 1;
  putpichdr(hv, type, slot, es.bp);
  putpicext(hv, slot, 0, es.bp);
  const int mbw = cfg.width / 16, mbh = cfg.height / 16;
  for (int my = 0; my < mbh; ++my) {
    es.slice(my, 8);
    int q = 8;
    std::array<int32_t, 4> pred{};
    std::array<int32_t, 3> dcpred{};
    int last = -1;
    for (int mx = 0; mx < mbw; ++mx) {
      const intermb& mb = mbs[size_t(my) * mbw + mx];
      if (mb.kind != intra) dcpred = {0, 0, 0};
      if (mb.kind == skipped) {
        EXPECT_TRUE(type == 2 && mx > 0 && mx < mbw - 1) << "a slice starts and ends coded";
        pred = {0, 0, 0, 0};  // a skipped P macroblock has a zero vector
        continue;
      }
      putaddrinc(es.bp, mx - last);
      last = mx;
      const bool quant = mb.cbp != 0 && mb.qscode != q;
      const int bits = (mb.kind == intra   ? mbintra
                        : mb.kind == fwd   ? mbforward
                        : mb.kind == bwd   ? mbbackward
                        : mb.kind == nomc  ? 0
                                           : mbforward | mbbackward) |
                       (mb.cbp ? mbpattern : 0) | (quant ? mbquant : 0);
      const vlc& code = mbtypetab[type - 1][bits];
      EXPECT_GT(code.len, 0);
      putbits(code.code, code.len, es.bp);
      if (quant) {
        putbits(uint32_t(mb.qscode), 5, es.bp);
        q = mb.qscode;
      }
      if (mb.kind == intra) {
        pred = {0, 0, 0, 0};
        for (int k = 0; k < 6; ++k) {
          coefblk b{};
          b.c[0] = int16_t(mb.dc[k] - 128);
          putintrablk(es.bp, nullptr, b, k + 1, dcpred, vlcb14, false);
        }
        continue;
      }
      EXPECT_EQ(putmvs(es.bp, bits & mbforward, bits & mbbackward, mb.mv, pred, fcode), 0);
      if (type == 2 && !(bits & mbforward)) pred = {0, 0, 0, 0};
      if (mb.cbp) {
        putbits(cbptab[mb.cbp].code, cbptab[mb.cbp].len, es.bp);
        for (int k = 0; k < 6; ++k) {
          if (mb.cbp & 32 >> k) putnonintrablk(es.bp, mb.blk[k], false);
        }
      }
    }
  }
}

// Half-sample prediction of a w x h block at (x, y) of a plane with a half-pel vector.
void predict(const std::vector<uint8_t>& ref, int stride, int x, int y, int w, int h, int vx, int vy,
             int* out) {
  const int ix = x + (vx >> 1), iy = y + (vy >> 1), hx = vx & 1, hy = vy & 1;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const uint8_t* p = &ref[size_t(iy + r) * stride + ix + c];
      const int a = p[0], b = p[hx], d = p[size_t(hy) * stride], e = p[size_t(hy) * stride + hx];
      out[r * w + c] = (a + b + d + e + 2) >> 2;  // equal to the one- and zero-direction forms
    }
  }
}

// The frame a P or B picture of such macroblocks reconstructs to, from the decoder's own anchors.
frame interframe(const seqcfg& cfg, const std::vector<intermb>& mbs, const frame& fref, const frame* bref) {
  frame f = blankframe(cfg);
  const int mbw = cfg.width / 16;
  for (size_t i = 0; i < mbs.size(); ++i) {
    const intermb& mb = mbs[i];
    const int mx = int(i) % mbw, my = int(i) / mbw;
    if (mb.kind == intra) {
      for (int k = 0; k < 6; ++k) {
        int px[64];
        std::fill(px, px + 64, mb.dc[k]);
        placeblock(f, blockat(1, mx, my, k), px);
      }
      continue;
    }
    for (int plane = 0; plane < 3; ++plane) {
      const int n = plane ? 8 : 16, x = mx * n, y = my * n;
      const std::vector<uint8_t>& (*pl)(const frame&, int) = [](const frame& fr, int p) -> const std::vector<uint8_t>& {
        return p == 0 ? fr.y : p == 1 ? fr.u : fr.v;
      };
      const int stride = plane ? fref.cwidth : fref.width;
      auto vec = [&](int k) { return plane ? mb.mv[k] / 2 : mb.mv[k]; };  // 4:2:0 chroma: truncated
      int a[256], b[256];
      if (mb.kind == skipped || mb.kind == nomc) predict(pl(fref, plane), stride, x, y, n, n, 0, 0, a);
      if (mb.kind == fwd || mb.kind == interp) predict(pl(fref, plane), stride, x, y, n, n, vec(0), vec(1), a);
      if (mb.kind == bwd || mb.kind == interp) predict(pl(*bref, plane), stride, x, y, n, n, vec(2), vec(3), b);
      std::vector<uint8_t>& dst = plane == 0 ? f.y : plane == 1 ? f.u : f.v;
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
          const int j = r * n + c;
          const int v = mb.kind == bwd ? b[j] : mb.kind == interp ? (a[j] + b[j] + 1) >> 1 : a[j];
          dst[size_t(y + r) * stride + x + c] = uint8_t(v);
        }
      }
    }
  }
  return f;
}

// A random vector component of f_code f that keeps a 16-sample block at `pos` inside `size`.
int16_t randomvector(std::mt19937& rng, int f, int pos, int size) {
  const int lo = std::max(-16 << (f - 1), -2 * pos);
  const int hi = std::min((16 << (f - 1)) - 1, 2 * (size - 16 - pos));
  // Half the time anywhere in range, half the time near an end of it (the largest motion codes).
  const int span = hi - lo + 1;
  const int off = rng() % 2 ? int(rng() % span) : rng() % 2 ? int(rng() % std::min(span, 8)) : span - 1 - int(rng() % std::min(span, 8));
  return int16_t(lo + off);
}

// A textured intra anchor of flat blocks (its decoded form is exact).
std::vector<intramb> texture(const seqcfg& cfg, std::mt19937& rng, frame& want) {
  const int mbw = cfg.width / 16, mbh = cfg.height / 16;
  std::vector<intramb> mbs(size_t(mbw) * mbh);
  want = blankframe(cfg);
  for (int my = 0; my < mbh; ++my) {
    for (int mx = 0; mx < mbw; ++mx) {
      for (int k = 0; k < 6; ++k) {
        const int v = 16 + int(rng() % 224);
        mbs[size_t(my) * mbw + mx].blk[k].c[0] = int16_t(v - 128);
        int px[64];
        std::fill(px, px + 64, v);
        placeblock(want, blockat(1, mx, my, k), px);
      }
    }
  }
  return mbs;
}

// A stream opened by a textured intra anchor of flat blocks, whose decoded form is exact.
struct anchored {
  seqcfg cfg;
  hdrvals hv;
  std::mt19937 rng;
  esbuilder es;
  frame iwant;
  int mbw, mbh;
  anchored(const seqcfg& c, unsigned seed, const qtable& nonintra) : cfg(c), rng(seed) {
    makehdr(cfg, hv);
    es.gop(hv, defaultintra(), nonintra);
    putipicture(es, hv, 1, 0, cfg, picopts{}, texture(cfg, rng, iwant));
    mbw = cfg.width / 16;
    mbh = cfg.height / 16;
  }
};

TEST(inter, p_pictures_every_f_code_and_long_skips) {
  seqcfg hd;
  hd.width = 1920;
  hd.height = hd.dispheight = 1088;
  hd.mpeglevel = 3;
  anchored a(hd, 21, flatmatrix(16));
  auto& [cfg, hv, rng, es, iwant, mbw, mbh] = a;
  std::vector<std::vector<intermb>> pics;
  std::vector<std::array<int32_t, 4>> fcodes;
  for (int f = 1; f <= 9; ++f) fcodes.push_back({f, std::min(f, 9), 15, 15});
  fcodes.push_back({9, 1, 15, 15});
  fcodes.push_back({2, 7, 15, 15});
  const int skipruns[] = {32, 33, 65, 66, 99, 1, 5};  // increments 33, 34, 66, 67, 100, 2, 6
  for (size_t n = 0; n < fcodes.size(); ++n) {
    std::vector<intermb> mbs(size_t(mbw) * mbh);
    for (int my = 0; my < mbh; ++my) {
      for (int mx = 0; mx < mbw; ++mx) {
        intermb& mb = mbs[size_t(my) * mbw + mx];
        mb.kind = rng() % 16 == 0 ? intra : fwd;
        mb.mv[0] = randomvector(rng, fcodes[n][0], mx * 16, cfg.width);
        mb.mv[1] = randomvector(rng, fcodes[n][1], my * 16, cfg.height);
        for (int& v : mb.dc) v = int(rng() % 256);
      }
      // Skipped runs inside the row, each after a coded macroblock.
      for (int mx = 1, r = int(n + my) % 7; mx < mbw - 1; r = (r + 1) % 7) {
        const int run = std::min(skipruns[r], mbw - 1 - mx);
        for (int k = 0; k < run; ++k) mbs[size_t(my) * mbw + mx + k].kind = skipped;
        mx += run + 1 + int(rng() % 4);
      }
    }
    putinterpicture(es, hv, int(n) + 2, 2, int(n) + 1, cfg, fcodes[n], mbs);
    pics.push_back(std::move(mbs));
  }
  expectframes(es.finish(), pics.size() + 1, cfg.width, cfg.height, 0, 0, [&](const std::vector<frame>& got) {
    std::vector<frame> want{iwant};
    for (size_t n = 0; n < pics.size(); ++n) want.push_back(interframe(cfg, pics[n], got[n], nullptr));
    return want;
  });
}

TEST(inter, b_pictures_forward_backward_interpolated) {
  seqcfg sd;
  sd.width = 720;
  sd.height = sd.dispheight = 576;
  anchored a(sd, 33, flatmatrix(16));
  auto& [cfg, hv, rng, es, iwant, mbw, mbh] = a;
  auto picture = [&](const std::array<int32_t, 4>& f, bool bpic) {
    std::vector<intermb> mbs(size_t(mbw) * mbh);
    for (int i = 0; i < mbw * mbh; ++i) {
      intermb& mb = mbs[size_t(i)];
      const int mx = i % mbw, my = i / mbw;
      const unsigned k = rng() % 16;
      mb.kind = k == 0 ? intra : !bpic ? fwd : k < 6 ? fwd : k < 11 ? bwd : interp;
      mb.mv = {randomvector(rng, f[0], mx * 16, cfg.width), randomvector(rng, f[1], my * 16, cfg.height),
               randomvector(rng, f[2], mx * 16, cfg.width), randomvector(rng, f[3], my * 16, cfg.height)};
      for (int& v : mb.dc) v = int(rng() % 256);
    }
    return mbs;
  };
  // Coding order I0 P3 B1 B2; display order I0 B1 B2 P3.
  const std::array<int32_t, 4> pf{3, 2, 15, 15}, bf1{2, 3, 4, 1}, bf2{5, 5, 1, 6};
  const auto p3 = picture(pf, false), b1 = picture(bf1, true), b2 = picture(bf2, true);
  putinterpicture(es, hv, 4, 2, 3, cfg, pf, p3);
  putinterpicture(es, hv, 2, 3, 1, cfg, bf1, b1);
  putinterpicture(es, hv, 3, 3, 2, cfg, bf2, b2);
  expectframes(es.finish(), 4, cfg.width, cfg.height, 0, 0, [&](const std::vector<frame>& got) {
    return std::vector<frame>{iwant, interframe(cfg, b1, got[0], &got[3]),
                              interframe(cfg, b2, got[0], &got[3]), interframe(cfg, p3, got[0], nullptr)};
  });
}

// Coded non-intra macroblocks: every coded_block_pattern, the macroblock types with and without
// motion and quantiser, the first-coefficient code, escapes and a weighted non-intra matrix.
TEST(inter, non_intra_blocks_patterns_and_quantiser_changes) {
  qtable w;
  for (int i = 0; i < 64; ++i) w.w[i] = uint16_t(10 + (i * 23) % 64 * 2);  // 10..136, all apart
  anchored a(seqcfg{}, 44, w);
  auto& [cfg, hv, rng, es, iwant, mbw, mbh] = a;
  std::vector<intermb> mbs(size_t(mbw) * mbh);
  int pos = 0;
  for (int i = 0; i < mbw * mbh; ++i) {
    intermb& mb = mbs[size_t(i)];
    const int mx = i % mbw, my = i / mbw;
    mb.kind = i % 5 == 4 ? nomc : i % 11 == 10 ? intra : fwd;
    mb.mv = {randomvector(rng, 2, mx * 16, cfg.width), randomvector(rng, 2, my * 16, cfg.height), 0, 0};
    for (int& v : mb.dc) v = int(rng() % 256);
    mb.cbp = mb.kind == intra || i % 13 == 12 ? 0 : 1 + i % 63;
    if (mb.kind == nomc && mb.cbp == 0) mb.cbp = 63;
    int64_t worst = 1;
    for (int k = 0; k < 6; ++k) {
      if (!(mb.cbp & 32 >> k)) continue;
      coefblk& b = mb.blk[k];
      // One level walks through every scan position (a +-1 at position 1 takes the short code),
      // a few more at random; now and then one that needs the escape.
      const int p = pos++ % 64;
      b.c[zigzagraster[p]] = int16_t((p % 2 ? -1 : 1) * (p % 3 == 0 ? 1 : 1 + int(rng() % 12)));
      for (int j = int(rng() % 3); j > 0; --j) b.c[rng() % 64] = int16_t(int(rng() % 7) - 3);
      if (rng() % 20 == 0) b.c[zigzagraster[1 + rng() % 10]] = int16_t(rng() % 2 ? 150 : -150);
      if (std::all_of(std::begin(b.c), std::end(b.c), [](int16_t x) { return x == 0; })) b.c[0] = 1;
      int64_t sum = 0;
      for (int j = 0; j < 64; ++j) {
        if (b.c[j] != 0) sum += int64_t(2 * std::abs(b.c[j]) + 1) * w.w[j];
      }
      worst = std::max(worst, sum);
    }
    mb.qscode = 1;
    while (mb.qscode < 31 && qscale(mb.qscode + 1) * worst <= 300 * 32) ++mb.qscode;
  }
  putinterpicture(es, hv, 2, 2, 1, cfg, {2, 2, 15, 15}, mbs);
  expectframes(es.finish(), 2, cfg.width, cfg.height, 2, 24, [&](const std::vector<frame>& got) {
    frame want = interframe(cfg, mbs, got[0], nullptr);
    int q = 8;
    for (int i = 0; i < mbw * mbh; ++i) {
      const intermb& mb = mbs[size_t(i)];
      if (i % mbw == 0) q = 8;
      if (!mb.cbp) continue;
      q = mb.qscode;
      for (int k = 0; k < 6; ++k) {
        if (!(mb.cbp & 32 >> k)) continue;
        const blockpos at = blockat(1, i % mbw, i / mbw, k);
        std::vector<uint8_t>& plane = at.plane == 0 ? want.y : at.plane == 1 ? want.u : want.v;
        const int stride = at.plane == 0 ? want.width : want.cwidth;
        int res[64], px[64];
        reconnonintra(mb.blk[k], qscale(q), w, res);
        for (int j = 0; j < 64; ++j) px[j] = plane[size_t(at.y + j / 8) * stride + at.x + j % 8] + res[j];
        placeblock(want, at, px);
      }
    }
    return std::vector<frame>{iwant, want};
  });
}

}  // namespace
}  // namespace ostrel
