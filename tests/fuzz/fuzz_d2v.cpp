// Fuzz target: the ".d2v" project reader and the project decoder. An input that starts with an
// MPEG start code (00 00 01) is the one stream of a fixed project: its units are cut, numbered and
// decoded, every frame up to a bound, then some backwards. Any other input is a project of the
// input's bytes, whose video is opened and its first frame decoded (the streams it names are the
// files beside it, when it names them).
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "framesource/servers/d2v/d2vproject.h"
#include "framesource/servers/d2v/d2vvideo.h"
#include "framesource/servers/mediafile.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostrel::tempdir dir;
  ostrel::quietmedia();
  const bool stream = size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
  const std::string name = dir / (stream ? "fuzz.m2v" : "fuzz.d2v");
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string project = name;
  if (stream) {
    project = dir / "stream.d2v";
    std::ofstream(project, std::ios::binary | std::ios::trunc)
        << "DGIndexProjectFile16\n1\nfuzz.m2v\n\nStream_Type=0\nClipping=0,0,0,0\n"
           "Frame_Rate=25000 (25/1)\n\n900 5 0 0 0 0 0 b2 a2 a2\nff\n\nFINISHED\n";
  }
  ostrel::d2v::project p;
  std::string error;
  if (ostrel::d2v::readproject(project, 0, p, error)) {
    ostrel::d2v::d2vvideo video;
    if (video.open(project, 0, error) && video.info().frames > 0) {
      // Pictures up to a size that keeps a run quick.
      if (static_cast<long long>(video.info().width) * video.info().height > 1024 * 1024) return 0;
      const int last = video.info().frames - 1;
      for (int n = 0; n <= std::min(last, stream ? 24 : 0); ++n) video.frame(n);
      if (stream) {
        video.frame(last);
        video.frame(0);
        // Backwards: every frame from a start of its own, and the tries from further back.
        for (int n = std::min(last, 24); n > 0; n -= 3) video.frame(n);
      }
    }
  }
  return 0;
}
