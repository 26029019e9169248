// The settings summary of the log for a few tables of working values, exactly as written, and its
// checked writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "encoder/core/logsettings.h"
#include "tests/app/harness.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// The heading box that every summary carries between its head and rest lines: a blank line, three
// lines of box, and another blank line.
const std::vector<std::string> box = {"", "              --------------------",
                                      "              | encoder settings |",
                                      "              --------------------", ""};

// One table row: set fills the working values, the three ints go in as the last arguments of
// settingslines, and the expected output is head, then box, then rest.
struct summarycase {
  const char* name;
  std::function<void(encparams&, encflags&, encpaths&)> set;
  // In the first case, intravlc 2, simdlevel 4 and prioritystep 3 come out as "intraVLC: auto",
  // "CPU: SSSE3" and "priority: normal". The second case passes 0 for simdlevel and prioritystep,
  // and its expected lines have no CPU or priority line at all.
  int intravlc, simdlevel, prioritystep;
  std::vector<std::string> head, rest;  // the lines before and after the heading box
};

const summarycase kCases[] = {
    {"two passes, automatic GOP",
     [](encparams& p, encflags& f, encpaths& n) {
       n.inname = "/video/clip.avs";
       n.outname = "/video/clip.m2v";
       p.mpeglevel = 1;
       p.passes = 2;
       p.profile = 3;
       p.firstframe = 0;
       p.lastframe = 1000;
       p.aspectcode = 3;
       // Bitrates print in Kb/s, so 5000000 becomes 5000.
       p.bitrate = 5000000;
       p.maxbitrate = 8000000;
       // With autogop set, the GOP line shows AUTO and then autogoplen right-aligned in two
       // characters: 9 gives "AUTO  9" and 12 gives "AUTO 12".
       p.autogoplen = 9;
       p.goplen = 12;
       p.bframes = 2;
       // The printed dc_precision is 8 plus dcprec: 1 gives 9, 2 gives 10, 3 gives 11 (marked not
       // DVD compliant), and an unset value gives 8.
       p.dcprec = 1;
       p.matrixid = 1;
       p.aqstrength = 2;
       // vbvbytes holds bytes and the summary prints bits, so 229376 bytes come out as 1835008.
       p.vbvbytes = 1835008 / 8;
       f.fps = 25.0;
       f.chroma420 = true;
       f.topfirst = true;
       f.autogop = true;
       // Neither progressive nor interlaced is set, so the interlaced line reads "auto" followed
       // by the field order.
       f.aqon = true;
     },
     2, 4, 3,
     {"MPEG profile@level:    MP@ML", "input:                 /video/clip.avs",
      "output:                /video/clip.m2v"},
     {"profile:               NORMAL", "frames:                0 - 1000",
      "framerate:             25.000", "aspect ratio:          16:9",
      "chroma format:         4:2:0", "bitrate Kb/s:          5000",
      "max. bitrate Kb/s:     8000", "pulldown:              no", "closed gops:           no",
      "VBV check:             yes", "VBV size (bits):       1835008",
      "scene change det:      yes", "interlaced:            auto, TFF",
      "goplen,B-pic:          AUTO  9", "dc_precision:          9", "intraVLC:              auto",
      "scan method:           auto", "bias:                  0", "chapter frames:        0",
      "time code:             0  0  0  0", "CPU:                   SSSE3",
      "priority:              normal", "SMP active:            no", "matrix:                MPEG",
      "luminance gain:        no", "adaptive quantization: yes, strength 2",
      "deadzone quantization: auto"}},
    {"one-pass constant quality with pulldown, luminance gain and a lossless file",
     [](encparams& p, encflags& f, encpaths& n) {
       // The trailing blanks of the input name do not appear in the input line.
       n.inname = "in.avs   ";
       n.outname = "out.m2v";
       p.mpeglevel = 3;
       p.passes = 1;
       p.profile = 1;
       p.firstframe = 100;
       p.lastframe = 2999;
       p.bitrate = 5000000;
       p.maxbitrate = 8000000;
       p.goplen = 12;
       p.bframes = 2;
       p.dcprec = 3;
       p.bias = 50;
       p.chapters = 12;
       p.tchours = 1;
       p.tcminutes = 2;
       p.tcseconds = 3;
       p.tcframes = 4;
       p.matrixid = 1;
       p.lumgain = 2;
       p.dzintra = 3;
       p.dzinter = 2;
       f.fps = 30000.0 / 1001.0;
       f.chroma422 = true;
       // In constant-quality mode both bitrate lines read NA, a "pass" line appears, and cqvalue
       // prints with three decimals.
       f.cqmode = f.onepasscq = true;
       f.cqvalue = 4.5f;
       f.pulldown = true;
       f.closedgops = true;
       f.noscd = true;
       // progressive with both field orders set gives two interlaced lines, one "no, TFF" and one
       // "no, BFF". Being progressive also turns the scan method into zigzag.
       f.progressive = true;
       f.topfirst = f.bottomfirst = true;
       f.smp = true;
       // With dzgiven, dzintra and dzinter print right-aligned in four characters each. In the
       // third case dzgiven is set without them, and the expected line reads "off".
       f.dzgiven = true;
       // lossless adds one last line after the deadzone line.
       f.lossless = true;
     },
     1, 0, 0,
     {"MPEG profile@level:    MP@HL", "input:                 in.avs",
      "output:                out.m2v"},
     {"profile:               FAST", "frames:                100 - 2999",
      "framerate:             29.970", "chroma format:         4:2:2",
      "bitrate:               NA", "max. bitrate:          NA",
      "pass:                  1 (Constant Quant)", "constant Q:            4.500",
      "pulldown:              yes, 23.976 --> 29.97", "closed gops:           yes",
      "VBV check:             NA", "scene change det:      no", "interlaced:            no, TFF",
      "interlaced:            no, BFF", "goplen,B-pic:          12 2",
      "dc_precision:          11 <--- NOT DVD COMPLIANT", "intraVLC:              1",
      "scan method:           zigzag", "bias:                  50",
      "chapter frames:        12", "time code:             1  2  3  4",
      "SMP active:            yes", "matrix:                MPEG, adaptive",
      "luminance gain:        yes, level 2", "adaptive quantization: no",
      "deadzone quantization: yes, values   3   2", "using intermediate lossless file"}},
    {"constant quality with a maximum bitrate, interlaced, buffer check off",
     [](encparams& p, encflags& f, encpaths& n) {
       n.inname = "a.avs";
       n.outname = "b.m2v";
       // mpeglevel is not set here, and this case's head has no profile@level line.
       p.passes = 1;
       p.profile = 4;
       p.aspectcode = 2;
       p.maxbitrate = 9800000;
       p.goplen = 9;
       p.bframes = 2;
       // matrixid 77 gives no matrix line in the expected output.
       p.matrixid = 77;
       // Because novbv is set, this buffer size is not printed, and the VBV check reads "no".
       p.vbvbytes = 229376;
       f.fps = 24000.0 / 1001.0;
       f.chroma444 = true;
       // With cqmaxmode, only the plain bitrate reads NA; the maximum bitrate still prints in
       // Kb/s.
       f.cqmaxmode = f.onepasscq = true;
       f.cqmaxvalue = 3.25f;
       f.novbv = true;
       // Interlaced coding gives the "alt" scan method, where the automatic cases give "auto".
       f.interlaced = true;
       f.topfirst = true;
       f.dzgiven = true;
     },
     0, 6, 1,
     {"input:                 a.avs", "output:                b.m2v"},
     {"profile:               BEST", "frames:                0 - 0",
      "framerate:             23.976", "aspect ratio:          4:3",
      "chroma format:         4:4:4", "bitrate:               NA",
      "max. bitrate Kb/s:     9800", "pass:                  1 (Constant Quant)",
      "constant Q:            3.250", "pulldown:              no", "closed gops:           no",
      "VBV check:             no", "scene change det:      yes",
      "interlaced:            yes, TFF", "goplen,B-pic:          9 2",
      "dc_precision:          8", "intraVLC:              0", "scan method:           alt",
      "bias:                  0", "chapter frames:        0", "time code:             0  0  0  0",
      "CPU:                   SSE4 (4.2)", "priority:              idle",
      "SMP active:            no", "luminance gain:        no", "adaptive quantization: no",
      "deadzone quantization: off"}},
    {"one-pass variable bitrate",
     [](encparams& p, encflags& f, encpaths& n) {
       n.inname = "x.d2v";
       n.outname = "y.m2v";
       p.mpeglevel = 2;
       p.passes = 1;
       p.profile = 2;
       p.lastframe = 99;
       p.aspectcode = 4;
       p.bitrate = 6000000;
       p.maxbitrate = 9000000;
       p.autogoplen = 12;
       p.dcprec = 2;
       p.matrixid = 99;
       // 917504 bytes times 8 gives the 7340032 bits expected below.
       p.vbvbytes = 917504;
       f.fps = 50.0;
       f.chroma420 = true;
       f.bottomfirst = true;
       // vbr1p labels the single pass as VBR and keeps both bitrates in Kb/s.
       f.vbr1p = true;
       f.autogop = true;
       f.adaptmat = true;
       f.aqon = true;
       p.aqstrength = 4;
     },
     0, 1, 4,
     {"MPEG profile@level:    MP@H-14", "input:                 x.d2v",
      "output:                y.m2v"},
     {"profile:               NORMAL", "frames:                0 - 99",
      "framerate:             50.000", "aspect ratio:          2.21:1",
      "chroma format:         4:2:0", "bitrate Kb/s:          6000",
      "max. bitrate Kb/s:     9000", "pass:                  1 (VBR)",
      "pulldown:              no", "closed gops:           no", "VBV check:             yes",
      "VBV size (bits):       7340032", "scene change det:      yes",
      "interlaced:            auto, BFF", "goplen,B-pic:          AUTO 12",
      "dc_precision:          10", "intraVLC:              0", "scan method:           auto",
      "bias:                  0", "chapter frames:        0", "time code:             0  0  0  0",
      "CPU:                   MMX", "priority:              high", "SMP active:            no",
      "matrix:                MPEGSTD, adaptive", "luminance gain:        no",
      "adaptive quantization: yes, strength 4", "deadzone quantization: auto"}},
};

TEST(logsettings, summarylines) {
  for (const summarycase& c : kCases) {
    SCOPED_TRACE(c.name);
    encparams p;
    encflags f;
    encpaths n;
    // The case's values are applied to fresh, default-built structs, so any field a case leaves
    // unset keeps its default.
    c.set(p, f, n);
    std::vector<std::string> want = c.head;
    want.insert(want.end(), box.begin(), box.end());
    want.insert(want.end(), c.rest.begin(), c.rest.end());
    EXPECT_EQ(settingslines(p, f, n, c.intravlc, c.simdlevel, c.prioritystep), want);
  }
}

// The summary goes to the open log; a write that fails stops it and is reported.
TEST(logsettings, writestothelog) {
  tempdir dir;
  // The log file is created inside this directory, so an empty path ends the test early.
  ASSERT_FALSE(dir.path().empty());
  runharness h(false);
  kCases[0].set(h.run.params, h.run.flags, h.run.paths);
  // logsettings takes only intravlc and simdlevel as arguments. The priority step comes from this
  // stored class, which is why the expected lines below are built with 2 as the last argument.
  h.run.job.priorityclass.store(2);
  file& log = h.run.files[encunit::log];
  ASSERT_TRUE(log.open(dir / "run.log", openmode::create));
  // Writing a line first shows that the summary is appended after what the log already holds.
  ASSERT_TRUE(log.writeline("banner"));
  EXPECT_TRUE(logsettings(h.run, 2, 4));
  // The log is closed before it is read back, so the whole summary is on disk.
  log.close();

  std::vector<std::string> want = {"banner"};
  for (const std::string& l : settingslines(h.run.params, h.run.flags, h.run.paths, 2, 4, 2)) {
    want.push_back(l);
  }
  // Checks that step 2 is shown as low in what is compared.
  EXPECT_NE(std::find(want.begin(), want.end(), "priority:              low"), want.end());
  EXPECT_EQ(textlines(dir / "run.log"), want);

  // /dev/full opens fine, but every write to it fails for lack of space, so logsettings must
  // report false.
  ASSERT_TRUE(log.open("/dev/full", openmode::append));
  EXPECT_FALSE(logsettings(h.run, 2, 4));
}

}  // namespace
}  // namespace ostrel
