#include "encoder/bcoding/bmbcode.h"

#include <array>
#include <cstddef>

#include "encoder/bitstream/blkcount.h"
#include "kernels/blkcoder.h"
#include "kernels/simdcfg.h"

namespace ostrel {

namespace {

// One call's view of the macroblock: its blocks' planes, positions and field flags, the block
// coders of the level, the work area with both dead-zone vectors, and the macroblock's record.
class bmbwork {
 public:
  bmbwork(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q)
      : env_(env),
        k_(blkcoder_table(simdconf().level)),
        ctx_(env.mem.ctx[static_cast<std::size_t>(job.ctxslot)]),
        m(ctx_.mb[static_cast<std::size_t>(n)]) {
    const encmem& mem = env.mem;
    // 1. Reconstruction only when a PSNR is to be summed in the pass that writes the stream.
    recon = env.ef.psnr && env.ef.writestream;
    // 2, 3. quantiser_scale, the record's decision cleared, dct_type.
    qs_ = env.qm.qscale[static_cast<std::size_t>(q)];
    d = m.dcttype & 1;
    blockcount = env.ef.chroma422 ? 8 : 6;
    // 4. Dead-zone thresholds, the same in every column.
    for (int16_t& w : work_.dzintra) w = static_cast<int16_t>(ctx_.dzintra);
    for (int16_t& w : work_.dzinter) w = static_cast<int16_t>(ctx_.dzinter);
    // 5. Block positions: field DCT takes every second line from the macroblock's first or
    // second line; 4:2:0 chroma blocks stay frame blocks.
    const int x2 = x + 8, y2 = d ? y + 1 : y + 8, yc2 = d ? yc + 1 : yc + 8;
    const int cf = env.ef.chroma422 ? d : 0;
    const std::array<int, 8> comp{0, 0, 0, 0, 1, 2, 1, 2};
    const std::array<int, 8> bx{x, x2, x, x2, xc, xc, xc, xc};
    const std::array<int, 8> by{y, y, y2, y2, yc, yc, yc2, yc2};
    const std::array<int, 8> fl{d, d, d, d, cf, cf, d, d};
    for (int b = 0; b < 8; ++b) blk_[b] = {comp[b], bx[b], by[b], fl[b]};
    const auto ringoff = [&](int c) {
      const int64_t o = c == 0 ? mem.ring.yoff[job.ringslot] : c == 1 ? mem.ring.uoff[job.ringslot]
                                                                     : mem.ring.voff[job.ringslot];
      return static_cast<std::size_t>(o);
    };
    for (int c = 0; c < 3; ++c) {
      src_[c] = job.ringslot > 0 ? mem.pic(ringoff(c)) : nullptr;
      pred_[c] = mem.pic(mem.predplanes.off(workslot(job), c));
      res_[c] = mem.p16(mem.resplanes.off(workslot(job), c));
      stride_[c] = c == 0 ? env.ep.lumastride : env.ep.chromastride;
    }
    recy_ = mem.pic(mem.refpics.yoff[static_cast<std::size_t>(job.ctxslot)]);
  }

  mbinfo& rec() { return m; }

  // Intra-codes block b from the source into `lv`; mode 1 reconstructs into `target`.
  void intra(int b, coefblk& lv, cblk8* target, int mode) {
    const place& p = blk_[b];
    k_.intra(src_[p.comp], p.x, p.y, stride_[p.comp], &lv, &env_.qm.intra, &env_.qm.intrarecip, qs_,
             env_.ep.dcprec, target != nullptr ? target->px : scratch_.px, mode, p.field, &work_);
  }
  // Non-intra-codes block b from the residual and prediction into `lv`, with its pattern bit.
  void inter(int b, coefblk& lv, cblk8* target, int mode) {
    const place& p = blk_[b];
    uint8_t* pattern = b < 6 ? &m.cbp : &m.cbpext;
    const int bit = b < 6 ? 5 - b : 7 - b;
    k_.nonintra(res_[p.comp], pred_[p.comp], p.x, p.y, stride_[p.comp], &lv, &env_.qm.inter,
                &env_.qm.interrecip, qs_, bit, pattern, target != nullptr ? target->px : scratch_.px,
                mode, p.field, &work_);
  }
  bool coded(int b) const { return b < 6 ? (m.cbp >> (5 - b)) & 1 : (m.cbpext >> (7 - b)) & 1; }
  // SAD of a luma block's trial reconstruction against the source.
  int32_t sad(int b, const cblk8& r) const {
    const place& p = blk_[b];
    return (d ? k_.sad8fld : k_.sad8)(src_[0], p.x, p.y, &r);
  }
  // Bit estimates of trial blocks.
  int32_t intrabits(const coefblk& lv) const { return cntintraac(lv, ctx_.intravlc, ctx_.altscan); }
  int32_t interbits(int b, const coefblk& lv) const { return coded(b) ? cntnonintra2(lv, ctx_.altscan) : 2; }

  // Chroma blocks of the format, levels only.
  void chroma(bool asintra, blockbuf& blocks) {
    for (int b = 4; b < blockcount; ++b) {
      if (asintra)
        intra(b, blocks[b], nullptr, 0);
      else
        inter(b, blocks[b], nullptr, 0);
    }
  }
  // An intra macroblock: every block marked coded, whatever the levels.
  void markintra() {
    m.intra = true;
    m.mode = 1;
    m.cbp = 63;
    m.cbpext = blockcount == 8 ? 3 : 0;
  }
  // 7, 8: the luma reconstructions (when asked) and the inter coding mode.
  void finish(const std::array<const cblk8*, 4>& luma) {
    if (recon)
      for (int b = 0; b < 4; ++b) (d ? k_.store8fld : k_.store8)(recy_, blk_[b].x, blk_[b].y, luma[b]);
    if (m.mode != 1) m.mode = (m.cbp != 0 || m.cbpext != 0) ? 2 : 3;
  }

  bool recon = false;
  int d = 0;
  int blockcount = 6;

 private:
  struct place {
    int comp = 0, x = 0, y = 0, field = 0;
  };
  const picenv& env_;
  const blkcoder_funcs& k_;
  picctx& ctx_;
  mbinfo& m;
  int qs_ = 1;
  std::array<place, 8> blk_{};
  std::array<const uint8_t*, 3> src_{};
  std::array<const uint8_t*, 3> pred_{};
  std::array<const int16_t*, 3> res_{};
  std::array<int, 3> stride_{};
  uint8_t* recy_ = nullptr;
  blkwork work_;
  cblk8 scratch_;
};

void cleardecision(mbinfo& m) {
  m.intra = false;
  m.mode = 0;
  m.cbp = 0;
  m.cbpext = 0;
}

// Every block inter, the luma blocks reconstructed into compact blocks (bmbfast, and bmbpass2's
// inter macroblocks).
void allinter(bmbwork& w, blockbuf& blocks) {
  std::array<cblk8, 4> r;
  for (int b = 0; b < 4; ++b) w.inter(b, blocks[b], &r[b], 1);
  w.chroma(false, blocks);
  w.finish({&r[0], &r[1], &r[2], &r[3]});
}

}  // namespace

bool bintrawins(int32_t bitsintra, int32_t bitsinter, float bias, int32_t sadintra, int32_t sadinter) {
  const float limit = static_cast<float>(bitsinter) * bias;
  return static_cast<float>(bitsintra) <= limit && sadintra <= sadinter;
}

void bmbfast(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
             blockbuf& blocks) {
  bmbwork w(env, job, x, y, xc, yc, n, q);
  cleardecision(w.rec());
  allinter(w, blocks);
}

void bmbnormal(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
               blockbuf& blocks) {
  bmbwork w(env, job, x, y, xc, yc, n, q);
  mbinfo& m = w.rec();
  cleardecision(m);
  // Trial of luma block 0 both ways.
  coefblk lvintra, lvinter;
  cblk8 rintra, rinter;
  w.intra(0, lvintra, &rintra, 1);
  w.inter(0, lvinter, &rinter, 1);
  const bool isintra = bintrawins(w.intrabits(lvintra), w.interbits(0, lvinter), bintrabiasnormal,
                                  w.sad(0, rintra), w.sad(0, rinter));
  std::array<cblk8, 4> r;
  r[0] = isintra ? rintra : rinter;
  blocks[0] = isintra ? lvintra : lvinter;
  if (isintra) m.cbp = 0;  // the trial's pattern bit belongs to the losing kind
  const int mode = w.recon ? 1 : 0;
  for (int b = 1; b < 4; ++b) {
    if (isintra)
      w.intra(b, blocks[b], &r[b], mode);
    else
      w.inter(b, blocks[b], &r[b], mode);
  }
  w.chroma(isintra, blocks);
  if (isintra) w.markintra();
  w.finish({&r[0], &r[1], &r[2], &r[3]});
}

void bmbbest(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
             blockbuf& blocks) {
  bmbwork w(env, job, x, y, xc, yc, n, q);
  mbinfo& m = w.rec();
  cleardecision(m);
  std::array<coefblk, 4> lvintra, lvinter;
  std::array<cblk8, 4> rintra, rinter;
  int32_t sadintra = 0, sadinter = 0, bitsintra = 0, bitsinter = 0;
  for (int b = 0; b < 4; ++b) {
    w.intra(b, lvintra[b], &rintra[b], 1);
    sadintra += w.sad(b, rintra[b]);
  }
  for (int b = 0; b < 4; ++b) {
    w.inter(b, lvinter[b], &rinter[b], 1);
    sadinter += w.sad(b, rinter[b]);
  }
  for (int b = 0; b < 4; ++b) {
    bitsintra += w.intrabits(lvintra[b]);
    bitsinter += w.interbits(b, lvinter[b]);
  }
  const bool isintra = bintrawins(bitsintra, bitsinter, bintrabiasbest, sadintra, sadinter);
  const std::array<coefblk, 4>& lv = isintra ? lvintra : lvinter;
  for (int b = 0; b < 4; ++b) blocks[b] = lv[b];
  w.chroma(isintra, blocks);
  if (isintra) w.markintra();
  const std::array<cblk8, 4>& r = isintra ? rintra : rinter;
  w.finish({&r[0], &r[1], &r[2], &r[3]});
}

void bmbpass2(const picenv& env, const picjob& job, int x, int y, int xc, int yc, int n, int q,
              blockbuf& blocks) {
  bmbwork w(env, job, x, y, xc, yc, n, q);
  mbinfo& m = w.rec();
  // The coding mode read back from the database steers; the intra decision keeps its value.
  m.cbp = 0;
  m.cbpext = 0;
  if (m.mode != 1) {
    allinter(w, blocks);
    return;
  }
  std::array<cblk8, 4> r;
  for (int b = 0; b < 4; ++b) w.intra(b, blocks[b], &r[b], 1);
  w.chroma(true, blocks);
  m.cbp = 63;
  m.cbpext = w.blockcount == 8 ? 3 : 0;
  w.finish({&r[0], &r[1], &r[2], &r[3]});
}

bmbcoder bmbcoderfor(int profile, int passno) {
  switch (profile) {
    case 1: return bmbfast;
    case 4: return bmbbest;
    default: return passno == 2 ? bmbpass2 : bmbnormal;
  }
}

}  // namespace ostrel
