#include "encoder/ipcoding/codeipic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "encoder/bitstream/blkcount.h"
#include "encoder/bitstream/dbsformat.h"
#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/ipcoding/intramb.h"
#include "encoder/ipcoding/mbquant.h"
#include "encoder/ipcoding/pichelp.h"
#include "encoder/ipcoding/picframe.h"

namespace ostrel {
namespace {

// The macroblock layer of an intra macroblock up to its blocks: macroblock_address_increment 1,
// macroblock_type (Table B.1 of I pictures: "1" intra, "01" intra with quantiser), dct_type when
// the picture is not frame-predicted, quantiser_scale_code with the quantiser flag.
void putintrahead(bitpos& bp, int mbtype, bool putdct, int dct, int q) {
  putbits(1, 1, bp);
  if (mbtype == 17)
    putbits(1, 2, bp);
  else
    putbits(1, 1, bp);
  if (putdct) putbits(static_cast<uint32_t>(dct), 1, bp);
  if (mbtype == 17) putbits(static_cast<uint32_t>(q), 5, bp);
}

// One coding of the picture from its headers to its size (steps F3 to F9). False when a buffer
// could not grow; the picture then ends at that macroblock.
bool codeonce(const picenv& env, const picjob& job, float q, std::vector<int32_t>& codes) {
  const encparams& ep = env.ep;
  const encflags& ef = env.ef;
  encmem& m = env.mem;
  const int slot = job.ctxslot;
  picctx& ctx = m.ctx[slot];
  pichdr& ph = env.hv.pic[slot];
  const frameinfo& fi = m.info[job.ringslot];
  const bool final = ef.writestream;

  startpicture(env, job, ctx);
  bitpos s = ctx.streamcur();
  bitpos t = ctx.trialcur();

  // Headers; the I picture chooses its intra VLC table for the whole GOP.
  ph.f_code[0][0] = ph.f_code[0][1] = ph.f_code[1][0] = ph.f_code[1][1] = 15;
  const int vlc = ep.intravlc == 1 ? 1 : 0;
  ctx.intravlc = vlc;
  ph.intra_vlc_format = vlc;
  env.intravlcword = vlc;
  setpicflags(env, job, ctx);
  putpicheads(env, job, 1, s);

  if (ef.writedbs) putdbshead(env, job, ctx);

  mbqclass(env, slot, q, codes, fi);
  const bool both = final && ep.intravlc == 2;
  if (both) {
    ctx.intravlc = vlcboth;
    ph.intra_vlc_format = 1;
    putpicheads(env, job, 1, t);
  }

  // The blocks follow the header's choices, so a stream never contradicts its own headers.
  const bool framepred = ph.frame_pred_frame_dct != 0;
  const bool altscan = ph.alternate_scan != 0;
  const int nblocks = ef.chroma422 ? 8 : 6;
  bitpos db = ctx.dbscur();
  blockbuf blocks;
  mbcursor at;
  int32_t slicecode = 0x100;
  int prevq = 0;
  int32_t counted = 0;
  bool whole = true;

  for (int mb = 1; mb <= ep.mbcount; ++mb) {
    const int qm = std::max(1, roundhalf(aqfactor(env, 1, job.ringslot, job.codedframe, mb) *
                                         static_cast<float>(codes[mb])));
    codes[mb] = qm;
    if (!keeproom(env, ctx, ctxstream, s) || (both && !keeproom(env, ctx, ctxtrial, t))) {
      whole = false;
      break;
    }
    setdeadzone(ep, ef, ctx, qm);
    if (at.newslice) {
      ++slicecode;
      putslice(s, slicecode, qm);
      if (both) putslice(t, slicecode, qm);
      ctx.dcpred = {0, 0, 0};
      at.newslice = false;
      prevq = qm;
    }
    mbinfo& mi = ctx.mb[mb];
    if (ep.passno == 1) mi.dcttype = static_cast<uint8_t>(fi.mb[mb].fielddct & 1);
    if (framepred) mi.dcttype = 0;
    if (ef.writedbs) putdbsmb(db, dbstypei, mi, at.x == 0, ctx.dbsmvpred, ctx.savedfcode);

    intramb(env, mb, job.ringslot, slot, at.x, at.y, at.xc, at.yc, qm, blocks);

    const int mbtype = qm != prevq ? 17 : 1;
    prevq = qm;
    mi.mbtype = static_cast<uint8_t>(mbtype);
    mi.mode = 1;
    mi.intra = true;
    mi.skipped = mi.fwd = mi.bwd = mi.bidir = false;
    mi.cbp = 63;
    mi.cbpext = ef.chroma422 ? 3 : 0;
    mi.fullfwd = mi.fullbwd = {0, 0};
    mi.mv = {0, 0, 0, 0};

    putintrahead(s, mbtype, !framepred, mi.dcttype, qm);
    if (both) putintrahead(t, mbtype, !framepred, mi.dcttype, qm);
    for (int k = 0; k < nblocks; ++k) {
      if (final)
        putintrablk(s, both ? &t : nullptr, blocks[k], k + 1, ctx.dcpred, ctx.intravlc, altscan);
      else
        counted += cntintra(blocks[k], k + 1, ctx.dcpred, ctx.intravlc, altscan);
    }

    at.next(ep, ef.chroma422);
  }

  // Picture size; with both tables the shorter coding counts.
  picsize(env, ctx, s, counted);
  if (both) {
    alignbits(t);
    if (t.byte < s.byte) ctx.sizebytes = t.byte;
    ctx.sizebits = 8 * ctx.sizebytes;
  }
  ctx.keeptrial(t);

  if (ef.writedbs) putdbspicend(db, ctx.sizebytes);
  ctx.keepdbs(db);
  return whole;
}

}  // namespace

void codeipic(const picenv& env, picjob& job) {
  const encflags& ef = env.ef;
  job.status = 0;
  float q = static_cast<float>(job.qx1000) / 1000.0f;
  int tries = 0;
  std::vector<int32_t> codes(static_cast<std::size_t>(env.ep.mbcount) + 1);
  picctx& ctx = env.mem.ctx[job.ctxslot];

  for (;;) {
    if (!codeonce(env, job, q, codes)) {
      job.status = picbufstatus;
      break;
    }
    const int32_t size = ctx.sizebytes;

    // Size control against the picture's limit, in the pass that writes the stream.
    bool again = false;
    if (ef.writestream && !ef.onepasscq) {
      const int32_t limit = piclimit(env, job);
      if (size > limit && tries < 100) {
        ++tries;
        const float f = raisefactor(env.ep.profile, tries);
        q = raisebounds(f * q * static_cast<float>(size) / static_cast<float>(limit), q, 1.1f);
        again = true;
      }
    }
    // Maximum bitrate of constant quality: that mode is also one-pass constant quality, so this
    // step stands outside the size control above, as in the P and B coders.
    if (!again && ef.cqmaxmode && size > job.sizelimit && tries < 100) {
      ++tries;
      const float f = raisefactor(env.ep.profile, tries);
      q = raisebounds(f * q * static_cast<float>(size) / static_cast<float>(job.sizelimit), q,
                      1.05f);
      again = true;
    }
    if (!again) break;
    job.qx1000 = roundhalf(1000.0f * q);
    if (q > 30.9f) tries = 999;
  }

  // The shorter of the two intra VLC codings becomes the picture (equal sizes keep table B.14).
  if (ef.writestream && ctx.intravlc == vlcboth) {
    int32_t word = 0;
    if (ctx.trialbyte < ctx.streambyte) {
      std::memcpy(ctx.stream.data(), ctx.trial.data(), static_cast<std::size_t>(ctx.trialbyte));
      ctx.streambit = ctx.trialbit;
      ctx.streambyte = ctx.trialbyte;
      word = 1;
    }
    env.intravlcword = word;
    ctx.intravlc = word;
    env.hv.pic[job.ctxslot].intra_vlc_format = word;
  }

  keeplumaerr(env, job);
}

}  // namespace ostrel
