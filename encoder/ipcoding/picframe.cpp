/*
 * Implements the per-picture steps that the I, P and B coders share. startinterpicture runs them
 * in a fixed order: startpicture, the header slot's f_codes and intra VLC word, setpicflags,
 * putpicheads, putdbshead when the pass writes the database, and then the macroblock quantiser
 * codes. setpicflags has to run before putpicheads, because the headers read the header-slot
 * values it sets. keeproom and putslice serve the macroblock loop, and picsize and keeplumaerr
 * close a coding. piclimit, raisefactor and raisebounds feed the size control.
 */
#include "encoder/ipcoding/picframe.h"

#include <algorithm>

#include "encoder/core/encsettings.h"
#include "encoder/bitstream/dbsformat.h"
#include "encoder/bitstream/headers.h"
#include "encoder/ipcoding/mbquant.h"

namespace ostrel {

void startpicture(const picenv& env, const picjob& job, picctx& ctx) {
  ctx.pictype = job.pictype;
  ctx.picstruct = 3;
  ctx.frmotiontype = 2;
  // Header values go through env.hv, and each picture writes only its own ctxslot entry.
  pichdr& ph = env.hv.pic[job.ctxslot];
  ph.picture_coding_type = job.pictype;
  ph.temporal_reference = job.tempref;
  ctx.resetcursors();
}

void setpicflags(const picenv& env, const picjob& job, picctx& ctx) {
  // Only pass 1 takes the flags from the frame analysis; in other passes the context keeps the
  // values it already holds, so they must be set before this call.
  if (env.ep.passno == 1) {
    const frameinfo& fi = env.mem.info[job.ringslot];
    ctx.altscan = (fi.altscan & 1) != 0;
    ctx.interlaced = (fi.interlaced & 1) != 0;
  }
  pichdr& ph = env.hv.pic[job.ctxslot];
  // frame_pred_frame_dct and progressive_frame always move together: both are 0 for an interlaced
  // frame, else both are 1.
  ph.frame_pred_frame_dct = ph.progressive_frame = ctx.interlaced ? 0 : 1;
  ph.alternate_scan = ctx.altscan ? 1 : 0;
  // Pulldown is applied after the source flags, so its progressive and zigzag values win even for
  // an interlaced frame; the context flags are not changed.
  if (env.ef.pulldown) {
    ph.frame_pred_frame_dct = ph.progressive_frame = 1;
    ph.alternate_scan = 0;
  }
  // chroma_420_type copies progressive_frame, so it must follow the pulldown override; with 4:2:2
  // it is 0.
  ph.chroma_420_type = env.ef.chroma422 ? 0 : ph.progressive_frame;
}

void putpicheads(const picenv& env, const picjob& job, int pictype, bitpos& bp) {
  const int slot = job.ctxslot;
  putpichdr(env.hv, pictype, slot, bp);
  // The pattern is indexed by temporal reference; without a pattern the display flags word is 0.
  const int pd = env.pdpattern ? env.pdpattern[job.tempref] : 0;
  putpicext(env.hv, slot, pd, bp);
  int16_t h = 0, v = 0;
  bool listed = false;
  const panscantab* ps = env.panscan;
  // The pan-scan entry is used only when the table exists and srcframe is a non-negative index
  // below present's size; otherwise offsets 0 and "not listed" are written.
  if (ps && job.srcframe >= 0 && static_cast<std::size_t>(job.srcframe) < ps->present.size()) {
    const auto f = static_cast<std::size_t>(job.srcframe);
    h = ps->hoff[f];
    v = ps->voff[f];
    listed = ps->present[f] != 0;
  }
  putpicdisp(env.hv, slot, h, v, listed, bp);
}

void putdbshead(const picenv& env, const picjob& job, picctx& ctx) {
  const frameinfo& fi = env.mem.info[job.ringslot];
  // The record goes through a copy of the context's database cursor that keepdbs stores back, so
  // the context's cursor advances only once the head is written.
  bitpos db = ctx.dbscur();
  putdbspichead(db, job.pictype, fi.framesum, fi.fieldpct, ctx.altscan, ctx.interlaced, ctx.fcode,
                ctx.savedfcode);
  ctx.keepdbs(db);
}

void mvsunsent(const picenv& env, int bad, const char* text) {
  // With no error display installed, the count is ignored; otherwise the text is reported once per
  // bad component, so a bad count of 0 reports nothing.
  if (!env.internalerr) return;
  for (int k = 0; k < bad; ++k) env.internalerr(text);
}

void putslice(bitpos& bp, int32_t code, int q) {
  // Slice start codes must begin on a byte boundary, hence the alignment before the 32-bit code.
  alignbits(bp);
  putbits(static_cast<uint32_t>(code), 32, bp);
  putbits(static_cast<uint32_t>(q), 5, bp);
  putbits(0, 1, bp);
}

bool keeproom(const picenv& env, picctx& ctx, bufkind which, bitpos& bp) {
  // Free room is the capacity minus the writer's byte offset; e.g. a cap of 65536 with the writer
  // at byte 60000 leaves 5536, which is below 8192, so the buffer grows.
  const int32_t cap = which == ctxtrial ? ctx.trialcap() : ctx.streamcap();
  if (cap - bp.byte >= mbroom) return true;
  // Growth replaces the buffer's storage, so bp.buf must be pointed at the new data; bp.byte stays
  // valid because it counts from the buffer's start.
  if (growbitbuf(ctx, ctx.growstep, which, env.grow) != 0) return false;
  bp.buf = which == ctxtrial ? ctx.trial.data() : ctx.stream.data();
  return true;
}

int32_t piclimit(const picenv& env, const picjob& job) {
  // *NOVBV skips the frame caps; a frame number past the end of the caps list also falls back to
  // the job's limit.
  if (env.ef.novbv) return job.sizelimit;
  const sizecaps& caps = env.mem.piccap;
  const auto k = static_cast<std::size_t>(job.codedframe);
  return k < caps.size() ? std::min(caps[k], job.sizelimit) : job.sizelimit;
}

float raisefactor(int profile, int raises) {
  static constexpr float table[3][5] = {
      {1.10f, 1.10f, 1.10f, 1.10f, 1.10f},  // fast
      {1.03f, 1.06f, 1.08f, 1.10f, 1.10f},  // normal, good
      {1.00f, 1.01f, 1.04f, 1.08f, 1.10f},  // best
  };
  // Profiles 0 and 1 use the fast row, 4 and above the best row, and 2 and 3 the middle row; raise
  // counts below 1 clamp to the first column. E.g. profile 4 with raises 3 gives 1.04.
  const int row = profile <= 1 ? 0 : profile >= 4 ? 2 : 1;
  return table[row][std::clamp(raises, 1, 5) - 1];
}

float raisebounds(float qnew, float q, float lower) {
  // The relative bounds apply first and the absolute limits last, so the latter win; e.g. q 20
  // with qnew 40 becomes 36 and then 31.
  qnew = std::max(qnew, lower * q);
  qnew = std::min(qnew, 1.8f * q);
  qnew = std::min(qnew, 31.0f);
  return std::max(qnew, 1.0f);
}

void picsize(const picenv& env, picctx& ctx, bitpos& s, int32_t counted) {
  // When the stream is written, the size is its byte-aligned length; otherwise the counted bits
  // are added to the bits written, e.g. 1000 counted plus 200 bytes gives 2600 bits and 325 bytes.
  if (env.ef.writestream) {
    alignbits(s);
    ctx.sizebytes = s.byte;
    ctx.sizebits = 8 * ctx.sizebytes;
  } else {
    ctx.sizebits = counted + 8 * s.byte;
    ctx.sizebytes = ctx.sizebits / 8;
  }
  ctx.keepstream(s);
}

void keeplumaerr(const picenv& env, const picjob& job) {
  if (!env.ef.writestream || !env.ef.psnr) return;
  const encmem& m = env.mem;
  // Compares the context slot's reconstruction in refpics with the ring slot's source and stores
  // the result at the coding-order frame's entry.
  env.mem.lumaerr[static_cast<std::size_t>(job.codedframe)] =
      lumasse(m.pic(m.refpics.yoff[job.ctxslot]),
              m.pic(static_cast<std::size_t>(m.ring.yoff[job.ringslot])), env.ep.lumasize);
}

bitpos startinterpicture(const picenv& env, const picjob& job, picctx& ctx, int pictype, float q,
                         std::span<int32_t> codes) {
  pichdr& ph = env.hv.pic[job.ctxslot];
  startpicture(env, job, ctx);
  bitpos s = ctx.streamcur();
  ph.f_code[0][0] = ctx.fcode[0];
  ph.f_code[0][1] = ctx.fcode[1];
  ph.f_code[1][0] = ctx.fcode[2];
  ph.f_code[1][1] = ctx.fcode[3];
  ctx.intravlc = env.intravlcword;
  ph.intra_vlc_format = env.intravlcword;
  setpicflags(env, job, ctx);
  putpicheads(env, job, pictype, s);
  if (env.ef.writedbs) putdbshead(env, job, ctx);
  mbqclass(env, job.ctxslot, q, codes, env.mem.info[job.ringslot]);
  return s;
}

}  // namespace ostrel
