// The run records: everything the set-up of one encode decides, read by every encoding stage.
//
// One instance of each record exists per run, owned by the program entry and passed by reference.
// They are written only on the set-up's thread before any worker thread exists and are read-only
// afterwards, apart from the working values that the passes keep here (each written by one thread
// at a time). Words that several threads write while workers run (the exit code, the fatal-file-
// error flag) are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// The exit codes of the program: a normal end, an error (the run stopped, or was quit), and an
// encode that finished and wrote its stream while an ERROR note says the stream is not what the
// source holds (the front-end tells "finished, with errors" by it).
inline constexpr int exit_ok = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_witherrors = 2;

// A line the end of the run reports beside its result: a WARNING (the stream breaks the rate or
// buffer it declares) or an ERROR that did not stop the encode (a source that changed between
// the passes, frames the source could not deliver). The statistics block of the log and the end
// line print them; an ERROR makes the exit code `exit_witherrors`.
struct endnote {
  bool error = false;
  std::string text;  // without its "WARNING, " or "ERROR, " prefix
};

// Coding positions in a GOP are 1..36; entry 0 of the per-picture arrays is unused.
inline constexpr int maxgoppics = 36;

// Derived encoder parameters.
struct encparams {
  int maxbframes = 0;    // largest B count between anchors: 3 with *B3 / -b3, else 2
  int ctxslots = 0;      // picture-context slots: largest GOP length + 1 (last = spare slot)
  int ringslots = 0;     // input-ring slots: 3 x largest GOP length where the reader reads ahead
                         // (`readsahead`), else 2 x; at most 108
  int worksets = 1;      // prediction and residual plane sets: the loop's and one per picture worker
  int firstframe = 0;    // first source frame to encode
  int lastframe = 0;     // last source frame to encode (inclusive)
  int aspectcode = 0;    // aspect_ratio_information: 1 = 1:1, 2 = 4:3, 3 = 16:9, 4 = 2.21:1
  int frameratecode = 0; // frame_rate_code 1..8
  int bitrate = 0;       // average bitrate, bit/s
  int maxbitrate = 0;    // maximum bitrate, bit/s
  int goplen = 0;        // GOP length in pictures, 1..36
  int bframes = 0;       // B pictures between anchors
  int width = 0;         // picture width (a multiple of 16)
  int height = 0;        // coded height: 1088 for a 1080-line source
  int dispheight = 0;    // display height as delivered
  int cwidth = 0;        // width / 2
  int cheight = 0;       // height / 2
  int mbcols = 0;        // width / 16
  int mbrows = 0;        // height / 16
  int lumasize = 0;      // width x height
  int chromasize = 0;    // samples of one chroma plane
  int mbcount = 0;       // lumasize / 256
  int maxblockx = 0;     // width - 16
  int maxblocky = 0;     // height - 16
  int srcframes = 0;     // frames the source delivers
  int nframes = 0;       // frames to encode
  int profile = 0;       // 1 fast, 2 normal, 3 good, 4 best
  int passno = 0;        // number of the pass running
  int passes = 0;        // 1 or 2
  int bias = 0;          // 0..100
  int matrixid = 0;      // quantiser-matrix choice
  int tchours = 0, tcminutes = 0, tcseconds = 0, tcframes = 0;  // start time code
  int tcstart = 0;       // start time code in frames
  int brclass = 0;       // bitrate class 1..6
  int lumastride = 0;    // = width
  int chromastride = 0;  // = width / 2
  int waitsecs = 0;      // end-of-run countdown seconds
  int chapters = 0;      // chapter marks within the frames to encode
  int memmb = 0;         // per-run memory in millions of bytes
  int dcprec = 0;        // intra_dc_precision code 0..3
  int intravlc = 0;      // 0 table B.14, 1 table B.15, 2 try both per picture
  int mpeglevel = 0;     // 1 Main, 2 High-1440, 3 High
  int lumgain = 0;       // 0..4
  int aqstrength = 0;    // 0..4 (0 = off)
  int roundmul = 0;      // intra rounding multiplier (default 48)
  int roundadd = 0;      // intra rounding addend (default 32)
  int dzintra = 0;       // dead-zone pair 0..6
  int dzinter = 0;
  int autogoplen = 0;    // largest automatic GOP length 8..18
  int vbvbytes = 0;      // decoder-buffer size in bytes
};

// Mode flags and working values of the encoder.
struct encflags {
  int cwidth16 = 0, cheight16 = 0;  // width/2 and height/2 rounded down to multiples of 16
  int avsmemory = 0;                // frame-server memory limit in MB; negative = leave it
  int videoformat = 0;              // video_format: 1 PAL, 2 NTSC, else 5
  int colour = 0;                   // colour-description code 0..7
  std::atomic<int> exitcode{0};     // exit code of the program
  int psdispwidth = 0, psdispheight = 0;  // *PANSCAN display size
  int srcformat = 0;                // 1 planar 4:2:0, 2 packed YUY2
  int chromadown = 0;               // chroma downsampling mode 0..1 for YUY2 sources
  int64_t filesizekb = 0;           // target file size in KiB; 0 = none
  int64_t diskneed = 0;             // bytes the stream needs (message 540)
  float cqvalue = 0.0f;             // constant quantiser of constant quality
  float cqmaxvalue = 0.0f;          // quantiser of constant quality with maximum bitrate
  float pfactor = 0.0f, bfactor = 0.0f;  // P and B quantiser factors
  float minbrfactor = 0.0f;         // 0.5..2.0
  float sizefactor = 0.0f;          // 0.75
  double fps = 0.0;                 // source frame rate
  double duration = 0.0;            // seconds to encode
  bool pulldown = false;
  bool autogop = false;
  bool closedgops = false;
  bool noscd = false;
  bool novbv = false;
  bool interlaced = false;
  bool dvsource = false;
  bool progressive = false;
  bool adaptmat = false;
  bool topfirst = false, bottomfirst = false;
  bool lastiframe = false;
  bool p2check = false;
  bool nocountdown = false;
  bool preview = false;
  bool writestream = false;
  bool writedbs = false;
  bool seqendcode = false;
  bool maskon = false;
  bool aqon = false;
  bool smp = false;
  bool onepasscq = false;
  bool vbr1p = false;
  std::atomic<bool> vbrsampling{false};
  bool chroma420 = false, chroma422 = false, chroma444 = false;
  bool progseq = false;
  bool psnr = false;
  bool avsinput = false, d2vinput = false;
  bool lossless = false;
  std::atomic<bool> fatalio{false};  // a fatal file error happened
  // Frames the source could not deliver, by pass 1..2 (the readers count them on their threads).
  std::array<std::atomic<int>, 3> fetchfails{};
  // What the end of the run reports beside its result, in the order found. Written by the stage
  // thread of a pass, read by the end of the run once that stage has ended.
  std::vector<endnote> endnotes;
  bool vbr1pshort = false;  // *1PASS was asked for with fewer than 1000 frames: the mode of `passes` runs
  bool forcedlists = false;
  bool scdfile = false;
  bool flogon = false;
  bool smpdecode = false;
  bool panscan = false;
  bool inifound = false;
  bool argnoini = false, arg1pass = false, arg2pass = false, argallframes = false;
  bool argfilesize = false;  // "-filesize" stood on the command line, with its value or not
  bool hasinput = false, hasoutput = false, hasbitrate = false, hasmaxbitrate = false;
  bool haslog = false;
  bool haschapfile = false;
  bool cqmode = false;
  bool cqmaxmode = false;
  bool dzgiven = false;   // a dead-zone pair was given (*DEADZONE / -deadzone): the coders use it
  // The psycho-visual weighting switches, on from program start and all cleared by *PSYOFF:
  // activity-trend marks, luminance (brightness) weighting, dark-GOP boost.
  bool psytrend = true, psyluma = true, psydark = true;
  double cpustart = 0.0;  // process CPU seconds at program start (the pass reports subtract it)
  // Times of the pass stages, seconds: the first pass's start (wall clock) and length, and once
  // the stream is written the process CPU time and the elapsed time of the whole encode (pauses
  // excluded).
  float pass1start = 0.0f, pass1time = 0.0f;
  float totalcpu = 0.0f, totalelapsed = 0.0f;
};

// The frame source's vertical mask and shift, written once by the settings step before any frame
// is read: fill bytes for Y, U and V, lines blanked at the top and at the bottom, vertical shift in
// lines (positive moves the picture up).
struct maskcfg {
  std::array<uint8_t, 3> fill{16, 128, 128};
  int top = 0;
  int bottom = 0;
  int shift = 0;
};

// The file names of the run. Each was a 512-character field; here a trimmed string.
struct encpaths {
  std::string detail;    // detail text of an error (the frame server's message)
  std::string inname;    // input file
  std::string outname;   // output stream
  std::string dbsname;   // chosen two-pass database name
  std::string llsname;   // chosen lossless-file name
  std::string logname;   // log file
  std::string inifile;   // settings file
  std::string chapname;  // chapter file
  std::string outdir;    // folder of outname with its trailing '/', empty when none
  std::string progdir;   // folder of the program file with its trailing '/'
  std::string dbsdir;    // folder for the database, with trailing '/'
  std::string llsdir;    // folder for the lossless file, with trailing '/'
  std::string matrixlib; // "matrix.dll"
  std::string scdname;   // scene-change list
  std::string flogname;  // frame log
};

// The record handed to every stage. `result`: 0 go on, -1 stop quietly, else an error code
// (the encoder's error table). `detail` is the text some codes carry. `block` is the private
// parameter block that the one-pass variable-bitrate driver keeps in the record's first words.
struct stagerec {
  int result = 0;
  std::string detail;
  std::array<int32_t, 16> block{};
};

// Whether the reader reads the next GOP while the loop codes this one: SMP decode beside picture
// workers (worksets above 1 only with multi-threading). The input ring then holds a third GOP; with
// one processor the loop reads each GOP itself after the one before, as without SMP decode.
inline bool readsahead(const encparams& p, const encflags& f) { return f.smpdecode && p.worksets > 1; }

// The longest text a path or message field holds; longer values are cut as the fields were.
inline constexpr std::size_t textlen = 512;

// The fixed unit numbers by which the files of a run are known.
enum class encunit : int {
  stream = 21,    // output stream, direct access, 8192-byte records
  dbs = 23,       // two-pass database, direct access, 8192-byte records
  log = 24,       // log, appended
  framelog = 25,  // frame log
  settings = 26,  // settings file, read
  chapter = 28,   // chapter file, read
  scdlist = 29,   // scene-change list
  lossless = 30,  // lossless file, direct access, 65536-byte records
  probe = 31,     // settings file probed for "*SILENT"
};

}  // namespace ostrel
