/*
 * Provides synthetic test content and an I-picture coding bench. lavfi runs ffmpeg to render a
 * source graph to a raw planar file and reads it back frame by frame. moving subsamples that
 * output by a step, combedclip weaves pairs of its frames into interlaced frames, and flat makes a
 * one-colour picture. The ipbench constructor fills encoder parameters, flags, matrices and
 * headers from an ipcase and allocates the run records. A test then loads ring slots, codes the
 * pictures from job, and reads the results back through stream, recon and source.
 */
#include "tests/ipcoding/ipkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "encoder/app/encalloc.h"
#include "encoder/bitstream/headers.h"
#include "framesource/fieldstat.h"
#include "kernels/simdcfg.h"

namespace ostrel::ipkit {

std::vector<picture> lavfi(const std::string& graph, int width, int height, int chroma, int n) {
  const std::string ffmpeg = test::ffmpegpath();
  // No ffmpeg gives an empty vector, so callers can check the frame count and fail with a message.
  if (ffmpeg.empty()) return {};
  test::tempdir dir;
  const std::string out = dir.file("clip.yuv");
  // Every chroma value other than 422 yields yuv420p output, scaled to exactly width by height.
  const int rc = test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                            graph, "-frames:v", std::to_string(n), "-vf",
                            "scale=" + std::to_string(width) + ":" + std::to_string(height),
                            "-pix_fmt", chroma == 422 ? "yuv422p" : "yuv420p", "-f", "rawvideo",
                            out});
  if (rc != 0) return {};
  std::ifstream in(out, std::ios::binary);
  std::vector<picture> frames;
  for (int k = 0; k < n; ++k) {
    picture p;
    p.width = width;
    p.height = height;
    p.chroma = chroma;
    p.y.resize(static_cast<std::size_t>(width) * height);
    // cw() and ch() depend on width, height and chroma, so those must be set before the planes are
    // sized.
    p.u.resize(static_cast<std::size_t>(p.cw()) * p.ch());
    p.v.resize(p.u.size());
    // Planes are read Y, then U, then V, the order of planar rawvideo frames.
    for (auto* plane : {&p.y, &p.u, &p.v})
      in.read(reinterpret_cast<char*>(plane->data()), static_cast<std::streamsize>(plane->size()));
    // A truncated last frame fails the read and is dropped, so fewer than n frames can come back.
    if (!in) break;
    frames.push_back(std::move(p));
  }
  return frames;
}

picture weave(const picture& top, const picture& bottom) {
  picture p = top;
  auto lines = [](std::vector<uint8_t>& dst, const std::vector<uint8_t>& src, int w, int h) {
    // Only odd rows are copied (1, 3, 5, ...), so the even rows keep top's lines; with h = 288
    // that replaces 144 rows.
    for (int r = 1; r < h; r += 2)
      std::memcpy(&dst[static_cast<std::size_t>(r) * w], &src[static_cast<std::size_t>(r) * w],
                  static_cast<std::size_t>(w));
  };
  lines(p.y, bottom.y, p.width, p.height);
  lines(p.u, bottom.u, p.cw(), p.ch());
  lines(p.v, bottom.v, p.cw(), p.ch());
  return p;
}

std::vector<picture> moving(int width, int height, int chroma, int n, int step, int noise) {
  const std::string graph = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                            ":rate=25,noise=alls=" + std::to_string(noise) + ":allf=t";
  // Asks for n * step frames and keeps every step-th: n = 3, step = 2 renders 6 frames and keeps
  // 0, 2 and 4.
  const std::vector<picture> all = lavfi(graph, width, height, chroma, n * step);
  std::vector<picture> v;
  for (std::size_t k = 0; k < all.size(); k += static_cast<std::size_t>(step)) v.push_back(all[k]);
  return v;
}

std::vector<picture> combedclip(int width, int height, int chroma, int n, int noise) {
  // Asks for 2n + 1 frames; n = 3 weaves the pairs (0,1), (2,3) and (4,5). The loop stops early if
  // ffmpeg returned too few frames.
  const std::vector<picture> src = moving(width, height, chroma, 2 * n + 1, 1, noise);
  std::vector<picture> v;
  for (int k = 0; k + 1 < int(src.size()) && int(v.size()) < n; k += 2)
    v.push_back(weave(src[k], src[k + 1]));
  return v;
}

picture flat(int width, int height, int chroma, uint8_t y, uint8_t u, uint8_t v) {
  picture p;
  p.width = width;
  p.height = height;
  p.chroma = chroma;
  p.y.assign(static_cast<std::size_t>(width) * height, y);
  p.u.assign(static_cast<std::size_t>(p.cw()) * p.ch(), u);
  p.v.assign(p.u.size(), v);
  return p;
}

// env holds references to members declared before it, so those are constructed first.
ipbench::ipbench(const ipcase& c) : env{ep, ef, qm, hv, mem, vlcword} {
  const int w = c.width, h = c.height;
  ep.width = w;
  ep.height = h;
  ep.dispheight = h;
  ep.cwidth = w / 2;
  // For 352x288 4:2:0 this gives 176x144 chroma, a chromasize of 25344, 22 by 18 macroblocks and
  // an mbcount of 396.
  ep.cheight = c.chroma == 2 ? h : h / 2;
  ep.mbcols = w / 16;
  ep.mbrows = h / 16;
  ep.lumasize = w * h;
  ep.chromasize = c.chroma == 2 ? w * h / 2 : w * h / 4;
  ep.mbcount = ep.lumasize / 256;
  ep.maxblockx = w - 16;
  ep.maxblocky = h - 16;
  ep.lumastride = w;
  ep.chromastride = w / 2;
  // frames = 0 means one frame per ring slot.
  const int frames = c.frames > 0 ? c.frames : c.slots;
  // Context slots cover index 0 plus 1..slots, capped so the count never exceeds picslots.
  ep.ctxslots = std::min(c.slots, picslots - 1) + 1;
  ep.ringslots = c.slots;
  ep.firstframe = 0;
  ep.lastframe = frames - 1;
  ep.nframes = frames;
  ep.mpeglevel = c.mpeglevel;
  ep.profile = c.profile;
  ep.passno = c.passno;
  ep.passes = c.passno;
  ep.dcprec = c.dcprec;
  ep.intravlc = c.intravlc;
  ep.aqstrength = c.aq ? c.aqstrength : 0;
  ep.dzintra = ep.dzinter = 0;
  ep.roundmul = 48;
  ep.roundadd = 32;
  ef.aqon = c.aq;
  ef.chroma420 = c.chroma == 1;
  ef.chroma422 = c.chroma == 2;
  ef.srcformat = 1;
  ef.avsinput = true;
  ef.lossless = c.lossless;
  ef.writestream = c.writestream;
  ef.writedbs = c.writedbs;
  ef.pulldown = c.pulldown;
  ef.psnr = c.psnr;
  ef.novbv = true;
  ef.smp = c.smp;
  ep.worksets = c.smp ? ep.ctxslots : 1;  // a set of planes for every picture coded at once

  stagerec rec;
  encalloc(rec, mem, ep, ef, maskcfg{});
  // Throws so that a bench is never constructed over a failed allocation.
  if (rec.result != 0) throw std::runtime_error("encalloc failed");

  setcodingtables(qm);
  choosematrix(qm, c.matrixid, {}, {});
  setrecips(qm);

  testkit::seqcfg sc;
  sc.width = w;
  sc.height = h;
  sc.dispheight = h;
  sc.chroma = c.chroma;
  sc.dcprec = c.dcprec;
  sc.mpeglevel = c.mpeglevel;
  sc.pulldown = c.pulldown;
  testkit::makehdr(sc, hv);

  setframesize(w, h);
  // Matches ep.roundmul and ep.roundadd set above.
  setintraround(48, 32);
}

void ipbench::load(int k, const picture& p, bool interlaced, bool progressive) {
  uint8_t* y = mem.pic(static_cast<std::size_t>(mem.ring.yoff[k]));
  uint8_t* u = mem.pic(static_cast<std::size_t>(mem.ring.uoff[k]));
  uint8_t* v = mem.pic(static_cast<std::size_t>(mem.ring.voff[k]));
  // The picture's plane sizes must equal the bench's sizes; nothing here checks them.
  std::memcpy(y, p.y.data(), p.y.size());
  std::memcpy(u, p.u.data(), p.u.size());
  std::memcpy(v, p.v.data(), p.v.size());
  fieldcfg fc;
  fc.width = ep.width;
  fc.height = ep.height;
  fc.chromasamples = ep.chromasize;
  fc.interlaced = interlaced;
  fc.progressive = progressive;
  fc.pulldown = ef.pulldown;
  const frameplanes f{y, u, v};
  // The same planes are passed twice, so the picture is analysed against itself as frame k - 1.
  // The result is stored in acttotal[k].
  mem.ring.acttotal[k] = fieldanalysis(mem.info[k], k - 1, f, f, fc);
}

picjob ipbench::job(int k, float q) const {
  picjob j;
  j.ringslot = k;
  j.ctxslot = k;
  // Slot k holds frame k - 1, so slot 1 is frame 0.
  j.tempref = k - 1;
  j.pictype = 1;
  j.codedframe = k - 1;
  j.sizelimit = 10000000;
  // q is kept in thousandths: 3.2 becomes 3200.
  j.qx1000 = static_cast<int32_t>(std::lround(q * 1000.0f));
  j.srcframe = k - 1;
  return j;
}

std::vector<uint8_t> ipbench::stream(int n) {
  std::vector<uint8_t> es;
  hdrbuf hb;
  putseqhdr(hv, qm.intra, qm.inter, 0, 0, hb.bp);
  es.insert(es.end(), hb.bytes.begin(), hb.bytes.begin() + hb.bp.byte);
  // Context 0 is never written out; only slots 1..n are, in slot order.
  for (int k = 1; k <= n; ++k) {
    const picctx& c = mem.ctx[k];
    es.insert(es.end(), c.stream.begin(), c.stream.begin() + c.sizebytes);
  }
  // 00 00 01 B7 is the MPEG-2 sequence end code.
  es.insert(es.end(), {0x00, 0x00, 0x01, 0xB7});
  return es;
}

namespace {

testkit::frame planes(const encparams& ep, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                      bool c422) {
  testkit::frame f;
  f.width = ep.width;
  f.height = ep.height;
  f.cwidth = ep.width / 2;
  // 4:2:2 keeps full-height chroma; 4:2:0 halves it.
  f.cheight = c422 ? ep.height : ep.height / 2;
  f.y.assign(y, y + ep.lumasize);
  f.u.assign(u, u + static_cast<std::size_t>(f.cwidth) * f.cheight);
  f.v.assign(v, v + static_cast<std::size_t>(f.cwidth) * f.cheight);
  return f;
}

}  // namespace

testkit::frame ipbench::recon(int k) const {
  // recon reads the reference-picture offsets of slot k, while source reads the ring offsets.
  return planes(ep, mem.pic(mem.refpics.yoff[k]), mem.pic(mem.refpics.uoff[k]),
                mem.pic(mem.refpics.voff[k]), ef.chroma422);
}

testkit::frame ipbench::source(int k) const {
  return planes(ep, mem.pic(static_cast<std::size_t>(mem.ring.yoff[k])),
                mem.pic(static_cast<std::size_t>(mem.ring.uoff[k])),
                mem.pic(static_cast<std::size_t>(mem.ring.voff[k])), ef.chroma422);
}

double lumapsnr(const testkit::frame& a, const testkit::frame& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.y.size(); ++i) {
    const double d = double(a.y[i]) - double(b.y[i]);
    sum += d * d;
  }
  // Identical planes return 100 dB instead of dividing by zero.
  if (sum == 0) return 100.0;
  // 65025 is 255 squared, the peak sample value squared. The sample count comes from a, so b must
  // be at least as large.
  return 10.0 * std::log10(65025.0 * double(a.y.size()) / sum);
}

}  // namespace ostrel::ipkit
