// Fuzz target: the ".d2v" project reader, and the opening of the project's video, on a project
// of the input's bytes (the streams it names are the seed streams beside it, when it names them).
#include <cstdint>
#include <fstream>
#include <string>

#include "framesource/servers/d2v/d2vproject.h"
#include "framesource/servers/d2v/d2vvideo.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostrel::tempdir dir;
  const std::string name = dir / "fuzz.d2v";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ostrel::d2v::project p;
  std::string error;
  if (ostrel::d2v::readproject(name, 0, p, error)) {
    ostrel::d2v::d2vvideo video;
    if (video.open(name, 0, error) && video.info().frames > 0) video.frame(0);
  }
  return 0;
}
