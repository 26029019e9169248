/*
 * Codes one P picture: motion estimation only on a GOP's first coding, motion compensation on
 * every call, then whole codings of the picture until its size fits. Each coding takes the
 * quantisers from codes, lets the profile's macroblock coder fill the blocks and the record, then
 * picks the macroblock type, skip included, and either writes or only counts its bits.
 */
#include "encoder/ipcoding/encppic.h"

#include <algorithm>
#include <vector>

#include "encoder/bitstream/blkcount.h"
#include "encoder/bitstream/dbsformat.h"
#include "encoder/bitstream/headers.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "encoder/ipcoding/mbquant.h"
#include "encoder/ipcoding/pichelp.h"
#include "encoder/ipcoding/picframe.h"
#include "encoder/ipcoding/pmbcode.h"
#include "encoder/ipcoding/pmcomp.h"
#include "encoder/ipcoding/pmotion.h"

namespace ostrel {
namespace {

// Whether block k's pattern bit is set.
bool coded(const mbinfo& mi, int k) {
  // Pattern bits run from the high end: cbp bit 5 is block 0 and bit 0 is block 5; in 4:2:2,
  // cbpext bit 1 is block 6 and bit 0 is block 7.
  return k < 6 ? (mi.cbp >> (5 - k) & 1) != 0 : (mi.cbpext >> (7 - k) & 1) != 0;
}

// One coding of the picture from its headers to its size. False when the stream buffer could not
// grow; the picture then ends at that macroblock.
bool codeonce(const picenv& env, const picjob& job, float q, std::vector<int32_t>& codes) {
  const encparams& ep = env.ep;
  const encflags& ef = env.ef;
  encmem& m = env.mem;
  const int slot = job.ctxslot;
  picctx& ctx = m.ctx[slot];
  pichdr& ph = env.hv.pic[slot];
  const frameinfo& fi = m.info[job.ringslot];
  const bool final = ef.writestream;

  bitpos s = startinterpicture(env, job, ctx, 2, q, codes);

  const bool framepred = ph.frame_pred_frame_dct != 0;
  const bool altscan = ph.alternate_scan != 0;
  const int nblocks = ef.chroma422 ? 8 : 6;
  // Profile 4 takes pmbbest and any other profile takes pmbnormal; the type choice below reads the
  // mode and pattern they leave in the record.
  const auto coder = ep.profile == 4 ? pmbbest : pmbnormal;
  bitpos db = ctx.dbscur();
  blockbuf blocks;
  mbcursor at;
  int32_t slicecode = 0x100;
  int lastq = 0;
  // Counts macroblocks since the last coded one: a coded macroblock sends it and resets it, so
  // after a coded, two skipped and a coded macroblock, the last one sends 3.
  int addrinc = 1;
  int32_t counted = 0;
  bool whole = true;

  for (int mb = 1; mb <= ep.mbcount; ++mb) {
    const int qm = std::max(1, roundhalf(aqfactor(env, 2, job.ringslot, job.codedframe, mb) *
                                         static_cast<float>(codes[mb])));
    codes[mb] = qm;
    if (!keeproom(env, ctx, ctxstream, s)) {
      whole = false;
      break;
    }
    mbinfo& mi = ctx.mb[mb];
    mi.skipped = false;
    mi.fwd = mi.mv[0] != 0 || mi.mv[1] != 0;
    mi.bwd = mi.bidir = false;
    // The first and last macroblock of a row are never skipped: with no coefficients and a zero
    // vector they go out as forward-predicted with that zero vector.
    const bool rowend = at.x == 0 || at.x == ep.width - 16;
    setdeadzone(ep, ef, ctx, qm);
    if (at.newslice) {
      ++slicecode;
      putslice(s, slicecode, qm);
      ctx.dcpred = {0, 0, 0};
      ctx.mvpred = {0, 0, 0, 0};
      at.newslice = false;
      // The slice header carries qm, so the next macroblock needs no quantiser of its own.
      lastq = qm;
    }
    if (ep.passno == 1) mi.dcttype = static_cast<uint8_t>(fi.mb[mb].fielddct & 1);
    // Without frame_pred_frame_dct the stream carries no dct_type: the blocks must be frame blocks.
    if (framepred) mi.dcttype = 0;

    coder(env, job, at.x, at.y, at.xc, at.yc, mb, qm, blocks);

    const bool hascoef = mi.cbp != 0 || mi.cbpext != 0;
    int type = 0;
    if (mi.mode == 1) {
      type = qm == lastq ? mbintra : mbintra | mbquant;
      mi.fwd = false;
      lastq = qm;
    } else if (hascoef) {
      type = (mi.fwd ? mbforward | mbpattern : mbpattern) | (qm != lastq ? mbquant : 0);
      lastq = qm;
    } else if (mi.fwd) {
      type = mbforward;
    } else if (rowend) {
      type = mbforward;
      mi.fwd = true;
    }
    mi.mbtype = static_cast<uint8_t>(type);

    if (type == 0) {
      // Skipped: a decoder resets its DC and vector predictors (ISO/IEC 13818-2, 7.2.1, 7.6.3.4).
      mi.skipped = true;
      ctx.dcpred = {0, 0, 0};
      ctx.mvpred = {0, 0, 0, 0};
      if (ef.writedbs) mvsunsent(env, putdbsmb(db, dbstypep, mi, at.x == 0, ctx.dbsmvpred, ctx.savedfcode), mverrdbs);
    } else {
      putaddrinc(s, addrinc);
      addrinc = 0;
      if (ef.writedbs) mvsunsent(env, putdbsmb(db, dbstypep, mi, at.x == 0, ctx.dbsmvpred, ctx.savedfcode), mverrdbs);
      const vlc& t = mbtypetab[1][static_cast<std::size_t>(type)];
      putbits(t.code, t.len, s);
      if ((type & mbforward) != 0 && !framepred) putbits(static_cast<uint32_t>(ctx.frmotiontype), 2, s);
      // dct_type follows only for intra or pattern macroblocks, and only when frame_pred_frame_dct
      // is 0.
      if ((type & (mbintra | mbpattern)) != 0 && !framepred) putbits(mi.dcttype & 1u, 1, s);
      if ((type & mbquant) != 0) putbits(static_cast<uint32_t>(qm), 5, s);
      if ((type & mbforward) != 0) mvsunsent(env, putmvs(s, true, false, mi.mv, ctx.mvpred, ctx.fcode), mverrstream);
      if ((type & mbpattern) != 0) {
        const vlc& c = cbptab[mi.cbp & 63];
        putbits(c.code, c.len, s);
        if (ef.chroma422) putbits(mi.cbpext & 3u, 2, s);
      }
      if ((type & mbintra) != 0) {
        for (int k = 0; k < nblocks; ++k) {
          if (final)
            putintrablk(s, nullptr, blocks[k], k + 1, ctx.dcpred, ctx.intravlc, altscan);
          else
            counted += cntintra(blocks[k], k + 1, ctx.dcpred, ctx.intravlc, altscan);
        }
        // After an intra macroblock the vector predictors restart from zero, while its DC
        // predictors stay as its blocks left them.
        ctx.mvpred = {0, 0, 0, 0};
      } else {
        if ((type & mbpattern) != 0) {
          for (int k = 0; k < nblocks; ++k) {
            if (!coded(mi, k)) continue;
            if (final)
              putnonintrablk(s, blocks[k], altscan);
            else
              counted += cntnonintra(blocks[k], altscan);
          }
        }
        ctx.dcpred = {0, 0, 0};
        // A pattern-only macroblock has no vector, so the vector predictors restart too.
        if ((type & mbforward) == 0) ctx.mvpred = {0, 0, 0, 0};
      }
    }

    ++addrinc;
    at.next(ep, ef.chroma422);
  }

  picsize(env, ctx, s, counted);
  if (ef.writedbs) putdbspicend(db, ctx.sizebytes);
  ctx.keepdbs(db);
  return whole;
}

}  // namespace

void encppic(const picenv& env, picjob& pjob) {
  const encflags& ef = env.ef;
  pjob.status = 0;
  // The picture steps read the type from the job: this coder codes type 2 whatever it says.
  picjob local = pjob;
  local.pictype = 2;
  const picjob& job = local;
  float q = static_cast<float>(job.qx1000) / 1000.0f;
  float qprev = q;
  int raises = 0, lowerings = 0;
  std::vector<int32_t> codes(static_cast<std::size_t>(env.ep.mbcount) + 1);
  picctx& ctx = env.mem.ctx[job.ctxslot];
  ctx.pictype = 2;

  // The vectors of a GOP's first coding are kept on a redo; the prediction is formed again from
  // the reference's current reconstruction, which a decoder uses.
  if (env.firstcoding()) pmotion(env, job);
  pmcomp(env, job);

  for (;;) {
    if (!codeonce(env, job, q, codes)) {
      pjob.status = picbufstatus;
      break;
    }
    const int32_t size = ctx.sizebytes;
    // Scales q by size over limit and the profile's factor, then passes the old quantiser and the
    // bound factor to raisebounds; for example q 8, size 120000, limit 100000 and a factor of 1
    // give 9.6 before raisebounds.
    auto raise = [&](int32_t limit, float lower) {
      ++raises;
      const float f = raisefactor(env.ep.profile, raises);
      qprev = q;
      q = raisebounds(q * static_cast<float>(size) * f / static_cast<float>(limit), qprev, lower);
      pjob.qx1000 = roundhalf(1000.0f * q);
      // Past 30.9 the count jumps to 999, so the raises < 100 tests allow no further raise.
      if (q > 30.9f) raises = 999;
    };

    if (ef.writestream && !ef.onepasscq) {
      const int32_t limit = piclimit(env, job);
      if (raises == 0) {
        if (size > limit) {
          raise(limit, 1.1f);
          continue;
        }
      } else if (lowerings == 0 && size < roundhalf(0.75f * static_cast<float>(limit))) {
        q = std::max(0.75f * q, (q + qprev) / 2.0f);
        ++lowerings;
        continue;
      } else if (size > limit && raises < 100) {
        raise(limit, 1.1f);
        continue;
      }
    }
    // The maximum-bitrate limit of constant quality is tested whenever the size control above asks
    // for no new coding.
    if (ef.cqmaxmode && size > job.sizelimit && raises < 100) {
      raise(job.sizelimit, 1.05f);
      continue;
    }
    break;
  }

  keeplumaerr(env, job);
}

}  // namespace ostrel
