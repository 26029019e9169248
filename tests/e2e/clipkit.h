// In-process encodes of clips made at test time: the real set-up of an encode of a generated clip,
// the start of a one-pass constant-quality pass as the pass-1 stage makes it, and the end steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoder/app/cmdline.h"
#include "encoder/app/entry.h"
#include "encoder/core/runfiles.h"
#include "encoder/app/setupenc.h"
#include "encoder/bitstream/m2vwrite.h"
#include "tests/app/harness.h"

namespace ostrel::clipkit {

namespace fs = std::filesystem;

// ffmpeg's test picture at 352x288, 25 Hz: the default clip.
inline const std::string testpicture = "testsrc2=size=352x288:rate=25";

// What a clip's encode may change: the lavfi source, further settings-file lines and the program
// file (its folder is where the set-up looks for the
// frame servers and the adaptive-matrix library).
struct clipopts {
  std::string lavfi = testpicture;
  std::vector<std::string> ini;
  std::string exepath = std::string(OSTREL_BIN_DIR) + "/Ostrel_026.exe";
  // Called with the clip's folder once the clip is made, before the set-up (files to leave there).
  std::function<void(const fs::path&)> prepare;
};

// A clip of `frames` frames of the lavfi source (stored losslessly in `dir`, read by a script)
// and the real set-up of an encode of it to dir/clip.m2v with `args`. Fails the test (fatally)
// when anything does not work.
inline void setupclip(runharness& h, const fs::path& dir, int frames, std::vector<std::string> args,
                      const clipopts& o = {}) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i \"" + o.lavfi + "\" -frames:v " + std::to_string(frames) +
                         " -pix_fmt yuv420p -c:v ffv1 " + (dir / "src.mkv").string())
                            .c_str()),
            0);
  std::ofstream(dir / "clip.avs") << "FFVideoSource(\"" << (dir / "src.mkv").string() << "\")\r\n";
  // The temporary database and lossless files go into the clip's folder, so that encodes running
  // side by side never compete for the program folder's temporary names.
  {
    std::ofstream ini(dir / "QV.ini");
    ini << "*DBPATH " << dir.string() << "\r\n*LLPATH " << dir.string() << "\r\n";
    for (const std::string& l : o.ini) ini << l << "\r\n";
  }
  if (o.prepare) o.prepare(dir);
  std::vector<std::string> words{"Ostrel_026.exe", "-ini", (dir / "QV.ini").string()};
  encrun& r = h.run;
  r.exepath = o.exepath;
  r.opts = std::make_unique<optslots>();
  words.insert(words.end(), {"-i", (dir / "clip.avs").string(), "-o", (dir / "clip.m2v").string()});
  words.insert(words.end(), args.begin(), args.end());
  readargs(words, *r.opts, r.flags);
  setupenc(r, r.rec);
  ASSERT_EQ(r.rec.result, 0) << r.rec.detail;
}

// The bytes of a file; none when it cannot be read.
inline std::vector<uint8_t> slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The start of a one-pass constant-quality pass as the pass-1 stage makes it.
inline void startcq(encrun& r) {
  r.params.passno = 1;
  r.flags.writestream = true;
  r.flags.writedbs = false;
  m2vreset(r.m2v);
}

// The start of the first pass of two.
inline void startpass1of2(encrun& r) {
  r.params.passno = 1;
  r.flags.writestream = false;
  r.flags.writedbs = true;
  m2vreset(r.m2v);
}

// The end of the run: files closed, temporary files deleted, the exit steps, the folder removed.
inline void endclip(encrun& r, const fs::path& dir) {
  closerunfiles(r.files, r.flags);
  deletetempfiles(r.files, r.paths, r.flags);
  exitsteps(r);
  fs::remove_all(dir);
}

}  // namespace ostrel::clipkit
