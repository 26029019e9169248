// The set-up of one encode over inputs made at test time: scripts served by our script server,
// projects served by our project decoder and the stand-in decoders, settings files and command
// lines. Each test runs the set-up as the entry does (option slots first), in a program folder of
// its own that links the frame servers, and ends the run as the end of a run does.
#include "encoder/app/setupenc.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <poll.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "encoder/app/cmdline.h"
#include "encoder/core/encdone.h"
#include "encoder/core/encerror.h"
#include "encoder/app/entry.h"
#include "encoder/core/runfiles.h"
#include "encoder/core/stagedone.h"
#include "encoder/app/stagemachine.h"
#include "encoder/app/tempnames.h"
#include "harness.h"
#include "kernels/simdcfg.h"
#include "platform/process.h"
#include "tests/framesource/fixtures.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

const std::string bindir = OSTREL_BIN_DIR;
const std::string fakes = OSTREL_FAKES_DIR;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

void writefile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A line of `n` bytes of a binary file: no line ends, no NUL, no blank, no digit.
std::string binaryline(int n) {
  std::string l;
  for (int k = 0; k < n; ++k) l += static_cast<char>(0x80 + k % 100);
  return l;
}

// Sets or clears an attribute of a file or folder (FS_IMMUTABLE_FL, FS_APPEND_FL); false where the
// system does not let the test do it (no such capability, a file system without attributes).
bool setattribute(const std::string& name, int attribute, bool on) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? flags | attribute : flags & ~attribute;
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

std::string blank(int w, int h, int frames = 100, const std::string& extra = "") {
  return "BlankClip(length=" + std::to_string(frames) + ", width=" + std::to_string(w) +
         ", height=" + std::to_string(h) + extra + ")\n";
}

class Setup : public ::testing::Test {
 public:  // the case tables prepare their files through the fixture
  void SetUp() override {
    prog = dir / "prog/";
    std::filesystem::create_directory(prog);
    link("avisynth.dll", bindir + "/avisynth.dll");
    link("DGDecode.dll", bindir + "/DGDecode.dll");
    link("matrix.dll", "");
    script = blank(720, 576, 100, ", fps=25");
    ini = {"*INFILE " + (dir / "in.avs"), "*OUTFILE " + (dir / "out.m2v"), "*BITRATE 5000",
           "*MAXBITRATE 8000", "*PRIORITY NORMAL"};
  }

  void TearDown() override { endrun(); }

  // The program folder's `name` becomes a link to `target` (none when target is empty).
  void link(const std::string& name, const std::string& target) {
    std::filesystem::remove(prog + name);
    if (!target.empty()) std::filesystem::create_symlink(target, prog + name);
  }

  // Drops the base settings lines that begin with `key`.
  void drop(const std::string& key) {
    std::erase_if(ini, [&](const std::string& l) { return l.starts_with(key); });
  }

  // The run as the entry starts it, then the set-up; "@" at the start of an argument stands for
  // the test's folder. Returns the set-up's result.
  int setup(std::vector<std::string> args = {}, setuphooks hooks = {}, bool dialogrun = false) {
    prepare(args, dialogrun);
    encrun& r = h->run;
    setupenc(r, r.rec, hooks);
    return r.rec.result;
  }

  // The run as the entry starts it, up to the set-up: the program folder's settings file and the
  // option slots.
  void prepare(std::vector<std::string> args, bool dialogrun) {
    endrun();
    h = std::make_unique<runharness>(dialogrun);
    encrun& r = h->run;
    r.exepath = prog + "Ostrel_026.exe";
    r.job.nprocs = 4;
    r.settings.smp = true;
    if (!script.empty()) writefile(dir / "in.avs", script);
    std::string text;
    for (const std::string& l : ini) text += l + "\r\n";
    writefile(prog + "QV.ini", text);
    std::vector<std::string> words{"Ostrel_026.exe"};
    for (std::string& a : args) words.push_back(a.starts_with("@") ? dir / a.substr(1) : a);
    r.opts = std::make_unique<optslots>();
    readargs(words, *r.opts, r.flags);
  }

  // What the end of a run does with the files, then the exit steps.
  void endrun() {
    if (!h) return;
    encrun& r = h->run;
    closerunfiles(r.files, r.flags);
    deletetempfiles(r.files, r.paths, r.flags);
    if (r.rec.result != 0) dropemptyfiles(r.files);  // a failed run leaves no empty file it made
    exitsteps(r);
    h.reset();
  }

  encrun& run() { return h->run; }
  encparams& p() { return h->run.params; }
  encflags& f() { return h->run.flags; }

  tempdir dir;
  std::string prog;
  std::string script;
  std::vector<std::string> ini;
  std::unique_ptr<runharness> h;
};

TEST_F(Setup, AScriptInputIsPreparedEndToEnd) {
  ASSERT_EQ(setup(), 0) << run().rec.detail;
  EXPECT_EQ(p().width, 720);
  EXPECT_EQ(p().height, 576);
  EXPECT_EQ(p().srcframes, 100);
  EXPECT_EQ(p().nframes, 100);
  EXPECT_EQ(p().mbcount, 1620);
  EXPECT_EQ(f().cwidth16, 352);
  EXPECT_EQ(f().srcformat, 1);
  EXPECT_EQ(p().frameratecode, 3);
  EXPECT_DOUBLE_EQ(f().fps, 25.0);
  EXPECT_DOUBLE_EQ(f().duration, 4.0);
  EXPECT_EQ(p().passes, 2);
  EXPECT_FLOAT_EQ(f().sizefactor, 0.75f);
  EXPECT_EQ(p().brclass, 5);  // 5000000 / 1620 = 3086 bit per macroblock
  // Threaded, 15-picture automatic GOPs: 45 ring slots, 16 contexts.
  EXPECT_TRUE(f().smp);
  EXPECT_EQ(p().ringslots, 45);
  EXPECT_EQ(p().ctxslots, 16);
  EXPECT_TRUE(run().mem.allocated);
  EXPECT_GT(p().memmb, 0);
  // The kernels' settings, the header values, the open files.
  EXPECT_EQ(simdconf().lumawidth, 720);
  EXPECT_EQ(simdconf().lumaheight, 576);
  EXPECT_EQ(simdconf().roundmul, 48);
  EXPECT_EQ(run().hdr.horizontal_size_value, 720);
  EXPECT_EQ(run().hdr.bit_rate_value, 20000);
  EXPECT_EQ(run().hdr.vbv_buffer_size_value, 112);
  EXPECT_TRUE(run().files[encunit::stream].isopen());
  EXPECT_TRUE(run().files[encunit::dbs].isopen());
  EXPECT_EQ(run().paths.dbsname, prog + "QV01.dbs");
  EXPECT_EQ(run().paths.flogname, dir / "framelog.txt");
  EXPECT_EQ(run().mats.zigzag[1], 2);
  EXPECT_EQ(run().mats.intrarecip.w[0], 65535 / run().mats.intra.w[0]);
  EXPECT_EQ(run().job.priorityclass.load(), 3);
  // The end of the run deletes the database it held.
  endrun();
  EXPECT_FALSE(fileexists(prog + "QV01.dbs"));
}

// A project file `name` for the stand-in decoder `dll` as the program folder's "DGDecode.dll"
// (none when `dll` is empty); the stand-in describes the project by its name.
std::function<void(Setup&)> project(const std::string& dll, const std::string& name) {
  return [=](Setup& t) {
    t.link("DGDecode.dll", dll.empty() ? "" : fakes + "/" + dll);
    writefile(t.dir / name, "x");
  };
}

TEST_F(Setup, EveryErrorCodeReachesTheRecord) {
  const struct errcase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // added to the settings file
    std::function<void(Setup&)> prepare;
    int code;
  } cases[] = {
      {"settings file that cannot be opened", {"-ini", "@inidir"},
       {}, [](Setup& t) { std::filesystem::create_directory(t.dir / "inidir"); }, 266},
      {"settings value beyond its field", {}, {"*MAXBITRATE 9999999"}, nullptr, 265},
      {"command-line value that cannot be read", {"-b", "5x"}, {}, nullptr, 512},
      {"last frame before the first", {}, {"*FRAMES 10 5"}, nullptr, 267},
      {"no bitrate", {}, {}, [](Setup& t) { t.drop("*BITRATE"); }, 258},
      {"no maximum bitrate", {}, {}, [](Setup& t) { t.drop("*MAXBITRATE"); }, 258},
      {"constant quality without an output", {}, {"*CQ 4"}, [](Setup& t) { t.drop("*OUTFILE"); }, 257},
      {"constant quality at a maximum bitrate without it", {}, {"*CQ_MAXBITRATE 4"},
       [](Setup& t) { t.drop("*MAXBITRATE"); }, 256},
      {"missing input", {"-i", "@none.avs"}, {}, nullptr, 259},
      {"input of another kind", {"-i", "@in.txt"}, {},
       [](Setup& t) { writefile(t.dir / "in.txt", "x"); }, 260},
      {"no script server", {}, {}, [](Setup& t) { t.link("avisynth.dll", ""); }, 1},
      {"script server without an environment", {}, {},
       [](Setup& t) { t.link("avisynth.dll", fakes + "/noenv/avisynth.dll"); }, 2},
      // One from before GetWarnings: refused by the version asked for, never called through it.
      {"script server of an earlier interface", {}, {},
       [](Setup& t) { t.link("avisynth.dll", fakes + "/v3/avisynth.dll"); }, 2},
      {"script that fails", {}, {}, [](Setup& t) { t.script = "Nonsense()\n"; }, 3},
      {"script without video", {}, {}, [](Setup& t) { t.script = "return 1\n"; }, 4},
      {"no project decoder", {"-i", "@p.d2v"}, {}, project("", "p.d2v"), 128},
      {"decoder without closeVideo", {"-i", "@p.d2v"}, {}, project("fakedg_noclose.dll", "p.d2v"), 130},
      {"project that does not open", {"-i", "@null.d2v"}, {}, project("fakedg.dll", "null.d2v"), 131},
      {"project with a zero rate", {"-i", "@zerorate.d2v"}, {}, project("fakedg.dll", "zerorate.d2v"), 132},
      {"project 16 lines high", {"-i", "@plain.d2v"}, {}, project("fakedg.dll", "plain.d2v"), 38},
      {"project of another pixel type", {"-i", "@rgb.d2v"}, {}, project("fakedg.dll", "rgb.d2v"), 280},
      {"no matrix library", {}, {"*ADAPTIVEMATRIX"}, nullptr, 600},
      {"matrix library without EXTMATRIX", {}, {"*ADAPTIVEMATRIX"},
       [](Setup& t) { t.link("matrix.dll", fakes + "/matrix/noexport/matrix.dll"); }, 601},
      {"missing chapter file", {"-chapter", "@none.txt"}, {}, nullptr, 520},
      {"unreadable chapter file", {"-chapter", "@chap.txt"}, {},
       [](Setup& t) { writefile(t.dir / "chap.txt", "12\nabc\n"); }, 518},
      {"frame rate MPEG-2 has no code for", {}, {},
       [](Setup& t) { t.script = blank(720, 576, 100, ", fps=17"); }, 261},
      {"database folder missing", {}, {"*DBPATH " + std::string("/nonexistent/ostrel")}, nullptr, 268},
      {"lossless folder missing", {}, {"*LOSSLESS", "*LLPATH /nonexistent/ostrel"}, nullptr, 271},
      {"output folder missing", {"-o", "@nodir/out.m2v"}, {}, nullptr, 262},
      {"output a pipe", {"-o", "@pipe.m2v"}, {},
       [](Setup& t) { ASSERT_EQ(::mkfifo((t.dir / "pipe.m2v").c_str(), 0600), 0); }, 262},
      {"log folder missing", {"-log", "@nodir/enc.log"}, {}, nullptr, 263},
      {"log that takes no write", {"-log", "/dev/full"}, {}, nullptr, 363},
      {"scene-change list that cannot be made", {}, {"*SCDFILE"},
       [](Setup& t) { std::filesystem::create_directory(t.dir / "out_scd.txt"); }, 527},
      {"frame log that cannot be made", {}, {"*FRAMELOG"},
       [](Setup& t) { std::filesystem::create_directory(t.dir / "framelog.txt"); }, 528},
      {"maximum bitrate beyond the header", {"-maxbitrate", "200000"}, {}, nullptr, 513},
      {"maximum bitrate beyond the header in the settings file", {}, {"*MAXBITRATE 200000"}, nullptr, 265},
  };
  for (const errcase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare) c.prepare(*this);
    if (::testing::Test::HasFatalFailure()) return;
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(setup(c.args), c.code) << run().rec.detail;
    endrun();
    if (c.code == 262 && c.args.size() == 2 && c.args[1] == "@pipe.m2v") {
      EXPECT_TRUE(std::filesystem::is_fifo(dir / "pipe.m2v"));  // never unlinked
    }
  }
}

TEST_F(Setup, ErrorsCarryTheirDetail) {
  // A script server of an earlier interface is refused with its version and the one needed; one
  // that gives no environment at all, with the refusal's words alone.
  link("avisynth.dll", fakes + "/v3/avisynth.dll");
  ASSERT_EQ(setup(), 2);
  EXPECT_EQ(run().rec.detail, ", the library's interface version 3 is older than the 4 needed");
  EXPECT_EQ(errtext(2, run().rec.detail, 0),
            "can't load Avisynth CreateScriptEnvironment, the library's interface version 3 is older than the 4 needed");
  endrun();
  link("avisynth.dll", fakes + "/noenv/avisynth.dll");
  ASSERT_EQ(setup(), 2);
  EXPECT_EQ(run().rec.detail, "");
  endrun();
  link("avisynth.dll", bindir + "/avisynth.dll");
  script = "Nonsense()\n";
  ASSERT_EQ(setup(), 3);
  EXPECT_NE(run().rec.detail.find("Script error"), std::string::npos) << run().rec.detail;
  EXPECT_EQ(run().rec.detail, run().paths.detail);
  script = blank(720, 576);
  ASSERT_EQ(setup({"-maxbitrate", "200000"}), 513);
  EXPECT_EQ(run().rec.detail, ", 200000 outside 0..104857 kbit/s, the most the stream header carries (999999: no maximum)");
  ASSERT_EQ(setup({"-frames", "-5", "10"}), 516);
  EXPECT_EQ(run().rec.detail, ", -5 is below frame 0");
  // A name longer than the 512 characters of a message line keeps its extension: its script is
  // looked for (and here not found), not refused as input of another kind.
  std::string deep = dir.path();
  while (deep.size() < 600) {
    deep += std::string(60, 'd') + "/";
    std::filesystem::create_directory(deep);
  }
  ASSERT_EQ(setup({"-i", deep + "in.avs"}), 259);
  writefile(deep + "in.avs", blank(720, 576));
  EXPECT_EQ(setup({"-i", deep + "in.avs"}), 0) << run().rec.detail;
}

TEST_F(Setup, DiskSpaceAndMemoryComeFromTheHooks) {
  setuphooks hooks;
  hooks.freespace = [](const std::string&, std::uint64_t& bytes) {
    bytes = 1000;
    return true;
  };
  ASSERT_EQ(setup({}, hooks), 540);
  EXPECT_EQ(f().diskneed, 2500000);  // 5000 kbit/s over 4 seconds
  hooks.freespace = [](const std::string&, std::uint64_t& bytes) {
    bytes = 2600000;
    return true;
  };
  EXPECT_EQ(setup({}, hooks), 0);
  hooks.memory = [](std::size_t) { return false; };
  EXPECT_EQ(setup({}, hooks), 269);
  EXPECT_FALSE(run().mem.allocated);
}

TEST_F(Setup, PictureChecksLetTheLastFailingCheckDecide) {
  const struct {
    int w, h;
    const char* extra;   // more BlankClip arguments
    const char* line;    // a settings line
    int code;
  } cases[] = {
      {1912, 1080, "", "", 32},
      {720, 570, "", "", 33},
      {1928, 1088, "", "", 34},   // width not a multiple of 16, then too wide: the later wins
      {1912, 1200, "", "", 35},
      {2000, 1200, "", "", 36},
      {16, 576, "", "", 37},
      {720, 16, "", "", 38},
      {16, 16, "", "", 39},
      {720, 576, ", pixel_type=\"RGB32\"", "", 280},
      {16, 16, ", pixel_type=\"RGB32\"", "", 280},
      {720, 576, "", "*CHROMAFORMAT 4:2:2", 282},
      {720, 576, ", pixel_type=\"YUY2\"", "*CHROMAFORMAT 4:2:2", 0},
      {720, 576, ", pixel_type=\"YUY2\"", "", 0},  // converted to 4:2:0 by the reader
      {720, 576, ", pixel_type=\"YUY2\"", "*CHROMAFORMAT 4:4:4", 283},
      {32, 32, "", "", 0},
      {1920, 1080, "", "", 0},
      {1920, 1152, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + c.extra + c.line);
    SetUp();
    script = blank(c.w, c.h, 10, std::string(", fps=25") + c.extra);
    if (*c.line) ini.push_back(c.line);
    EXPECT_EQ(setup(), c.code) << run().rec.detail;
  }
}

// A frame picture of an interlaced sequence is 2 x ceil(height / 32) macroblock rows high: an odd
// number of rows is coded with one more; a progressive sequence codes the picture as it is. What
// counts is progressive_sequence as the header carries it: pulldown, kept only at 23.976 Hz, turns
// it off.
TEST_F(Setup, CodedHeightOfAnOddNumberOfRows) {
  const struct {
    int h;
    bool progseq;
    bool pulldown;
    const char* rate;  // BlankClip rate arguments
    int coded;
  } cases[] = {
      {240, false, false, "fps=25", 256},
      {240, true, false, "fps=25", 240},
      {480, false, false, "fps=25", 480},
      {576, false, false, "fps=25", 576},
      {1080, false, false, "fps=25", 1088},
      {1136, false, false, "fps=25", 1152},
      {48, false, false, "fps=25", 64},
      {720, true, true, "fps=24000, fps_denominator=1001", 736},
      {720, true, true, "fps=25", 720},  // pulldown dropped at 25 Hz: progressive sequence
      {720, true, false, "fps=24000, fps_denominator=1001", 720},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + (c.progseq ? " progressive" : " interlaced") +
                 (c.pulldown ? " pulldown " : " ") + c.rate);
    SetUp();
    script = blank(352, c.h, 10, std::string(", ") + c.rate);
    if (c.progseq) {
      ini.push_back("*PROGRESSIVE");
      ini.push_back("*PROG_SEQ");
    }
    if (c.pulldown) ini.push_back("*PULLDOWN");
    ASSERT_EQ(setup(), 0) << run().rec.detail;
    EXPECT_EQ(p().dispheight, c.h);
    EXPECT_EQ(p().height, c.coded);
    EXPECT_EQ(p().mbrows, c.coded / 16);
    // Every progressive case of the table that is not padded is a progressive sequence.
    EXPECT_EQ(run().hdr.progressive_sequence, c.progseq && c.coded == c.h ? 1 : 0);
  }
}

TEST_F(Setup, LevelAndDecoderBufferFollowThePicture) {
  const struct {
    int w, h;
    const char* rate;  // BlankClip rate arguments
    const char* line;
    int level, vbvbytes, height, dispheight, videoformat, ratecode;
  } cases[] = {
      {720, 576, "fps=25", "", 1, 229376, 576, 576, 1, 3},
      {720, 576, "fps=25", "*MPEGLEVEL MP@H-14", 2, 917504, 576, 576, 1, 3},
      {720, 576, "fps=25", "*MPEGLEVEL MP@HL", 3, 1222656, 576, 576, 1, 3},
      {720, 480, "fps=30000, fps_denominator=1001", "", 1, 229376, 480, 480, 2, 4},
      {704, 576, "fps=24", "", 1, 229376, 576, 576, 5, 2},
      {736, 576, "fps=25", "", 2, 917504, 576, 576, 1, 3},
      {1440, 1080, "fps=25", "", 2, 917504, 1088, 1080, 1, 3},
      {1440, 1080, "fps=25", "*MPEGLEVEL MP@HL", 3, 1222656, 1088, 1080, 1, 3},
      {1920, 1080, "fps=25", "*MPEGLEVEL MP@ML", 3, 1222656, 1088, 1080, 1, 3},
      {720, 576, "fps=25", "*VBVSIZE 1000000", 1, 1000000 / 16384 * 16384 / 8, 576, 576, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.line);
    SetUp();
    script = blank(c.w, c.h, 20, std::string(", ") + c.rate);
    if (*c.line) ini.push_back(c.line);
    ASSERT_EQ(setup(), 0) << run().rec.detail;
    EXPECT_EQ(p().mpeglevel, c.level);
    EXPECT_EQ(p().vbvbytes, c.vbvbytes);
    EXPECT_EQ(run().hdr.vbv_buffer_size_value, c.vbvbytes * 8 / 16384);
    EXPECT_EQ(p().height, c.height);
    EXPECT_EQ(p().dispheight, c.dispheight);
    EXPECT_EQ(run().hdr.vertical_size_value, c.dispheight);
    EXPECT_EQ(p().mbrows, c.height / 16);
    EXPECT_EQ(f().videoformat, c.videoformat);
    EXPECT_EQ(p().frameratecode, c.ratecode);
  }
}

TEST_F(Setup, ModesOfShortAndLongEncodes) {
  const struct {
    const char* name;
    int frames;
    std::vector<std::string> lines, args;
    std::function<void(const encparams&, const encflags&)> check;
  } cases[] = {
      {"three frames: one-pass constant quality at 4", 3, {}, {},
       [](const encparams& p, const encflags& f) {
         EXPECT_EQ(p.passes, 1);
         EXPECT_TRUE(f.onepasscq);
         EXPECT_FALSE(f.cqmode);
         EXPECT_FLOAT_EQ(f.cqvalue, 4.0f);
         EXPECT_EQ(p.nframes, 3);
         EXPECT_FALSE(f.smp);  // three GOPs' worth of frames are not there
       }},
      {"three frames with *CQ", 3, {"*CQ 7"}, {},
       [](const encparams& p, const encflags& f) {
         EXPECT_EQ(p.passes, 1);
         EXPECT_TRUE(f.cqmode);
         EXPECT_FLOAT_EQ(f.cqvalue, 7.0f);
       }},
      {"*1PASS with 999 frames runs two passes", 999, {"*1PASS"}, {},
       [](const encparams& p, const encflags& f) {
         EXPECT_FALSE(f.vbr1p);
         EXPECT_TRUE(f.vbr1pshort);  // and says so
         EXPECT_EQ(p.passes, 2);
       }},
      {"*1PASS with 1000 frames", 1000, {"*1PASS", "*LOSSLESS"}, {},
       [](const encparams& p, const encflags& f) {
         EXPECT_TRUE(f.vbr1p);
         EXPECT_EQ(p.passes, 1);
         EXPECT_FALSE(f.lossless);
       }},
      {"lossless two-pass", 100, {"*LOSSLESS"}, {},
       [](const encparams&, const encflags& f) { EXPECT_TRUE(f.lossless); }},
      {"lossless dropped in constant quality", 100, {"*LOSSLESS", "*CQ 4"}, {},
       [](const encparams&, const encflags& f) { EXPECT_FALSE(f.lossless); }},
      {"target size beyond the maximum bitrate", 100, {}, {"-filesize", "100000000"},
       [](const encparams& p, const encflags&) { EXPECT_EQ(p.bitrate, 8000000); }},
      {"tiny target size", 100, {}, {"-filesize", "1"},
       [](const encparams& p, const encflags&) { EXPECT_EQ(p.bitrate, 720 * 576 * 25 / 32); }},
      {"target size in range", 100, {}, {"-filesize", "2000"},
       [](const encparams& p, const encflags&) { EXPECT_EQ(p.bitrate, 4096000); }},
      {"frames beyond the source are clamped", 100, {"*FRAMES 90 500"}, {},
       [](const encparams& p, const encflags&) {
         EXPECT_EQ(p.firstframe, 90);
         EXPECT_EQ(p.lastframe, 99);
         EXPECT_EQ(p.nframes, 10);
       }},
      {"one thread: two GOPs of ring", 100, {"*NOSMP", "*GOP 12 2"}, {},
       [](const encparams& p, const encflags& f) {
         EXPECT_FALSE(f.smp);
         EXPECT_EQ(p.ringslots, 24);
         EXPECT_EQ(p.ctxslots, 13);
       }},
      {"time code", 100, {"*TIMECODE 1 2 3 4"}, {},
       [](const encparams& p, const encflags&) { EXPECT_EQ(p.tcstart, ((60 + 2) * 60 + 3) * 25 + 4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script = blank(720, 576, c.frames, ", fps=25");
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    ASSERT_EQ(setup(c.args), 0) << run().rec.detail;
    c.check(p(), f());
  }
}

// Every rate-control mode is prepared: two-pass, one-pass VBR (from 1000 frames on), one-pass
// constant quality (also the one a short encode falls back to) and constant quality with a maximum
// bitrate, and the set-up opens the stream of each.
TEST_F(Setup, EveryModeIsPrepared) {
  const struct {
    const char* name;
    int frames;
    std::vector<std::string> lines, args;
  } cases[] = {
      {"two-pass, the default", 100, {}, {}},
      {"two-pass asked for", 100, {}, {"-2pass"}},
      {"*1PASS under 1000 frames stays two-pass", 999, {"*1PASS"}, {}},
      {"*1PASS", 1000, {"*1PASS"}, {}},
      {"-1pass", 1000, {}, {"-1pass"}},
      {"*CQ_MAXBITRATE", 100, {"*CQ_MAXBITRATE 4"}, {}},
      {"-cq_maxbitrate over *CQ", 100, {"*CQ 4"}, {"-cq_maxbitrate", "4"}},
      {"*CQ", 100, {"*CQ 4"}, {}},
      {"-cq", 100, {}, {"-cq", "6"}},
      {"three frames of two-pass: constant quality", 3, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script = blank(720, 576, c.frames, ", fps=25");
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(setup(c.args), 0) << run().rec.detail;
    EXPECT_TRUE(run().files[encunit::stream].isopen());
  }
}

TEST_F(Setup, PulldownOnlyAt23976) {
  script = blank(720, 480, 100, ", fps=24000, fps_denominator=1001");
  ini.push_back("*PULLDOWN");
  ASSERT_EQ(setup(), 0);
  EXPECT_TRUE(f().pulldown);
  EXPECT_EQ(p().autogoplen, 12);
  EXPECT_EQ(run().hdr.frame_rate_code, 4);  // shown as 29.97
  EXPECT_EQ(run().hdr.tcrate, 30);
  ini.push_back("*AUTOGOP 15");
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(p().autogoplen, 15);
  script = blank(720, 576, 100, ", fps=25");
  ASSERT_EQ(setup(), 0);
  EXPECT_FALSE(f().pulldown);
}

TEST_F(Setup, ForcedQuantisersAndZonesFillTheirTables) {
  ini.insert(ini.end(), {"*FRAMES 10 60", "*QIFORCE 0 20 5", "*QIFORCE 15 30 7", "*QBFORCE 55 80 9",
                         "*ZONE 2", "20 2.0", "40 0.5"});
  ASSERT_EQ(setup(), 0);
  const encmem& m = run().mem;
  EXPECT_EQ(m.forcedqi[10], 5);
  EXPECT_EQ(m.forcedqi[14], 5);
  EXPECT_EQ(m.forcedqi[15], 7);  // a later entry wins
  EXPECT_EQ(m.forcedqi[31], 0);
  EXPECT_EQ(m.forcedqb[60], 9);
  EXPECT_EQ(m.forcedqb[54], 0);
  EXPECT_EQ(m.forcedqp[30], 0);
  EXPECT_FLOAT_EQ(m.zonefactor[19], 1.0f);
  EXPECT_FLOAT_EQ(m.zonefactor[20], 2.0f);
  EXPECT_FLOAT_EQ(m.zonefactor[60], 0.5f);
}

TEST_F(Setup, TemporaryNamesSkipWhatOthersHold) {
  const std::string tmp = dir / "tmp/";
  std::filesystem::create_directory(tmp);
  ini.insert(ini.end(), {"*DBPATH " + tmp.substr(0, tmp.size() - 1), "*LLPATH " + tmp, "*LOSSLESS"});
  // Another encode holds QV01.dbs and QV01.lls; QV03..QV08 are stale leftovers of ended ones.
  filelock dbs1, lls1;
  ASSERT_EQ(dbs1.take(tmp + "QV01.dbs", true), filelock::status::taken);
  ASSERT_EQ(lls1.take(tmp + "QV01.lls", true), filelock::status::taken);
  for (int n = 3; n <= 8; ++n) {
    writefile(tmp + dbscandidate(n), "stale");
    writefile(tmp + llscandidate(n), "stale");
  }
  ASSERT_EQ(setup(), 0) << run().rec.detail;
  EXPECT_EQ(run().paths.dbsname, tmp + "QV02.dbs");
  EXPECT_EQ(run().paths.llsname, tmp + "QV02.lls");
  for (int n = 3; n <= 8; ++n) {
    EXPECT_FALSE(fileexists(tmp + dbscandidate(n))) << n;
    EXPECT_FALSE(fileexists(tmp + llscandidate(n))) << n;
  }
  EXPECT_TRUE(fileexists(tmp + "QV01.dbs"));

  // A second encode in the same folder meanwhile takes the next number...
  filelock other;
  EXPECT_EQ(choosetempname(tmp, dbscandidate, true, other), tmp + "QV03.dbs");
  // ...and the first one's end deletes its own files only.
  endrun();
  EXPECT_FALSE(fileexists(tmp + "QV02.dbs"));
  EXPECT_FALSE(fileexists(tmp + "QV02.lls"));
  EXPECT_TRUE(fileexists(tmp + "QV01.dbs"));
  EXPECT_TRUE(fileexists(tmp + "QV03.dbs"));

  // Once its holder has ended, QV01 is a leftover that the next encode reuses.
  dbs1.release();
  ASSERT_EQ(setup(), 0);
  EXPECT_EQ(run().paths.dbsname, tmp + "QV01.dbs");
  EXPECT_EQ(run().paths.llsname, tmp + "QV02.lls");
}

TEST_F(Setup, TemporaryNamesWhileAnotherProcessHoldsTheFirst) {
  const std::string held = prog + "QV01.dbs";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(held.c_str(), O_RDWR | O_CREAT, 0666);
    const bool ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    char c = ok ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);  // until the parent has seen enough
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(setup(), 0);
  EXPECT_EQ(run().paths.dbsname, prog + "QV02.dbs");
  endrun();
  EXPECT_TRUE(fileexists(held));  // the other encode's file is left alone
  (void)!::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(Setup, ChapterFilesInTheirThreeForms) {
  const struct {
    const char* name;
    std::string text;
    int code;
    std::vector<int> marks;
  } cases[] = {
      {"xml", "<?xml version=\"1.0\"?>\r\n<chapters>\r\n  <framenum>10</framenum>\r\n\r\n"
              "<framenum>2500</framenum>\r\n<other>7</other>\r\n<FRAMENUM>30</FRAMENUM>\r\n"
              "<framenum>50</framenum>\r\n</chapters>\r\n",
       0, {10, 50, 2500}},
      {"xml, a number of ten digits", "<?XML?>\n<framenum>1234567890</framenum>\n", 518, {}},
      {"xml, no number before '<'", "<?xml?>\n<framenum></framenum>\n", 518, {}},
      {"xml, text for the number", "<?xml?>\n<framenum>ab</framenum>\n", 518, {}},
      {"*chapter list", "*CHAPTER 3\n0\n\n1000 5\n2000\n", 0, {0, 1000, 2000}},
      {"*chapter list with text", "*chapter\n12\nabc\n", 518, {}},
      {"plain numbers", "  40\r\n60,70\r\n-5\r\n999999999\r\n", 0, {40, 60}},
      {"blank first line", "\n40\n", 0, {}},
      {"empty file", "", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script = blank(720, 576, 3000, ", fps=25");
    writefile(dir / "chapters.txt", c.text);
    ASSERT_EQ(setup({"-chapter", "@chapters.txt"}), c.code);
    EXPECT_FALSE(run().files[encunit::chapter].isopen());
    if (c.code != 0) continue;
    std::vector<int> marks;
    for (int fr = 0; fr < 3000; ++fr)
      if (run().settings.chapflags[static_cast<std::size_t>(fr)]) marks.push_back(fr);
    EXPECT_EQ(marks, c.marks);
    EXPECT_EQ(p().chapters, static_cast<int>(c.marks.size()));
  }
}

TEST_F(Setup, ChaptersCountWithinTheRangeAndTheLastIFrame) {
  writefile(dir / "chapters.txt", "*chapter\n5\n20\n70\n");
  ini.insert(ini.end(), {"*FRAMES 10 60", "*LASTIFRAME"});
  ASSERT_EQ(setup({"-chapter", "@chapters.txt"}), 0);
  EXPECT_EQ(p().chapters, 2);  // frame 20, and the last frame 60
  EXPECT_EQ(run().settings.chapflags[60], 1);
}

// The set-up writes the log's opening lines (banner, settings, source figures); an existing log
// gets the separator before them.
TEST_F(Setup, LogSeparatorOnlyBeforeAnExistingLog) {
  const std::string log = dir / "enc.log";
  ini.push_back("*LOGFILE " + log);
  ASSERT_EQ(setup(), 0) << run().rec.detail;
  endrun();
  const std::string first = slurp(log);
  const std::string banner = "              | Ostrel - MPEG2 encoder - rel. 0.26 |\n";
  EXPECT_NE(first.find(banner), std::string::npos) << first;
  EXPECT_EQ(first.find('='), std::string::npos) << first;
  ASSERT_EQ(setup(), 0);
  endrun();
  const std::string rule(50, '=');
  const std::string both = slurp(log);
  ASSERT_TRUE(both.starts_with(first));
  EXPECT_EQ(both.substr(first.size()), "\n\n" + rule + "\n" + rule + "\n" + first);
}

TEST_F(Setup, FrameLogHeaders) {
  ini.push_back("*FRAMELOG");
  ASSERT_EQ(setup(), 0);
  endrun();
  EXPECT_EQ(slurp(dir / "framelog.txt"),
            " frame  type  length  enc.type  %   scantype  intraVLC\n" + std::string(54, '-') + "\n");
  ini.back() = "*FRAMELOG PSNR";
  ASSERT_EQ(setup(), 0);
  endrun();
  EXPECT_EQ(slurp(dir / "framelog.txt"),
            " frame  type  length  enc.type  %   scantype  intraVLC  PSNR(Y)   avg. PSNR\n" +
                std::string(75, '-') + "\n");
}

TEST_F(Setup, TheOldOutputGoesButDevicesStay) {
  writefile(dir / "out.m2v", std::string(20000, 'x'));
  ASSERT_EQ(setup(), 0);
  EXPECT_TRUE(run().files.outlock.holds(dir / "out.m2v"));
  endrun();
  EXPECT_EQ(filebytes(dir / "out.m2v"), 0);  // a new stream, nothing of the old one left
  ASSERT_EQ(setup({"-o", "/dev/null"}), 0);
  EXPECT_EQ(run().files[encunit::stream].name(), "/dev/null");
  endrun();
  EXPECT_TRUE(fileexists("/dev/null"));
}

// An output that is a file the encode reads or writes is refused before anything is deleted,
// whatever name or link reaches it; the file keeps every byte.
TEST_F(Setup, AnOutputThatIsAnotherFileOfTheRunIsRefused) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string victim;  // the file the output names, in the test's folder
  } cases[] = {
      {"the script", {"-o", "@in.avs"}, "in.avs"},
      {"a link to the script", {"-o", "@link.m2v"}, "in.avs"},
      {"the script's media file", {"-o", "@src.y4m"}, "src.y4m"},
      {"the log", {"-o", "@enc.log", "-log", "@enc.log"}, "enc.log"},
      {"the settings file", {"-o", "@my.ini", "-ini", "@my.ini"}, "my.ini"},
      {"the chapter file", {"-o", "@chap.txt", "-chapter", "@chap.txt"}, "chap.txt"},
      // The program's own files and the libraries the run loads are files it reads (the links
      // of the program folder are replaced, never the build's libraries they lead to).
      {"the script server the run loaded", {"-o", "@prog/avisynth.dll"}, "prog/avisynth.dll"},
      {"the project decoder", {"-o", "@prog/DGDecode.dll"}, "prog/DGDecode.dll"},
      {"the adaptive-matrix library", {"-o", "@prog/matrix.dll"}, "prog/matrix.dll"},
      {"the program", {"-o", "@prog/Ostrel_026.exe"}, "prog/Ostrel_026.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writefile(prog + "Ostrel_026.exe", "the program");
    writefile(prog + "matrix.dll", "a library");
    test::writey4m(dir / "src.y4m", 4, 64, 64, 420, 25, 1);
    script = "FFVideoSource(\"" + (dir / "src.y4m") + "\")\n";
    writefile(dir / "enc.log", "an old log\n");
    writefile(dir / "chap.txt", "0\n");
    std::string inilines;
    for (const std::string& l : ini) inilines += l + "\n";
    writefile(dir / "my.ini", inilines);
    std::filesystem::remove(dir / "link.m2v");
    std::filesystem::create_symlink(dir / "in.avs", dir / "link.m2v");
    const int64_t before = filebytes(dir / "src.y4m");
    EXPECT_EQ(setup(c.args), 262);
    EXPECT_NE(run().rec.detail.find("is a file that the encode reads or writes"), std::string::npos)
        << run().rec.detail;
    endrun();
    EXPECT_GT(filebytes(dir / c.victim), 0);
    EXPECT_EQ(filebytes(dir / "src.y4m"), before);
  }
}

// The log, the frame log ("framelog.txt" in the output's folder) and the scene-change list are
// refused, like the output, when they name a file the encode reads or another file it writes:
// each file keeps every byte.
TEST_F(Setup, ALogOrListThatIsAnotherFileOfTheRunIsRefused) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::string victim;  // in the test's folder
    int code;
  } cases[] = {
      {"log: the script", {"-log", "@in.avs"}, {}, "in.avs", 263},
      {"log: the settings file", {"-log", "@prog/QV.ini"}, {}, "prog/QV.ini", 263},
      {"log: the chapter file", {"-log", "@chap.txt", "-chapter", "@chap.txt"}, {}, "chap.txt", 263},
      {"log: the script's media file", {"-log", "@src.y4m"}, {}, "src.y4m", 263},
      {"log: the script server", {"-log", "@prog/avisynth.dll"}, {}, "prog/avisynth.dll", 263},
      {"log: the project decoder", {"-log", "@prog/DGDecode.dll"}, {}, "prog/DGDecode.dll", 263},
      {"log: the program", {"-log", "@prog/Ostrel_026.exe"}, {}, "prog/Ostrel_026.exe", 263},
      {"log: the matrix library", {"-log", "@prog/matrix.dll"}, {}, "prog/matrix.dll", 263},
      {"frame log: the chapter file", {"-chapter", "@framelog.txt"}, {"*FRAMELOG"}, "framelog.txt", 528},
      {"frame log: the settings file", {"-ini", "@framelog.txt"}, {"*FRAMELOG"}, "framelog.txt", 528},
      {"frame log: the log", {"-log", "@framelog.txt"}, {"*FRAMELOG"}, "framelog.txt", 528},
      {"scene-change list: the chapter file", {"-chapter", "@out_scd.txt"}, {"*SCDFILE"}, "out_scd.txt", 527},
      {"scene-change list: the log", {"-log", "@out_scd.txt"}, {"*SCDFILE"}, "out_scd.txt", 527},
      {"log: the temporary database", {"-log", "@QV01.dbs"}, {"*DBPATH @"}, "QV01.dbs", 263},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Copies of the program's files, so that nothing of the build is at stake.
    for (const char* lib : {"avisynth.dll", "DGDecode.dll"}) {
      std::filesystem::remove(prog + lib);
      std::filesystem::copy_file(bindir + "/" + lib, prog + lib);
    }
    writefile(prog + "Ostrel_026.exe", "the program");
    writefile(prog + "matrix.dll", "a library");
    test::writey4m(dir / "src.y4m", 4, 64, 64, 420, 25, 1);
    script = "FFVideoSource(\"" + (dir / "src.y4m") + "\")\n";
    writefile(dir / "chap.txt", "0\n");
    for (std::string l : c.lines) {
      if (l.ends_with(" @")) l = l.substr(0, l.size() - 1) + dir.path();
      ini.push_back(l);
    }
    if (c.victim != "in.avs" && c.victim != "src.y4m" && !c.victim.starts_with("prog/") && c.victim != "QV01.dbs") {
      // The victim is a chapter file, a settings file, a script or an old log by its case.
      std::string text = "0\n";
      if (c.args[0] == "-ini") {
        text.clear();
        for (const std::string& l : ini) text += l + "\n";
      }
      writefile(dir / c.victim, text);
    }
    prepare(c.args, false);
    const std::string victim = dir / c.victim;
    const std::string before = slurp(victim);
    ASSERT_TRUE(!before.empty() || c.victim == "QV01.dbs");
    setupenc(run(), run().rec, {});
    EXPECT_EQ(run().rec.result, c.code) << run().rec.detail;
    EXPECT_NE(run().rec.detail.find(victim + " is a file that the encode reads or writes"), std::string::npos)
        << run().rec.detail;
    endrun();
    EXPECT_EQ(slurp(victim), before);
  }
}

// The streams of a project are files the run reads, whether the project is the input or a
// script reads it with MPEG2Source, and whichever of its streams is named.
TEST_F(Setup, AnOutputOrLogThatIsAStreamOfTheProjectIsRefused) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const std::string s1 = dir / "s1.m2v", s2 = dir / "s2.m2v";
  ASSERT_TRUE(test::makempeg2({{s1, "mpeg2video", 420}}, 24, 64, 48));
  ASSERT_TRUE(test::makempeg2({{s2, "mpeg2video", 420}}, 24, 64, 48));
  test::writed2v(dir / "p.d2v", {s1, s2});
  const std::string one = slurp(s1), two = slurp(s2);
  // A project of many streams (copies of the first), each of which is one file of its own.
  constexpr int many = 300;
  std::vector<std::string> copies;
  for (int k = 1; k <= many; ++k) {
    copies.push_back(dir / ("many" + std::to_string(k) + ".m2v"));
    std::filesystem::copy_file(s1, copies.back(), std::filesystem::copy_options::overwrite_existing);
  }
  test::writed2v(dir / "many.d2v", copies);
  const struct {
    const char* name;
    std::vector<std::string> args;
    int code;
    rlim_t openfiles = 0;  // the soft limit of open files during the set-up, when not 0
  } cases[] = {
      {"output: the first stream", {"-i", "@p.d2v", "-o", "@s1.m2v"}, 262},
      {"output: the second stream", {"-i", "@p.d2v", "-o", "@s2.m2v"}, 262},
      {"output: a stream of a script's project", {"-o", "@s2.m2v"}, 262},
      {"log: the first stream", {"-i", "@p.d2v", "-log", "@s1.m2v"}, 263},
      {"log: a stream of a script's project", {"-log", "@s1.m2v"}, 263},
      {"output: the last stream of a project of many", {"-i", "@many.d2v", "-o", "@many300.m2v"}, 262},
      {"log: stream 257 of a project of many", {"-i", "@many.d2v", "-log", "@many257.m2v"}, 263},
      {"output: the last stream of many, the limit of open files below them",
       {"-i", "@many.d2v", "-o", "@many300.m2v"}, 262, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script = "MPEG2Source(\"" + (dir / "p.d2v") + "\")\n";
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    if (c.openfiles) {
      rlimit low = was;
      low.rlim_cur = c.openfiles;
      ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    EXPECT_EQ(setup(c.args), c.code) << run().rec.detail;
    ::setrlimit(RLIMIT_NOFILE, &was);
    EXPECT_NE(run().rec.detail.find("is a file that the encode reads or writes"), std::string::npos)
        << run().rec.detail;
    endrun();
    EXPECT_EQ(slurp(s1), one);
    EXPECT_EQ(slurp(s2), two);
    for (const std::string& copy : copies) ASSERT_EQ(slurp(copy), one) << copy;
  }
}

// A project at every limit of open files from the lowest at which the set-up gets as far as the
// project's library (it has read its settings and holds the output's lock) up to one above what the
// project needs: where the library, a file's reference or the one descriptor more that reads the
// files does not fit, the set-up ends with the limit, what the project needs, what the program
// holds beside it and the limit, never with a library not found or a stream that is no media;
// where they fit, the set-up goes on past the project. So for every other file the set-up opens:
// below the project's limits the settings file (the program folder's or the one -ini names), never
// read as if it were missing; above them each of the encoder's own files, one limit after the other
// (the script server's library, the temporary names, the two-pass database, the lossless file, the
// log, the scene-change list, the frame log and the stream), with the file and the numbers. The
// project of 1000 files holds two streams (an elementary stream in 999 pieces, then a transport
// stream). In child processes, whose limits are lowered for good.
TEST_F(Setup, AProjectAtEveryLimitOfOpenFilesOpensOrSaysWhatItNeeds) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "the ffmpeg program is not installed";
  const std::string es = dir / "es.m2v", ts = dir / "ts.ts";
  ASSERT_TRUE(test::makempeg2({{es, "mpeg2video", 420}, {ts, "mpegts", 420}}, 24, 64, 48));
  test::writed2v(dir / "one.d2v", {es});
  const std::string bytes = slurp(es);
  std::vector<std::string> files;
  for (std::size_t k = 0; k < 999; ++k) {
    files.push_back(dir / ("many" + std::to_string(k) + ".m2v"));
    writefile(files.back(), bytes.substr(bytes.size() * k / 999, bytes.size() * (k + 1) / 999 - bytes.size() * k / 999));
  }
  files.push_back(ts);
  test::writed2v(dir / "many.d2v", files);
  std::string settings;
  for (const std::string& l : ini) settings += l + "\r\n";
  writefile(dir / "named.ini", settings);
  const std::string refs = ": Too many open files (the project's 1000 source files need 1000 open files";
  // The encoder's own files, each of the script's run: the log, the scene-change list, the frame log
  // and the lossless file beside the stream and the two-pass database.
  const std::vector<std::string> own{"*LOGFILE " + (dir / "run.log"), "*SCDFILE", "*FRAMELOG", "*LOSSLESS"};
  const std::string opening = ": Too many open files (opening it needs one open file";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // added to the settings file
    std::size_t free;                // descriptors free below the limit as the set-up begins
    int code;                        // 0: any code of a step after the input
    std::string detail;
    std::size_t kept;  // descriptors the set-up took and holds where it stops, beside those it began with
  } rows[] = {
      {"none for the settings file", {"-i", "@one.d2v"}, {}, 0, 266,
       ", " + prog + "QV.ini: Too many open files (reading it needs one open file", 0},
      {"none for the settings file -ini names", {"-ini", "@named.ini", "-i", "@one.d2v"}, {}, 0, 266,
       ", " + (dir / "named.ini") + ": Too many open files (reading it needs one open file", 0},
      {"none for the library", {"-i", "@one.d2v"}, {}, 1, 128,
       ", cannot load \"" + prog + "DGDecode.dll\": Too many open files (loading it needs one open file", 1},
      {"one file: its reference, not its reading", {"-i", "@one.d2v"}, {}, 2, 131,
       ", cannot read \"" + es + "\": Too many open files (the project's 1 source file needs 1 open file and one "
       "more to read it,", 1},
      {"one file", {"-i", "@one.d2v"}, {}, 3, 0, "", 0},
      {"1000 files: all references but one", {"-i", "@many.d2v"}, {}, 1000, 131, ", cannot open \"" + ts + "\"" + refs, 1},
      {"1000 files: their references, not their reading", {"-i", "@many.d2v"}, {}, 1001, 131,
       ", cannot read \"" + files[0] + "\"" + refs + " and one more to read them,", 1},
      {"1000 files, then none for the two-pass database's name", {"-i", "@many.d2v"}, {}, 1002, 268,
       ", no temporary file can be made in " + prog + ": Too many open files (making one needs one open file", 1002},
      {"1000 files, then none for the two-pass database", {"-i", "@many.d2v"}, {}, 1003, 268,
       ", " + prog + "QV01.dbs" + opening, 1003},
      {"the locks of the four files written, then none for the script server", {}, own, 4, 1,
       ", cannot load \"" + prog + "avisynth.dll\": Too many open files (loading it needs one open file", 4},
      {"the database's name, then none for the lossless file's", {}, own, 5, 271,
       ", no temporary file can be made in " + prog + ": Too many open files (making one needs one open file", 5},
      {"none for the two-pass database", {}, own, 6, 268, ", " + prog + "QV01.dbs" + opening, 6},
      {"none for the lossless file", {}, own, 7, 271, ", " + prog + "QV01.lls" + opening, 7},
      {"none for the log", {}, own, 8, 263, ", " + (dir / "run.log") + opening, 8},
      {"none for the scene-change list", {}, own, 9, 527, ", " + (dir / "out_scd.txt") + opening, 9},
      {"none for the frame log", {}, own, 10, 528, ", " + (dir / "framelog.txt") + opening, 10},
      {"none for the stream", {}, own, 11, 262, ", " + (dir / "out.m2v") + opening, 11},
  };
  const std::vector<std::string> base = ini;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row begins without the files an earlier one wrote.
    for (const std::string& name : {dir / "out.m2v", dir / "run.log", dir / "out_scd.txt", dir / "framelog.txt",
                                    prog + "QV01.dbs", prog + "QV01.lls"})
      std::filesystem::remove(name);
    ini = base;
    ini.insert(ini.end(), row.lines.begin(), row.lines.end());
    // The settings file and the script are written before the limit is lowered.
    prepare(row.args, false);
    // The limit, the set-up's result and its detail.
    const std::string said = underfilelimit(leavefree{row.free}, [&](rlim_t limit) {
      setupenc(run(), run().rec, {});
      return std::to_string(limit) + " " + std::to_string(run().rec.result) + " " + run().rec.detail;
    });
    std::size_t end = 0;
    const rlim_t limit = std::stoul(said, &end);
    const int code = std::stoi(said.substr(end + 1));
    const std::string detail = said.substr(said.find(' ', end + 1) + 1);
    if (row.code == 0) {
      EXPECT_NE(code, 128) << detail;
      EXPECT_NE(code, 131) << detail;
      continue;
    }
    const std::size_t held = limit - row.free + row.kept;
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(detail, row.detail + " beside the " + std::to_string(held) +
                          " the program holds open, over the limit of open files, " + std::to_string(limit) + ")");
  }
}

// An old output stays whole when a later check of the set-up fails; it goes only when every
// check has passed.
TEST_F(Setup, TheOldOutputStaysWhenALaterCheckFails) {
  const std::string old(20000, 'x');
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int code;
  } cases[] = {
      {"log folder missing", {"-log", "@nodir/enc.log"}, {}, 263},
      {"frame log that cannot be made", {}, {"*FRAMELOG"}, 528},
      {"database folder missing", {}, {"*DBPATH /nonexistent/ostrel"}, 268},
      {"a maximum of 0 where the mode uses it", {"-maxbitrate", "0"}, {}, 513},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.code == 528) std::filesystem::create_directory(dir / "framelog.txt");
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    writefile(dir / "out.m2v", old);
    EXPECT_EQ(setup(c.args), c.code);
    endrun();
    EXPECT_EQ(filebytes(dir / "out.m2v"), static_cast<int64_t>(old.size()));
  }
}

// The log's opening lines are written by the set-up: a new log on a disk that takes no more bytes
// (a file size limit stands in for the full disk) fails the set-up, and the old output is whole.
TEST_F(Setup, TheOldOutputStaysWhenTheLogTakesNoWrite) {
  const std::string old(20000, 'x');
  writefile(dir / "out.m2v", old);
  prepare({"-log", "@enc.log"}, false);
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  void (*had)(int) = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending us
  rlimit small = was;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  setupenc(run(), run().rec, {});
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, had);
  EXPECT_EQ(run().rec.result, 363);
  EXPECT_EQ(run().rec.detail, ", " + (dir / "enc.log") + ": File too large");
  endrun();
  EXPECT_EQ(slurp(dir / "out.m2v"), old);
}

// A stop asked for during the set-up (taken by the dialog's signal thread, or still waiting to be
// taken by a silent run) ends the set-up quietly before the old output is touched.
TEST_F(Setup, AStopDuringTheSetUpLeavesTheOutputAlone) {
  const std::string old(20000, 'x');
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "taken by the signal thread" : "waiting");
    writefile(dir / "out.m2v", old);
    prepare({}, taken);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    if (taken) {
      run().job.stopsignal.store(SIGTERM);
    } else {
      ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
      ASSERT_EQ(::pthread_kill(::pthread_self(), SIGUSR1), 0);
    }
    setupenc(run(), run().rec, {});
    if (!taken) {
      const timespec none{0, 0};
      EXPECT_EQ(::sigtimedwait(&usr1, nullptr, &none), SIGUSR1);
      ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    }
    EXPECT_EQ(run().rec.result, -1);
    EXPECT_FALSE(run().files[encunit::stream].isopen());
    endrun();
    EXPECT_EQ(slurp(dir / "out.m2v"), old);
  }
}

// The output is locked like the temporary files: a second encode to it (another process) is
// refused with its reason, and the stream of the first is left alone.
TEST_F(Setup, ASecondEncodeToTheSameOutputIsRefused) {
  const std::string out = dir / "out.m2v";
  // The lock of this encode's output, as another process finds it.
  ASSERT_EQ(setup(), 0) << run().rec.detail;
  const pid_t probe = ::fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    filelock other;
    ::_exit(other.take(out, false) == filelock::status::busy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(probe, &status, 0), probe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  endrun();

  // Another process's encode holds the output: this one is refused and touches nothing.
  writefile(out, "old");
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    filelock other;
    const char ok = other.take(out, false) == filelock::status::taken ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    char c;
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  EXPECT_EQ(setup(), 262);
  EXPECT_EQ(run().rec.detail, ", " + out + " is being written by another encode");
  endrun();
  ::close(done[1]);
  ::close(ready[0]);
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(slurp(out), "old");
}

// A run that ends in failure (or is stopped) before any picture reached the stream leaves no
// empty output behind; one that wrote some of it keeps what it wrote.
TEST_F(Setup, AFailedRunRemovesTheEmptyOutputItMade) {
  for (const int written : {0, 4096}) {
    SCOPED_TRACE(written);
    writefile(dir / "out.m2v", "old");
    prepare({}, false);
    encrun& r = run();
    encstages st;
    st.setupenc = [&r](stagerec& rec) { setupenc(r, rec, {}); };
    st.stagedone = [&r](stagerec& rec) { stagedone(r, rec); };
    st.pass1job = [&r, written](stagerec& rec) {
      if (written > 0) r.files[encunit::stream].writeat(0, std::vector<uint8_t>(written, 1));
      rec.result = 700;  // a failure of the first stage
      stagedone(r, rec);
    };
    st.pass2job = [](stagerec&) {};
    st.encdone = [](stagerec&) {};
    EXPECT_EQ(runsilent(r, st), 1);
    EXPECT_EQ(filebytes(dir / "out.m2v"), written > 0 ? written : -1);
    endrun();
  }
}

// Messages name the file and say why it could not be used; the required inputs name those
// missing; a chapter file's error gives the line and the reason.
// "@/" in a text stands for the test's folder.
std::string infolder(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find("@/")) != std::string::npos;) text.replace(at, 2, folder);
  return text;
}

// Every encode's set-up deletes the unheld temporary-name candidates of its folders, so no file
// the run writes may take one of those names, by any name or link.
TEST_F(Setup, NamesKeptForTemporaryFilesAreRefusedForTheFilesWritten) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::string link;    // a link of that name in the test's folder leads to `target`
    std::string target;  // the candidate reached
    std::string named;   // the name the message gives
    int code;
  } cases[] = {
      {"output: a database name of the program's folder", {"-o", "@prog/QV02.dbs"}, {}, "", "prog/QV02.dbs",
       "prog/QV02.dbs", 262},
      {"output: a lossless name of *LLPATH", {"-o", "@ll/QV08.lls"}, {"*LLPATH @/ll"}, "", "ll/QV08.lls", "ll/QV08.lls",
       262},
      {"log: a database name", {"-log", "@prog/QV03.dbs"}, {}, "", "prog/QV03.dbs", "prog/QV03.dbs", 263},
      {"log: a lossless name in the database's folder", {"-log", "@db/QV05.lls"}, {"*DBPATH @/db"}, "", "db/QV05.lls",
       "db/QV05.lls", 263},
      {"scene-change list: a link to a database name", {}, {"*SCDFILE"}, "out_scd.txt", "prog/QV04.dbs",
       "out_scd.txt", 527},
      {"frame log: a link to a lossless name", {}, {"*FRAMELOG"}, "framelog.txt", "prog/QV06.lls", "framelog.txt",
       528},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::filesystem::create_directory(dir / "ll");
    std::filesystem::create_directory(dir / "db");
    for (const std::string& l : c.lines) ini.push_back(infolder(l, dir.path()));
    if (!c.link.empty()) std::filesystem::create_symlink(dir / c.target, dir / c.link);
    EXPECT_EQ(setup(c.args), c.code) << run().rec.detail;
    EXPECT_EQ(run().rec.detail, ", " + (dir / c.named) + " is a name kept for temporary files");
    endrun();
    EXPECT_FALSE(fileexists(dir / c.target));
    if (!c.link.empty()) std::filesystem::remove(dir / c.link);
  }
}

// What the program's folder holds of the program (its programs, libraries and links, the folder
// of the project decoder's libraries and all in it) is never written, by any name or link; a file
// of the user's own in that folder is. A new name that would be one of them (a program's or a
// library's name in the program's folder, any name in its decoder folder) is kept for the program,
// and the message says so rather than call it one of the program's files.
TEST_F(Setup, TheProgramsFilesAreRefusedForTheFilesWritten) {
  const std::string isprogram = " is one of the program's files";
  const std::string newinfolder = " lies in the program's folder and is kept for the program";
  const std::string newindecoder = " lies in the program's decoder folder and is kept for the program";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::string link;    // a link of that name in the test's folder leads to `victim`
    std::string victim;  // in the test's folder
    std::string named;
    int code;
    std::string why;  // after the name; "@/" for the test's folder
  } cases[] = {
      {"output: the front-end", {"-o", "@prog/Pavlune"}, {}, "", "prog/Pavlune", "prog/Pavlune", 262, isprogram},
      {"output: a library of the decoder folder", {"-o", "@prog/DGDecode/DGDecode10.dll"}, {}, "",
       "prog/DGDecode/DGDecode10.dll", "prog/DGDecode/DGDecode10.dll", 262, isprogram},
      {"output: a library by its version name", {"-o", "@prog/libquant.so.1"}, {}, "", "prog/libquant.so.1",
       "prog/libquant.so.1", 262, isprogram},
      {"output: a link of the program's folder", {"-o", "@prog/encoder"}, {}, "", "prog/encoder", "prog/encoder", 262,
       isprogram},
      {"output: another name (a hard link) of the front-end", {"-o", "@hard.m2v"}, {}, "", "prog/Pavlune", "hard.m2v",
       262, isprogram},
      {"log: the front-end", {"-log", "@prog/Pavlune"}, {}, "", "prog/Pavlune", "prog/Pavlune", 263, isprogram},
      {"log: a link to a decoder library", {"-log", "@dg.log"}, {}, "dg.log", "prog/DGDecode/DGDecode10.dll", "dg.log",
       263, isprogram},
      {"scene-change list: a link to a library", {}, {"*SCDFILE"}, "out_scd.txt", "prog/libquant.so.1", "out_scd.txt",
       527, isprogram},
      {"frame log: a link to the front-end", {}, {"*FRAMELOG"}, "framelog.txt", "prog/Pavlune", "framelog.txt", 528,
       isprogram},
      // New names: nothing of the program is there yet, and none is made.
      {"output: a new name in the decoder folder", {"-o", "@prog/DGDecode/new.m2v"}, {}, "", "",
       "prog/DGDecode/new.m2v", 262, newindecoder},
      {"output: a new library name in the program's folder", {"-o", "@prog/new.so"}, {}, "", "", "prog/new.so", 262,
       newinfolder},
      {"log: a new program name in the program's folder", {"-log", "@prog/new.exe"}, {}, "", "", "prog/new.exe", 263,
       newinfolder},
      {"output: a link to a new library name in the program's folder", {"-o", "@newlib.m2v"}, {}, "newlib.m2v",
       "prog/new.so.1", "newlib.m2v", 262, " leads to @/prog/new.so.1, which" + newinfolder},
      {"output: a file of the user's own in the program's folder", {"-o", "@prog/mine.m2v"}, {}, "", "", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    for (const char* made : {"prog/encoder", "hard.m2v", "prog/mine.m2v"}) std::filesystem::remove(dir / made);
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    writefile(prog + "Pavlune", "the front-end");
    std::filesystem::permissions(prog + "Pavlune", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(prog + "DGDecode");
    writefile(prog + "DGDecode/DGDecode10.dll", "a decoder library");
    writefile(prog + "libquant.so.1", "a library");
    writefile(dir / "data.bin", "what a link of the program's folder leads to");
    std::filesystem::create_symlink(dir / "data.bin", prog + "encoder");
    std::filesystem::create_hard_link(prog + "Pavlune", dir / "hard.m2v");
    if (!c.link.empty()) std::filesystem::create_symlink(dir / c.victim, dir / c.link);
    const std::string before = c.victim.empty() ? std::string() : slurp(dir / c.victim);
    EXPECT_EQ(setup(c.args), c.code) << run().rec.detail;
    if (c.code != 0) {
      EXPECT_EQ(run().rec.detail, ", " + (dir / c.named) + infolder(c.why, dir.path()));
    }
    endrun();
    if (!c.victim.empty()) {
      EXPECT_EQ(slurp(dir / c.victim), before);
    }
    if (c.code != 0 && c.why != isprogram) {
      EXPECT_FALSE(fileexists(dir / (c.victim.empty() ? c.named : c.victim)));
    }
  }
}

// The output's lock is taken at the start of the set-up: a second encode to the same output is
// refused while the first is still in its set-up (here held inside it by its disk-space query, in
// another process), and the old output is touched by the first only.
TEST_F(Setup, ASecondEncodeIsRefusedWhileTheFirstIsInItsSetUp) {
  const std::string out = dir / "out.m2v";
  writefile(out, "old");
  int inside[2], goon[2];
  ASSERT_EQ(::pipe(inside), 0);
  ASSERT_EQ(::pipe(goon), 0);
  std::fflush(nullptr);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    setuphooks hooks;
    hooks.freespace = [&](const std::string&, std::uint64_t& bytes) {
      (void)!::write(inside[1], "i", 1);
      pollfd p{goon[0], POLLIN, 0};
      ::poll(&p, 1, 30000);  // the other encode answers at once; bounded all the same
      bytes = std::uint64_t{1} << 40;
      return true;
    };
    const int result = setup({}, hooks);
    endrun();
    ::_exit(result == 0 ? 0 : 1);
  }
  pollfd p{inside[0], POLLIN, 0};
  const bool insetup = ::poll(&p, 1, 30000) == 1;
  EXPECT_TRUE(insetup);
  if (insetup) {
    EXPECT_EQ(setup(), 262);
    EXPECT_EQ(run().rec.detail, ", " + out + " is being written by another encode");
    endrun();
    EXPECT_EQ(slurp(out), "old");
  }
  (void)!::write(goon[1], "g", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(filebytes(out), 0);  // the first encode's new stream
  for (int fd : {inside[0], inside[1], goon[0], goon[1]}) ::close(fd);
}

// Every file an encode writes is locked as its output is: another encode's log, frame log,
// scene-change list, stream or database is refused with its own code and left as it is.
TEST_F(Setup, FilesThatAnotherEncodeWritesAreRefused) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::string victim;  // held by the other encode, in the test's folder
    int code;
  } cases[] = {
      {"log: the other's log", {"-log", "@enc.log"}, {}, "enc.log", 263},
      {"frame log: the other's frame log", {}, {"*FRAMELOG"}, "framelog.txt", 528},
      {"scene-change list: the other's list", {}, {"*SCDFILE"}, "out_scd.txt", 527},
      {"output: the other's log", {"-o", "@enc.log"}, {}, "enc.log", 262},
      {"log: the other's stream", {"-log", "@other.m2v"}, {}, "other.m2v", 263},
      {"log: the other's database", {"-log", "@otherdb/QV01.dbs"}, {}, "otherdb/QV01.dbs", 263},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::filesystem::create_directory(dir / "otherdb");
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    const std::string victim = dir / c.victim;
    writefile(victim, "the other encode's file\n");
    filelock other;
    ASSERT_EQ(other.take(victim, false), filelock::status::taken);
    EXPECT_EQ(setup(c.args), c.code) << run().rec.detail;
    EXPECT_EQ(run().rec.detail, ", " + victim + " is being written by another encode");
    endrun();
    EXPECT_EQ(slurp(victim), "the other encode's file\n");
  }
}

// The files a running encode writes are held by it, each as another encode finds it.
TEST_F(Setup, TheFilesARunWritesAreLocked) {
  ini.insert(ini.end(), {"*FRAMELOG", "*SCDFILE"});
  ASSERT_EQ(setup({"-log", "@enc.log"}), 0) << run().rec.detail;
  for (const char* name : {"out.m2v", "enc.log", "framelog.txt", "out_scd.txt"}) {
    SCOPED_TRACE(name);
    filelock probe;
    EXPECT_EQ(probe.take(dir / name, false), filelock::status::busy);
  }
}

// A set-up that fails or is stopped leaves every file it was to write as it found it and makes no
// empty file: no frame log or scene-change list emptied or made, no log that took nothing, and
// nothing written through a link to a missing file. That holds for a failure of the output (a
// pipe, a folder) and of the frame log's own header, the set-up's last steps, too, and for an old
// output that can be neither replaced nor written in place, found out only at the last step, or an
// exception between the new stream's making and its placing. A refusal of the files to be written
// reaches the log (once the run ends), and only it: no opening lines.
TEST_F(Setup, ASetUpThatFailsOrIsStoppedLeavesTheFilesAsItFoundThem) {
  enum class end {
    stop, checks, nomemory, fulldisk, outpipe, outfolder, outimmutable, throwsatplacing, fixedatplacing,
    folderatplacing,
  };
  const std::string separator = "\n\n" + std::string(50, '=') + "\n" + std::string(50, '=') + "\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, std::string>> old;  // files there before, with their content
    end how;
    int code;
    std::vector<std::string> absent;  // in the test's folder
    std::string detail;               // "@/" for the test's folder; not checked when empty
    std::string oldlog;               // what enc.log held before; none there when empty
    std::string log;                  // what enc.log holds once the run ended; not checked when empty
  } cases[] = {
      {"a late stop keeps the old frame log and list", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}, {"out.m2v", "old"}}, end::stop, -1, {}, ""},
      {"a late stop makes no frame log, list or stream", {}, {"*FRAMELOG", "*SCDFILE"}, {}, end::stop, -1,
       {"framelog.txt", "out_scd.txt", "out.m2v"}, ""},
      {"a failure after the files are opened makes none", {"-log", "@new.log"}, {"*FRAMELOG", "*SCDFILE"}, {},
       end::nomemory, 269, {"framelog.txt", "out_scd.txt", "new.log", "out.m2v"}, ""},
      {"a new log on a disk that takes nothing", {"-log", "@new.log"}, {}, {{"out.m2v", "old"}}, end::fulldisk, 363,
       {"new.log"}, ""},
      {"a log made through a link, then a missing input", {"-log", "@dangling.log", "-i", "@none.avs"}, {}, {},
       end::checks, 259, {"nothere.txt", "out.m2v"}, ""},
      {"a log that links to the missing output", {"-o", "@nothere.txt", "-log", "@dangling.log"}, {}, {}, end::checks,
       262, {"nothere.txt"},
       ", @/nothere.txt is a file that the encode reads or writes (as the log @/dangling.log)"},
      {"an output that is a pipe keeps the old frame log and list", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}}, end::outpipe, 262, {},
       ", @/out.m2v cannot be written at any position (a pipe?)"},
      {"an output that is a folder keeps the old frame log and list", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}}, end::outfolder, 262, {},
       ", @/out.m2v: @/out.m2v is a folder"},
      {"a frame log on a disk that takes nothing keeps the old lists and output", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}, {"out.m2v", "old"}}, end::fulldisk, 528,
       {}, ", @/framelog.txt: File too large"},
      {"a new frame log on a disk that takes nothing is not left", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"out_scd.txt", "100\n"}, {"out.m2v", "old"}}, end::fulldisk, 528, {"framelog.txt"}, ""},
      // An old output that can be neither replaced nor written: found out when the stream is
      // opened, which the checks of the files to be written cannot tell.
      {"an old output that is immutable keeps the old frame log and list", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}, {"out.m2v", "old"}}, end::outimmutable, 262,
       {}, ", @/out.m2v: Operation not permitted"},
      {"an output that is a pipe: the old log gets the error alone", {"-log", "@enc.log"}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}}, end::outpipe, 262, {}, "", "old log line\n",
       "old log line\n" + separator + " *** ERROR, can't open m2v file, @/out.m2v cannot be written at any position (a pipe?)\n"},
      {"an output that is a folder: the old log gets the error alone", {"-log", "@enc.log"}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}}, end::outfolder, 262, {}, "",
       "old log line\n", "old log line\n" + separator + " *** ERROR, can't open m2v file, @/out.m2v: @/out.m2v is a folder\n"},
      {"an output that is a folder: a new log holds the error alone", {"-log", "@enc.log"}, {}, {}, end::outfolder, 262,
       {}, "", "", " *** ERROR, can't open m2v file, @/out.m2v: @/out.m2v is a folder\n"},
      {"an output that is the input: the log gets the error", {"-o", "@in.avs", "-log", "@enc.log"}, {"*SCDFILE"}, {},
       end::checks, 262, {"in_scd.txt"}, "", "",
       " *** ERROR, can't open m2v file, @/in.avs is a file that the encode reads or writes\n"},
      {"an exception between making the new stream and placing it", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n"}, {"out_scd.txt", "100\n"}, {"out.m2v", "old"}}, end::throwsatplacing,
       269, {}, ", out of memory while setting up the encode"},
      {"an old output that becomes immutable as the new stream takes its place", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n" + std::string(70000, 'x') + "\n"}, {"out_scd.txt", "100\n"}, {"out.m2v", "old"}},
       end::fixedatplacing, 262, {},
       ", @/out.m2v: the new stream could not be renamed over it (Operation not permitted), and it cannot be written "
       "in place (Operation not permitted)"},
      // The same wherever attributes cannot be set: the old output (not among the files compared,
      // being written here) is a folder by then, which takes neither the rename nor the stream.
      {"an old output that becomes a folder as the new stream takes its place", {}, {"*FRAMELOG", "*SCDFILE"},
       {{"framelog.txt", "the old frame log\n" + binaryline(70000) + "\n"}, {"out_scd.txt", "100\n250\n"}},
       end::folderatplacing, 262, {},
       ", @/out.m2v: the new stream could not be renamed over it (Is a directory), and it cannot be written in "
       "place (@/out.m2v is a folder)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    for (const auto& [name, text] : c.old) writefile(dir / name, text);
    if (c.how == end::outpipe) {
      ASSERT_EQ(::mkfifo((dir / "out.m2v").c_str(), 0600), 0);
    }
    if (c.how == end::outfolder) std::filesystem::create_directory(dir / "out.m2v");
    if (c.how == end::outimmutable && !setattribute(dir / "out.m2v", FS_IMMUTABLE_FL, true)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": the immutable attribute cannot be set here\n";
      continue;
    }
    if (c.how == end::fixedatplacing && !setattribute(dir / "out.m2v", FS_IMMUTABLE_FL, true)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": the immutable attribute cannot be set here\n";
      continue;
    }
    if (c.how == end::fixedatplacing) setattribute(dir / "out.m2v", FS_IMMUTABLE_FL, false);
    if (c.how == end::folderatplacing) writefile(dir / "out.m2v", "old");
    if (!c.oldlog.empty()) writefile(dir / "enc.log", c.oldlog);
    std::filesystem::create_symlink(dir / "nothere.txt", dir / "dangling.log");
    prepare(c.args, false);
    if (c.how == end::stop) run().job.stopsignal.store(SIGTERM);
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    void (*had)(int) = ::signal(SIGXFSZ, SIG_IGN);
    if (c.how == end::fulldisk) {
      rlimit none = was;
      none.rlim_cur = 0;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    }
    setuphooks hooks;
    if (c.how == end::nomemory) hooks.memory = [](std::size_t) { return false; };
    if (c.how == end::throwsatplacing) hooks.replacing = [] { throw std::bad_alloc(); };
    if (c.how == end::fixedatplacing) hooks.replacing = [&] { setattribute(dir / "out.m2v", FS_IMMUTABLE_FL, true); };
    if (c.how == end::folderatplacing) {
      hooks.replacing = [&] {
        std::filesystem::remove(dir / "out.m2v");
        std::filesystem::create_directory(dir / "out.m2v");
      };
    }
    setupenc(run(), run().rec, hooks);
    ::setrlimit(RLIMIT_FSIZE, &was);
    ::signal(SIGXFSZ, had);
    EXPECT_EQ(run().rec.result, c.code) << run().rec.detail;
    if (!c.detail.empty()) { EXPECT_EQ(run().rec.detail, infolder(c.detail, dir.path())); }
    if (!c.log.empty()) stagedone(run(), run().rec);  // the run's end, which reports the error
    endrun();
    if (c.how == end::outimmutable || c.how == end::fixedatplacing)
      setattribute(dir / "out.m2v", FS_IMMUTABLE_FL, false);
    if (!c.log.empty()) { EXPECT_EQ(slurp(dir / "enc.log"), infolder(c.log, dir.path())); }
    for (const auto& [name, text] : c.old) EXPECT_EQ(slurp(dir / name), text) << name;
    for (const std::string& name : c.absent) EXPECT_FALSE(fileexists(dir / name)) << name;
    if (c.how == end::outpipe) {
      EXPECT_TRUE(std::filesystem::is_fifo(dir / "out.m2v"));
    }
    if (c.how == end::outfolder || c.how == end::folderatplacing) {
      EXPECT_TRUE(std::filesystem::is_empty(dir / "out.m2v"));
    }
    // Nothing of a new stream made beside the old output is left.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_FALSE(e.path().filename().string().starts_with("out.m2v.")) << e.path();
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.log"));
    for (const std::string name : {"framelog.txt", "out_scd.txt", "new.log", "out.m2v", "dangling.log", "enc.log"})
      std::filesystem::remove(dir / name);
  }
}

// The new stream takes the old output's place in one step, so the output's name never goes free:
// another encode that tries for it at that moment finds it held and is refused, and this set-up
// goes on, writing its lists as ever. The old output's lock goes with it; the new stream's is held.
TEST_F(Setup, TheOutputsNameIsHeldWhileTheNewStreamTakesItsPlace) {
  ini.insert(ini.end(), {"*FRAMELOG", "*SCDFILE"});
  const std::string out = dir / "out.m2v";
  writefile(out, "old");
  writefile(dir / "out_scd.txt", "100\n");
  filelock other;
  std::vector<filelock::status> found;
  setuphooks hooks;
  hooks.replacing = [&] { found.push_back(other.take(out, true)); };
  EXPECT_EQ(setup({}, hooks), 0) << run().rec.detail;
  EXPECT_EQ(found, std::vector<filelock::status>{filelock::status::busy});
  EXPECT_EQ(run().files[encunit::stream].name(), out);
  EXPECT_TRUE(run().files.outlock.holds(out));
  filelock after;
  EXPECT_EQ(after.take(out, false), filelock::status::busy);
  endrun();
  EXPECT_EQ(slurp(out), "");  // the new stream, which no picture reached
  EXPECT_EQ(slurp(dir / "out_scd.txt"), "");
  EXPECT_EQ(slurp(dir / "framelog.txt"),
            " frame  type  length  enc.type  %   scantype  intraVLC\n" + std::string(54, '-') + "\n");
}

// An old output whose name cannot be given to another file (its folder is append-only or
// immutable: files may be written there, not renamed or removed; a file is mounted over it) is
// itself the new stream, emptied as the set-up's last step; nothing is made beside it. In an
// append-only folder a new file could be made, but never take the old one's name. So is one whose
// name the new stream cannot take at that last step, whatever the system's reason: the new file
// made beside it goes again and the run goes on.
TEST_F(Setup, AnOldOutputThatCannotBeReplacedIsWrittenInPlace) {
  ini.insert(ini.end(), {"*FRAMELOG", "*SCDFILE"});
  enum class how { appendfolder, immutablefolder, mounted, mountedatplacing, newgoneatplacing };
  const struct {
    const char* name;
    how way;
  } cases[] = {
      {"append-only folder", how::appendfolder},
      {"immutable folder", how::immutablefolder},
      {"a file mounted over the output", how::mounted},
      {"a file mounted over the output as the new stream takes its place", how::mountedatplacing},
      {"the new stream's file gone as it takes the old output's place", how::newgoneatplacing},
  };
  const std::string fixed = dir / "fixed/", out = fixed + "o.m2v", other = dir / "other.m2v";
  // A file mounted over the output (rename gives EBUSY); false where the test may not mount.
  auto mountover = [&] { return ::mount(other.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) == 0; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directory(fixed);
    writefile(out, "old");
    writefile(other, "other");
    writefile(fixed + "o_scd.txt", "100\n");
    writefile(fixed + "framelog.txt", "the old frame log\n");
    const int attribute = c.way == how::appendfolder ? FS_APPEND_FL : c.way == how::immutablefolder ? FS_IMMUTABLE_FL : 0;
    const bool ready = attribute != 0 ? setattribute(fixed, attribute, true) : c.way != how::mounted || mountover();
    if (!ready) {
      std::cout << "[ SKIPPED  ] " << c.name << ": the folder attribute cannot be set or a file mounted here\n";
      std::filesystem::remove_all(fixed);
      continue;
    }
    setuphooks hooks;
    bool mounted = c.way == how::mounted;
    if (c.way == how::mountedatplacing) hooks.replacing = [&] { mounted = mountover(); };
    if (c.way == how::newgoneatplacing) {
      hooks.replacing = [&] {
        for (const auto& e : std::filesystem::directory_iterator(fixed))
          if (e.path().filename().string().starts_with("o.m2v.tmp")) std::filesystem::remove(e.path());
      };
    }
    const int result = setup({"-o", out}, hooks);
    if (c.way == how::mountedatplacing && !mounted) {
      std::cout << "[ SKIPPED  ] " << c.name << ": a file cannot be mounted here\n";
      endrun();
      std::filesystem::remove_all(fixed);
      continue;
    }
    EXPECT_EQ(result, 0) << run().rec.detail;
    EXPECT_EQ(run().files[encunit::stream].name(), out);
    endrun();
    if (attribute != 0) setattribute(fixed, attribute, false);
    EXPECT_EQ(slurp(out), "");
    EXPECT_EQ(slurp(fixed + "o_scd.txt"), "");
    EXPECT_EQ(slurp(fixed + "framelog.txt"),
              " frame  type  length  enc.type  %   scantype  intraVLC\n" + std::string(54, '-') + "\n");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(fixed)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"framelog.txt", "o.m2v", "o_scd.txt"}));
    if (mounted) EXPECT_EQ(::umount2(out.c_str(), MNT_DETACH), 0);
    std::filesystem::remove_all(fixed);
  }
}

// A name beside the output that something already takes (a file, or a link leading elsewhere) is
// never the new stream: the next free name is made instead, and the file or link is left as it
// was, nothing made where the link leads.
TEST_F(Setup, ATakenNameBesideTheOutputIsNeitherReusedNorFollowed) {
  const std::string out = dir / "out.m2v", elsewhere = dir / "elsewhere";
  const std::string beside = out + ".tmp" + std::to_string(::getpid()) + "-0";
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a missing file" : "a file");
    writefile(out, "old");
    if (link) {
      std::filesystem::create_symlink(elsewhere, beside);
    } else {
      writefile(beside, "planted");
    }
    EXPECT_EQ(setup(), 0) << run().rec.detail;
    EXPECT_EQ(run().files[encunit::stream].name(), out);
    endrun();
    EXPECT_EQ(slurp(out), "");
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    if (link) {
      EXPECT_TRUE(std::filesystem::is_symlink(beside));
      EXPECT_FALSE(std::filesystem::exists(elsewhere));
    } else {
      EXPECT_EQ(slurp(beside), "planted");
    }
    std::filesystem::remove(beside);
    std::filesystem::remove(elsewhere);
  }
}

// A library that the run has mapped is a file it reads, also one loaded from a folder of its own
// (neither open nor in the program's folder): known only from the process's map.
TEST_F(Setup, ALibraryLoadedFromAFolderOfItsOwnIsAFileTheRunReads) {
  const std::string lib = dir / "libs/copy.so";
  std::filesystem::create_directory(dir / "libs");
  std::filesystem::copy_file(bindir + "/matrix.dll", lib);
  void* loaded = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(loaded, nullptr) << ::dlerror();
  const std::string before = slurp(lib);
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{"-o", "@libs/copy.so"}, 262}, {{"-log", "@libs/copy.so"}, 263}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(setup(c.args), c.code);
    EXPECT_EQ(run().rec.detail, ", " + lib + " is a file that the encode reads or writes");
    endrun();
    EXPECT_EQ(slurp(lib), before);
  }
  ::dlclose(loaded);
}

// The frame log and the scene-change list as one file ("framelog.txt" a link to the list, which
// may not exist yet): the frame log is refused with its own code.
TEST_F(Setup, AFrameLogThatIsTheSceneChangeListIsRefused) {
  ini.insert(ini.end(), {"*FRAMELOG", "*SCDFILE"});
  for (const bool listexists : {true, false}) {
    SCOPED_TRACE(listexists ? "the list exists" : "the list is still to be made");
    const std::string list = dir / "out_scd.txt", flog = dir / "framelog.txt";
    std::filesystem::remove(list);
    std::filesystem::remove(flog);
    if (listexists) writefile(list, "100\n");
    std::filesystem::create_symlink(list, flog);
    EXPECT_EQ(setup(), 528);
    EXPECT_EQ(run().rec.detail,
              ", " + flog + " is a file that the encode reads or writes (as the scene-change list " + list + ")");
    endrun();
    EXPECT_EQ(fileexists(list), listexists);
    if (listexists) { EXPECT_EQ(slurp(list), "100\n"); }
  }
}

TEST_F(Setup, MessagesNameTheFileAndTheReason) {
  const bool root = ::geteuid() == 0;
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::function<void(Setup&)> prepare;
    int code;
    std::string detail;  // "@" stands for the test's folder
  } cases[] = {
      {"output folder missing", {"-o", "@nodir/out.m2v"}, {}, nullptr, 262,
       ", @/nodir/out.m2v: there is no folder @/nodir/"},
      {"output a folder", {"-o", "@adir"}, {}, [](Setup& t) { std::filesystem::create_directory(t.dir / "adir"); },
       262, ", @/adir: @/adir is a folder"},
      {"log folder missing", {"-log", "@nodir/enc.log"}, {}, nullptr, 263,
       ", @/nodir/enc.log: there is no folder @/nodir/"},
      {"log a folder", {"-log", "@adir"}, {}, [](Setup& t) { std::filesystem::create_directory(t.dir / "adir"); },
       263, ", @/adir: @/adir is a folder"},
      {"input missing", {"-i", "@none.avs"}, {}, nullptr, 259, ", @/none.avs: No such file or directory"},
      {"input folder missing", {"-i", "@nodir/in.avs"}, {}, nullptr, 259,
       ", @/nodir/in.avs: there is no folder @/nodir/"},
      {"chapter file missing", {"-chapter", "@none.txt"}, {}, nullptr, 520, ", @/none.txt: No such file or directory"},
      {"chapter file with text for a number", {"-chapter", "@chap.txt"}, {},
       [](Setup& t) { writefile(t.dir / "chap.txt", "12\nabc\n"); }, 518,
       ", @/chap.txt, line 2: no frame number in \"abc\""},
      {"chapter file with a long number", {"-chapter", "@chap.txt"}, {},
       [](Setup& t) { writefile(t.dir / "chap.txt", "<?xml version=\"1.0\"?>\n<framenum>1234567890</framenum>\n"); },
       518, ", @/chap.txt, line 2: no frame number of at most 9 digits closed by \"<\" after <framenum> in "
            "\"<framenum>1234567890</framenum>\""},
      // A binary file's line is quoted up to its first 80 characters.
      {"chapter file of binary bytes", {"-chapter", "@chap.txt"}, {},
       [](Setup& t) { writefile(t.dir / "chap.txt", "12\n" + binaryline(300) + "\n"); }, 518,
       ", @/chap.txt, line 2: no frame number in \"" + binaryline(80) + "\" (first 80 of 300 characters)"},
      {"chapter file with a line of 80 characters", {"-chapter", "@chap.txt"}, {},
       [](Setup& t) { writefile(t.dir / "chap.txt", "12\n" + binaryline(80) + "\n"); }, 518,
       ", @/chap.txt, line 2: no frame number in \"" + binaryline(80) + "\""},
      // A maximum of 0 where the mode writes it into the header and holds the GOPs to it: refused,
      // saying why, as the option's or the settings line's value.
      {"a maximum of 0 on the command line", {"-maxbitrate", "0"}, {}, nullptr, 513,
       ", 0 kbit/s is no maximum this mode can keep: it goes into the stream header and the rate control (0 is "
       "taken only by constant quality, -cq)"},
      {"a maximum of 0 in the settings file", {}, {"*MAXBITRATE 0"}, nullptr, 265,
       ", line 6: *MAXBITRATE 0 is no maximum this mode can keep: it goes into the stream header and the rate "
       "control (0 is taken only by constant quality, *CQ)"},
      {"a maximum of 0 with constant quality at a maximum", {"-cq_maxbitrate", "4"}, {"*MAXBITRATE 0", "*MAXBITRATE"},
       nullptr, 265,
       ", line 6: *MAXBITRATE 0 is no maximum this mode can keep: it goes into the stream header and the rate "
       "control (0 is taken only by constant quality, *CQ)"},
      {"chapter file a folder", {"-chapter", "@adir"}, {},
       [](Setup& t) { std::filesystem::create_directory(t.dir / "adir"); }, 519, ", @/adir: Is a directory"},
      {"no bitrate", {}, {}, [](Setup& t) { t.drop("*BITRATE"); }, 258, "; missing: bitrate"},
      {"no output, no maximum", {}, {}, [](Setup& t) { t.drop("*OUTFILE"); t.drop("*MAXBITRATE"); }, 258,
       "; missing: output file, maxbitrate"},
      {"constant quality without input", {}, {"*CQ 4"}, [](Setup& t) { t.drop("*INFILE"); }, 257,
       "; missing: input file"},
      {"constant quality at a maximum without it", {}, {"*CQ_MAXBITRATE 4"}, [](Setup& t) { t.drop("*MAXBITRATE"); },
       256, "; missing: maxbitrate"},
      {"y4m of no picture size", {}, {},
       [](Setup& t) {
         writefile(t.dir / "bad.y4m", "YUV4MPEG2 W0 H0 F25:1 C420jpeg\nFRAME\n");
         t.script = "FFVideoSource(\"" + (t.dir / "bad.y4m") + "\")\n";
       },
       3, "the YUV4MPEG2 header's picture size W0 H0 is not a size a picture can have"},
      {"y4m too wide", {}, {},
       [](Setup& t) {
         writefile(t.dir / "bad.y4m", "YUV4MPEG2 W99999 H99999 F25:1 C420jpeg\nFRAME\n");
         t.script = "FFVideoSource(\"" + (t.dir / "bad.y4m") + "\")\n";
       },
       3, "the YUV4MPEG2 header's picture size W99999 H99999 is not"},
      // 4 frames of 64 x 64 behind a header line of 41 bytes, each "FRAME\n" and 6144 bytes.
      {"y4m whose third frame header is damaged", {}, {},
       [](Setup& t) {
         test::writey4m(t.dir / "bad.y4m", 4, 64, 64, 420, 25, 1);
         std::string bytes = slurp(t.dir / "bad.y4m");
         bytes.replace(41 + 2 * 6150, 5, "FRAMX");
         writefile(t.dir / "bad.y4m", bytes);
         t.script = "FFVideoSource(\"" + (t.dir / "bad.y4m") + "\")\n";
       },
       3, "@/bad.y4m\" is damaged: frame 2 at byte 12341 has no \"FRAME\" header (the file's size holds 4 frames)"},
      // A folder in which no file can be made: one without write permission, or for root, who
      // may write anywhere a permission allows, the kernel's own /sys.
      {"database folder that cannot be written", {}, {},
       [root](Setup& t) {
         const std::string ro = root ? "/sys/" : (t.dir / "ro/");
         if (!root) {
           std::filesystem::create_directory(ro);
           std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         }
         t.ini.push_back("*DBPATH " + ro);
       },
       268, "no temporary file can be made in "},
      // Each of the files to be written is checked; of two refused, the first in the order
      // output, log, scene-change list, frame log names the file and gives the code.
      {"output and log both files the encode reads: the output's refusal", {"-o", "@in.avs", "-log", "@prog/QV.ini"},
       {}, nullptr, 262, ", @/in.avs is a file that the encode reads or writes"},
      {"scene-change list and frame log both files the encode reads: the list's refusal", {}, {"*SCDFILE", "*FRAMELOG"},
       [](Setup& t) {
         std::filesystem::create_symlink(t.dir / "in.avs", t.dir / "out_scd.txt");
         std::filesystem::create_symlink(t.prog + "QV.ini", t.dir / "framelog.txt");
       },
       527, ", @/out_scd.txt is a file that the encode reads or writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.prepare) c.prepare(*this);
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(setup(c.args), c.code) << run().rec.detail;
    std::string want = c.detail;
    for (std::size_t at; (at = want.find("@/")) != std::string::npos;) want.replace(at, 2, dir.path());
    if (c.code == 3 || c.code == 268) {
      EXPECT_NE(run().rec.detail.find(want), std::string::npos) << run().rec.detail;
    } else {
      EXPECT_EQ(run().rec.detail, want);
    }
    endrun();
  }
}

TEST_F(Setup, TheMatrixLibraryComesFromTheProgramFolder) {
  link("matrix.dll", fakes + "/matrix/good/matrix.dll");
  ini.push_back("*ADAPTIVEMATRIX");
  ASSERT_EQ(setup(), 0);
  ASSERT_NE(run().adaptmat.extmatrix, nullptr);
  EXPECT_EQ(run().adaptmat.lib.path(), prog + "matrix.dll");
  int32_t act = 5, luma = 128;
  int16_t intra[64] = {}, inter[64] = {};
  run().adaptmat.extmatrix(&act, &luma, intra, inter);
  EXPECT_EQ(intra[0], 21);
  EXPECT_EQ(inter[63], 24);
  // A library of that name elsewhere (the working folder) is never taken.
  link("matrix.dll", "");
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(fakes + "/matrix/good");
  EXPECT_EQ(setup(), 600);
  std::filesystem::current_path(cwd);
}

// Through the whole run: a missing library or one without EXTMATRIX ends it as every set-up
// error does, its message counted down on the information line of a dialog run, no pass started,
// exit code 1. The shipped library lets the run go on to its first pass; so does a luminance
// gain, which turns the library off, whether there is one or not.
TEST_F(Setup, MatrixLibraryFailuresEndTheRunWithTheirMessage) {
  const struct {
    const char* name;
    std::string library;  // what the program folder's "matrix.dll" links to (none when empty)
    std::vector<std::string> lines;
    int exitcode;
    std::string message;  // the error shown, none when empty
    bool inuse;           // the library is in use for the passes
  } cases[] = {
      {"no library", "", {"*ADAPTIVEMATRIX"}, 1, "adaptive matrix flagged but can't find matrix.dll", false},
      {"no EXTMATRIX", fakes + "/matrix/noexport/matrix.dll", {"*ADAPTIVEMATRIX"}, 1,
       "adaptive matrix flagged, matrix.dll found but can't load EXTMATRIX", false},
      {"the shipped library", bindir + "/matrix.dll", {"*ADAPTIVEMATRIX"}, 0, "", true},
      {"luminance gain, no library", "", {"*ADAPTIVEMATRIX", "*LUMGAIN 2"}, 0, "", false},
      {"luminance gain, no EXTMATRIX", fakes + "/matrix/noexport/matrix.dll", {"*LUMGAIN 1", "*ADAPTIVEMATRIX"}, 0,
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    link("matrix.dll", c.library);
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    prepare({"-wait", "0"}, true);
    encrun& r = run();
    std::atomic<bool> passed{false};
    const encstages stages{
        [&r](stagerec& rec) { setupenc(r, rec, {}); },
        [&r](stagerec& rec) { stagedone(r, rec); },
        [&r, &passed](stagerec& rec) {
          passed.store(true);
          rec.result = 0;
          r.job.storecommand(cmd_end);
          r.job.wake();
        },
        [&r](stagerec&) {
          r.job.storecommand(cmd_end);
          r.job.wake();
        },
        [&r](stagerec& rec) { encdone(r, rec); },
    };
    EXPECT_EQ(rundialog(r, stages), c.exitcode);
    EXPECT_EQ(passed.load(), c.exitcode == 0);
    EXPECT_EQ(r.adaptmat.extmatrix != nullptr, c.inuse);
    if (!c.message.empty()) {
      EXPECT_EQ(h->texts(), counted(0, c.message));
    }
    endrun();
  }
}

TEST_F(Setup, DialogTextsOfADialogRun) {
  ini.insert(ini.end(), {"*PREVIEW", "*SHUTDOWN", "*PULLDOWN"});
  script = blank(1920, 1080, 100, ", fps=25");
  ASSERT_EQ(setup({"-priority", "normal"}, {}, true), 0) << run().rec.detail;
  const dialog& d = *run().job.dlg;
  EXPECT_EQ(d.gettext(1080), "1920x1080");
  EXPECT_EQ(d.gettext(1011), dir / "in.avs" + "   (4:2:0)");
  EXPECT_EQ(d.gettext(1012), dir / "out.m2v");
  EXPECT_EQ(d.gettext(1033), "5000");
  EXPECT_EQ(d.gettext(1079), "no");  // pulldown is kept only at 23.976
  EXPECT_EQ(d.gettext(1084), "no");
  EXPECT_TRUE(d.checked(1007));
  EXPECT_FALSE(d.checked(1006));
  EXPECT_TRUE(d.checked(1073));
  EXPECT_TRUE(run().job.previewon.load());
  EXPECT_TRUE(run().job.shutdown.load());
  EXPECT_EQ(d.getint(1024), 3);
  EXPECT_EQ(d.gettext(1022), "normal");
  const std::string mem = std::to_string(p().memmb);
  EXPECT_EQ(d.gettext(1053), " input using arguments and ini file,  allocated memory by Ostrel:" +
                                 std::string(6 - mem.size(), ' ') + mem + " MB");
  EXPECT_EQ(d.gettext(1036), "auto");  // the settings texts of the command line's step

  // Settings file only, a 4:2:2 source, a constant-quality encode, a frame-server memory limit.
  ini.insert(ini.end(), {"*CQ 4", "*AVSMEMORY 64", "*CHROMAFORMAT 4:2:2"});
  script = blank(720, 576, 100, ", fps=25, pixel_type=\"YUY2\"");
  ASSERT_EQ(setup({}, {}, true), 0) << run().rec.detail;
  const dialog& d2 = *run().job.dlg;
  EXPECT_EQ(d2.gettext(1011), dir / "in.avs" + "   (4:2:2)");
  EXPECT_EQ(d2.gettext(1033), "NA");
  const std::string info = d2.gettext(1053);
  EXPECT_TRUE(info.starts_with(" input using ini file,  allocated memory by Ostrel:")) << info;
  EXPECT_TRUE(info.ends_with(",  Avisynth memory setting:  64 MB")) << info;
}

// *1PASS (or -1pass) with fewer than 1000 frames runs the mode of `passes`, and the information
// line says which; with 1000 frames nothing is said.
TEST_F(Setup, OnePassVbrOnTooFewFramesIsSaid) {
  const struct {
    const char* name;
    int frames;
    std::vector<std::string> lines, args;
    std::string said;  // the end of the information line; empty: nothing added
  } cases[] = {
      {"999 frames", 999, {"*1PASS"}, {}, ", one-pass VBR needs 1000 frames or more: these 999 frames are encoded in two passes"},
      {"-1pass on 40 frames", 40, {}, {"-1pass"}, ", one-pass VBR needs 1000 frames or more: these 40 frames are encoded in two passes"},
      {"three frames", 3, {"*1PASS"}, {}, ", one-pass VBR needs 1000 frames or more: these 3 frames are encoded at constant quality"},
      {"1000 frames", 1000, {"*1PASS"}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script = blank(352, 288, c.frames, ", fps=25");
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    ASSERT_EQ(setup(c.args, {}, true), 0) << run().rec.detail;
    const std::string info = run().job.dlg->gettext(1053);
    EXPECT_TRUE(info.ends_with(" MB" + c.said)) << info;
    EXPECT_EQ(f().vbr1pshort, !c.said.empty());
  }
}

// The bitrate the sequence header declares: the maximum bitrate, also the largest the header can
// carry; "no maximum" (999999 kbit/s, the value the size limits of the loops know) and constant
// quality without a maximum given declare the largest bitrate of the MPEG level.
TEST_F(Setup, TheDeclaredBitrate) {
  const struct {
    const char* name;
    int width, height;
    std::vector<std::string> lines, args;
    bool nomaxline;  // the settings file without its *MAXBITRATE line
    int32_t value;   // bit_rate_value
  } cases[] = {
      {"a maximum", 720, 576, {}, {"-maxbitrate", "9800"}, false, 24500},
      {"the largest the header carries", 720, 576, {}, {"-maxbitrate", "104857"}, false, 262143},
      {"no maximum at Main level", 720, 576, {}, {"-maxbitrate", "999999"}, false, 37500},
      {"no maximum in the settings file", 720, 576, {"*MAXBITRATE 999999"}, {}, false, 37500},
      {"no maximum at High level", 1920, 1080, {}, {"-maxbitrate", "999999"}, false, 200000},
      {"no maximum at High-1440 level", 1440, 1088, {}, {"-maxbitrate", "999999"}, false, 150000},
      {"no maximum with constant quality and a maximum", 720, 576, {}, {"-cq_maxbitrate", "4", "-maxbitrate", "999999"}, false, 37500},
      {"constant quality without a maximum", 720, 576, {"*CQ 4"}, {}, true, 37500},
      {"constant quality with a maximum", 720, 576, {"*CQ 4"}, {}, false, 20000},
      // A maximum of 0 goes nowhere in constant quality: the level's, as without one.
      {"constant quality with a maximum of 0", 720, 576, {"*CQ 4", "*MAXBITRATE 0"}, {}, false, 37500},
      {"constant quality with -maxbitrate 0", 720, 576, {}, {"-cq", "4", "-maxbitrate", "0"}, false, 37500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    script = blank(c.width, c.height, 100, ", fps=25");
    if (c.nomaxline) std::erase_if(ini, [](const std::string& l) { return l.starts_with("*MAXBITRATE"); });
    ini.insert(ini.end(), c.lines.begin(), c.lines.end());
    ASSERT_EQ(setup(c.args), 0) << run().rec.detail;
    EXPECT_EQ(run().hdr.bit_rate_value, c.value);
  }
}

TEST_F(Setup, ASilentRunWritesNoDialogText) {
  ASSERT_EQ(setup({}, {}, false), 0);
  EXPECT_EQ(run().job.dlg, nullptr);
}

TEST_F(Setup, ProjectsThroughTheProjectDecoder) {
  if (test::ffmpegpath().empty()) GTEST_SKIP() << "the ffmpeg program is not installed";
  for (int chroma : {420, 422}) {
    SCOPED_TRACE(chroma);
    SetUp();
    const std::string m2v = dir / ("src" + std::to_string(chroma) + ".m2v");
    ASSERT_TRUE(test::makempeg2({{m2v, "mpeg2video", chroma}}, 24, 64, 48));
    test::writed2v(dir / "p.d2v", {m2v});
    if (chroma == 422) ini.push_back("*CHROMAFORMAT 4:2:2");
    ini.push_back("*LOSSLESS");
    ASSERT_EQ(setup({"-i", "@p.d2v"}), 0) << run().rec.detail;
    EXPECT_TRUE(f().d2vinput);
    EXPECT_EQ(p().width, 64);
    // Three macroblock rows in an interlaced sequence are coded as four.
    EXPECT_EQ(p().dispheight, 48);
    EXPECT_EQ(p().height, 64);
    EXPECT_EQ(p().srcframes, 24);
    EXPECT_EQ(f().srcformat, chroma == 420 ? 1 : 2);
    EXPECT_FALSE(f().lossless);  // a project is read fast enough again
  }
}

}  // namespace
}  // namespace ostrel
