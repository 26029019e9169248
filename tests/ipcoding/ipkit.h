// Test kit of the picture-coder tests: real-looking content made by ffmpeg's test sources, and a
// bench that owns every run record a picture coder reads, laid out by the real memory set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "encoder/core/encmem.h"
#include "encoder/core/quantmats.h"
#include "encoder/core/records.h"
#include "encoder/bitstream/hdrvals.h"
#include "encoder/ipcoding/picjob.h"
#include "tests/bitstream/streamkit.h"
#include "tests/framesource/fixtures.h"

namespace ostrel::ipkit {

using test::picture;

// Frames 0..n-1 of an ffmpeg source graph (for example "testsrc2=size=352x288:rate=25"),
// converted to planar 4:2:0 (chroma 420) or 4:2:2 (422). Empty when ffmpeg is missing or fails.
std::vector<picture> lavfi(const std::string& graph, int width, int height, int chroma, int n);

// n frames of ffmpeg's moving test pattern at 25 frames a second with camera-like noise of
// strength `noise`, `step` source frames apart (more motion between them). Empty or short when
// ffmpeg is missing or fails.
std::vector<picture> moving(int width, int height, int chroma, int n, int step = 1, int noise = 6);

// n interlaced frames, each woven from two successive frames of `moving`.
std::vector<picture> combedclip(int width, int height, int chroma, int n, int noise = 6);

// A combed frame: even lines (both fields' lines of every plane) from `top`, odd lines from
// `bottom`, as an interlaced camera shows motion.
picture weave(const picture& top, const picture& bottom);

// A picture of one colour.
picture flat(int width, int height, int chroma, uint8_t y, uint8_t u, uint8_t v);

// What a bench encodes with.
struct ipcase {
  int width = 352, height = 288;
  int chroma = 1;  // 1 4:2:0, 2 4:2:2
  int dcprec = 0;
  int intravlc = 0;  // 0, 1, 2 (both)
  bool aq = false;
  int aqstrength = 2;
  int profile = 2;
  int passno = 1;
  bool writestream = true;
  bool writedbs = false;
  int mpeglevel = 1;
  int matrixid = 1;
  int slots = 4;  // ring slots; contexts 1..slots (and the spare)
  int frames = 0;  // frames of the range 0..frames-1 (0: as many as slots)
  bool lossless = false;  // the lossless file's scratch areas are laid out
  bool pulldown = false;
  bool psnr = false;
  // Pictures coded at once on threads (the encoder's -smp): as many prediction and residual
  // plane sets as context slots (a picture takes the set its job names, or by default its
  // slot's), where pictures coded one at a time share one.
  bool smp = false;
};

struct ipbench {
  explicit ipbench(const ipcase& c);
  ipbench(const ipbench&) = delete;

  encparams ep;
  encflags ef;
  quantmats qm;
  hdrvals hv;
  encmem mem;
  int32_t vlcword = 0;
  picenv env;

  // Copies a picture into ring slot k and analyses it like the pass-1 reader does (against
  // itself), with the settings' overrides: *INTERLACED, *PROGRESSIVE.
  void load(int k, const picture& p, bool interlaced = false, bool progressive = false);
  // The job of an I picture: ring slot k, context slot k, temporal reference k - 1, coding-order
  // frame k - 1, quantiser q, a generous size limit.
  picjob job(int k, float q) const;
  // Sequence and GOP headers, the pictures of context slots 1..n in that order, sequence end.
  std::vector<uint8_t> stream(int n);
  // The reconstruction of context slot k and the source of ring slot k as frames.
  testkit::frame recon(int k) const;
  testkit::frame source(int k) const;
};

// PSNR of the luma planes of two frames over width x height.
double lumapsnr(const testkit::frame& a, const testkit::frame& b);

}  // namespace ostrel::ipkit
