// GOPs of I pictures read from a real input: our script server reads a clip that ffmpeg made,
// the pass-1 reader fills the next GOP's ring slots on its own thread while the I-picture coder
// codes the current GOP on another, and the GOPs behind their headers form a stream that both
// decoders take, frame for frame close to the clip.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "encoder/bitstream/headers.h"
#include "encoder/ipcoding/codeipic.h"
#include "framesource/framesrc.h"
#include "framesource/readsrc.h"
#include "tests/ipcoding/ipkit.h"

namespace ostrel {
namespace {

TEST(readgop, reader_thread_beside_the_i_coder) {
  const std::string ffmpeg = test::ffmpegpath();
  ASSERT_FALSE(ffmpeg.empty());
  test::tempdir dir;
  const std::string clip = dir.file("clip.y4m");
  ASSERT_EQ(test::run({ffmpeg, "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                       "testsrc2=size=352x288:rate=25,noise=alls=6:allf=t", "-frames:v", "12",
                       "-pix_fmt", "yuv420p", clip}),
            0);
  {
    std::ofstream avs(dir.file("clip.avs"));
    avs << "FFVideoSource(\"clip.y4m\")\n";
  }
  framesrcdir(OSTREL_BIN_DIR);
  int memory = -1;
  ASSERT_EQ(avsinit(memory), 0);
  srcvideo video;
  std::string message;
  ASSERT_EQ(avsimport(dir.file("clip.avs"), video, message), 0) << message;
  ASSERT_EQ(video.format, 1);

  const int g = 4, frames = 12;
  ipkit::ipcase c;
  c.slots = 3 * g;
  c.frames = frames;
  c.aq = true;
  c.intravlc = 2;
  ipkit::ipbench b(c);
  b.ef.autogop = false;
  b.ep.goplen = g;
  b.ep.bframes = 0;
  b.ep.maxbframes = 2;
  encrun run;
  readstate st;
  serverfetch server(b.ep, b.ef, b.mem);
  const maskcfg mask;
  readenv env(run, b.mem, b.ep, b.ef, mask, st, server);
  ringstart(b.mem.ring, 0, frames - 1);
  passcounters pc;
  pc.framesleft = frames;

  // The first two GOPs before the loop, then one GOP ahead on the reader thread.
  readjob job;
  job.stopslot = 2 * g + 1;
  job.twodecide = 1;
  job.framesleft = frames;
  readsrc1(env, pc, job);
  ASSERT_EQ(job.len1, g);
  ASSERT_EQ(job.len2, g);

  std::vector<uint8_t> es;
  int base = 0;  // ring slot before the GOP's first frame
  for (int gop = 1; gop <= frames / g; ++gop) {
    pc.gopcounter = gop;
    readjob next;
    next.stopslot = (base + 3 * g) % (3 * g) + 1;
    next.framesleft = frames - (gop + 1) * g;
    std::thread reader([&] {
      if (next.framesleft > 0) readsrc1(env, pc, next);
    });
    std::thread coder([&] {
      for (int k = 1; k <= g; ++k) {
        picjob pj = b.job(k, 3.0f);
        pj.ringslot = base + k;
        pj.codedframe = (gop - 1) * g + k - 1;
        codeipic(b.env, pj);
        ASSERT_EQ(pj.status, 0);
      }
    });
    coder.join();
    reader.join();
    b.hv.closed_gop = gop == 1 ? 1 : 0;
    hdrbuf hb;
    putseqhdr(b.hv, b.qm.intra, b.qm.inter, (gop - 1) * g, 0, hb.bp);
    es.insert(es.end(), hb.bytes.begin(), hb.bytes.begin() + hb.bp.byte);
    for (int k = 1; k <= g; ++k) {
      const picctx& ctx = b.mem.ctx[k];
      es.insert(es.end(), ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
    }
    base = (base + g) % (3 * g);
  }
  es.insert(es.end(), {0x00, 0x00, 0x01, 0xB7});
  avsfree();

  const std::vector<test::picture> src = test::decodeall(clip);
  ASSERT_EQ(int(src.size()), frames);
  std::string errors;
  const std::vector<testkit::frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  ASSERT_EQ(int(avc.size()), frames);
  ASSERT_EQ(int(m2.frames.size()), frames);
  for (int f = 0; f < frames; ++f) {
    testkit::frame s;
    s.width = 352;
    s.height = 288;
    s.y = src[f].y;
    EXPECT_GT(ipkit::lumapsnr(avc[f], s), 38.0) << "frame " << f;
    // Each decoder's inverse transform is within one step of ours, so within two of each other.
    EXPECT_LE(testkit::compareframes(avc[f], m2.frames[f], 352, 288).maxdiff, 2) << "frame " << f;
  }
}

}  // namespace
}  // namespace ostrel
