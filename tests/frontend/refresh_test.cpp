// The dialog refresh on the headless dialog model: the file captions and the start button, the
// preview lists, the Main page's bitrate controls with the constant-quantiser and one-pass
// interplay, the DVD sizes and pan-scan, pulldown by frame rate, the interlace choice of the
// settings keys, the per-frame pan-scan table, and the first frame of a YUY2 script.
#include "frontend/shell/refresh.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/readini.h"
#include "tests/support/testutil.h"
#include "resources/resources.h"

namespace ostrel {
namespace {

// Fixture for the refresh tests: each test owns one guirun whose dialog pages are loaded from the
// resources; the helpers read the enabled or checked state of control ids on one page, in the
// order the ids are given.
class Refresh : public ::testing::Test {
 protected:
  // Dialogs are loaded before startvalues and setdefaults run, since both of those write into the
  // pages; a failed load ends SetUp at the ASSERT.
  void SetUp() override {
    ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
    startvalues(*g);
    setdefaults(*g);
  }
  // An opened 4:2:0 input of the given size and rate (nothing behind it: no frame is fetched).
  void input(int w, int h, float fps) {
    // Colour space 1 is the one the chroma test pairs with a disabled 4:2:2 choice; the frame
    // count of 100 is overridden by tests that need more.
    g->flags.inputopen = true;
    g->video.width = w;
    g->video.height = h;
    g->video.colorspace = 1;
    g->state.fps = fps;
    g->state.nframes = 100;
  }
  // A new run for the next case of a table.
  void fresh() {
    // The whole run is replaced, so no page or state from the previous table row carries over;
    // SetUp then reloads the dialogs onto the new run.
    g = std::make_unique<guirun>();
    SetUp();
  }
  // The page pointer is dereferenced without a check, so the id must be one of the loaded pages.
  dialog& page(int id) { return *g->dlg.page(id); }
  std::vector<bool> enabled(int pageid, std::initializer_list<int> ids) {
    std::vector<bool> v;
    for (int id : ids) v.push_back(page(pageid).enabled(id));
    return v;
  }
  std::vector<bool> checked(int pageid, std::initializer_list<int> ids) {
    std::vector<bool> v;
    for (int id : ids) v.push_back(page(pageid).checked(id));
    return v;
  }
  // Created with the fixture so SetUp has a run for the first test; fresh swaps it out between
  // table rows.
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
};

// Only the output file is seen and no input is opened: the output caption is written, the input
// caption is left as it was, and the log and start buttons stay disabled.
TEST_F(Refresh, OutputOnlyAtStartUp) {
  g->seen[guikey::outfile] = true;
  g->flags.outputset = true;
  g->paths.outname = "/videos/out.m2v";
  page(103).settext(1110, "input file name (*.d2v, *.avs)");
  refreshdlg(*g);
  EXPECT_TRUE(page(103).enabled(1111));
  EXPECT_EQ(page(103).gettext(1111), "output: /videos/out.m2v");
  EXPECT_EQ(page(103).gettext(1110), "input file name (*.d2v, *.avs)");
  EXPECT_FALSE(page(103).enabled(1112));
  EXPECT_FALSE(g->dlg.main->enabled(ctl_encode));
  // All seven bitrate controls stay disabled while there is no opened input.
  EXPECT_EQ(enabled(103, {1120, 1121, 1122, 1123, 1124, 1126, 1127}), std::vector<bool>(7, false));
  // A bitmap size of zero shows that no preview frame was rendered.
  EXPECT_EQ(g->bmp.filesize(), 0u);
}

// The start button is expected only when the input is opened and the output is set, and, for a
// script, only once it is loaded; the two caption controls are enabled in every row.
TEST_F(Refresh, CaptionsAndTheStartButton) {
  struct {
    const char* what;
    bool in, out, log, opened, outset, avs, avsloaded;
    bool start, b1111, b1112;
  } cases[] = {
      {"input and output", true, true, false, true, true, false, false, true, true, true},
      {"input and log", true, false, true, true, false, false, false, false, true, true},
      {"a script not loaded", true, true, false, true, true, true, false, false, true, true},
      {"a script loaded", true, true, false, true, true, true, true, true, true, true},
      {"input not opened", true, true, false, false, true, false, false, false, true, true},
  };
  for (const auto& c : cases) {
    fresh();
    g->seen[guikey::infile] = c.in;
    g->seen[guikey::outfile] = c.out;
    g->seen[guikey::logfile] = c.log;
    g->flags.inputopen = c.opened;
    g->flags.outputset = c.outset;
    g->state.isavs = c.avs;
    g->state.avsloaded = c.avsloaded;
    // The long path checks the caption's shortening: its head and its tail are kept, joined by
    // "...".
    g->paths.inname = "/a/very/long/folder/name/of/the/input/clip/movie.d2v";
    g->paths.outname = "/o.m2v";
    g->paths.logname = "/l.log";
    refreshdlg(*g);
    EXPECT_EQ(g->dlg.main->enabled(ctl_encode), c.start) << c.what;
    EXPECT_EQ(page(103).enabled(1111), c.b1111) << c.what;
    EXPECT_EQ(page(103).enabled(1112), c.b1112) << c.what;
    // The input caption is the same in every row, even when the input is not opened.
    EXPECT_EQ(page(103).gettext(1110), "input: /a/ve...name/of/the/input/clip/movie.d2v") << c.what;
    if (c.out) {
      EXPECT_EQ(page(103).gettext(1111), "output: /o.m2v") << c.what;
    }
    if (c.log) {
      EXPECT_EQ(page(103).gettext(1112), "log: /l.log") << c.what;
    }
  }
}

// Chapters, zones and pan-scan positions are entered out of order; the refresh rebuilds each box
// sorted by frame, which also drops the stale item.
TEST_F(Refresh, ListsSortedIntoTheirBoxes) {
  input(720, 576, 25.0f);
  g->state.nframes = 100000;
  // The post-increment writes each frame at the old count, so three entries end up in slots 0 to
  // 2.
  for (int f : {30, 10, 99999}) g->chapters.frame[std::size_t(g->chapters.count++)] = f;
  const std::pair<int, float> zones[] = {{20, 1.5f}, {5, 0.8f}};
  for (auto [f, v] : zones) {
    g->zones.frame[std::size_t(g->zones.count)] = f;
    g->zones.factor[std::size_t(g->zones.count++)] = v;
  }
  const std::pair<int, int> positions[] = {{12345, -1440}, {7, 16}};
  for (auto [f, v] : positions) {
    g->panscan.frame[std::size_t(g->panscan.count)] = f;
    g->panscan.offset[std::size_t(g->panscan.count++)] = v;
  }
  page(108).additem(1604, "stale");
  refreshdlg(*g);
  // Frame numbers are right-aligned in eight characters; pan-scan offsets are right-aligned in
  // five, after " | ".
  EXPECT_EQ(page(108).items(1604), (std::vector<std::string>{"      10", "      30", "   99999"}));
  EXPECT_EQ(page(109).items(1702), (std::vector<std::string>{"       5 | 0.8", "      20 | 1.5"}));
  EXPECT_EQ(page(110).items(1821), (std::vector<std::string>{"       7 |    16", "   12345 | -1440"}));
  // The table follows the sorted positions.
  EXPECT_EQ(g->panscan.perframe[6], 0);
  EXPECT_EQ(g->panscan.perframe[7], 16);
  EXPECT_EQ(g->panscan.perframe[12345], -1440);
  EXPECT_EQ(g->panscan.perframe[100000], -1440);  // the frame count itself too
}

// With a chapter count of zero the box is emptied, but the array slot beyond the count keeps its
// value.
TEST_F(Refresh, AnEmptyChapterListOnlyEmptiesTheBox) {
  g->chapters.frame[3] = 77;  // left over beyond the count: a clear would zero it
  page(108).additem(1604, "      77");
  refreshdlg(*g);
  EXPECT_TRUE(page(108).items(1604).empty());
  EXPECT_EQ(g->chapters.frame[3], 77);
}

// A "-" in dispw or disph means that dimension gives no pan-scan size, and the stored size is then
// 0; for example 720 gives 540 and 704 gives 528, three quarters of the width, while a height of
// 480 or 576 is kept.
TEST_F(Refresh, SizesThatCarryPanScan) {
  struct {
    int w, h;
    bool panscan;  // before
    bool ok;
    const char *dispw, *disph;
  } cases[] = {
      {720, 480, true, true, "540", "480"},  {704, 576, false, true, "528", "576"},
      {1920, 1080, true, false, "-", "-"},    {720, 720, true, false, "540", "-"},
      {352, 576, true, false, "-", "576"},
  };
  for (const auto& c : cases) {
    fresh();
    input(c.w, c.h, 25.0f);
    g->state.panscanon = c.panscan;
    // Another aspect radio is checked beforehand, so the checked state of 1137 afterwards comes
    // from the refresh alone.
    page(103).setchecked(1133, true);  // another aspect radio
    page(110).settext(1814, "-");
    page(110).settext(1815, "-");
    // The two offset fields hold non-zero text beforehand; in every row the refresh sets both to
    // "0".
    page(110).settext(1812, "160");
    page(110).settext(1813, "-7");
    refreshdlg(*g);
    EXPECT_EQ(page(103).enabled(1137), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(g->state.panscanon, c.panscan && c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(page(103).checked(1137), c.panscan && c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(page(110).gettext(1814), c.dispw);
    EXPECT_EQ(page(110).gettext(1815), c.disph);
    EXPECT_EQ(page(110).gettext(1812), "0");
    EXPECT_EQ(page(110).gettext(1813), "0");
    EXPECT_EQ(g->video.pswidth, c.dispw[0] == '-' ? 0 : std::stoi(c.dispw));
    EXPECT_EQ(g->video.psheight, c.disph[0] == '-' ? 0 : std::stoi(c.disph));
  }
}

// Measured from 23.976, the rate 23.98 is 0.004 away and keeps pulldown, while 23.99 is 0.014 away
// and loses it; at 25 fps pulldown is unchecked and disabled.
TEST_F(Refresh, PulldownFollowsTheRateAndDecidesTheInterlaceChoice) {
  struct {
    float fps;
    bool pulldownbefore;
    bool pulldown, pulldownenabled, radiosenabled;
  } cases[] = {
      {25.0f, true, false, false, true},
      {23.976f, true, true, true, false},
      {23.98f, true, true, true, false},   // within 0.01
      {23.99f, true, false, false, true},  // beyond
      {23.976f, false, false, true, true},
  };
  for (const auto& c : cases) {
    fresh();
    input(720, 480, c.fps);
    // The interlaced key is seen, so without pulldown the refresh checks 1203 rather than the
    // progressive choice.
    g->seen[guikey::interlaced] = true;
    page(103).setchecked(1151, c.pulldownbefore);
    refreshdlg(*g);
    EXPECT_EQ(page(103).checked(1151), c.pulldown) << c.fps;
    EXPECT_EQ(page(103).enabled(1151), c.pulldownenabled) << c.fps;
    // With pulldown the four interlace radios are disabled; the last row shows that only a checked
    // pulldown disables them.
    EXPECT_EQ(enabled(104, {1201, 1202, 1203, 1204}), std::vector<bool>(4, c.radiosenabled)) << c.fps;
    // Pulldown: progressive; otherwise the settings file's "*INTERLACED".
    EXPECT_EQ(page(104).checked(1202), c.pulldown) << c.fps;
    EXPECT_EQ(page(104).checked(1203), !c.pulldown) << c.fps;
  }
}

// The field-order radio 1206 is checked before each refresh; the top-field-first key moves the
// check to 1205 only when no progressive, interlaced or other key is also present.
TEST_F(Refresh, InterlaceChoiceFromTheSettingsKeys) {
  struct {
    const char* what;
    std::vector<int> keys;
    std::vector<bool> want;  // 1201..1206
  } cases[] = {
      {"none", {}, {true, false, false, false, false, true}},
      {"interlaced and bottom field first", {guikey::interlaced, guikey::bff}, {false, false, true, false, false, true}},
      {"progressive keeps the field order", {guikey::progressive, guikey::tff}, {false, true, false, false, false, true}},
      {"digital video", {guikey::dvsource}, {false, false, false, true, false, true}},
      {"top field first alone", {guikey::tff}, {true, false, false, false, true, false}},
      {"progressive wins over interlaced", {guikey::interlaced, guikey::progressive}, {false, true, false, false, false, true}},
  };
  for (const auto& c : cases) {
    fresh();
    input(720, 576, 25.0f);
    page(104).setchecked(1206, true);  // the field order before the refresh
    // Key values index the seen array directly.
    for (int k : c.keys) g->seen[std::size_t(k)] = true;
    refreshdlg(*g);
    EXPECT_EQ(checked(104, {1201, 1202, 1203, 1204, 1205, 1206}), c.want) << c.what;
    EXPECT_EQ(enabled(104, {1201, 1202, 1203, 1204, 1205, 1206}), std::vector<bool>(6, true)) << c.what;
  }
}

// A constant quantiser disables the bitrate controls, and with the maximum-rate box it leaves only
// 1124 enabled; one pass restores the average-bitrate layout and disables the quantiser box; 1122
// stays disabled in every row.
TEST_F(Refresh, ConstantQuantiserAndOnePass) {
  struct {
    const char* what;
    bool cq, vbv, onepass;
    std::vector<bool> main;  // enabled 1120..1124
    bool cqbox, avgselected;
  } cases[] = {
      {"average bitrate", false, false, false, {true, true, false, true, true}, true, true},
      {"constant quantiser", true, false, false, {false, false, false, false, false}, true, false},
      {"constant quantiser with maximum", true, true, false, {false, false, false, false, true}, true, false},
      {"one pass overrides the quantiser", true, false, true, {true, true, false, true, true}, false, true},
      {"one pass", false, false, true, {true, true, false, true, true}, false, true},
  };
  for (const auto& c : cases) {
    fresh();
    input(720, 576, 25.0f);
    page(104).setchecked(1211, c.cq);
    page(104).setchecked(1214, c.vbv);
    page(103).setchecked(1157, c.onepass);
    // 1121 is checked beforehand, so a checked 1120 afterwards shows that the refresh moved the
    // selection back to average bitrate.
    page(103).setchecked(1121, true);
    // 1306 is disabled beforehand; the refresh enables it only in the one-pass rows.
    page(105).setenabled(1306, false);
    refreshdlg(*g);
    EXPECT_EQ(enabled(103, {1120, 1121, 1122, 1123, 1124}), c.main) << c.what;
    EXPECT_EQ(page(104).enabled(1211), c.cqbox) << c.what;
    EXPECT_EQ(page(103).checked(1120), c.avgselected) << c.what;
    EXPECT_EQ(enabled(103, {1126, 1127}), std::vector<bool>(2, true)) << c.what;
    EXPECT_EQ(page(105).enabled(1306), c.onepass) << c.what;
    if (c.cq) {
      EXPECT_TRUE(page(104).enabled(1212) && page(104).enabled(1214)) << c.what;
    }
  }
}

// Colour space 1 disables 4:2:2 and checks 4:2:0, whatever was enabled before; spaces 2 and 0
// leave 4:2:2 enabled and 4:2:0 unchecked.
TEST_F(Refresh, ChromaFormatByColourSpace) {
  struct {
    int colorspace;
    bool before422;
    bool enabled422, checked420;
  } cases[] = {{1, true, false, true}, {2, false, true, false}, {0, true, true, false}};
  for (const auto& c : cases) {
    fresh();
    input(720, 576, 25.0f);
    g->video.colorspace = c.colorspace;
    page(106).setenabled(1431, c.before422);
    page(106).setchecked(1431, true);
    refreshdlg(*g);
    EXPECT_EQ(page(106).enabled(1431), c.enabled422) << c.colorspace;
    EXPECT_EQ(page(106).checked(1430), c.checked420) << c.colorspace;
  }
}

// The refresh puts the working frame at 0, the chapter selection at 1 and the page's slider 1611
// at 0.
TEST_F(Refresh, ResetsTheChapterSliderTheWorkingFrameAndChapterValue) {
  input(720, 576, 25.0f);
  g->video.curframe = 40;
  g->state.chapsel = 9;
  page(108).setint(1611, 700);
  refreshdlg(*g);
  EXPECT_EQ(g->video.curframe, 0);
  EXPECT_EQ(g->state.chapsel, 1);
  EXPECT_EQ(page(108).getint(1611), 0);
}

// A YUY2 script of a red picture through our script server: frame 0 becomes the preview image,
// for a width the vector conversion takes and one it leaves to the plain form.
TEST_F(Refresh, TheFirstFrameOfAYuy2Script) {
  tempdir dir;
  for (int width : {72, 68}) {
    fresh();
    const std::string script = dir / "red.avs";
    // Y 81, Cb 90, Cr 240: red.
    std::ofstream(script) << "BlankClip(length=3, width=" << width << ", height=48, pixel_type=\"YUY2\", color_yuv="
                          << (81 << 16 | 90 << 8 | 240) << ")\n";
    // The frame source is pointed at the build's binary directory before the script server is
    // started.
    framesrcdir(OSTREL_BIN_DIR);
    int memory = -1;
    // avsinit and avsimport return 0 on success; a failure stops the test and prints the server's
    // message.
    ASSERT_EQ(avsinit(memory, 2), 0);
    srcvideo v;
    std::string message;
    ASSERT_EQ(avsimport(script, v, message), 0) << message;
    // Pixel format 2 matches colour space 2, which is set below for the refresh.
    ASSERT_EQ(pixelformat(v.pixeltype), 2);
    g->state.isavs = g->state.avsloaded = true;
    input(v.width, v.height, 25.0f);
    g->state.nframes = v.frames;
    g->video.colorspace = 2;
    refreshdlg(*g);
    // The server is freed only after the refresh, which reads frame 0 through it.
    avsfree();
    // Bitmap rows are 3 bytes per pixel, padded to a multiple of 4: width 72 gives 216 and width
    // 68 gives 204, so neither row needs padding; 54 is the combined size of the file and info
    // headers.
    const int rowbytes = (3 * width + 3) / 4 * 4;
    ASSERT_EQ(g->bmp.filesize(), std::size_t(54 + rowbytes * 48)) << width;
    for (int row = 0; row < 48; ++row) {
      for (int x = 0; x < width; ++x) {
        // Each pixel is stored blue, green, red, so red shows as {0, 0, 254}; every row is
        // checked, so the bottom-up row order does not matter.
        const std::size_t p = std::size_t(54 + row * rowbytes + 3 * x);
        ASSERT_EQ((std::vector<int>{g->bmp.bytes[p], g->bmp.bytes[p + 1], g->bmp.bytes[p + 2]}),
                  (std::vector<int>{0, 0, 254}))
            << width << ": " << x << ", " << row;
      }
    }
    // Rendered, not painted: the pages paint when they are shown.
    for (int p : {108, 109, 110}) EXPECT_TRUE(page(p).drawings().empty());
  }
}

}  // namespace
}  // namespace ostrel
