// The presets through to the stream: the front-end's pages set by a preset and written as a
// settings file, the real encoder run on a short clip with it, and the stream's sequence header
// as ffprobe reads it (profile, level, size, rate, aspect, maximum bitrate, buffer size) checked
// against the preset.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/presets.h"
#include "frontend/shell/writeini.h"
#include "tests/frontend/pagescript.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

int run(const std::string& cmd) {
  const int status = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ffprobe's fields of the stream and its side data, name to value ("profile", "max_bitrate", ...).
std::map<std::string, std::string> probe(const std::string& m2v) {
  std::map<std::string, std::string> fields;
  std::string out;
  if (FILE* p = ::popen(("ffprobe -v error -show_streams -of flat " + m2v).c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), v = line.substr(eq + 1);
    key = key.substr(key.rfind('.') + 1);
    if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
    fields.emplace(key, v);
  }
  return fields;
}

struct encodecase {
  const char* name;
  const char* lavfi;
  video input;
  std::vector<act> before;  // the user's settings before the preset
  int button;
  // What the stream must say.
  const char* level;  // ffprobe's level: 8 main, 6 high-1440, 4 high
  const char* rate;
  const char* aspect;
  int maxkbits;       // the preset's cap, or the maximum the user left below it
  int vbvbits;        // the largest decoder buffer of the level (ISO/IEC 13818-2, Table 8-13)
};

TEST(PresetEncode, StreamsKeepToThePreset) {
  const encodecase cases[] = {
      {"DVD, NTSC at 29.97", "testsrc2=size=720x480:rate=30000/1001", {720, 480, 29.97f, 12},
       {enter(103, 1124, "7000"), click(103, 1133), click(103, 1143)}, 1102, "8", "30000/1001", "4:3", 7000, 1835008},
      {"DVD, film shown by pulldown", "testsrc2=size=720x480:rate=24000/1001", {720, 480, 23.976f, 12},
       {enter(103, 1123, "12000"), enter(103, 1124, "15000"), pick(105, 1325, "MP@HL")}, 1102, "8", "30000/1001",
       "16:9", 9800, 1835008},
      // 4:3 pan-scan is a 16:9 picture whose display extension carries the 4:3 window.
      {"DVD, PAL pan-scan", "testsrc2=size=720x576:rate=25", {720, 576, 25.0f, 12}, {click(103, 1137)}, 1102, "8",
       "25/1", "16:9", 8000, 1835008},
      {"Blu-ray, 1920x1080 at 25", "testsrc2=size=1920x1080:rate=25", {1920, 1080, 25.0f, 6},
       {click(104, 1203), enter(103, 1123, "12000"), enter(103, 1124, "20000"), pick(105, 1325, "MP@ML")}, 1103, "4",
       "25/1", "16:9", 9800, 9781248},
  };
  for (const encodecase& c : cases) {
    SCOPED_TRACE(c.name);
    tempdir dir;
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i '" + std::string(c.lavfi) + "' -frames:v " +
                  std::to_string(c.input.frames) + " -pix_fmt yuv420p -c:v ffv1 " + (dir / "src.mkv")),
              0);
    {
      std::ofstream avs(dir / "clip.avs");
      avs << "FFVideoSource(\"" << (dir / "src.mkv") << "\")\r\n";
    }

    pagerun r;
    r.open(c.input);
    checkdvdfps(*r.g);  // as the openers do
    guipaths& p = r.g->paths;
    p.inname = dir / "clip.avs";
    p.outname = dir / "clip.m2v";
    r.g->seen[2] = true;
    // The intermediate files stay in the clip's folder.
    p.dbdir = p.lldir = dir.path();
    r.page(106).settext(1428, "DB path (set)");
    r.page(106).settext(1427, "LL path (set)");
    r.play(c.before);
    r.play({click(103, c.button)});
    EXPECT_EQ(r.text(103, 1124), std::to_string(c.maxkbits));
    // The pan-scan display size, as the dialog refresh sets it for a DVD size.
    r.g->video.pswidth = c.input.width * 3 / 4;
    r.g->video.psheight = c.input.height;
    p.userini = dir / "QV.ini";
    writeini(*r.g, 2);
    ASSERT_TRUE(r.g->flags.iniwritten) << r.info();

    ASSERT_EQ(run(std::string(OSTREL_BIN_DIR) + "/ostrel -ini " + p.userini + " -wait 0"), 0);
    std::map<std::string, std::string> s = probe(dir / "clip.m2v");
    EXPECT_EQ(s["codec_name"], "mpeg2video");
    EXPECT_EQ(s["profile"], "Main");
    EXPECT_EQ(s["level"], c.level);
    EXPECT_EQ(s["width"], std::to_string(c.input.width));
    EXPECT_EQ(s["height"], std::to_string(c.input.height));
    EXPECT_EQ(s["avg_frame_rate"], c.rate);
    EXPECT_EQ(s["display_aspect_ratio"], c.aspect);
    EXPECT_EQ(s["max_bitrate"], std::to_string(c.maxkbits * 1000));
    EXPECT_EQ(s["buffer_size"], std::to_string(c.vbvbits));
  }
}

}  // namespace
}  // namespace ostrel
