// The live preview: the BMP image of a picture (header, colours, chroma sharing by format, rows
// bottom-up), where it lands by zoom and aspect, and what the dialog is given to draw.
#include "encoder/core/preview.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "harness.h"

namespace ostrel {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

TEST(PreviewImage, HeaderOfA720x576Picture) {
  const int w = 720, h = 576;
  std::vector<uint8_t> y(std::size_t(w) * h, 16), c(std::size_t(w / 2) * (h / 2), 128);
  std::vector<uint8_t> bmp(3 * std::size_t(w) * h + 64, 0xEE);
  y[std::size_t(h - 1) * w] = 235;  // the bottom row's first pixel: white
  yuv2bmp(y.data(), c.data(), c.data(), w, h, true, false, false, bmp.data());
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  struct field {
    std::size_t at;
    int bytes;
    uint32_t value;
  };
  const field fields[] = {
      {2, 4, 1244214}, {6, 2, 0},  {8, 2, 0},       {10, 4, 54},   {14, 4, 40},   {18, 4, 720},
      {22, 4, 576},    {26, 2, 1}, {28, 2, 24},     {30, 4, 0},    {34, 4, 1244160},
      {38, 4, 2835},   {42, 4, 2835}, {46, 4, 0},   {50, 4, 0},
  };
  for (const field& f : fields) {
    EXPECT_EQ(f.bytes == 4 ? le32(bmp, f.at) : le16(bmp, f.at), f.value) << "offset " << f.at;
  }
  // The pixel data starts with the bottom row, blue first.
  EXPECT_EQ(bmp[54], 254);
  EXPECT_EQ(bmp[57], 0);
  EXPECT_EQ(bmp[54 + 1244160 - 1], 0);  // the top row's last pixel: black
  EXPECT_EQ(bmp[54 + 1244160], 0xEE);   // nothing written beyond the image
}

TEST(PreviewImage, ColoursOfStudioRangeSamples) {
  struct tcase {
    const char* name;
    uint8_t y, cb, cr;
    std::array<uint8_t, 3> rgb;
  };
  const tcase cases[] = {
      {"black", 16, 128, 128, {0, 0, 0}},
      {"white (rounded down)", 235, 128, 128, {254, 254, 254}},
      {"above white (clamped)", 255, 128, 128, {255, 255, 255}},
      {"below black (clamped)", 0, 128, 128, {0, 0, 0}},
      {"red", 81, 90, 240, {254, 0, 0}},
      {"green", 145, 54, 34, {0, 255, 0}},
      {"blue", 41, 240, 110, {0, 0, 255}},
      {"grey with a cast", 126, 140, 120, {115, 129, 152}},
  };
  for (const tcase& c : cases) {
    // A 2 x 2 picture of one colour in 4:4:4.
    const std::vector<uint8_t> y(4, c.y), cb(4, c.cb), cr(4, c.cr);
    std::vector<uint8_t> bmp(54 + 12);
    yuv2bmp(y.data(), cb.data(), cr.data(), 2, 2, false, false, true, bmp.data());
    for (std::size_t px = 0; px < 4; ++px) {
      EXPECT_EQ(bmp[54 + 3 * px + 2], c.rgb[0]) << c.name;
      EXPECT_EQ(bmp[54 + 3 * px + 1], c.rgb[1]) << c.name;
      EXPECT_EQ(bmp[54 + 3 * px], c.rgb[2]) << c.name;
    }
  }
}

// A 4 x 4 picture of mid grey whose chroma samples are all different: each pixel's red and blue
// show which Cr and Cb sample it took, and the rows come out bottom-up.
TEST(PreviewImage, ChromaSamplesByFormat) {
  struct tcase {
    const char* name;
    bool c420, c422, c444;
    int cw, ch;
    // Chroma sample index of each pixel, picture rows top to bottom.
    std::array<std::array<int, 4>, 4> sample;
  };
  const tcase cases[] = {
      {"4:2:0", true, false, false, 2, 2, {{{0, 0, 1, 1}, {0, 0, 1, 1}, {2, 2, 3, 3}, {2, 2, 3, 3}}}},
      {"4:2:2", false, true, false, 2, 4, {{{0, 0, 1, 1}, {2, 2, 3, 3}, {4, 4, 5, 5}, {6, 6, 7, 7}}}},
      {"4:4:4", false, false, true, 4, 4,
       {{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}}},
  };
  for (const tcase& c : cases) {
    const std::vector<uint8_t> y(16, 126);
    std::vector<uint8_t> cb(std::size_t(c.cw * c.ch)), cr(cb.size());
    for (std::size_t i = 0; i < cb.size(); ++i) {
      cb[i] = uint8_t(100 + 4 * i);
      cr[i] = uint8_t(200 - 4 * i);
    }
    std::vector<uint8_t> bmp(54 + 48);
    yuv2bmp(y.data(), cb.data(), cr.data(), 4, 4, c.c420, c.c422, c.c444, bmp.data());
    for (int r = 0; r < 4; ++r) {
      for (int x = 0; x < 4; ++x) {
        const std::size_t s = std::size_t(c.sample[std::size_t(r)][std::size_t(x)]);
        const std::size_t at = 54 + std::size_t(3 - r) * 12 + std::size_t(3 * x);
        // With Y = 126: blue = (c + 132252 d) >> 16, red = (c + 104595 e) >> 16, c = 76284 x 110.
        const int c0 = 76284 * 110;
        const int blue = std::clamp((c0 + 132252 * (cb[s] - 128)) >> 16, 0, 255);
        const int red = std::clamp((c0 + 104595 * (cr[s] - 128)) >> 16, 0, 255);
        EXPECT_EQ(bmp[at], blue) << c.name << " row " << r << " pixel " << x;
        EXPECT_EQ(bmp[at + 2], red) << c.name << " row " << r << " pixel " << x;
      }
    }
  }
}

TEST(PreviewPlace, ByZoomAndAspect) {
  struct tcase {
    int clientw, clienth, zoom, aspect;
    dlgrect area, box;
  };
  const dlgrect box{348, 237, 210, 150};
  const dlgrect box15{522, 355, 315, 225};
  const tcase cases[] = {
      {564, 449, 1, 1, {348, 207, 210, 210}, box},  // 1:1
      {564, 449, 1, 2, {348, 234, 210, 157}, box},  // 4:3: taller than the box, clipped
      {564, 449, 1, 3, {348, 253, 210, 118}, box},  // 16:9
      {564, 449, 2, 1, {303, 162, 300, 300}, box},
      {564, 449, 3, 3, {253, 200, 400, 225}, box},
      {564, 449, 4, 2, {203, 125, 500, 375}, box},
      {564, 449, 5, 4, {153, 177, 600, 271}, box},  // 2.21:1
      {564, 449, 0, 2, {}, box},                    // zoom outside 1..5: nothing
      {564, 449, 6, 2, {}, box},
      {846, 674, 1, 3, {522, 380, 315, 177}, box15},  // a client area half as large again
  };
  for (const tcase& c : cases) {
    const previewplace p = previewgeom(c.clientw, c.clienth, c.zoom, c.aspect);
    EXPECT_EQ(p.area, c.area) << c.clientw << "x" << c.clienth << " zoom " << c.zoom << " aspect " << c.aspect;
    EXPECT_EQ(p.box, c.box) << c.clientw << "x" << c.clienth;
  }
  EXPECT_EQ(previewbox(564, 449), box);
  EXPECT_EQ(previewbox(846, 674), (dlgrect{522, 355, 315, 225}));
}

// A dialog run with a 64 x 32 picture in the preview buffer.
class DrawPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    r.params.width = 64;
    r.params.height = 32;
    r.params.aspectcode = 3;
    r.mem.previewbmp.assign(3 * 64 * 32 + 64, 0);
    const std::vector<uint8_t> y(64 * 32, 200), c(32 * 16, 128);
    yuv2bmp(y.data(), c.data(), c.data(), 64, 32, true, false, false, r.mem.previewbmp.data());
    r.job.dlg->setclientsize(564, 449);
  }
  runharness h{true};
  encrun& r = h.run;
};

TEST_F(DrawPreview, ThePictureGoesToTheDialogAtTheZoom) {
  r.job.zoom.store(3);
  drawpreview(r);
  const std::vector<dlgdrawing> d = r.job.dlg->drawings();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].area, (dlgrect{253, 200, 400, 225}));
  EXPECT_EQ(d[0].clip, (dlgrect{348, 237, 210, 150}));
  ASSERT_TRUE(d[0].bmp);
  // The dialog's copy is the image alone, as its header sizes it.
  EXPECT_EQ(*d[0].bmp, std::vector<uint8_t>(r.mem.previewbmp.begin(), r.mem.previewbmp.begin() + 54 + 3 * 64 * 32));
}

TEST_F(DrawPreview, AZoomChangeClearsTheBoxFirst) {
  r.job.zoom.store(1);
  r.job.redraw.store(true);
  drawpreview(r);
  EXPECT_FALSE(r.job.redraw.load());
  // At zoom 1 a 16:9 picture leaves black above and below it inside the box.
  const std::vector<dlgdrawing> d = r.job.dlg->drawings();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_FALSE(d[0].bmp);
  EXPECT_EQ(d[0].area, (dlgrect{348, 237, 210, 150}));
  EXPECT_EQ(d[1].area, (dlgrect{348, 253, 210, 118}));
}

TEST_F(DrawPreview, ShownOnlyWithThePreviewOnInADialogRun) {
  r.mem.ring.ringsize = 1;
  r.job.previewon.store(false);
  showpreview(r, 1);
  EXPECT_TRUE(r.job.dlg->drawings().empty());
  r.job.previewon.store(true);
  r.job.dialogrun = false;
  showpreview(r, 1);
  EXPECT_TRUE(r.job.dlg->drawings().empty());
  clearpreview(r.job);
  EXPECT_TRUE(r.job.dlg->drawings().empty());
}

}  // namespace
}  // namespace ostrel
