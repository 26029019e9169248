// The settings record `encsettings`: what the settings file ("QV.ini") holds, with the defaults,
// one present flag per keyword and the side tables of its lists; and `runctl`, the words that the
// settings steps hand to the run control. The run holds both; the steps that find the file, read
// it and turn it into the working records are the set-up's (encoder/app/settings.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/zeroalloc.h"
#include "encoder/core/matrixtab.h"

namespace ostrel {

// Keyword ids: the index of each keyword's present flag (ids 1..75; the others belong to none).
enum class inikey : int {
  infile = 1, outfile = 2, frames = 3, onepass = 4, cq = 5, bitrate = 6, maxbitrate = 7,
  preview = 8, profile = 9, aspect = 10, cqmaxbitrate = 11, logfile = 12, minbrfac = 13,
  lastiframe = 14, cqpfactor = 15, cqbfactor = 16, adaptivematrix = 17, pulldown = 18,
  maskshift = 19, maskvalue = 20, cpu = 21, gop = 22, dcprec = 23, timecode = 25, matrix = 26,
  custommatrix = 27, bias = 28, closedgops = 29, novbv = 30, noscd = 31, chapter = 32,
  interlaced = 33, autogop = 34, tff = 35, bff = 36, wait = 37, noseqendcode = 38, shutdown = 39,
  zone = 40, lumgain = 42, progseq = 43, scdfile = 46, aq = 47, progressive = 48, dvsource = 49,
  dbpath = 50, b3 = 51, mpeglevel = 52, avsmemory = 54, smp = 56, nosmp = 57, framelog = 58,
  priority = 59, nosmpdecode = 60, colour = 61, lossless = 62, llpath = 63, panscan = 64,
  chromadownsample = 65, chromaformat = 66, intravlc = 67, deadzone = 69, psyoff = 70,
  vbvsize = 72, qiforce = 73, qpforce = 74, qbforce = 75,
};

// Frame numbers 0..639999 that the lists can name; the per-frame side tables start with this many
// entries and grow to cover a longer source (sizesidetables, outchecks.h).
inline constexpr int chapframes = 640000;
inline constexpr int maxzones = 1024;      // zones of a *ZONE list
inline constexpr int qforcemax = 1025;     // entries of each forced-quantiser list

// The zone list: zone z (1..count) starts at start[z - 1] with the bitrate factor factor[z - 1]
// (0.25..4.0); start[count] and every later start frame are 0.
struct zonetab {
  int count = 0;  // zones in use, copied from the settings' zone count by chkparams
  std::array<int, maxzones + 1> start{};
  std::array<float, maxzones + 1> factor{};
};

// Pan-scan positions by frame number (0..639999 as read): presence 0xFF where the *PANSCAN list names the
// frame, and its frame-centre offsets (1/16 sample).
struct panscantab {
  zvector<uint8_t> present = zvector<uint8_t>(chapframes);
  zvector<int16_t> hoff = zvector<int16_t>(chapframes);
  zvector<int16_t> voff = zvector<int16_t>(chapframes);
};

// One forced-quantiser range: frames first..last coded with quantiser q.
struct qforce {
  int first = 0;
  int last = 0;
  float q = 0.0f;
};

struct qforcelist {
  int count = 0;
  std::array<qforce, qforcemax> e{};
};

enum qforcetype : int { qf_i = 0, qf_p = 1, qf_b = 2 };

constexpr std::array<int, 64> widenweights(const qweights& w) {
  std::array<int, 64> a{};
  for (int k = 0; k < 64; ++k) a[k] = w[k];
  return a;
}

// The values and flags of the settings file, with their defaults. Bitrates are in kbit/s.
struct setvalues {
  int startframe = 0;        // first frame to encode, from 0
  int endframe = 9999999;    // last frame to encode
  int profile = 2;           // 1 fast, 2 normal, 4 best
  int aspect = 3;            // 1 = 1:1, 2 = 4:3, 3 = 16:9, 4 = 2.21:1
  int waitsecs = 5;          // end-of-run countdown
  int bitrate = 5000;
  int maxbitrate = 8000;
  int maxbitrateline = 0;    // the settings-file line that gave *MAXBITRATE, for a later refusal
  int goplen = 15;
  int bframes = 2;
  int dcbits = 9;            // DC precision in bits, 8..11
  int cpu = 0;               // 0 automatic, 1 MMX, 2 SSE2, 3 SSE3, 4 SSSE3, 5 SSE4
  int bias = 0;
  int matrixid = 1;          // 0 custom, else a built-in pair
  int passes = 2;
  int autogoplen = 15;       // largest automatic GOP length
  int zonecount = 0;         // zones of the *ZONE list (those actually read)
  std::array<int, 64> custintra = widenweights(isointra);   // custom intra matrix, raster order
  std::array<int, 64> custinter = widenweights(inter_mpeg);  // custom non-intra matrix
  std::array<int, 4> timecode{};    // hours, minutes, seconds, pictures
  std::array<int, 3> maskshift{};   // lines blanked at top, at bottom, vertical shift
  std::array<int, 3> maskvalue{16, -128, -128};  // Y, U, V fill values, used as bytes
  int lumgain = 0;
  int aqstrength = 2;
  int vbvsize = 0;           // decoder-buffer size in bits (with vbvgiven)
  int mpeglevel = 0;         // 0 automatic, 1 Main, 2 High-1440, 3 High
  int avsmemory = -1;        // frame-server memory limit in MB; negative: the server's own
  int priority = 1;          // 1 idle, 2 low, 3 normal, 4 high
  int colour = 0;            // colour-description code
  int chromaformat = 0;      // 0 = 4:2:0, 1 = 4:2:2, 2 = 4:4:4
  int chromadown = 0;        // chroma downsampling mode
  int intravlc = 2;          // 0, 1, 2 = automatic
  int roundmul = 48, roundadd = 32;  // intra rounding pair (no keyword)
  int dzintra = 0, dzinter = 0;
  int psdispwidth = 0, psdispheight = 0;
  float cq = 5.0f;           // constant-quality quantiser
  float cqmax = 5.0f;        // quantiser of constant quality with maximum bitrate
  float pfactor = 1.0f;
  float bfactor = 1.0f;
  float minbrfac = 1.0f;

  bool autogop = true;
  bool closedgops = false;
  bool noscd = false;
  bool novbv = false;
  bool interlaced = false;
  bool progressive = false;
  bool topfirst = true;
  bool bottomfirst = false;
  bool dvsource = false;
  bool panscan = false;
  bool psnr = false;
  bool maskon = false;
  bool vbvgiven = false;
  bool aqon = true;
  bool b3 = false;
  bool smp = false;          // multi-threading: set by the program entry from the processor count
  bool constq = false;       // constant quality (*CQ, *CQ_MAXBITRATE)
  bool vbr1p = false;        // one-pass variable bitrate (*1PASS)
  bool progseq = false;
  bool seqendcode = true;
  bool shutdown = false;
  bool lastiframe = false;
  bool pulldown = false;
  bool lossless = false;
  bool psyoff = false;
  bool dzgiven = false;
  bool preview = false;
  bool adaptmat = false;
  bool scdfile = false;
  bool flogon = false;
  bool smpdecode = true;
  bool p2check = true;       // no keyword
  bool nocountdown = false;  // no keyword

  std::array<bool, 129> present{};  // by keyword id
  bool has(inikey k) const { return present[static_cast<int>(k)]; }
  void mark(inikey k) { present[static_cast<int>(k)] = true; }
};

// The settings record: the values with the side tables of the lists. Each read of the settings file
// starts from the defaults, except for `smp` (the program entry's) and the pan-scan table (cleared
// by each *PANSCAN line).
struct encsettings : setvalues {
  zvector<uint8_t> chapflags = zvector<uint8_t>(chapframes);  // 1 = chapter frame
  zonetab zones;
  panscantab pstab;
  std::array<qforcelist, 3> qlists;  // by qforcetype
};

// The words of the run control (`jobstate`) and of progress dialog 101 that the settings steps
// read or write. The program entry fills the inputs and carries the outputs over.
struct runctl {
  // inputs
  bool dialogrun = true;   // a dialog run (false: silent run)
  int proccount = 0;       // processor count ("NUMBER_OF_PROCESSORS")
  // in and out: the level the processor offers (from cpulevel) in, the level in force out
  int simdlevel = 0;
  // outputs
  std::string cpunote;     // a log line when *CPU asked for a level the processor lacks
  int priorityclass = 0;   // process priority class; 0 = none chosen
  int prioritystep = 0;    // dialog: up-down 1024 position, edit 1022 prioword; 0 = unchanged
  bool shutdown = false;
};

}  // namespace ostrel
