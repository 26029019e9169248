// The helpers of the two-pass bit allocation: per-GOP bitrates and their average, the size cap of
// every picture, the darkest GOPs held fixed, more bits for dark GOPs, and every GOP held to the
// working maximum bitrate. They read the first pass's statistics and write `gopplan` and `piccap`.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/core/gopstats.h"
#include "encoder/core/rcplan.h"
#include "framesource/srcring.h"

namespace ostrel {

// What the allocation reads of the first pass and of the settings.
struct p1view {
  const gopstats& stats;     // per GOP 1..gops: pictures, bits, mean zone factor; the piclist
  const srcarrays& src;      // per frame: luma sums, scene cuts; per GOP: activity index
  int gops = 0;              // GOPs the first pass coded
  int firstframe = 0;        // first frame of the encode: GOP 1's first frame
  int lastframe = 0;
  int mbcount = 0;           // macroblocks per picture
  double fps = 0.0;          // frame rate
};

// Per GOP g = 1..gops: rates[g] = the nearest integer (halves away from zero) to
// (frame rate / pictures) x bits[g] in extended precision; the result is the whole encode's rate,
// the nearest integer to sum of bits x frame rate / sum of pictures. A GOP without pictures, or
// none at all, gives 0.
int32_t gopavgrate(const p1view& v, const std::vector<int32_t>& bits, std::vector<int32_t>& rates);

// The mean luminance sample value (0..255) of GOP g's frames, rounded half up (single precision).
int32_t gopmeanluma(const p1view& v, int g, int first);

// Size caps in bytes for every picture of the first pass (9999999 = none): windows of the two most
// recent anchors and the current B picture, their sizes weighted by activity factors, scaled to
// fit the declared decoder buffer of `vbvbytes` bytes. Every cap ends at most trunc(vbvbytes).
void piccaps(const p1view& v, int32_t vbvbytes, sizecaps& caps);

// Fills `gopluma` and fixes every GOP at the darkest mean when that mean is 16 or below.
void gopdark(const p1view& v, gopplan& plan);

// The dark-GOP boost factor at a mean luminance of a: 1.0 at 56 and above up to 1.15 below 24.
float darkboost(int32_t a);

// Every GOP's target x its dark-GOP boost factor, truncated (fixed GOPs too).
void gopdarkboost(const p1view& v, gopplan& plan);

// Caps every GOP's target at the bits of the working maximum bitrate (nearest, halves away from
// zero, double precision) and fixes the GOPs it caps; a target equal to its cap stays unfixed.
void gopmaxcap(const p1view& v, int32_t maxrate, gopplan& plan);

}  // namespace ostrel
