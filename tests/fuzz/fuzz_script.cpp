// Fuzz target: the script reader and its built-in functions, on a script of the input's bytes.
// Every clip the script makes is asked for its first and last frame, so that the sizes and
// positions the functions accepted are also used.
#include <cstdint>
#include <fstream>
#include <string>

#include "framesource/servers/script/lang.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel;
  static tempdir dir;
  static const std::vector<script::function> functions = script::builtins();
  const std::string name = dir / "fuzz.avs";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    const AVSValue v = script::runscript(name, functions);
    if (v.IsClip()) {
      PClip c = v.AsClip();
      const VideoInfo& vi = c->GetVideoInfo();
      // Pictures up to a size that keeps a run quick; larger ones are accepted but not made.
      if (static_cast<long long>(vi.width) * vi.height <= 1024 * 1024) {
        c->GetFrame(0, nullptr);
        c->GetFrame(vi.frames - 1, nullptr);
      }
    }
  } catch (const AvisynthError&) {
  }
  return 0;
}
