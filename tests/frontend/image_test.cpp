// The preview image: the colour conversion, the picture edits (line shift, masks), the pan-scan
// window, the BMP file's header, rows and padding, the snapshot's name and file, and where the
// picture lands on a page.
#include "frontend/preview/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"
#include "platform/msgbox.h"
#include "platform/msgqueue.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
int le16(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

std::vector<uint8_t> readall(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PreviewColour, StudioRangeToRgbWithClamps) {
  struct {
    int y, cb, cr;
    rgb want;
  } cases[] = {
      {16, 128, 128, {0, 0, 0}},        // black
      {235, 128, 128, {254, 254, 254}}, // white: no rounding term
      {255, 128, 128, {255, 255, 255}}, // above white: clamped
      {0, 128, 128, {0, 0, 0}},         // below black: clamped at 0
      {81, 90, 240, {254, 0, 0}},       // red
      {145, 54, 34, {0, 255, 0}},       // green
      {41, 240, 110, {0, 0, 255}},      // blue
      {128, 128, 255, {255, 27, 130}},  // strong Cr: red clamped
      {17, 128, 128, {1, 1, 1}},        // one step above black
  };
  for (const auto& c : cases) {
    const rgb got = yuvtorgb(c.y, c.cb, c.cr);
    EXPECT_EQ(got, c.want) << c.y << "," << c.cb << "," << c.cr << " gave " << int(got.r) << " "
                           << int(got.g) << " " << int(got.b);
  }
}

// A 4-wide, 16-line picture whose luma line i holds 100 + i and whose chroma line k holds 40 + k
// (Cb) and 80 + k (Cr).
struct smallframe {
  static constexpr int w = 4, h = 16;
  std::vector<uint8_t> y = std::vector<uint8_t>(w * h), cb = std::vector<uint8_t>(w * h / 4),
                       cr = std::vector<uint8_t>(w * h / 4);
  smallframe() {
    for (int i = 0; i < h; ++i) std::fill_n(y.begin() + i * w, w, uint8_t(100 + i));
    for (int k = 0; k < h / 2; ++k) {
      std::fill_n(cb.begin() + k * w / 2, w / 2, uint8_t(40 + k));
      std::fill_n(cr.begin() + k * w / 2, w / 2, uint8_t(80 + k));
    }
  }
  // Every line's value (lines are uniform).
  static std::vector<int> lines(const std::vector<uint8_t>& p, int width) {
    std::vector<int> v;
    for (std::size_t i = 0; i < p.size(); i += std::size_t(width)) v.push_back(p[i]);
    return v;
  }
};

TEST(PreviewEdits, LineShiftAndMasks) {
  // Luma line values and Cb line values expected; 16 is black luma, 128 no colour.
  auto luma = [](std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> v;
    for (auto [count, first] : runs) {
      for (int i = 0; i < count; ++i) v.push_back(first < 0 ? 16 : first + i);
    }
    return v;
  };
  auto chroma = [](std::initializer_list<std::pair<int, int>> runs) {
    std::vector<int> v;
    for (auto [count, first] : runs) {
      for (int i = 0; i < count; ++i) v.push_back(first < 0 ? 128 : first + i);
    }
    return v;
  };
  struct {
    const char* what;
    int shift, top, bottom;
    std::vector<int> y, cb;
  } cases[] = {
      {"nothing", 0, 0, 0, luma({{16, 100}}), chroma({{8, 40}})},
      {"up 4", 4, 0, 0, luma({{12, 104}, {4, -1}}), chroma({{6, 42}, {2, -1}})},
      {"down 4", -4, 0, 0, luma({{4, -1}, {12, 100}}), chroma({{2, -1}, {6, 40}})},
      {"top 2, bottom 6", 0, 2, 6, luma({{2, -1}, {8, 102}, {6, -1}}), chroma({{1, -1}, {4, 41}, {3, -1}})},
      {"negative masks blank nothing", 0, -2, -6, luma({{16, 100}}), chroma({{8, 40}})},
      {"a top mask beyond the height", 0, 40, 0, luma({{16, -1}}), chroma({{8, -1}})},
      {"a bottom mask beyond the height", 0, 0, 1000, luma({{16, -1}}), chroma({{8, -1}})},
      {"a shift of the whole height", 16, 0, 0, luma({{16, -1}}), chroma({{8, -1}})},
      {"a shift beyond the height, down", -40, 0, 0, luma({{16, -1}}), chroma({{8, -1}})},
      {"shift, then masks", 2, 2, 2, luma({{2, -1}, {12, 104}, {2, -1}}), chroma({{1, -1}, {6, 42}, {1, -1}})},
  };
  for (const auto& c : cases) {
    smallframe f;
    maskplanes(f.y.data(), f.cb.data(), f.cr.data(), f.w, f.h, c.shift, c.top, c.bottom);
    EXPECT_EQ(smallframe::lines(f.y, f.w), c.y) << c.what;
    EXPECT_EQ(smallframe::lines(f.cb, f.w / 2), c.cb) << c.what;
    // Cr moves with Cb: 40 more wherever Cb is not blank.
    std::vector<int> cr = c.cb;
    for (int& v : cr) v = v == 128 ? 128 : v + 40;
    EXPECT_EQ(smallframe::lines(f.cr, f.w / 2), cr) << c.what;
  }
}

TEST(PreviewPanScan, MarginsAndEdgeColumnsByWidthAndOffset) {
  struct {
    int w, offset16;
    int left, right;  // the margins; -1: no overlay at all
  } cases[] = {
      {720, 0, 90, 90},     {720, 1440, 180, 0}, {720, -24, 89, 91}, {720, 24, 91, 89},
      {704, 16, 89, 87},    {704, 0, 88, 88},    {720, 3200, 180, 0}, {720, -3200, 0, 180},
      {704, -1408, 0, 176}, {1920, 0, -1, -1},   {718, 0, -1, -1},
  };
  for (const auto& c : cases) {
    // Line 0 bright (200), line 1 dark (100, darkened to 0).
    std::vector<uint8_t> y(std::size_t(2 * c.w));
    std::fill_n(y.begin(), c.w, uint8_t(200));
    std::fill_n(y.begin() + c.w, c.w, uint8_t(100));
    markpanscan(y.data(), c.w, 2, c.offset16);
    for (int line = 0; line < 2; ++line) {
      const int plain = line == 0 ? 200 : 100, dark = line == 0 ? 72 : 0;
      for (int x = 0; x < c.w; ++x) {
        int want = plain;
        if (c.left >= 0) {
          if (x < c.left || x >= c.w - c.right) want = dark;
          if (x == c.left - 1 || (c.right >= 1 && x == c.w - c.right)) want = 0;
        }
        ASSERT_EQ(y[std::size_t(line * c.w + x)], want)
            << "width " << c.w << " offset " << c.offset16 << " line " << line << " column " << x;
      }
    }
  }
}

// The render marks the window of the frame's own offset (beyond the table, its last entry's) only
// while pan-scan is on.
TEST(PreviewRender, ThePanScanWindowOfTheFrame) {
  auto g = std::make_unique<guirun>();
  g->video.width = 720;
  g->video.height = 2;
  g->panscan.perframe[5] = 1440;
  g->panscan.perframe[panscanlist::tableframes - 1] = -1440;
  struct {
    bool on;
    int frame;
    std::vector<std::pair<int, int>> columns;  // column, luma shown
  } cases[] = {
      {true, 5, {{100, 72}, {179, 0}, {180, 200}, {719, 200}}},
      {true, 700000, {{0, 200}, {539, 200}, {540, 0}, {541, 72}}},
      {true, 6, {{88, 72}, {89, 0}, {90, 200}, {630, 0}}},
      {false, 5, {{0, 200}, {179, 200}, {719, 200}}},
  };
  for (const auto& c : cases) {
    g->state.panscanon = c.on;
    std::vector<uint8_t> y(720 * 2, 200), cb(360, 128), cr(360, 128);
    ASSERT_TRUE(renderframe(*g, c.frame, y.data(), cb.data(), cr.data(), false));
    for (auto [x, luma] : c.columns) {
      const std::size_t at = std::size_t(bmpheadlen + 3 * x);
      const rgb want = luma == 0 ? rgb{} : yuvtorgb(luma, 128, 128);
      EXPECT_EQ((rgb{g->bmp.bytes[at + 2], g->bmp.bytes[at + 1], g->bmp.bytes[at]}), want)
          << "frame " << c.frame << " column " << x;
    }
  }
}

TEST(PreviewBmp, HeaderRowsAndPadding) {
  struct {
    int w, h, rowbytes;
  } cases[] = {{64, 4, 192}, {718, 2, 2156}, {2, 2, 8}, {6, 4, 20}, {5, 3, 16}};
  for (const auto& c : cases) {
    ASSERT_EQ(bmprowbytes(c.w), c.rowbytes);
    // Luma rises by line, so each row's colour tells where it went; Cb/Cr neutral.
    // Chroma planes exactly w/2 x h/2: an odd size must not read beyond them.
    std::vector<uint8_t> y(std::size_t(c.w * c.h)), cb(std::size_t(c.w / 2 * (c.h / 2)), 128), cr(cb);
    for (int i = 0; i < c.h; ++i) std::fill_n(y.begin() + i * c.w, c.w, uint8_t(16 + 40 * i));
    std::vector<uint8_t> bmp(std::size_t(bmpheadlen + c.rowbytes * c.h), 0xEE);
    planestobmp(y.data(), cb.data(), cr.data(), c.w, c.h, bmp.data());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(le32(bmp, 2), bmp.size());
    EXPECT_EQ(le32(bmp, 6), 0u);
    EXPECT_EQ(le32(bmp, 10), 54u);
    EXPECT_EQ(le32(bmp, 14), 40u);
    EXPECT_EQ(le32(bmp, 18), uint32_t(c.w));
    EXPECT_EQ(le32(bmp, 22), uint32_t(c.h));
    EXPECT_EQ(le16(bmp, 26), 1);
    EXPECT_EQ(le16(bmp, 28), 24);
    EXPECT_EQ(le32(bmp, 30), 0u);
    EXPECT_EQ(le32(bmp, 34), uint32_t(c.rowbytes * c.h));
    EXPECT_EQ(le32(bmp, 38), 2835u);
    EXPECT_EQ(le32(bmp, 42), 2835u);
    EXPECT_EQ(le32(bmp, 46), 0u);
    EXPECT_EQ(le32(bmp, 50), 0u);
    for (int row = 0; row < c.h; ++row) {
      const std::size_t at = std::size_t(bmpheadlen + row * c.rowbytes);
      // Bottom-up: the first row is the last line.
      const rgb want = yuvtorgb(16 + 40 * (c.h - 1 - row), 128, 128);
      for (int x = 0; x < c.w; ++x) {
        ASSERT_EQ((rgb{bmp[at + 3 * x + 2], bmp[at + 3 * x + 1], bmp[at + 3 * x]}), want) << c.w << " row " << row;
      }
      for (int p = 3 * c.w; p < c.rowbytes; ++p) EXPECT_EQ(bmp[at + std::size_t(p)], 0) << "padding " << c.w;
    }
  }
}

TEST(PreviewBmp, ChromaServesTwoByTwoPixels) {
  // 4 x 2: the left chroma sample red, the right one blue.
  const std::vector<uint8_t> y = {81, 81, 41, 41, 81, 81, 41, 41}, cb = {90, 240}, cr = {240, 110};
  std::vector<uint8_t> bmp(std::size_t(bmpheadlen + 12 * 2));
  planestobmp(y.data(), cb.data(), cr.data(), 4, 2, bmp.data());
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 4; ++x) {
      const std::size_t at = std::size_t(bmpheadlen + 12 * row + 3 * x);
      EXPECT_EQ((rgb{bmp[at + 2], bmp[at + 1], bmp[at]}), (x < 2 ? rgb{254, 0, 0} : rgb{0, 0, 255})) << x;
    }
  }
}

TEST(PreviewSnapshot, Names) {
  struct {
    const char* text;
    int frame;
    const char* want;
  } cases[] = {
      {"7", 99, "000007.bmp"},        {"1234", 1, "001234.bmp"},   {"   12", 3, "000012.bmp"},
      {"0", 5, "000000.bmp"},         {"999999", 0, "999999.bmp"}, {"1234567", 0, "1234567.bmp"},
      {"", 42, "000042.bmp"},         {"../etc/x", 8, "000008.bmp"}, {"12/34", 8, "000008.bmp"},
      {"-3", 8, "000008.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshotname(c.text, c.frame), c.want) << c.text;
}

// The program folder, pages loaded, a 6 x 4 frame, and the message boxes answered by the test.
class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
    g->paths.progdir = dir.path();
    g->video.width = w;
    g->video.height = h;
    g->dlg.page(109)->settext(1603, "7");
    setmsgboxanswerer([this](const msgboxrequest& r) {
      asked.push_back(r.text);
      return answer;
    });
  }
  void TearDown() override { setmsgboxanswerer(nullptr); }
  bool snap() {
    std::vector<uint8_t> y(w * h, 81), cb(w * h / 4, 90), cr(w * h / 4, 240);
    return renderframe(*g, 7, y.data(), cb.data(), cr.data(), true);
  }
  static constexpr int w = 6, h = 4;
  const std::size_t filebytes = 54 + bmprowbytes(w) * h;
  tempdir dir;
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
  std::vector<std::string> asked;
  int answer = idno;
};

TEST_F(Snapshot, WrittenWholeUnderTheFrameName) {
  ASSERT_TRUE(snap());
  const std::string name = dir / "000007.bmp";
  EXPECT_EQ(g->bmp.bmppath, name);
  const std::vector<uint8_t> file = readall(name);
  ASSERT_EQ(file.size(), filebytes);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), g->bmp.bytes.begin()));
  EXPECT_EQ(file[bmpheadlen + 2], 254);  // red
  // Only the file: no temporary left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // Our own snapshot is replaced without a question.
  ASSERT_TRUE(snap());
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(ownsnapshot(name));
}

TEST_F(Snapshot, AForeignFileIsReplacedOnlyWhenTheUserSaysSo) {
  const std::string name = dir / "000007.bmp";
  struct {
    const char* what;
    std::string content;
  } foreign[] = {
      {"a text", "not a picture\n"},
      {"a picture cut short", std::string(60, 'B')},
  };
  for (const auto& f : foreign) {
    std::ofstream(name, std::ios::binary) << f.content;
    asked.clear();
    answer = idno;
    EXPECT_FALSE(snap()) << f.what;
    EXPECT_EQ(asked.size(), 1u) << f.what;
    const std::vector<uint8_t> kept = readall(name);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), f.content) << f.what;
    answer = idyes;
    EXPECT_TRUE(snap()) << f.what;
    EXPECT_EQ(readall(name).size(), filebytes) << f.what;
  }
  // Our own file cut short is no longer ours.
  std::filesystem::resize_file(name, filebytes - 1);
  EXPECT_FALSE(ownsnapshot(name));
}

TEST_F(Snapshot, AFolderThatCannotTakeTheFileFails) {
  g->paths.progdir = dir / "missing/";
  EXPECT_FALSE(snap());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(PreviewGeometry, BoxesByAspectAndFrameSize) {
  struct {
    dlgrect frame;
    int aspect;
    dlgrect area, clip;
  } cases[] = {
      {{0, 0, 618, 296}, 1, {265, 20, 240, 240}, {265, 20, 240, 240}},
      {{0, 0, 618, 296}, 2, {225, 20, 320, 240}, {225, 20, 320, 240}},
      {{0, 0, 618, 296}, 3, {172, 20, 426, 240}, {172, 20, 426, 240}},
      {{0, 0, 618, 296}, 4, {168, 40, 434, 200}, {168, 40, 434, 200}},
      {{0, 0, 618, 296}, 5, {172, 20, 426, 240}, {172, 20, 426, 240}},
      // Twice the size: the corners move, the picture keeps its size, centred in the box.
      {{0, 0, 1236, 592}, 2, {610, 160, 320, 240}, {450, 40, 640, 480}},
      // Half the size: the clip cuts the picture on both sides.
      {{0, 0, 309, 148}, 4, {-24, -30, 434, 200}, {84, 20, 217, 100}},
      // A frame placed elsewhere moves everything with it.
      {{-100, 30, 618, 296}, 1, {165, 50, 240, 240}, {165, 50, 240, 240}},
      // Corners truncated toward zero: 265 x 679 / 618 = 291.2, 260 x 325 / 296 = 285.5.
      {{0, 0, 679, 325}, 1, {302, 33, 240, 240}, {291, 21, 263, 264}},
  };
  for (const auto& c : cases) {
    const previewplace p = previewgeom(c.frame, c.aspect);
    EXPECT_EQ(p.area, c.area) << c.aspect << " in " << c.frame.w << "x" << c.frame.h;
    EXPECT_EQ(p.clip, c.clip) << c.aspect << " in " << c.frame.w << "x" << c.frame.h;
  }
  for (int aspect : {0, 6, -1}) {
    EXPECT_TRUE(previewgeom({0, 0, 618, 296}, aspect).area.empty()) << aspect;
    EXPECT_TRUE(previewgeom({0, 0, 618, 296}, aspect).clip.empty()) << aspect;
  }
}

// On a page: the picture is drawn centred on the page's preview group, as the page's model keeps
// it; no picture before the first render, none for an aspect without a box.
TEST(PreviewPaint, ThePageKeepsThePictureInItsPreviewGroup) {
  auto g = std::make_unique<guirun>();
  ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
  dialog& page = *g->dlg.page(108);
  page.setclientsize(639, 426);
  g->state.aspect = 2;
  paintpreview(*g, page);
  EXPECT_TRUE(page.drawings().empty());

  g->video.width = 8;
  g->video.height = 4;
  std::vector<uint8_t> y(32, 145), cb(8, 54), cr(8, 34);
  ASSERT_TRUE(renderframe(*g, 0, y.data(), cb.data(), cr.data(), false));
  paintpreview(*g, page);
  std::vector<dlgdrawing> d = page.drawings();
  ASSERT_EQ(d.size(), 1u);
  ASSERT_TRUE(d[0].bmp);
  EXPECT_EQ(d[0].bmp->size(), 54u + 24 * 4);
  EXPECT_EQ((*d[0].bmp)[bmpheadlen + 1], 255);  // green
  const previewplace p = previewgeom(previewframe(page), 2);
  EXPECT_EQ(d[0].area, p.area);
  EXPECT_EQ(d[0].clip, p.clip);
  // At the page's standard size (426 x 262 units, 639 x 426 pixels) the picture is the design's
  // 320 x 240, centred on the preview group (4, 2, 284 x 196 units: centre 219, 162 pixels).
  EXPECT_EQ(p.area, (dlgrect{219 - 160, 162 - 120, 320, 240}));
  EXPECT_EQ(p.clip, p.area);
  // At twice that size the box is twice as large, still centred on the group.
  page.setclientsize(1278, 852);
  const previewplace big = previewgeom(previewframe(page), 2);
  EXPECT_EQ(big.clip, (dlgrect{438 - 320, 325 - 240, 640, 480}));
  EXPECT_EQ(big.area, (dlgrect{438 - 160, 325 - 120, 320, 240}));
  page.setclientsize(639, 426);

  g->state.aspect = 0;
  paintpreview(*g, page);
  EXPECT_EQ(page.drawings().size(), 1u);
}

}  // namespace
}  // namespace ostrel
