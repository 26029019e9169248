// The settings-file reader, the control defaults, the applier and the video figures: one-line
// files read into the state, the applier's moves into the controls, and the round trip from the
// writer's files through the reader and the applier back to the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/edits.h"
#include "common/listread.h"
#include "common/text.h"
#include "frontend/shell/applyini.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/readini.h"
#include "frontend/shell/showini.h"
#include "frontend/shell/videoinfo.h"
#include "frontend/shell/writeini.h"
#include "tests/frontend/inisets.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

// Each test gets a temporary folder for the pages and the settings file, plus a run that fresh()
// rebuilds; looping tests call fresh() for every case so that no state carries from one case to
// the next.
class ReadIni : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }

  // A run with its pages loaded and at their defaults, two processors, no input.
  void fresh() {
    // Replacing the whole run drops the controls, slots and lists of the previous case; nproc is
    // set before setdefaults runs because setdefaults reads it, and in the Defaults test one
    // processor leaves smp off.
    g = std::make_unique<guirun>();
    startvalues(*g);
    g->video.nproc = 2;
    // ASSERT_TRUE inside this void helper returns only from fresh(), so a failed page load is
    // reported but the calling test carries on.
    ASSERT_TRUE(testing::inipages(*g, dir.path()));
    setdefaults(*g);
  }
  void put(const std::string& name, const std::string& bytes) {
    // Binary mode writes "\r\n" endings and control bytes exactly as given, which the line-ending
    // and control-character cases depend on.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  // Writes `bytes` as the program's settings file and reads it.
  void load(const std::string& bytes) {
    // Argument 1 makes loadini read this file; argument 2 reads the user file, as the messages in
    // OpeningAndInputMessages show.
    put("QV.ini", bytes);
    loadini(*g, 1);
  }
  // The info line can end in blanks; trimming them lets the expected messages be written without
  // them.
  std::string info() const { return std::string(rtrim(g->infoline)); }
  dialog& page(int id) { return *g->dlg.page(id); }

  tempdir dir;
  std::unique_ptr<guirun> g;
};

// One line (or a few) of a settings file and what it leaves in the state.
struct linecase {
  std::string text;
  // Runs its own EXPECT checks on the run after the text has been read; a case passes when none of
  // them fails.
  std::function<void(const guirun&)> expect;
};

// Keywords match without regard to case, and a tab may separate a keyword from its value, but a
// value glued to the keyword, a tab after *CQ, or a blank before the star leaves the line
// unaccepted; numbers out of range are brought into range, e.g. *FRAMES 100 50 sets the end back
// to the start, 100.
TEST_F(ReadIni, OneLineFiles) {
  const linecase cases[] = {
      {"*bitrate 5000", [](const guirun& r) { EXPECT_EQ(r.state.avgrate, 5000); EXPECT_TRUE(r.seen[6]); }},
      {"*BITRATE\t6000", [](const guirun& r) { EXPECT_EQ(r.state.avgrate, 6000); }},
      {"*CQ 5", [](const guirun& r) { EXPECT_EQ(r.state.cqvalue, 5.0f); EXPECT_TRUE(r.seen[5]); }},
      {"*CQ5", [](const guirun& r) { EXPECT_FALSE(r.seen[5]); }},
      {"*CQ\t5", [](const guirun& r) { EXPECT_FALSE(r.seen[5]); }},
      {" *BITRATE 5000", [](const guirun& r) { EXPECT_FALSE(r.seen[6]); EXPECT_EQ(r.state.avgrate, 0); }},
      {"*NOSMPDECODE", [](const guirun& r) { EXPECT_FALSE(r.state.smp); EXPECT_TRUE(r.seen[55]); }},
      {"*MATRIX mpegstd", [](const guirun& r) { EXPECT_EQ(r.state.matrixno, 99); EXPECT_TRUE(r.seen[26]); }},
      {"*MATRIX MPEG STANDARD", [](const guirun& r) { EXPECT_EQ(r.state.matrixno, 1); }},
      {"*MATRIX QvLow", [](const guirun& r) { EXPECT_EQ(r.state.matrixno, 12); }},
      {"*MATRIX qv", [](const guirun& r) { EXPECT_EQ(r.state.matrixno, 4); }},
      {"*MATRIX rivelo3", [](const guirun& r) { EXPECT_EQ(r.state.matrixno, 18); }},
      {"*MATRIX nothing", [](const guirun& r) { EXPECT_EQ(r.state.matrixno, 1); EXPECT_FALSE(r.seen[26]); }},
      {"*PROFILE GOOD", [](const guirun& r) { EXPECT_EQ(r.state.profile, 2); EXPECT_TRUE(r.seen[9]); }},
      {"*PROFILE best", [](const guirun& r) { EXPECT_EQ(r.state.profile, 4); }},
      {"*PROFILE slow", [](const guirun& r) { EXPECT_FALSE(r.seen[9]); }},
      {"*ASPECT 2.21:1", [](const guirun& r) { EXPECT_EQ(r.state.aspect, 4); }},
      {"*ASPECT 9:16", [](const guirun& r) { EXPECT_EQ(r.state.aspect, 3); }},
      {"*ASPECT 3:4", [](const guirun& r) { EXPECT_EQ(r.state.aspect, 2); }},
      {"*COLOUR 0", [](const guirun& r) { EXPECT_EQ(r.state.colour, 1); EXPECT_TRUE(r.seen[56]); }},
      {"*COLOUR 3", [](const guirun& r) { EXPECT_EQ(r.state.colour, 0); EXPECT_FALSE(r.seen[56]); }},
      {"*COLOUR 12", [](const guirun& r) { EXPECT_EQ(r.state.colour, 7); }},
      {"*FRAMES 100 50", [](const guirun& r) { EXPECT_EQ(r.state.startframe, 100); EXPECT_EQ(r.state.endframe, 100); }},
      {"*FRAMES 10,2000 junk", [](const guirun& r) { EXPECT_EQ(r.state.endframe, 2000); }},
      {"*MASK_SHIFT 3 -5 -3", [](const guirun& r) {
         // From "3 -5 -3", the top mask 3 becomes 2, the bottom -5 becomes 0 and the shift -3
         // becomes -4.
         EXPECT_EQ(r.state.masktop, 2);
         EXPECT_EQ(r.state.maskbottom, 0);
         EXPECT_EQ(r.state.lineshift, -4);
       }},
      {"*TIMECODE 25 61 -1 30", [](const guirun& r) {
         // Each timecode field is clamped on its own: hour 25 to 23, minute 61 to 59, second -1 to
         // 0, while frame 30 is kept.
         EXPECT_EQ(r.state.tchour, 23);
         EXPECT_EQ(r.state.tcmin, 59);
         EXPECT_EQ(r.state.tcsec, 0);
         EXPECT_EQ(r.state.tcframe, 30);
       }},
      {"*AUTOGOP 8", [](const guirun& r) { EXPECT_EQ(r.state.autogopmax, 12); }},
      {"*WAIT 100", [](const guirun& r) { EXPECT_EQ(r.state.waitsecs, 99); }},
      {"*AVSMEMORY 2048", [](const guirun& r) { EXPECT_EQ(r.video.avsmemory, 1024); }},
      {"*MINBRFAC 0.1", [](const guirun& r) { EXPECT_EQ(r.state.minbrfac, 0.5f); }},
      {"*DEADZONE 9 3", [](const guirun& r) { EXPECT_EQ(r.state.dzintra, 8); EXPECT_EQ(r.state.dznonintra, 3); }},
      {"*CPU ssse3", [](const guirun& r) { EXPECT_EQ(r.state.cpuforce, 4); }},
      {"*PRIORITY high", [](const guirun& r) { EXPECT_EQ(r.state.priority, 3); }},
      {"*MPEGLEVEL mp@h-14", [](const guirun& r) { EXPECT_EQ(r.state.mpeglevel, 2); }},
      {"*CHROMAFORMAT 4:2:2", [](const guirun& r) { EXPECT_EQ(r.state.chromafmt, 2); }},
      {"*FRAMELOG psnr", [](const guirun& r) { EXPECT_TRUE(r.state.psnr); EXPECT_TRUE(r.seen[54]); }},
      {"*FRAMELOG", [](const guirun& r) { EXPECT_FALSE(r.state.psnr); EXPECT_TRUE(r.seen[54]); }},
      {"*B3", [](const guirun& r) { EXPECT_EQ(r.state.maxbframes, 3); }},
      {"*OUTFILE    /a b/Out  File.m2v   ", [](const guirun& r) {
         // Blanks after the key and at the end of the line are dropped, but blanks inside the name
         // are kept, even two in a row.
         EXPECT_EQ(r.paths.outname, "/a b/Out  File.m2v");
         EXPECT_TRUE(r.seen[2]);
       }},
      // A tab as the blank between the key and its name is no part of the name.
      {"*OUTFILE\t/o.m2v", [](const guirun& r) {
         EXPECT_EQ(r.paths.outname, "/o.m2v");
         EXPECT_TRUE(r.seen[2]);
       }},
      {"*LOGFILE", [](const guirun& r) { EXPECT_FALSE(r.seen[12]); }},
      {"*DBPATH /scratch/", [](const guirun& r) { EXPECT_EQ(r.paths.dbdir, "/scratch/"); EXPECT_TRUE(r.seen[53]); }},
      {"*LLPATH /ll/" + std::string(600, ' '), [](const guirun& r) { EXPECT_EQ(r.paths.lldir, "/ll/"); }},
      {"*LLPATH " + std::string(99, ' ') + "/ll/", [](const guirun& r) { EXPECT_FALSE(r.seen[59]); }},
      {"*LLPATH " + std::string(98, ' ') + "/ll/", [](const guirun& r) { EXPECT_EQ(r.paths.lldir, "/ll/"); }},
      {"* comment\n\n*PREVIEW", [](const guirun& r) { EXPECT_TRUE(r.seen[8]); }},
      {"*ZONE 2\r\n0 1.5 100 0.5\r\n*BITRATE 7000", [](const guirun& r) {
         // The zone count is followed by that many frame-and-factor pairs; here one line of four
         // numbers fills both zones, and the CRLF endings do not stop the bitrate line after the
         // list from being read.
         EXPECT_EQ(r.zones.count, 2);
         EXPECT_EQ(r.zones.frame[1], 100);
         EXPECT_EQ(r.zones.factor[1], 0.5f);
         EXPECT_EQ(r.state.avgrate, 7000);
       }},
      {"*ZONE 0\n*BITRATE 7000", [](const guirun& r) { EXPECT_EQ(r.state.avgrate, 0); EXPECT_FALSE(r.seen[6]); }},
      {"*CHAPTER 3\n10 20\n30 40\n*BITRATE 99", [](const guirun& r) {
         // frame[2] holds 30, the third number, so the list takes one number per chapter; the
         // fourth number is left over without stopping the read of the bitrate line after it.
         EXPECT_EQ(r.chapters.count, 3);
         EXPECT_EQ(r.chapters.frame[2], 30);
         EXPECT_EQ(r.state.avgrate, 99);
       }},
      {"*PANSCAN 540 576 2\n0 -16 0\n300 160 0 extra\n", [](const guirun& r) {
         // The header gives a width, a height and a count; the trailing word on an entry line is
         // ignored, and a pan-scan list sets the aspect to 5 and turns pan-scan on.
         EXPECT_EQ(r.panscan.count, 2);
         EXPECT_EQ(r.panscan.offset[1], 160);
         EXPECT_EQ(r.video.pswidth, 540);
         EXPECT_EQ(r.state.aspect, 5);
         EXPECT_TRUE(r.state.panscanon);
         EXPECT_TRUE(r.seen[60]);
       }},
  };
  for (const linecase& c : cases) {
    SCOPED_TRACE(c.text);
    // avgrate is zeroed after the defaults so that cases which must leave the bitrate unread can
    // be told apart from a default rate.
    fresh();
    g->state.avgrate = 0;
    // Every case gets a CRLF ending; no input file is named, so each successful read ends in the
    // input-not-found warning checked next.
    load(c.text + "\r\n");
    EXPECT_EQ(info(), " QV.ini successfully processed, WARNING, input file not found");
    c.expect(*g);
  }
}

// Lines that end the reading: the message names the key, and nothing read is applied.
TEST_F(ReadIni, ReadErrorsClearEverySlot) {
  // The column cases add up as follows: *DBPATH plus 60 blanks plus a 451-character name makes 518
  // characters, and plus 13 blanks plus a 489-character name makes 509, one past column 508,
  // although the name alone is within the 489 the file takes.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"*OUTFILE /o.m2v\n*BITRATE\n", " error processing ini file:: *BITRATE"},
      {"*BITRATE 5000\n*DEADZONE 1 x\n", " error processing ini file:: *DEADZONE"},
      {"*GOP 12.5 2\n", " error processing ini file:: *GOP"},
      {"*CHAPTER 4\n1 2\n3\n", " error processing ini file:: *CHAPTER"},
      {"*CUSTOMMATRIX\n1 2 3\n", " error processing ini file:: *CUSTOMMATRIX"},
      // A control character: in a name, the key and the name; elsewhere, the line.
      {"*BITRATE 5000\nbinary\x01junk\n", " error processing ini file:: line 2, control character"},
      {"*BITRATE 5000\n*OUTFILE          /o\x01ut.m2v\n", " error processing ini file:: *OUTFILE, control character in the output file name"},
      {"*INFILE /in\x1b.avs\n", " error processing ini file:: *INFILE, control character in the input file name"},
      {"*DBPATH /d\rb\n", " error processing ini file:: *DBPATH, control character in the DBS folder"},
      {"*LLPATH /l\x7f\n", " error processing ini file:: *LLPATH, control character in the lossless file folder"},
      {"*LOGFILE /l\x02.log\n", " error processing ini file:: *LOGFILE, control character in the log file name"},
      {"*CHAPTER 2\n1\n2\x03\n", " error processing ini file:: *CHAPTER, control character in line 3"},
      // A tab, which a line may hold, within a name (the writer would refuse that name at every
      // write): inside it, at its end, ahead of it, and in one too long for the file as well.
      {"*BITRATE 5000\n*OUTFILE          /o\tut.m2v\n", " error processing ini file:: *OUTFILE, control character in the output file name"},
      {"*INFILE /in.avs\t\r\n", " error processing ini file:: *INFILE, control character in the input file name"},
      {"*LOGFILE \t/l.log\n", " error processing ini file:: *LOGFILE, control character in the log file name"},
      {"*DBPATH /d\t" + std::string(600, 'x') + "\n", " error processing ini file:: *DBPATH, control character in the DBS folder"},
      {"*BITRATE 99999999999\n", " error processing ini file:: *BITRATE"},
      // Past the columns this reader takes: every such name says why, measured whole, also where
      // the line is longer than the part of it that counts.
      {"*INFILE " + std::string(501, 'x') + "\n",
       " error processing ini file:: *INFILE, input file name longer than the 489 characters the settings file takes"},
      {"*LOGFILE /a" + std::string(600, 'x') + "\n",
       " error processing ini file:: *LOGFILE, log file name longer than the 490 characters the settings file takes"},
      {"*OUTFILE          /" + std::string(491, 'x') + "\n",
       " error processing ini file:: *OUTFILE, output file name longer than the 490 characters the settings file "
       "takes"},
      // A name short enough that only starts too far to the right; also by one column, in a
      // line of 509 characters (the name's 489 characters are as many as the file takes).
      {"*DBPATH" + std::string(60, ' ') + "/" + std::string(450, 'x') + "\n",
       " error processing ini file:: *DBPATH, DBS folder runs past column 508 of its line"},
      {"*DBPATH" + std::string(13, ' ') + "/" + std::string(488, 'x') + "\n",
       " error processing ini file:: *DBPATH, DBS folder runs past column 508 of its line"},
      // Within the columns this reader takes, but longer than the encoder reads as the writer puts it.
      {"*INFILE /" + std::string(489, 'x') + "\n",
       " error processing ini file:: *INFILE, input file name longer than the 489 characters the settings file takes"},
      {"*OUTFILE          /" + std::string(490, 'x') + "\n",
       " error processing ini file:: *OUTFILE, output file name longer than the 490 characters the settings file "
       "takes"},
      {"*DBPATH /" + std::string(489, 'x') + "\n",
       " error processing ini file:: *DBPATH, DBS folder longer than the 489 characters the settings file takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    fresh();
    load(c.text);
    std::string line = info();
    // Replacing the break with a blank lets one expected string cover messages long enough to be
    // broken.
    std::replace(line.begin(), line.end(), '\n', ' ');  // the line's break after 100 characters
    EXPECT_EQ(line, c.message);
    // seen is cleared as a whole on failure, so keys read earlier in the same file, such as the
    // *BITRATE 5000 ahead of the bad line, count as unread as well.
    for (bool s : g->seen) EXPECT_FALSE(s);
  }
}

// Names up to the longest the settings file takes after their keywords are read whole.
TEST_F(ReadIni, NamesUpToTheLongestTheSettingsFileTakes) {
  const struct {
    const char* keyword;
    std::string guipaths::*field;
    int slot;
    // Each key is paired with the path field it fills and the seen slot it marks, so one loop
    // checks all four keys.
    std::size_t most;  // what the encoder reads after the keyword from column 19
  } keys[] = {{"*OUTFILE", &guipaths::outname, 2, 490},
              {"*LOGFILE", &guipaths::logname, 12, 490},
              {"*DBPATH", &guipaths::dbdir, 53, 489},
              {"*LLPATH", &guipaths::lldir, 59, 489}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.keyword);
    // The name starts with "/a b/" so a blank inside it must survive; the x's bring it to exactly
    // most characters, e.g. 490 for *OUTFILE.
    const std::string name = "/a b/" + std::string(k.most - 5, 'x');
    // From column 19, as the writer puts it; and ending at the last column this reader takes,
    // the keyword's length + 501 (a "*DBPATH" line of 508 characters).
    std::string line = k.keyword;
    line.resize(keyfield, ' ');
    // 501 - name.size() blanks place the name's last character at the keyword's length + 501: for
    // *DBPATH, 7 + 12 + 489 = 508 characters, and for *OUTFILE, 8 + 11 + 490 = 509.
    const std::string atend = k.keyword + std::string(501 - name.size(), ' ');
    for (const std::string& text : {line + name, atend + name}) {
      fresh();
      load(text + "\r\n");
      // The line length is streamed on failure so that the two placements can be told apart.
      EXPECT_EQ(info(), " QV.ini successfully processed, WARNING, input file not found") << text.size();
      EXPECT_EQ(g->paths.*k.field, name) << text.size();
      EXPECT_TRUE(g->seen[static_cast<std::size_t>(k.slot)]) << text.size();
    }
  }
}

TEST_F(ReadIni, OpeningAndInputMessages) {
  // The fresh folder holds no QV.ini, so the defaults message is expected and iniexists stays
  // false.
  loadini(*g, 1);
  EXPECT_EQ(info(), " QV.ini not found, using default GUI settings");
  EXPECT_FALSE(g->flags.iniexists);
  loadini(*g, 2);  // a user file not there yet reads as empty
  EXPECT_EQ(info(), " USER ini file successfully processed, WARNING, input file not found");
  // A folder named like the settings file exists but cannot be read as a file, which gives the
  // open-error message; it is removed so the later loads can write QV.ini.
  std::filesystem::create_directory(dir / "QV.ini");
  loadini(*g, 1);
  EXPECT_EQ(info(), " error openening ini file");
  std::filesystem::remove(dir / "QV.ini");

  // An existing script is accepted with its name as written; a project without its sources is not.
  put("Clip.avs", "");
  // A project whose listed source is missing: the reader accepts the file but reports the project
  // error, clears slot 1 and the input name, and puts the input controls of page 103 back to the
  // texts checked below.
  put("lost.d2v", "DGIndexProjectFile16\n1\n/nowhere/x.m2v\n");
  // An empty script file is enough: it exists, marks the input as a script, and its name comes
  // back exactly as written.
  load("*INFILE " + (dir / "Clip.avs") + "\r\n");
  EXPECT_EQ(info(), " QV.ini successfully processed");
  EXPECT_TRUE(g->seen[1]);
  EXPECT_TRUE(g->state.isavs);
  EXPECT_EQ(g->paths.inname, dir / "Clip.avs");
  load("*INFILE " + (dir / "lost.d2v") + "\n");
  EXPECT_EQ(info(), " QV.ini successfully processed, ERROR, invalid D2V project, can't find the VOB/MPEG files");
  EXPECT_FALSE(g->seen[1]);
  EXPECT_EQ(g->paths.inname, "");
  EXPECT_EQ(page(103).gettext(1110), "input file name (*.d2v, *.avs)");
  EXPECT_EQ(page(103).gettext(1126), "-");
}

TEST_F(ReadIni, ListCountsAreBounded) {
  // 7000 entries exceed the pan-scan list's capacity: the count stops at capacity, entry 6399
  // still holds its own frame number, and the surplus lines are read over, so the *BITRATE after
  // them still applies and the read succeeds.
  std::string text = "*PANSCAN 540 576 7000\n";
  for (int k = 0; k < 7000; ++k) text += std::to_string(k) + " 16 0\n";
  text += "*BITRATE 1234\n";
  load(text);
  EXPECT_EQ(g->panscan.count, panscanlist::capacity);
  EXPECT_EQ(g->panscan.frame[6399], 6399);
  EXPECT_EQ(g->state.avgrate, 1234);
  EXPECT_EQ(info(), " QV.ini successfully processed, WARNING, input file not found");
}

// The applier: what a file's keys do to the controls.
TEST_F(ReadIni, Applier) {
  // Unlike OneLineFiles, these cases check what applyini puts into the page controls and writes
  // back into the state, such as an end frame raised to the start, which leaves one frame to
  // encode, or a maximum rate below the average raised to it.
  const linecase cases[] = {
      {"*FRAMES 500 100", [](const guirun& r) {
         EXPECT_EQ(r.dlg.page(103)->gettext(1126), "500");
         EXPECT_EQ(r.dlg.page(103)->gettext(1127), "500");
         EXPECT_EQ(r.state.encframes, 1);
       }},
      {"*BITRATE 6000\n*MAXBITRATE 5000", [](const guirun& r) {
         EXPECT_EQ(r.dlg.page(103)->gettext(1124), "6000");
         EXPECT_EQ(r.state.maxrate, 6000);
       }},
      {"*CQ 4\n*CQ_PFACTOR 0.2\n*CQ_BFACTOR 5", [](const guirun& r) {
         // CQ 4 shows with three decimals; the factors 0.2 and 5 lie outside the factor table and
         // are shown as its end entries, 0.500 at position 1 and 4.000 at position 32.
         EXPECT_EQ(r.dlg.page(104)->gettext(1212), "4.000");
         EXPECT_TRUE(r.dlg.page(104)->checked(1211));
         EXPECT_EQ(r.dlg.page(104)->gettext(1213), "0.500");
         EXPECT_EQ(r.dlg.page(104)->getint(1217), 1);
         EXPECT_EQ(r.dlg.page(104)->gettext(1216), "4.000");
         EXPECT_EQ(r.dlg.page(104)->getint(1218), 32);
       }},
      {"*CQ_PFACTOR 0.73\n*CQ_BFACTOR 1.33", [](const guirun& r) {
         // Factors not in the table snap to the nearest entry, 0.73 to entry 4 (0.75) and 1.33 to
         // entry 15 (1.3), and the state takes the snapped value as well.
         EXPECT_EQ(r.dlg.page(104)->getint(1217), 4);
         EXPECT_EQ(r.state.cqpfac, 0.75f);
         EXPECT_EQ(r.dlg.page(104)->getint(1218), 15);
         EXPECT_EQ(r.state.cqbfac, 1.3f);
       }},
      {"*GOP 50 4", [](const guirun& r) {
         // A GOP of 50 with 4 B-frames is brought down to 36 and 2, the B-frame slider follows,
         // and box 1153 on page 103 ends unchecked.
         EXPECT_EQ(r.dlg.page(104)->gettext(1208), "36");
         EXPECT_EQ(r.dlg.page(104)->gettext(1207), "2");
         EXPECT_EQ(r.dlg.page(104)->getint(1210), 2);
         EXPECT_FALSE(r.dlg.page(103)->checked(1153));
       }},
      {"*GOP 50 4\n*B3", [](const guirun& r) {
         // *B3 lifts the B-frame limit to 3, so the slider's upper bound becomes 3 and the GOP's
         // B-frames become 3 instead of 2.
         EXPECT_EQ(r.dlg.page(104)->gettext(1207), "3");
         EXPECT_EQ(r.dlg.page(104)->range(1210).second, 3);
       }},
      {"*B3", [](const guirun& r) {
         EXPECT_EQ(r.dlg.page(104)->gettext(1207), "3");
         EXPECT_EQ(r.dlg.page(104)->getint(1210), 3);
       }},
      {"*INTERLACED\n*BFF", [](const guirun& r) {
         EXPECT_TRUE(r.dlg.page(104)->checked(1203));
         EXPECT_TRUE(r.dlg.page(104)->checked(1206));
       }},
      {"*DVSOURCE", [](const guirun& r) {
         EXPECT_TRUE(r.dlg.page(104)->checked(1204));
         EXPECT_TRUE(r.dlg.page(104)->checked(1206));
       }},
      {"*DVSOURCE\n*TFF", [](const guirun& r) { EXPECT_TRUE(r.dlg.page(104)->checked(1205)); }},
      {"*BFF", [](const guirun& r) {
         EXPECT_TRUE(r.dlg.page(104)->checked(1201));
         EXPECT_TRUE(r.dlg.page(104)->checked(1206));
       }},
      {"*PULLDOWN\n*INTERLACED", [](const guirun& r) {
         // With pulldown chosen, a later *INTERLACED leaves the pulldown button checked and the
         // interlaced button disabled.
         EXPECT_TRUE(r.dlg.page(104)->checked(1202));
         EXPECT_FALSE(r.dlg.page(104)->enabled(1203));
       }},
      {"*PROGRESSIVE\n*PROG_SEQ", [](const guirun& r) {
         EXPECT_TRUE(r.dlg.page(105)->enabled(1317));
         EXPECT_TRUE(r.dlg.page(105)->checked(1317));
       }},
      {"*MATRIX notch", [](const guirun& r) {
         // The matrix name shows upper-cased in the combo, and notch resolves to number 3.
         EXPECT_EQ(r.dlg.page(107)->gettext(1503), "NOTCH");
         EXPECT_EQ(r.state.matrixno, 3);
       }},
      {"*ADAPTIVEMATRIX\n*LUMGAIN 0", [](const guirun& r) {
         // A luminance gain line, even one of 0, leaves the adaptive matrix unchecked and
         // disabled.
         EXPECT_FALSE(r.dlg.page(107)->checked(1507));
         EXPECT_FALSE(r.dlg.page(107)->enabled(1507));
       }},
      {"*DEADZONE 0 0", [](const guirun& r) {
         // Both deadzones at 0 check button 1240 and disable field 1243; "0 3" checks 1242 and
         // shows 3.
         EXPECT_TRUE(r.dlg.page(104)->checked(1240));
         EXPECT_FALSE(r.dlg.page(104)->enabled(1243));
       }},
      {"*DEADZONE 0 3", [](const guirun& r) {
         EXPECT_TRUE(r.dlg.page(104)->checked(1242));
         EXPECT_EQ(r.dlg.page(104)->gettext(1244), "3");
       }},
      {"*COLOUR 5\n*MPEGLEVEL mp@hl\n*INTRAVLC 0", [](const guirun& r) {
         EXPECT_EQ(r.dlg.page(105)->gettext(1328), "BT.470-2BG");
         EXPECT_EQ(r.dlg.page(105)->gettext(1325), "MP@HL");
         EXPECT_EQ(r.dlg.page(105)->gettext(1329), "TABLE 14");
       }},
      // After a failed reading only the unconditional steps act.
      {"*B3\n*PROGRESSIVE\n*AVSMEMORY 64\n*NOSMP\n*BITRATE x", [](const guirun& r) {
         // *BITRATE x fails the read, so the B3, PROGRESSIVE and AVSMEMORY lines read before it
         // are dropped: B-frames stay 2, button 1201 stays checked and the memory field stays
         // empty.
         EXPECT_EQ(r.dlg.page(106)->gettext(1424), "");
         EXPECT_EQ(r.state.maxbframes, 2);
         EXPECT_EQ(r.dlg.page(104)->gettext(1207), "2");
         EXPECT_TRUE(r.dlg.page(104)->checked(1201));
         EXPECT_FALSE(r.dlg.page(105)->enabled(1317));
         EXPECT_FALSE(r.dlg.page(103)->checked(1150));  // smp was read before the failure
         EXPECT_FALSE(r.dlg.page(103)->enabled(1123));
       }},
  };
  for (const linecase& c : cases) {
    SCOPED_TRACE(c.text);
    fresh();
    load(c.text + "\n");
    applyini(*g);
    c.expect(*g);
  }
  // Both matrix keys: the custom pair wins.
  fresh();
  // 128 numbers, eight to a line, make the 16 lines of two 64-entry tables; the 128th value lands
  // in custnonintra[63], so the second half is the non-intra table, which page 107 shows in field
  // 2164.
  std::string text = "*MATRIX qlb\n*CUSTOMMATRIX\n";
  for (int k = 0; k < 128; ++k) text += std::to_string(k + 1) + (k % 8 == 7 ? "\n" : " ");
  load(text);
  applyini(*g);
  // The custom button wins over the named matrix: matrixno falls to 0 and the combo is disabled.
  EXPECT_TRUE(page(107).checked(1502));
  EXPECT_FALSE(page(107).enabled(1503));
  EXPECT_EQ(g->state.matrixno, 0);
  EXPECT_EQ(g->matrix.custnonintra[63], 128);
  EXPECT_EQ(page(107).gettext(2164), "128");
}

// Returns a 1-based position in qfactors(); as the name says, a value between two entries goes to
// the lower one, values out of range go to the ends (-1 to 1, 100 to 32), and each table entry
// maps to its own position.
TEST(QFactors, NearestIsTheLowerOfTwo) {
  EXPECT_EQ(nearestqfactor(0.73f), 4);
  EXPECT_EQ(nearestqfactor(1.33f), 15);
  EXPECT_EQ(nearestqfactor(100.0f), 32);
  EXPECT_EQ(nearestqfactor(-1.0f), 1);
  EXPECT_EQ(nearestqfactor(2.1f), 22);
  for (std::size_t k = 0; k < qfactors().size(); ++k) EXPECT_EQ(nearestqfactor(qfactors()[k]), static_cast<int>(k) + 1);
}

// The writer's lines: each value line as its keyword and its numbers or words.
std::vector<std::vector<std::string>> tokens(const std::vector<std::string>& lines) {
  // Splitting at whitespace makes the writer's padding between keyword and value irrelevant,
  // however wide it is.
  std::vector<std::vector<std::string>> out;
  for (const std::string& l : lines) {
    std::istringstream in(l);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    out.push_back(t);
  }
  return out;
}

// Same keywords in the same order, each value the same text or the same number.
void expectsame(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const auto ta = tokens(a), tb = tokens(b);
  ASSERT_EQ(ta.size(), tb.size()) << ::testing::PrintToString(a) << "\n" << ::testing::PrintToString(b);
  for (std::size_t i = 0; i < ta.size(); ++i) {
    // A differing token count stops the comparison, since indexing into the shorter list would run
    // past its end.
    ASSERT_EQ(ta[i].size(), tb[i].size()) << a[i] << " | " << b[i];
    for (std::size_t k = 0; k < ta[i].size(); ++k) {
      double x = 0, y = 0;
      // Tokens that both read as numbers are compared as floats, so "5" and "5.000" match, as do
      // values that lose digits through a float; any other token must match as text.
      if (readsreal(ta[i][k], x) && readsreal(tb[i][k], y)) {
        EXPECT_EQ(static_cast<float>(x), static_cast<float>(y)) << a[i] << " | " << b[i];
      } else {
        EXPECT_EQ(ta[i][k], tb[i][k]) << a[i] << " | " << b[i];
      }
    }
  }
}

class RoundTrip : public ReadIni {
 protected:
  // The writer's lines now, written to the program's settings file as well.
  std::vector<std::string> written() {
    // writeini writes QV.ini and sets iniwritten; inilines then gives the same lines in memory,
    // and why is not checked here.
    writeini(*g, 1);
    EXPECT_TRUE(g->flags.iniwritten) << info();
    std::vector<std::string> lines;
    std::string why;
    inilines(*g, lines, why);
    return lines;
  }
  // Into a fresh run through the reader and the applier, and written again.
  std::vector<std::string> again() {
    // The bytes are taken before fresh() replaces the run and put back after it, so the new run
    // reads exactly what the writer left.
    const std::string bytes = [this] {
      std::ifstream in(dir / "QV.ini", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    fresh();
    put("QV.ini", bytes);
    // The reader alone leaves the controls at their defaults; applyini moves the values it read
    // into them, so that written() reflects the file.
    loadini(*g, 1);
    applyini(*g);
    return written();
  }
  // The input named by a set, made to exist so that the reader accepts it.
  void realinput() {
    // Only sets that name an input need this; the name is replaced by an empty file in the folder,
    // because the reader rejects a missing input and clears it, which would break the comparison.
    if (!g->seen[1]) return;
    g->paths.inname = dir / "Clip One.avs";
    put("Clip One.avs", "");
  }
};

TEST_F(RoundTrip, EveryWriterSetComesBackTheSame) {
  for (const testing::iniset& set : testing::inisets()) {
    SCOPED_TRACE(set.name);
    fresh();
    set.apply(*g);
    realinput();
    // Not const, so that the lines expected from the dvsource set can be adjusted below.
    std::vector<std::string> first = written();
    const std::vector<std::string> second = again();
    // What the pages do not let stand together comes back as the pages allow it: a luminance gain
    // turns the adaptive matrix off, the silent run the preview, and 3:2 pulldown makes the
    // source progressive.
    if (std::string(set.name) == "dvsource") {
      std::erase(first, "*ADAPTIVEMATRIX");
      std::erase(first, "*PREVIEW");
      std::replace(first.begin(), first.end(), std::string("*DVSOURCE"), std::string("*PROGRESSIVE"));
    }
    expectsame(first, second);
    // The first pass may reshape a set as the pages allow; a second pass from its output must then
    // reproduce that output exactly.
    EXPECT_EQ(again(), second);  // from then on byte for byte
  }
}

// Random control states of pages 103..107 through the same round trip.
TEST_F(RoundTrip, RandomControlStates) {
  // The fixed seed gives the same 40 rounds on every run, so a failure can be replayed from its
  // round number.
  std::mt19937 rng(29);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::vector<std::vector<int>> radios103 = {{1130, 1131, 1132}, {1133, 1134, 1135, 1136}, {1140, 1141, 1142, 1143}};
  const std::vector<std::vector<int>> radios104 = {{1201, 1202, 1203, 1204}, {1205, 1206}, {1219, 1220}, {1240, 1241, 1242}};
  const std::vector<std::vector<int>> radios106 = {{1414, 1415, 1416, 1417, 1418}, {1420, 1421, 1422, 1423}, {1430, 1431}};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    fresh();
    // One random button from each radio group is checked.
    for (const auto& grp : radios103) page(103).setchecked(grp[static_cast<std::size_t>(pick(static_cast<int>(grp.size())))], true);
    for (const auto& grp : radios104) page(104).setchecked(grp[static_cast<std::size_t>(pick(static_cast<int>(grp.size())))], true);
    for (const auto& grp : radios106) page(106).setchecked(grp[static_cast<std::size_t>(pick(static_cast<int>(grp.size())))], true);
    for (int id : {1150, 1152, 1156, 1157}) page(103).setchecked(id, pick(2) == 1);
    for (int id : {1307, 1308, 1313, 1314, 1315, 1312, 1310, 1309, 1327}) page(105).setchecked(id, pick(2) == 1);
    page(106).setchecked(1426, pick(2) == 1);
    if (pick(2)) {
      // The GOP is set only with box 1153 cleared, the state the applier leaves after a *GOP line;
      // 1 + pick(36) keeps the GOP within 1..36 and the B-frames within 0..2, the highest the
      // applier kept for *GOP 50 4.
      page(103).setchecked(1153, false);
      page(104).settext(1208, std::to_string(1 + pick(36)));
      page(104).settext(1207, std::to_string(pick(3)));
    }
    const int rate = 1000 + pick(9000);
    page(103).settext(1123, std::to_string(rate));
    // The maximum rate is never drawn below the average, since the applier raises a lower maximum
    // and the second pass would then differ.
    page(103).settext(1124, std::to_string(rate + pick(8000)));
    if (pick(3) == 0) {
      page(104).setchecked(1211, true);
      page(104).setchecked(1214, pick(2) == 1);
      // A CQ ending in .5 and a factor taken from the table itself, formatted like the page's
      // text, so the snapping seen in the applier cases changes nothing on the way back.
      page(104).settext(1212, std::to_string(1 + pick(30)) + ".5");
      page(104).settext(1213, fmtf(qfactors()[static_cast<std::size_t>(pick(32))], 4, 2));
    }
    page(104).settext(1243, std::to_string(pick(9)));
    page(104).settext(1244, std::to_string(pick(9)));
    const int aq = pick(5);
    // The slider and its text get the same number so that the two agree.
    page(104).setint(1230, aq);
    page(104).settext(1231, std::to_string(aq));
    page(105).settext(1306, std::to_string(pick(101)));
    page(105).settext(1316, std::to_string(pick(100)));
    page(105).settext(1322, std::to_string(2 * pick(10)));
    page(105).settext(1324, std::to_string(2 * pick(10) - 10));
    page(105).settext(1325, std::vector<std::string>{"AUTO", "MP@ML", "MP@H-14", "MP@HL"}[static_cast<std::size_t>(pick(4))]);
    page(105).settext(1329, std::vector<std::string>{"AUTO", "TABLE 14", "TABLE 15"}[static_cast<std::size_t>(pick(3))]);
    for (int id : {1401, 1402, 1403, 1404}) page(106).settext(id, std::to_string(pick(24)));
    if (pick(2)) page(106).settext(1424, std::to_string(pick(1025)));
    // The combo name and matrixno are set together from one draw of 1..18, so both name the same
    // pair.
    const int m = 1 + pick(18);
    page(107).settext(1503, builtinpair(m)->name);
    g->state.matrixno = m;
    const bool lumgain = pick(2) == 1;
    page(105).setint(1320, lumgain ? 1 + pick(4) : 0);
    page(105).settext(1321, std::to_string(page(105).getint(1320)));
    // The adaptive matrix may be checked only when there is no gain, since a gain turns it off on
    // reading and the round trip would then differ.
    page(107).setchecked(1507, !lumgain && pick(2) == 1);
    std::vector<std::string> first = written();
    const std::vector<std::string> second = again();
    expectsame(first, second);
  }
}

// The figures of the Main page.
TEST(VideoFigures, Sizes) {
  // 8000 kbit/s over 2500 frames at 25 fps is 100 s, or 800000 kbit, or 100000000 bytes, which is
  // 97656 units of 1024 bytes once the .25 is dropped; a zero frame count gives 0, and so does the
  // 1 fps case.
  EXPECT_EQ(filesizekb(8000, 2500, 25.0f), 97656);
  EXPECT_EQ(filesizekb(8000, 2500, 1.0f), 0);
  EXPECT_EQ(filesizekb(4000, 0, 25.0f), 0);
  // Rounds half away from zero: 59.5 to 60, 59.4 to 59, -0.5 to -1.
  EXPECT_EQ(roundsecs(59.5f), 60);
  EXPECT_EQ(roundsecs(59.4f), 59);
  EXPECT_EQ(roundsecs(-0.5f), -1);
}

TEST_F(ReadIni, VideoInformation) {
  // Before any input, the fields show their empty forms and startframe is -1.
  dialog& d = page(103);
  EXPECT_EQ(d.gettext(1161), "-");
  EXPECT_FALSE(d.enabled(1125));
  EXPECT_EQ(g->state.startframe, -1);
  EXPECT_EQ(d.gettext(1122), "");
  const struct {
    int w, h, cs;
    const char* size;
    const char* rate;
  } cases[] = {{720, 576, 1, "720x576", "25.0000 / YV12"},
               {1280, 720, 2, "1280x720 HD res", "25.0000 / YUY2"},
               {704, 608, 3, "704x608 HD res", "25.0000 /"}};
  // The three cases differ only in size and colour space: 1280x720 and 704x608 get the HD mark,
  // colour space 3 gets no name after the slash, and 100 s shows as 0:01:40.
  for (const auto& c : cases) {
    g->flags.inputopen = true;
    g->video.width = c.w;
    g->video.height = c.h;
    g->video.colorspace = c.cs;
    g->state.fps = 25.0f;
    g->state.nframes = 2500;
    g->state.duration = 100.0f;
    g->state.startframe = 0;
    g->state.endframe = 2499;
    g->state.encframes = 2500;
    showvideoinfo(*g);
    EXPECT_EQ(d.gettext(1161), c.size);
    EXPECT_EQ(d.gettext(1162), c.rate);
    EXPECT_EQ(d.gettext(1160), "2500");
    EXPECT_EQ(d.gettext(1163), "100.00");
    EXPECT_EQ(d.gettext(1164), "0:01:40");
    EXPECT_EQ(d.gettext(1167), "2500");
    EXPECT_EQ(d.gettext(1166), "0:01:40");
  }
  // 8000 kbit/s over the 2500 frames gives 97656; with the text not a number and half the frames
  // the figure is 48828, exactly half, so the rate read before stays in use.
  d.settext(1123, "8000");
  showfilesize(*g);
  EXPECT_EQ(d.gettext(1122), "97656");
  d.settext(1123, "lots");
  g->state.encframes = 1250;
  showfilesize(*g);
  EXPECT_EQ(d.gettext(1122), "48828");

  // The lossless estimate for a script input.
  g->state.isavs = true;
  // ysize and csize describe a 720x576 frame with quarter-size chroma planes; checking 1203 raises
  // the estimate by about a tenth, from 23.174 to 25.492 GB.
  g->state.lossless = true;
  g->video.ysize = 720 * 576;
  g->video.csize = 720 * 576 / 4;
  g->state.encframes = 100000;
  page(106).setchecked(1426, true);
  showllsize(*g);
  EXPECT_EQ(page(106).gettext(1429), "23.174 GB");
  page(104).setchecked(1203, true);
  showllsize(*g);
  EXPECT_EQ(page(106).gettext(1429), "25.492 GB");
  // Without a script input there is no estimate, and the lossless box is cleared and disabled.
  g->state.isavs = false;
  showllsize(*g);
  EXPECT_EQ(page(106).gettext(1429), "");
  EXPECT_FALSE(page(106).checked(1426));
  EXPECT_FALSE(page(106).enabled(1426));
}

TEST_F(ReadIni, Defaults) {
  const struct {
    int w, h;
    bool panscan;
  } cases[] = {{720, 576, true}, {704, 480, true}, {1920, 1080, false}, {704, 240, false}, {0, 0, false}};
  // In each case setdefaults turns pan-scan off and puts the aspect back to 3, while the pan-scan
  // control is enabled only for 720x576 and 704x480 of the sizes listed.
  for (const auto& c : cases) {
    g->video.width = c.w;
    g->video.height = c.h;
    g->state.aspect = 5;
    g->state.panscanon = true;
    setdefaults(*g);
    EXPECT_EQ(page(103).enabled(1137), c.panscan) << c.w << "x" << c.h;
    EXPECT_FALSE(g->state.panscanon);
    EXPECT_EQ(g->state.aspect, 3);
  }
  // With an output name set but no input open, encoding stays disabled and the output label falls
  // back to its not-set text.
  g->paths.outname = "/o.m2v";
  g->flags.outputset = true;
  setdefaults(*g);
  EXPECT_FALSE(g->dlg.main->enabled(ctl_encode));
  EXPECT_FALSE(page(103).enabled(1111));
  EXPECT_EQ(page(103).gettext(1111), "output file name (not set)");
  // Once an input is open and slot 1 is set, encoding is enabled; one processor turns smp off in
  // both the state and the control.
  g->flags.inputopen = true;
  g->seen[1] = true;
  g->video.nproc = 1;
  setdefaults(*g);
  EXPECT_TRUE(g->dlg.main->enabled(ctl_encode));
  EXPECT_TRUE(page(103).enabled(1123));
  EXPECT_FALSE(page(103).checked(1150));
  EXPECT_FALSE(g->state.smp);
  // With 1327 checked, a B-frame state of 3 is cut to 2 and the slider's range to 0..2.
  g->state.maxbframes = 3;
  page(105).setchecked(1327, true);
  setdefaults(*g);
  EXPECT_EQ(page(104).range(1210), (std::pair{0, 2}));
  EXPECT_EQ(g->state.maxbframes, 2);
}

// The settings list view: the written lines in the view's order, names cut short.
TEST_F(RoundTrip, ListView) {
  for (const testing::iniset& set : testing::inisets()) {
    SCOPED_TRACE(set.name);
    fresh();
    set.apply(*g);
    std::vector<std::string> file = written();
    showini(*g);
    // The three pages show one list; the second showini must leave it unchanged, which shows the
    // list is rebuilt rather than added to.
    std::vector<std::string> shown = page(104).items(1215);
    EXPECT_EQ(page(105).items(1215), shown);
    EXPECT_EQ(page(106).items(1215), shown);
    showini(*g);
    EXPECT_EQ(page(104).items(1215), shown);  // rebuilt, not added to
    // The same lines, but for the progressive sequence flag under 3:2 pulldown.
    if (page(103).checked(1151)) std::erase(file, "*PROG_SEQ");
    // The writer pads lines with trailing blanks the view does not keep, and the view orders lines
    // its own way, so both lists are trimmed and sorted before the comparison.
    for (std::string& l : file) l = std::string(rtrim(l));
    std::sort(file.begin(), file.end());
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, file);
  }
}

TEST_F(RoundTrip, ListViewOrderAndCuts) {
  page(103).setchecked(1150, false);
  page(103).setchecked(1152, false);
  page(105).setchecked(1327, true);
  page(105).setchecked(1314, true);
  page(104).setchecked(1202, true);
  page(105).setchecked(1317, true);
  page(103).setchecked(1151, true);
  // A 300-character input name is cut to 127 characters in the view but written whole by inilines.
  g->paths.inname = "/" + std::string(299, 'v');
  g->seen[1] = true;
  g->paths.dbdir = "/scratch/";  // shown as soon as it is set, before its button says so
  std::string why;
  const std::vector<std::string> items = iniviewitems(*g, why);
  EXPECT_EQ(why, "");
  ASSERT_GE(items.size(), 2u);
  // *INFILE comes first and *DBPATH second, the keyword padded to 18 characters so that the value
  // starts in column 19.
  EXPECT_EQ(items[0], "*INFILE           /" + std::string(126, 'v'));
  EXPECT_EQ(items[1], "*DBPATH           /scratch/");
  // at() gives a line's position, or items.size() when the line is absent, which is how *PROG_SEQ
  // is shown to be left out of the view although inilines writes it.
  auto at = [&items](const std::string& line) {
    return std::find(items.begin(), items.end(), line) - items.begin();
  };
  EXPECT_EQ(at("*NOSMP"), at("*NOSCD") + 1);
  EXPECT_EQ(at("*B3"), at("*FRAMELOG") + 1);
  EXPECT_LT(at("*PROGRESSIVE"), static_cast<std::ptrdiff_t>(items.size()));
  EXPECT_EQ(at("*PROG_SEQ"), static_cast<std::ptrdiff_t>(items.size()));
  std::vector<std::string> lines;
  inilines(*g, lines, why);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "*PROG_SEQ"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "*INFILE           /" + std::string(299, 'v')), lines.end());

  // An unreadable constant quantiser: the items before its line in the view's order, no more.
  page(104).setchecked(1211, true);
  // An empty CQ text cannot be read: the view stops at the line before it, *AUTOGOP 15, leaves out
  // *NOSMP, which comes later in the view's order, and the info line gives the reason.
  page(104).settext(1212, "");
  page(103).setchecked(1130, true);
  showini(*g);
  const std::vector<std::string> cut = page(104).items(1215);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back(), "*AUTOGOP          15");
  // The two counts pin the padding: the profile line with one blank fewer must not appear, and the
  // fully padded one must appear exactly once.
  EXPECT_EQ(std::count(cut.begin(), cut.end(), "*PROFILE         fast"), 0);
  EXPECT_EQ(std::count(cut.begin(), cut.end(), "*PROFILE          fast"), 1);
  EXPECT_EQ(std::count(cut.begin(), cut.end(), "*NOSMP"), 0);
  EXPECT_EQ(info(), " show QV.ini aborted, invalid CQ value, not a number");
}

}  // namespace
}  // namespace ostrel
