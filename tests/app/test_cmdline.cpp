// The command line: argument vectors (with settings lines where they matter) against the working
// values or the error code.
#include <functional>

#include "encoder/core/encerror.h"
#include "encoder/core/matrixtab.h"
#include "tests/app/runsettings.h"

namespace ostrel {
namespace {

using testing::runsettings;

// One command-line row. args follow a program word, and lines are the settings file. result is
// what run must return: 0 on success, or a code such as 512 that names the failing option. check
// may be null for rows that test only the code, and dialogrun false makes the run a silent one.
struct argcase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;  // the settings file
  int result;
  std::function<void(const runsettings&)> check;
  bool dialogrun = true;
};

const argcase kArgCases[] = {
    {"option words in any case, values as typed", {"-I", "/Video/Clip.AVS", "-O", "Out.M2V"}, {}, 0,
     [](const runsettings& r) {
       // Option words match in any case (-I, -O), but their values keep the case they were typed
       // in.
       EXPECT_EQ(r.paths.inname, "/Video/Clip.AVS");
       EXPECT_EQ(r.paths.outname, "Out.M2V");
       EXPECT_TRUE(r.f.hasinput && r.f.hasoutput);
       // nwords counts the program word too: four arguments give 5, as 13 words with "prog" give
       // 13 in the slots test.
       EXPECT_EQ(r.o.nwords, 5);
     }},
    {"a value word is never an option", {"-o", "-silent", "stray"}, {}, 0,
     [](const runsettings& r) {
       // -o takes the next word as its value even when it starts with a dash, so -silent is never
       // read as an option and the stray word after it is ignored.
       EXPECT_EQ(r.paths.outname, "-silent");
       EXPECT_FALSE(r.o.given(os_silent));
     }},
    {"-silent", {"-SILENT"}, {}, 0, [](const runsettings& r) { EXPECT_TRUE(r.o.given(os_silent)); }},
    {"the command line wins over the settings file", {"-b", "6000", "-maxbitrate", "9000", "-log", "a.log"},
     {"*BITRATE 4000", "*MAXBITRATE 5000"}, 0,
     [](const runsettings& r) {
       // Command-line values replace the settings file's 4000 and 5000 and are turned into bit/s
       // the same way; the has-flags record that the command line gave them.
       EXPECT_EQ(r.p.bitrate, 6000000);
       EXPECT_EQ(r.p.maxbitrate, 9000000);
       EXPECT_TRUE(r.f.hasbitrate && r.f.hasmaxbitrate && r.f.haslog);
       EXPECT_EQ(r.paths.logname, "a.log");
     }},
    {"the last occurrence wins", {"-b", "6000", "-b", "7000"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 7000000); }},
    {"the first of two numbers", {"-b", "5000,6000"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 5000000); }},
    {"a letter after the digits fails before later options", {"-bias", "7", "-b", "5000x", "-wait", "9"}, {},
     512,
     [](const runsettings& r) {
       // The failure at -b (code 512) ends the run before -bias and -wait are applied, though
       // -bias was typed first, so both keep their defaults of 0 and 5.
       EXPECT_EQ(r.p.bias, 0);  // -bias is applied after -b
       EXPECT_EQ(r.p.waitsecs, 5);
     }},
    {"a bitrate must be a number", {"-b", ","}, {}, 512, nullptr},
    {"a bitrate whose bit/s do not fit 32 bits", {"-maxbitrate", "2147484"}, {}, 513, nullptr},
    {"a negative bitrate", {"-b", "-5"}, {}, 512,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", -5 outside 0..2147483 kbit/s"); }},
    {"a bitrate that is no number", {"-b", "fast"}, {}, 512,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", fast is no whole number of kbit/s in 0..2147483"); }},
    // A maximum that the header's bit_rate_value cannot carry is refused here, naming the option
    // and its range, not later by the header's field; 0 is read (the set-up refuses it where the
    // mode uses the maximum), and so is 999999, no maximum.
    {"a maximum beyond the header", {"-maxbitrate", "104858"}, {}, 513,
     [](const runsettings& r) {
       // 104857 is the largest maximum read as a number; 999999 is allowed on its own as no
       // maximum, as the rows below show.
       EXPECT_EQ(r.rec.detail, ", 104858 outside 0..104857 kbit/s, the most the stream header carries (999999: no maximum)");
     }},
    {"a maximum bitrate of 0", {"-maxbitrate", "0"}, {}, 0,
     [](const runsettings& r) {
       // A maximum of 0 is read and marked as given, not refused at this step.
       EXPECT_EQ(r.p.maxbitrate, 0);
       EXPECT_TRUE(r.f.hasmaxbitrate);
     }},
    {"the largest bitrate", {"-b", "2147483"}, {}, 0, [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 2147483000); }},
    {"the largest maximum", {"-maxbitrate", "104857"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.maxbitrate, 104857000); }},
    {"no maximum", {"-maxbitrate", "999999"}, {}, 0, [](const runsettings& r) { EXPECT_EQ(r.p.maxbitrate, 999999000); }},
    {"-gop clamps", {"-gop", "40", "5"}, {}, 0,
     [](const runsettings& r) {
       // -gop 40 5 is clamped to a length of 36 and 2 B frames, and automatic GOP length goes off,
       // as with *GOP.
       EXPECT_EQ(r.p.goplen, 36);
       EXPECT_EQ(r.p.bframes, 2);
       EXPECT_FALSE(r.f.autogop);
     }},
    {"-gop with *B3", {"-gop", "40", "5"}, {"*B3"}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bframes, 3); }},
    {"-b3 after -gop", {"-gop", "40", "5", "-b3"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bframes, 3); }},
    {"-gop with only its length keeps the B count", {"-gop", "12"}, {"*GOP 15 1"}, 0,
     [](const runsettings& r) {
       // The length 12 replaces the settings' 15, while the B count 1 from *GOP stays in force.
       EXPECT_EQ(r.p.goplen, 12);
       EXPECT_EQ(r.p.bframes, 1);
     }},
    {"a GOP keeps an anchor", {"-gop", "3", "3", "-b3"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bframes, 2); }},
    {"-gop unreadable length", {"-gop", "x", "2"}, {}, 521, nullptr},
    {"-gop unreadable B count", {"-gop", "12", "y"}, {}, 522, nullptr},
    {"-frames all", {"-frames", "ALL"}, {"*FRAMES 10 20"}, 0,
     [](const runsettings& r) {
       // -frames ALL overrides the settings' 10 20 and runs from 0 to 9999999.
       EXPECT_TRUE(r.f.argallframes);
       EXPECT_EQ(r.p.firstframe, 0);
       EXPECT_EQ(r.p.lastframe, 9999999);
     }},
    {"-frames with numbers after *FRAMES all", {"-frames", "10", "20"}, {"*FRAMES all"}, 0,
     [](const runsettings& r) {
       // Here the settings' all stays in force against the command-line numbers, and its last
       // frame is 999999.
       EXPECT_EQ(r.p.firstframe, 0);
       EXPECT_EQ(r.p.lastframe, 999999);
     }},
    {"-frames with numbers", {"-frames", "10", "20"}, {}, 0,
     [](const runsettings& r) {
       EXPECT_EQ(r.p.firstframe, 10);
       EXPECT_EQ(r.p.lastframe, 20);
     }},
    {"a negative first frame", {"-frames", "-5", "20"}, {}, 516, nullptr},
    {"a negative last frame", {"-frames", "5", "-1"}, {}, 517, nullptr},
    {"-cq before -2pass is discarded", {"-cq", "5", "-2pass"}, {}, 0,
     [](const runsettings& r) {
       // Constant quality and two passes do not mix: -cq is dropped in either order relative to
       // -2pass, which keeps two passes.
       EXPECT_EQ(r.p.passes, 2);
       EXPECT_FALSE(r.f.cqmode);
     }},
    {"-cq after -2pass is discarded", {"-2pass", "-cq", "5"}, {"*CQ 3"}, 0,
     [](const runsettings& r) {
       // The settings' *CQ 3 is dropped as well, so cqmode stays off.
       EXPECT_EQ(r.p.passes, 2);
       EXPECT_FALSE(r.f.cqmode);
     }},
    {"-2pass keeps *1PASS", {"-2pass"}, {"*1PASS"}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.vbr1p); }},
    {"-cq 0 is the smallest quantiser", {"-cq", "0"}, {}, 0,
     [](const runsettings& r) {
       // 0 is raised to the smallest quantiser, 1, and the mode brings one pass with it, as *CQ
       // does.
       EXPECT_EQ(r.f.cqvalue, 1.0f);
       EXPECT_EQ(r.p.passes, 1);
       EXPECT_TRUE(r.f.cqmode && r.f.onepasscq);
     }},
    {"-cq_maxbitrate 0 is the smallest quantiser", {"-cq_maxbitrate", "0", "-cq_pfactor", "1.5"}, {}, 0,
     [](const runsettings& r) {
       // 0 is raised to 1; because the maximum-bitrate mode is on, the P factor 1.5 is taken as
       // given.
       EXPECT_EQ(r.f.cqmaxvalue, 1.0f);
       EXPECT_TRUE(r.f.cqmaxmode);
       EXPECT_EQ(r.f.pfactor, 1.5f);
     }},
    {"-cq unreadable", {"-cq", "q5"}, {}, 523, nullptr},
    {"-cq_bfactor unreadable", {"-cq_bfactor", "1..5"}, {}, 526, nullptr},
    {"-dvsource without a field order", {"-dvsource"}, {}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.interlaced && r.f.bottomfirst && !r.f.topfirst); }},
    {"-dvsource with -tff", {"-dvsource", "-tff"}, {}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.interlaced && r.f.topfirst && !r.f.bottomfirst); }},
    {"-dvsource with *TFF in the settings", {"-dvsource"}, {"*TFF"}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.topfirst && !r.f.bottomfirst); }},
    {"-progressive does not undo *INTERLACED", {"-progressive"}, {"*INTERLACED"}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.interlaced && !r.f.progressive); }},
    {"-interlaced ends a progressive sequence", {"-interlaced"}, {"*PROGRESSIVE", "*PROG_SEQ"}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.interlaced && !r.f.progressive && !r.f.progseq); }},
    {"-tff and -bff: -bff wins", {"-bff", "-tff"}, {}, 0,
     [](const runsettings& r) { EXPECT_TRUE(r.f.bottomfirst && !r.f.topfirst); }},
    {"-smp and -nosmp", {"-nosmp", "-smp"}, {"*SMP"}, 0, [](const runsettings& r) { EXPECT_FALSE(r.f.smp); }},
    {"-priority HIGH is above normal", {"-priority", "HIGH"}, {}, 0,
     [](const runsettings& r) {
       // HIGH in capitals is matched, giving step 4, one above normal's 3.
       EXPECT_EQ(r.ctl.priorityclass, priohigh);
       EXPECT_EQ(r.ctl.prioritystep, 4);
     }},
    {"an unknown priority is normal", {"-priority", "urgent"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.ctl.priorityclass, prionormal); }},
    {"unknown words give the defaults", {"-aspectratio", "5:4", "-profile", "slow", "-matrix", "foo"},
     {"*ASPECT 4:3", "*PROFILE BEST", "*MATRIX QV"}, 0,
     [](const runsettings& r) {
       // The unknown words still replace the settings' known ones, each giving its default: aspect
       // code 3, profile 2, matrix 1.
       EXPECT_EQ(r.p.aspectcode, 3);
       EXPECT_EQ(r.p.profile, 2);
       EXPECT_EQ(r.p.matrixid, 1);
     }},
    {"known words", {"-aspectratio", "2:21", "-profile", "Good", "-matrix", "QVLOW"}, {}, 0,
     [](const runsettings& r) {
       // 2:21 gives aspect code 4, Good gives profile 3, and QVLOW gives matrix 12.
       EXPECT_EQ(r.p.aspectcode, 4);
       EXPECT_EQ(r.p.profile, 3);
       EXPECT_EQ(r.p.matrixid, 12);
     }},
    {"the built-in pair wins over the custom one", {"-matrix", "mpegstd"}, {"*CUSTOMMATRIX", "64*9", "64*9"}, 0,
     [](const runsettings& r) {
       // The built-in pair, id 99, puts weights of 16 in place of the settings' custom 9s.
       EXPECT_EQ(r.p.matrixid, 99);
       EXPECT_EQ(r.q.inter.w[5], 16);
       EXPECT_EQ(r.q.baseintra.w[1], 16);
     }},
    {"-matrix custom takes the settings' custom pair", {"-matrix", "custom"}, {"*CUSTOMMATRIX", "64*9", "64*12"}, 0,
     [](const runsettings& r) {
       // Each "64*n" line gives 64 weights of n: intra 9 and base inter 12, with matrix id 0.
       EXPECT_EQ(r.p.matrixid, 0);
       EXPECT_EQ(r.q.intra.w[0], 9);
       EXPECT_EQ(r.q.baseinter.w[63], 12);
     }},
    {"clamped options", {"-wait", "150", "-avsmemory", "4096", "-aq", "0", "-minbrfac", "3", "-bias", "200",
                         "-intravlc", "5"},
     {}, 0,
     [](const runsettings& r) {
       // 150 becomes 99, 4096 becomes 1024, strength 0 turns adaptive quantisation off, 3 becomes
       // 2.0, 200 becomes 100, and 5 becomes 2. The intra VLC value is also written back into the
       // settings record.
       EXPECT_EQ(r.p.waitsecs, 99);
       EXPECT_EQ(r.f.avsmemory, 1024);
       EXPECT_FALSE(r.f.aqon);
       EXPECT_EQ(r.f.minbrfactor, 2.0f);
       EXPECT_EQ(r.p.bias, 100);
       EXPECT_EQ(r.p.intravlc, 2);
       EXPECT_EQ(r.s->intravlc, 2);
     }},
    {"-dc_prec clamped to 8..11", {"-dc_prec", "12"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.dcprec, 3); }},
    {"-dc_prec below 8", {"-dc_prec", "7"}, {}, 0, [](const runsettings& r) { EXPECT_EQ(r.p.dcprec, 0); }},
    {"-dc_prec null keeps the precision", {"-dc_prec", ","}, {"*DC_PREC 10"}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.dcprec, 2); }},
    {"-dc_prec unreadable", {"-dc_prec", "ten"}, {}, 515, nullptr},
    {"a null value leaves the setting", {"-bias", "/"}, {"*BIAS 30"}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bias, 30); }},
    {"-deadzone", {"-deadzone", "3", "2"}, {}, 0,
     [](const runsettings& r) {
       // The two -deadzone values are intra then inter, and dzgiven records that they were given.
       EXPECT_EQ(r.p.dzintra, 3);
       EXPECT_EQ(r.p.dzinter, 2);
       EXPECT_TRUE(r.f.dzgiven);
     }},
    {"-deadzone with one value at the end", {"-deadzone", "3"}, {}, 537,
     [](const runsettings& r) {
       // errtext joins the option, the value it was reading and the reason into one message.
       EXPECT_EQ(errtext(r.rec.result, r.rec.detail, 0),
                 "can't process parameter -deadzone, can't read inter value, no value given: the command line ends "
                 "before it");
     }},
    {"-deadzone with a blank second value", {"-deadzone", "3", " "}, {}, 537,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ""); }},
    {"-wait unreadable", {"-wait", "x"}, {}, 529, nullptr},
    {"-avsmemory unreadable", {"-avsmemory", "x"}, {}, 530, nullptr},
    {"-filesize", {"-filesize", "4400000"}, {}, 0,
     [](const runsettings& r) {
       // A target size also marks the bitrate as given.
       EXPECT_EQ(r.f.filesizekb, 4400000);
       EXPECT_TRUE(r.f.hasbitrate);
     }},
    {"-filesize unreadable", {"-filesize", "4.4"}, {}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", 4.4 is no whole number of kbytes"); }},
    // A size of 0 or less, or none, would leave the bitrate of the settings in force unseen: refused
    // as an unreadable one is, saying why.
    {"-filesize of 0", {"-filesize", "0"}, {"*MAXBITRATE 8000"}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", 0 is below 1 kbyte, the smallest target size"); }},
    {"-filesize below 0", {"-filesize", "-5"}, {"*MAXBITRATE 8000"}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", -5 is below 1 kbyte, the smallest target size"); }},
    {"-filesize without a number", {"-filesize", ","}, {}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", , is no whole number of kbytes"); }},
    // A blank value, or none at the end of the line, is refused as a null is: the word says a
    // target size was meant. With none, the message says that no value was given, as for the
    // second value of "-deadzone".
    {"-filesize with an empty value", {"-filesize", ""}, {"*BITRATE 4000"}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", a blank value is no whole number of kbytes"); }},
    {"-filesize with a blank value", {"-filesize", " ", "-b", "6000"}, {}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", a blank value is no whole number of kbytes"); }},
    {"-filesize as the last word", {"-b", "6000", "-filesize"}, {}, 533,
     [](const runsettings& r) {
       // Unlike -b with no value, which leaves the setting in force, a bare -filesize at the end
       // fails with 533 even after a -b.
       EXPECT_EQ(errtext(r.rec.result, r.rec.detail, 0),
                 "can't process parameter -filesize, can't read value, no value given: the command line ends before it");
     }},
    {"-filesize as the last word after one with a value", {"-filesize", "5000", "-filesize"}, {}, 533,
     [](const runsettings& r) { EXPECT_EQ(r.rec.detail, ", no value given: the command line ends before it"); }},
    {"the smallest -filesize", {"-filesize", "1"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.f.filesizekb, 1); }},
    {"-aq unreadable", {"-aq", "x"}, {}, 534, nullptr},
    {"-intravlc unreadable", {"-intravlc", "x"}, {}, 535, nullptr},
    {"-minbrfac unreadable", {"-minbrfac", "x"}, {}, 538, nullptr},
    {"-db and -ll consume their values", {"-db", "/tmp/x.dbs", "-ll", "-silent"}, {}, 0,
     [](const runsettings& r) {
       // -ll takes -silent as its value, so silent is not given.
       EXPECT_TRUE(r.paths.dbsname.empty());  // the set-up chooses the database's name
       EXPECT_FALSE(r.o.given(os_silent));
     }},
    {"-chapter keeps the name's case", {"-chapter", "/Video/Chapters.TXT"}, {}, 0,
     [](const runsettings& r) {
       // The file name keeps its case, and haschapfile is set.
       EXPECT_EQ(r.paths.chapname, "/Video/Chapters.TXT");
       EXPECT_TRUE(r.f.haschapfile);
     }},
    {"-noini reads no settings", {"-noini"}, {"*BITRATE 6000"}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 5000000); }},
    {"switches", {"-pulldown", "-closedgops", "-lossless", "-shutdown", "-noscene"}, {}, 0,
     [](const runsettings& r) {
       // Each of these five words sets its flag without taking a value.
       EXPECT_TRUE(r.f.pulldown && r.f.closedgops && r.f.lossless && r.ctl.shutdown && r.f.noscd);
     }},
    {"-scene undoes *NOSCD", {"-scene"}, {"*NOSCD"}, 0, [](const runsettings& r) { EXPECT_FALSE(r.f.noscd); }},
    {"unknown words are ignored", {"foo", "-x", "-b", "6000"}, {}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 6000000); }},
    {"an option without its value has no effect", {"-b"}, {"*BITRATE 4000"}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 4000000); }},
    {"-wait in a silent run", {"-wait", "7"}, {"*WAIT 50"}, 0,
     [](const runsettings& r) { EXPECT_EQ(r.p.waitsecs, 7); }, false},
};

TEST(cmdline, arguments) {
  for (const argcase& c : kArgCases) {
    SCOPED_TRACE(c.name);
    runsettings r;
    r.ctl.dialogrun = c.dialogrun;
    // EXPECT rather than ASSERT, so a row with a wrong code still lets the later rows run, and its
    // check still runs.
    EXPECT_EQ(r.run(c.lines, c.args), c.result);
    // Rows that test only the error code leave check null.
    if (c.check) c.check(r);
  }
}

TEST(cmdline, slots) {
  optslots o;
  encflags f;
  // Set beforehand to show that readargs clears these flags and the target size before it reads
  // any word.
  f.cqmode = f.hasinput = f.inifound = true;
  f.filesizekb = 9;
  readargs({"prog", "-gop", "12", "-frames", "1", "2", "-Silent", "-scene", "-noscene", "-ini",
            "A.ini", "-deadzone", "1"},
           o, f);
  // Thirteen words, program word included.
  EXPECT_EQ(o.nwords, 13);
  EXPECT_FALSE(f.cqmode || f.hasinput || f.inifound);
  EXPECT_EQ(f.filesizekb, 0);
  EXPECT_EQ(o.value(os_goplen), "12");
  // -gop takes two values, and its second is "-frames", so -frames is never read as an option and
  // the 1 and 2 after it are stray.
  EXPECT_EQ(o.value(os_gopb), "-frames");  // a value word, never an option
  EXPECT_FALSE(o.given(os_first));
  EXPECT_EQ(o.value(os_silent), "-Silent");  // own word as typed
  // -scene and -noscene share one slot that keeps the word last given, so only the later of the
  // two counts.
  EXPECT_EQ(o.value(os_scene), "-noscene");  // shared slot: the last one given
  EXPECT_EQ(o.value(os_ini), "A.ini");
  // -deadzone at the end gets only its first value; the inter slot stays empty.
  EXPECT_EQ(o.value(os_dzintra), "1");
  EXPECT_FALSE(o.given(os_dzinter));
}

TEST(cmdline, twopassblankstheconstantqualityslots) {
  optslots o;
  encflags f;
  readargs({"prog", "-cq", "4", "-cq_maxbitrate", "5", "-cq_pfactor", "1", "-cq_bfactor", "1", "-b",
            "900", "-2pass"},
           o, f);
  EXPECT_TRUE(f.arg2pass);
  // The slots from os_cq to os_bfactor are numbered in a run; -2pass blanks all four even though
  // they came first, and leaves -b's slot alone.
  for (int k = os_cq; k <= os_bfactor; ++k) EXPECT_FALSE(o.given(k)) << k;
  EXPECT_TRUE(o.given(os_bitrate));
}

}  // namespace
}  // namespace ostrel
