// Fuzz target: the YUV4MPEG2 reading of FFVideoSource, on a file of the input's bytes. A file
// that opens is asked for each of its first frames both ways it serves them: as a frame of its
// own and written into planes of the clip's size.
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "framesource/servers/mediafile.h"
#include "framesource/servers/script/ffsource.h"
#include "framesource/servers/script/lang.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel;
  static tempdir dir;
  quietmedia();
  const std::string name = dir / "fuzz.y4m";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    PClip c = script::openffsource(name);
    const VideoInfo& vi = c->GetVideoInfo();
    // Pictures up to a size that keeps a run quick; larger ones are accepted but not made.
    if (static_cast<long long>(vi.width) * vi.height > 1024 * 1024) return 0;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(vi.width) * vi.height * 2);
    const int cw = vi.width / 2, ch = vi.height / 2;
    const std::array<frameplane, 3> planes{
        frameplane{bytes.data(), vi.width, vi.width, vi.height},
        frameplane{bytes.data() + static_cast<std::size_t>(vi.width) * vi.height, cw, cw, ch},
        frameplane{bytes.data() + static_cast<std::size_t>(vi.width) * vi.height * 3 / 2, cw, cw, ch}};
    for (int n = 0; n < std::min(vi.frames, 8); ++n) {
      try {
        c->GetFrame(n, nullptr);
        c->GetFrameInto(n, planes, nullptr);
      } catch (const AvisynthError&) {
      }
    }
    c->GetFrame(vi.frames - 1, nullptr);
  } catch (const script::scripterror&) {
  } catch (const AvisynthError&) {
  }
  return 0;
}
