/*
 * Codes one B picture and adjusts its quantiser until its size fits. codebpic runs motion
 * estimation on the GOP's first coding (restoring the saved directions otherwise) and forms the
 * prediction and residual, then calls codeonce repeatedly; each call restores the directions,
 * codes every macroblock with the profile's coder, writes or counts its bits and records the
 * picture size in the context. Between calls the quantiser is raised when the size exceeds the
 * limit from blimit or the job's own limit, and lowered at most twice after a raise when the size
 * falls well short.
 */
#include "encoder/bcoding/codebpic.h"

#include <algorithm>
#include <vector>

#include "encoder/bcoding/bmbcode.h"
#include "encoder/bcoding/bmotion.h"
#include "encoder/bcoding/bpred.h"
#include "encoder/bitstream/blkcount.h"
#include "encoder/bitstream/dbsformat.h"
#include "encoder/bitstream/mbwriters.h"
#include "encoder/bitstream/vlctabs.h"
#include "encoder/ipcoding/mbquant.h"
#include "encoder/ipcoding/pichelp.h"
#include "encoder/ipcoding/picframe.h"

namespace ostrel {

// Without the VBV model the job's own limit applies; otherwise the buffer size less both anchors'
// bytes, e.g. 229376 - 60000 - 40000 = 129376.
int32_t blimit(const picenv& env, const picjob& job, const anchorsizes& anchors) {
  if (env.ef.novbv) return job.sizelimit;
  return env.ep.vbvbytes - anchors.bytes[static_cast<std::size_t>(job.fwdslot)] -
         anchors.bytes[static_cast<std::size_t>(job.bwdslot)];
}

// Mode 1 is intra. The quant flag is set only when q differs from the last sent quantiser, and an
// uncoded non-intra macroblock never carries it, so codeonce moves lastq only on intra or coded
// macroblocks.
int bmbtype(int mode, bool coded, int q, int lastq, bool fwd, bool bwd) {
  if (mode == 1) return q == lastq ? mbintra : mbintra | mbquant;
  int type = 0;
  if (coded) type = q == lastq ? mbpattern : mbpattern | mbquant;
  if (fwd) type |= mbforward;
  if (bwd) type |= mbbackward;
  return type;
}

// Skipping needs an uncoded non-intra macroblock that is neither first nor last in its row,
// follows a non-intra one, and repeats the previous record's directions and the vectors of each
// direction it uses.
bool bskip(const mbinfo& cur, int type, const mbinfo& prev, bool previntra, int x, int width) {
  if ((type & (mbintra | mbpattern)) != 0) return false;
  if (x == 0 || x == width - 16 || previntra) return false;
  // The flags are compared as the logical values they are, so that one read back from the
  // database and one set by the motion estimation agree whenever they mean the same.
  if (cur.fwd != prev.fwd || cur.bwd != prev.bwd || cur.bidir != prev.bidir) return false;
  if (cur.fwd && (cur.mv[0] != prev.mv[0] || cur.mv[1] != prev.mv[1])) return false;
  if (cur.bwd && (cur.mv[2] != prev.mv[2] || cur.mv[3] != prev.mv[3])) return false;
  return true;
}

namespace {

// One coding of the picture from its flags to its size (steps 4 to 23). False when the stream
// buffer could not grow; the picture then ends at that macroblock.
bool codeonce(const picenv& env, const picjob& job, float q, std::vector<int32_t>& codes) {
  const encparams& ep = env.ep;
  const encflags& ef = env.ef;
  encmem& m = env.mem;
  const int slot = job.ctxslot;
  picctx& ctx = m.ctx[static_cast<std::size_t>(slot)];
  pichdr& ph = env.hv.pic[slot];
  const frameinfo& fi = m.info[static_cast<std::size_t>(job.ringslot)];
  const bool final = ef.writestream;

  // Every coding starts from the directions the motion estimation chose.
  for (int n = 1; n <= ep.mbcount; ++n) {
    mbinfo& mi = ctx.mb[static_cast<std::size_t>(n)];
    mi.fwd = mi.savedfwd, mi.bwd = mi.savedbwd, mi.bidir = mi.savedbidir;
  }

  // Picture type 3; the returned position is where the macroblock layer starts.
  bitpos s = startinterpicture(env, job, ctx, 3, q, codes);

  const bool framepred = ph.frame_pred_frame_dct != 0;
  const bool altscan = ph.alternate_scan != 0;
  const bool c422 = ef.chroma422;
  const int nblocks = c422 ? 8 : 6;
  const bmbcoder coder = bmbcoderfor(ep.profile, ep.passno);
  bitpos db = ctx.dbscur();
  blockbuf blocks;
  mbcursor at;
  // Incremented before each slice header, so the first slice gets 0x101.
  int32_t slicecode = 0x100;
  int lastq = 0;
  int addrinc = 1;
  bool previntra = false;
  int32_t counted = 0;
  bool whole = true;

  for (int n = 1; n <= ep.mbcount; ++n) {
    // The quantiser code is the adaptive factor times codes[n], rounded and at least 1, and is
    // written back into codes; e.g. factor 1.2 on 10 gives 12.
    const int qm = std::max(1, roundhalf(aqfactor(env, 3, job.ringslot, job.codedframe, n) *
                                         static_cast<float>(codes[static_cast<std::size_t>(n)])));
    codes[static_cast<std::size_t>(n)] = qm;
    // When the stream buffer cannot grow the loop stops, and the picture size is still taken from
    // what was written.
    if (!keeproom(env, ctx, ctxstream, s)) {
      whole = false;
      break;
    }
    mbinfo& mi = ctx.mb[static_cast<std::size_t>(n)];
    mi.skipped = false;
    setdeadzone(ep, ef, ctx, qm);
    // A slice header carries qm and resets the DC and vector predictors, so qm becomes the last
    // sent quantiser.
    if (at.newslice) {
      ++slicecode;
      putslice(s, slicecode, qm);
      ctx.dcpred = {0, 0, 0};
      ctx.mvpred = {0, 0, 0, 0};
      ctx.dbsmvpred = {0, 0, 0, 0};
      at.newslice = false;
      lastq = qm;
    }
    // Pass 1 takes the field-DCT decision from the frame information; later passes keep the
    // record's dcttype.
    if (ep.passno == 1) mi.dcttype = static_cast<uint8_t>(fi.mb[static_cast<std::size_t>(n)].fielddct & 1);
    // A frame-predicted picture sends no dct_type, so its blocks must be frame blocks.
    if (framepred) mi.dcttype = 0;

    coder(env, job, at.x, at.y, at.xc, at.yc, n, qm, blocks);

    const bool coded = mi.cbp != 0 || mi.cbpext != 0;
    const int type = bmbtype(mi.mode, coded, qm, lastq, mi.fwd, mi.bwd);
    // Intra macroblocks drop their directions, so later skip tests and records see none.
    if (mi.mode == 1) {
      mi.fwd = mi.bwd = mi.bidir = false;
      lastq = qm;
    } else if (coded) {
      lastq = qm;
    }
    mi.mbtype = static_cast<uint8_t>(type);

    const mbinfo* prev = n > 1 ? &ctx.mb[static_cast<std::size_t>(n - 1)] : nullptr;
    // The first macroblock is never skipped. A skipped one sends no stream bits but still gets its
    // database record while addrinc grows: after a sent macroblock it is 1, and two skips make it
    // 3 at the next sent one.
    if (prev != nullptr && bskip(mi, type, *prev, previntra, at.x, ep.width)) {
      mi.skipped = true;
      if (ef.writedbs) mvsunsent(env, putdbsmb(db, dbstypeb, mi, at.x == 0, ctx.dbsmvpred, ctx.savedfcode), mverrdbs);
    } else {
      putaddrinc(s, addrinc);
      addrinc = 0;
      if (ef.writedbs) mvsunsent(env, putdbsmb(db, dbstypeb, mi, at.x == 0, ctx.dbsmvpred, ctx.savedfcode), mverrdbs);
      // Row 2 of the macroblock type table is the B picture row.
      const vlc& tc = mbtypetab[2][static_cast<std::size_t>(type)];
      putbits(tc.code, tc.len, s);
      const bool motion = (type & (mbforward | mbbackward)) != 0;
      // Frame motion type and dct_type are sent only when frame_pred_frame_dct is zero.
      if (motion && !framepred) putbits(static_cast<uint32_t>(ctx.frmotiontype), 2, s);
      if ((type & (mbintra | mbpattern)) != 0 && !framepred) putbits(mi.dcttype & 1u, 1, s);
      if ((type & mbquant) != 0) putbits(static_cast<uint32_t>(qm), 5, s);
      if (motion)
        mvsunsent(env, putmvs(s, (type & mbforward) != 0, (type & mbbackward) != 0, mi.mv, ctx.mvpred, ctx.fcode),
                  mverrstream);
      // In 4:2:2 the two extra chroma blocks' pattern bits follow the six-bit pattern.
      if ((type & mbpattern) != 0) {
        const vlc& cc = cbptab[mi.cbp & 63u];
        putbits(cc.code, cc.len, s);
        if (c422) putbits(mi.cbpext & 3u, 2, s);
      }
      // Intra codes every block; mode 2 codes only blocks whose pattern bit is set: block k < 6
      // reads cbp bit 5 - k (block 0 bit 5), blocks 6 and 7 read cbpext bits 1 and 0. The final
      // encode writes the blocks; other passes only count their bits.
      for (int k = 0; k < nblocks; ++k) {
        if (mi.mode == 1) {
          if (final)
            putintrablk(s, nullptr, blocks[k], k + 1, ctx.dcpred, ctx.intravlc, altscan);
          else
            counted += cntintra(blocks[k], k + 1, ctx.dcpred, ctx.intravlc, altscan);
        } else if (mi.mode == 2) {
          const bool bit = k < 6 ? ((mi.cbp >> (5 - k)) & 1) != 0 : ((mi.cbpext >> (7 - k)) & 1) != 0;
          if (!bit) continue;
          if (final)
            putnonintrablk(s, blocks[k], altscan);
          else
            counted += cntnonintra(blocks[k], altscan);
        }
      }
      // Intra resets the vector predictors; every other sent macroblock resets the DC predictors.
      if (mi.mode == 1) {
        ctx.mvpred = {0, 0, 0, 0};
        ctx.dbsmvpred = {0, 0, 0, 0};
      } else {
        ctx.dcpred = {0, 0, 0};
      }
    }

    ++addrinc;
    previntra = (type & mbintra) != 0;
    at.next(ep, c422);
  }

  // The size adds the counted block bits, which are nonzero only outside the final encode.
  picsize(env, ctx, s, counted);
  if (ef.writedbs) putdbspicend(db, ctx.sizebytes);
  ctx.keepdbs(db);
  return whole;
}

}  // namespace

void codebpic(const picenv& env, picjob& job, const anchorsizes& anchors) {
  const encflags& ef = env.ef;
  const encparams& ep = env.ep;
  job.status = 0;
  // codes holds one entry per macroblock plus an unused entry 0, since macroblocks count from 1.
  float q = static_cast<float>(job.qx1000) / 1000.0f;
  float qprev = q;
  int raises = 0, lowers = 0;
  std::vector<int32_t> codes(static_cast<std::size_t>(ep.mbcount) + 1);
  picctx& ctx = env.mem.ctx[static_cast<std::size_t>(job.ctxslot)];

  // Motion estimation once per GOP; the prediction and residual on every coding of the GOP, from
  // the anchors as they are now coded, with the directions of the first coding.
  if (env.firstcoding()) {
    bmotion(env, job);
  } else {
    for (int n = 1; n <= ep.mbcount; ++n) {
      mbinfo& mi = ctx.mb[static_cast<std::size_t>(n)];
      mi.fwd = mi.savedfwd, mi.bwd = mi.savedbwd, mi.bidir = mi.savedbidir;
    }
  }
  bmcomp(env, job);

  // raise sets q from size over limit times q and the profile's factor, passed through raisebounds
  // with the previous q and the given lower value, and stores it in qx1000. Past 30.9, raises
  // becomes 999, which blocks every later raise branch.
  const auto raise = [&](int32_t size, int32_t limit, float lower) {
    ++raises;
    const float f = raisefactor(ep.profile, raises);
    qprev = q;
    q = raisebounds(static_cast<float>(size) * q * f / static_cast<float>(limit), qprev, lower);
    job.qx1000 = roundhalf(q * 1000.0f);
    if (q > 30.9f) raises = 999;
  };

  for (;;) {
    if (!codeonce(env, job, q, codes)) {
      job.status = picbufstatus;
      break;
    }
    const int32_t size = ctx.sizebytes;
    bool again = false;
    // Only the final encode without one-pass CQ checks the VBV-derived limit; the first coding can
    // only raise.
    if (ef.writestream && !ef.onepasscq) {
      const int32_t limit = blimit(env, job, anchors);
      if (raises == 0) {
        if (size > limit) raise(size, limit, 1.1f), again = true;
      } else if (lowers < 2 && size < roundhalf(0.75f * static_cast<float>(limit))) {
        const float keep = lowers == 0 ? 0.75f : 0.9f;
        q = std::max(keep * q, (q + qprev) / 2.0f);
        ++lowers;
        again = true;
      } else if (size > limit && raises < 100) {
        raise(size, limit, 1.1f);
        again = true;
      }
    }
    // In CQ-max mode the job's own size limit is also enforced, with lower value 1.05.
    if (!again && ef.cqmaxmode && size > job.sizelimit && raises < 100) {
      raise(size, job.sizelimit, 1.05f);
      again = true;
    }
    if (!again) break;
  }

  keeplumaerr(env, job);
}

}  // namespace ostrel
