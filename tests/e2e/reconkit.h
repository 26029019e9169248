// The encoder's reconstruction of the pictures of an in-process encode, and the check that both
// reference decoders decode the stream to it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "encoder/core/encrun.h"
#include "encoder/ipcoding/picjob.h"
#include "encoder/passes/goplayout.h"
#include "tests/bitstream/streamkit.h"

namespace ostrel::clipkit {

using testkit::frame;

// The Y, U and V planes at three picture-memory offsets as a frame of the picture size.
inline frame planes(const encrun& r, int64_t yoff, int64_t uoff, int64_t voff) {
  const encparams& ep = r.params;
  frame f;
  f.width = ep.width, f.height = ep.height, f.cwidth = ep.cwidth, f.cheight = ep.cheight;
  const uint8_t* y = r.mem.pic(static_cast<std::size_t>(yoff));
  const uint8_t* u = r.mem.pic(static_cast<std::size_t>(uoff));
  const uint8_t* v = r.mem.pic(static_cast<std::size_t>(voff));
  f.y.assign(y, y + ep.lumasize);
  f.u.assign(u, u + ep.chromasize);
  f.v.assign(v, v + ep.chromasize);
  return f;
}

inline frame recon(const encrun& r, int slot) {
  const planetab& t = r.mem.refpics;
  return planes(r, t.yoff[slot], t.uoff[slot], t.voff[slot]);
}

// The encoder's reconstruction of every picture by source frame, taken as each is coded (B
// pictures keep only their luma reconstruction, and that only with PSNR logging on).
struct reconlog {
  std::map<int, frame> shown;
  std::map<int, bool> isb;
  void take(const encrun& r, const picjob& job) {
    shown[job.srcframe] = recon(r, job.ctxslot);
    isb[job.srcframe] = job.pictype == typeb;
  }
};

// Both decoders decode the stream without error to `frames` frames in display order, each within
// `tolerance` of the encoder's reconstruction.
inline void expectdecodestorecon(const std::vector<uint8_t>& es, const reconlog& rl, int frames, int tolerance) {
  std::string errors;
  const std::vector<frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  ASSERT_EQ(int(avc.size()), frames);
  ASSERT_EQ(int(m2.frames.size()), frames);
  ASSERT_EQ(int(rl.shown.size()), frames);
  for (int f = 0; f < frames; ++f) {
    for (const frame* got : {&avc[std::size_t(f)], &m2.frames[std::size_t(f)]}) {
      frame want = rl.shown.at(f);
      if (rl.isb.at(f)) {
        want.u = got->u;
        want.v = got->v;
      }
      // The pictures the decoders show: a sequence coded with an extra macroblock row (an odd
      // number of rows in an interlaced sequence) shows only its display height.
      ASSERT_EQ(got->width, want.width);
      ASSERT_LE(got->height, want.height);
      EXPECT_LE(testkit::compareframes(*got, want, got->width, got->height).maxdiff, tolerance) << "frame " << f;
    }
  }
}

}  // namespace ostrel::clipkit
