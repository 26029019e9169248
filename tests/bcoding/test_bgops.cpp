// Whole groups with B pictures: a closed I (B.. P)(B.. P) group, then an open group whose B
// pictures ahead of its I picture predict from the previous group's last P picture, kept in the
// spare slot with its size; 1 to 3 B pictures, every profile. Both decoders give the pictures in
// display order, and every picture decodes to the encoder's reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "encoder/bcoding/codebpic.h"
#include "encoder/bitstream/headers.h"
#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/encppic.h"
#include "kernels/simdcfg.h"
#include "tests/bcoding/bkit.h"
#include "tests/kernels/kerneltest.h"

namespace ostrel {
namespace {

struct gopscase {
  int profile;
  int nb;  // B pictures between anchors
};

std::string name(const gopscase& c) {
  return "profile" + std::to_string(c.profile) + "_b" + std::to_string(c.nb);
}

// A case as test listings show it (rather than its bytes).
void PrintTo(const gopscase& c, std::ostream* os) { *os << name(c); }

class BGops : public ::testing::TestWithParam<gopscase> {};

TEST_P(BGops, OpenAndClosedGroupsDecodeInDisplayOrder) {
  const gopscase g = GetParam();
  setsimdlevel(test::runlevels().back());
  const int len1 = 1 + 2 * (g.nb + 1), len2 = g.nb + 1, frames = len1 + len2;
  ipkit::ipcase c;
  c.width = 96;
  c.height = 64;
  c.profile = g.profile;
  c.psnr = true;
  c.slots = frames;
  bkit::bbench bb(c);
  for (int k = 1; k <= frames; ++k) bb.load(k, bkit::movingframe(k - 1, c.width, c.height, 1));
  const int spare = bb.ep.ctxslots;

  anchorsizes anchors;
  std::vector<uint8_t> es;
  std::vector<testkit::frame> recon;   // display order
  std::vector<bool> isb;               // display order
  int coded = 0;
  const auto job = [&](int ring, int slot, int tref, int type) {
    picjob j = bb.job(slot, 4.0f);
    j.ringslot = ring;
    j.tempref = tref;
    j.pictype = type;
    j.codedframe = coded++;
    return j;
  };
  const auto anchor = [&](picjob j, int fwd) {
    j.fwdslot = fwd;
    if (j.pictype == 1)
      codeipic(bb.env, j);
    else
      encppic(bb.env, j);
    ASSERT_EQ(j.status, 0);
    anchors.bytes[static_cast<std::size_t>(j.ctxslot)] = bb.mem.ctx[j.ctxslot].sizebytes;
  };
  const auto bpic = [&](picjob j, int fwd, int bwd) {
    j.fwdslot = fwd;
    j.bwdslot = bwd;
    codebpic(bb.env, j, anchors);
    ASSERT_EQ(j.status, 0);
  };
  const auto emit = [&](const std::vector<int>& order, int n, bool closed) {
    bb.hv.closed_gop = closed ? 1 : 0;
    hdrbuf hb;
    putseqhdr(bb.hv, bb.qm.intra, bb.qm.inter, 0, 0, hb.bp);
    es.insert(es.end(), hb.bytes.begin(), hb.bytes.begin() + hb.bp.byte);
    for (int k : order) {
      const picctx& ctx = bb.mem.ctx[k];
      es.insert(es.end(), ctx.stream.begin(), ctx.stream.begin() + ctx.sizebytes);
    }
    for (int k = 1; k <= n; ++k) {
      recon.push_back(bb.recon(k));
      isb.push_back(bb.mem.ctx[k].pictype == 3);
    }
  };

  // Group 1, closed: I, then twice nb B pictures and their P picture.
  std::vector<int> order{1};
  anchor(job(1, 1, 0, 1), 0);
  for (int a = 1; a <= 2; ++a) {
    const int prev = (a - 1) * (g.nb + 1) + 1, next = a * (g.nb + 1) + 1;
    anchor(job(next, next, next - 1, 2), prev);
    order.push_back(next);
    for (int k = prev + 1; k < next; ++k) {
      bpic(job(k, k, k - 1, 3), prev, next);
      order.push_back(k);
    }
  }
  emit(order, len1, true);

  // The loop's anchor keeping: the last anchor's reconstruction and size into the spare slot.
  for (int p = 0; p < 3; ++p) {
    const std::size_t bytes = static_cast<std::size_t>(p == 0 ? bb.ep.lumasize : bb.ep.chromasize);
    std::memcpy(bb.refplane(spare, p), bb.refplane(len1, p), bytes);
  }
  anchors.bytes[static_cast<std::size_t>(spare)] = anchors.bytes[static_cast<std::size_t>(len1)];

  // Group 2, open: nb B pictures ahead of its I picture.
  order = {len2};
  anchor(job(len1 + len2, len2, len2 - 1, 1), 0);
  for (int k = 1; k < len2; ++k) {
    bpic(job(len1 + k, k, k - 1, 3), spare, len2);
    order.push_back(k);
  }
  emit(order, len2, false);
  es.insert(es.end(), {0x00, 0x00, 0x01, 0xB7});

  std::string errors;
  const std::vector<testkit::frame> avc = testkit::decodeavc(es, errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(int(avc.size()), frames);
  const testkit::mpeg2result m2 = testkit::decodempeg2(es);
  EXPECT_FALSE(m2.invalid);
  ASSERT_EQ(int(m2.frames.size()), frames);
  for (int d = 0; d < frames; ++d) {
    for (const testkit::frame* got : {&avc[static_cast<std::size_t>(d)], &m2.frames[static_cast<std::size_t>(d)]}) {
      testkit::frame want = recon[static_cast<std::size_t>(d)];
      if (isb[static_cast<std::size_t>(d)]) {  // a B picture's reconstruction is luma only
        want.u = got->u;
        want.v = got->v;
      }
      EXPECT_LE(testkit::compareframes(*got, want, c.width, c.height).maxdiff, 2) << "display " << d;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, BGops,
                         ::testing::Values(gopscase{1, 2}, gopscase{2, 1}, gopscase{2, 2}, gopscase{3, 3},
                                           gopscase{4, 2}, gopscase{4, 3}),
                         [](const ::testing::TestParamInfo<gopscase>& i) { return name(i.param); });

}  // namespace
}  // namespace ostrel
