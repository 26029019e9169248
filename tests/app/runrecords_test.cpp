// The run's files by unit, the fatal file error, the input kind and the progress dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "encoder/core/fatalio.h"
#include "encoder/app/inputkind.h"
#include "encoder/app/progressdlg.h"
#include "encoder/core/runfiles.h"
#include "harness.h"

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

class TempDir : public ::testing::Test {
 protected:
  // Reads the whole file in binary mode; a file that cannot be opened yields an empty string,
  // since the stream iterator then reads nothing.
  static std::string slurp(const std::string& n) {
    std::ifstream f(n, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  tempdir dir;
};

// The stream, dbs and log units are expected to close in every case, while scdlist, framelog and
// lossless close only when their flag (scdfile, flogon, lossless) is set; with all three flags
// off, those three units stay open.
TEST_F(TempDir, ClosingTheRunsFilesFollowsItsOutputs) {
  struct {
    bool scd, flog, lossless;
    std::set<encunit> left;  // still open afterwards
  } cases[] = {
      {false, false, false, {encunit::scdlist, encunit::framelog, encunit::lossless}},
      {true, true, true, {}},
  };
  // Each unit is opened under a file named by its enum value, so no two units share a file.
  const encunit units[] = {encunit::stream, encunit::dbs,     encunit::log,
                           encunit::framelog, encunit::scdlist, encunit::lossless};
  for (const auto& c : cases) {
    runfiles files;
    for (encunit u : units) {
      ASSERT_TRUE(files[u].open(dir / std::to_string(static_cast<int>(u)), openmode::create));
    }
    encflags flags;
    flags.scdfile = c.scd;
    flags.flogon = c.flog;
    flags.lossless = c.lossless;
    EXPECT_TRUE(closerunfiles(files, flags));
    for (encunit u : units) EXPECT_EQ(files[u].isopen(), c.left.count(u) == 1) << static_cast<int>(u);
  }
}

// Candidates are "QV", the number zero-padded to two digits, then ".dbs" or ".lls" by kind: 3
// gives "QV03.dbs".
TEST(RunFiles, TemporaryNameCandidates) {
  EXPECT_EQ(dbscandidate(1), "QV01.dbs");
  EXPECT_EQ(dbscandidate(3), "QV03.dbs");
  EXPECT_EQ(llscandidate(8), "QV08.lls");
}

// deletetempfiles removes a file only while this run holds its lock. Here the dbs file goes, but
// the lls file is kept because lossless is off, and its lock is still released.
TEST_F(TempDir, TemporaryFilesAreDeletedOnlyWhileHeld) {
  encpaths paths;
  paths.dbsname = dir / "QV03.dbs";
  paths.llsname = dir / "QV08.lls";
  encflags flags;
  runfiles files;
  ASSERT_EQ(files.dbslock.take(paths.dbsname, true), filelock::status::taken);
  ASSERT_EQ(files.llslock.take(paths.llsname, true), filelock::status::taken);
  deletetempfiles(files, paths, flags);
  EXPECT_FALSE(fileexists(paths.dbsname));
  EXPECT_TRUE(fileexists(paths.llsname));  // kept without the lossless option
  EXPECT_FALSE(files.llslock.held());

  // A name this run does not hold (another encode's file, a second closing) is never deleted.
  flags.lossless = true;
  // The dbs file is written again after its lock is gone, so the next call must leave it in place.
  std::ofstream(paths.dbsname) << "x";
  deletetempfiles(files, paths, flags);
  EXPECT_TRUE(fileexists(paths.dbsname));
  EXPECT_TRUE(fileexists(paths.llsname));
  // Taking the lls lock again while lossless is now set makes the next call delete that file.
  ASSERT_EQ(files.llslock.take(paths.llsname, false), filelock::status::taken);
  deletetempfiles(files, paths, flags);
  EXPECT_FALSE(fileexists(paths.llsname));
  deletetempfiles(files, paths, flags);  // nothing held, nothing there: no error
}

// The log line puts " *** ERROR," before the message. The information line puts "ERROR," before
// it, and the message's own leading space makes two spaces. The fake clock shows 2000 ms when the
// call returns. The fatalio flag is set, and cmd_fatal is the only pending command.
TEST_F(TempDir, FatalFileErrorIsLoggedShownAndSticky) {
  runharness h(true);
  ASSERT_TRUE(h.run.files[encunit::log].open(dir / "enc.log", openmode::append));
  fatalfileerror(h.run, " can't write to output file, aborting...");
  EXPECT_EQ(slurp(dir / "enc.log"), " *** ERROR, can't write to output file, aborting...\n");
  EXPECT_EQ(h.texts(), (std::vector<shown>{{0, "ERROR,  can't write to output file, aborting..."}}));
  EXPECT_EQ(h.clock.ms(), 2000);
  EXPECT_TRUE(h.run.flags.fatalio.load());
  EXPECT_EQ(h.run.job.command(), cmd_fatal);
  EXPECT_EQ(h.run.job.queue.pending(), 1u);
  // No later command of a stage replaces it, nor follows it once the loop has taken it.
  h.run.job.storecommand(cmd_end);
  h.run.job.storecommand(cmd_pass2);
  EXPECT_EQ(h.run.job.command(), cmd_fatal);
  // Once cmd_fatal has been taken, a later stored command is dropped: command() reads cmd_none and
  // fatal() stays true.
  h.run.job.takecommand();
  h.run.job.storecommand(cmd_end);
  EXPECT_EQ(h.run.job.command(), cmd_none);
  EXPECT_TRUE(h.run.job.fatal());
}

// Both flags start true, so each case shows that inputkind clears them as well as sets them. The
// match is on the last extension only and ignores case. Trailing blanks, and the string of size 6
// ending in a NUL, still match. ".avs" alone counts, but "avs" does not.
TEST(InputKind, FromTheInputName) {
  struct {
    std::string name;
    bool avs, d2v;
  } cases[] = {
      {"clip.avs", true, false},  {"CLIP.AVS", true, false},    {"a/b.D2v", false, true},
      {"clip.avs   ", true, false}, {std::string("x.d2v\0", 6), false, true},
      {"clip.mpg", false, false}, {"avs", false, false},        {".avs", true, false},
      {"", false, false},         {"clip.avs.txt", false, false},
  };
  for (const auto& c : cases) {
    encflags flags;
    flags.avsinput = flags.d2vinput = true;
    encpaths paths;
    paths.inname = c.name;
    inputkind(flags, paths);
    EXPECT_EQ(flags.avsinput, c.avs) << c.name;
    EXPECT_EQ(flags.d2vinput, c.d2v) << c.name;
  }
}

TEST(ProgressDialog, TemplateAndInitialStates) {
  jobstate job;
  ASSERT_TRUE(openprogress(job, ostrelresources(), 1));
  const dialog& d = *job.dlg;
  const dlgtemplate& t = d.layout();
  EXPECT_EQ(t.id, 101);
  EXPECT_EQ(t.w, 381);
  EXPECT_EQ(t.h, 276);
  EXPECT_EQ(t.caption, "  Ostrel 0.26          beta");
  EXPECT_EQ(t.font, "MS Shell Dlg 2");
  EXPECT_EQ(t.fontsize, 8);
  EXPECT_EQ(d.bigicon(), 103);
  EXPECT_TRUE(d.shown());

  // Every control that other parts of the program write or that the user works.
  const int values[] = {1080, 1033, 1032, 1041, 1035, 1036, 1037, 1042, 1039, 1079, 1034, 1069,
                        1081, 1043, 1040, 1049, 1050, 1051, 1052, 1038, 1068, 1070, 1071, 1072,
                        1077, 1084, 1078, 1028, 1029, 1030, 1031, 1019, 1020, 1021, 1023, 1060,
                        1014, 1015, 1016, 1017, 1027, 1061, 1062, 1063, 1064, 1013, 1059, 1065,
                        1076};
  // Every control that takes a value starts with the text "-".
  for (int id : values) EXPECT_EQ(d.gettext(id), "-") << id;
  std::map<int, ctlkind> kinds{
      {1022, ctlkind::edit},     {1024, ctlkind::updown},    {1053, ctlkind::statictext},
      {1011, ctlkind::statictext}, {1012, ctlkind::statictext}, {1018, ctlkind::group},
      {1082, ctlkind::statictext}, {1083, ctlkind::statictext}, {1008, ctlkind::progress},
      {1074, ctlkind::progress}, {1006, ctlkind::radio},     {1007, ctlkind::radio},
      {1009, ctlkind::edit},     {1010, ctlkind::updown},    {1075, ctlkind::checkbox},
      {1073, ctlkind::checkbox}, {30001, ctlkind::button},   {30002, ctlkind::button},
      {30003, ctlkind::button}};
  // Value controls are expected as static text. Each named template control is erased once it is
  // found, so a duplicate id fails the lookup and anything left over was never in the template.
  // Controls with id -1 are skipped.
  for (int id : values) kinds.emplace(id, ctlkind::statictext);
  for (const ctltemplate& c : t.controls) {
    if (c.id == -1) continue;
    auto it = kinds.find(c.id);
    ASSERT_NE(it, kinds.end()) << "unexpected control " << c.id;
    EXPECT_EQ(c.kind, it->second) << c.id;
    // Inside the dialog, and clear of the live preview's box.
    EXPECT_LE(c.x + c.w, t.w) << c.id;
    EXPECT_LE(c.y + c.h, t.h) << c.id;
    // The preview box spans x 235 to 377 and y 146 to 238. Only group boxes may overlap it.
    bool overlaps = c.x < 235 + 142 && c.x + c.w > 235 && c.y < 146 + 92 && c.y + c.h > 146;
    EXPECT_FALSE(overlaps && c.kind != ctlkind::group) << c.id;
    kinds.erase(it);
  }
  EXPECT_TRUE(kinds.empty()) << kinds.size() << " controls missing, first " << kinds.begin()->first;

  // The starting state: preview off, zoom 1 with its step range 1 to 5, buffer view enabled but
  // unchecked, priority step 1 of 1 to 4 shown as "idle", and power-off enabled but unchecked.
  EXPECT_TRUE(d.checked(ctl_previewoff));
  EXPECT_FALSE(d.checked(ctl_previewon));
  EXPECT_EQ(d.gettext(ctl_zoom), "1");
  EXPECT_EQ(d.range(ctl_zoomstep), (std::pair{1, 5}));
  EXPECT_EQ(d.getint(ctl_zoomstep), 1);
  EXPECT_TRUE(d.enabled(ctl_bufferview));
  EXPECT_FALSE(d.checked(ctl_bufferview));
  EXPECT_EQ(d.range(ctl_prioritystep), (std::pair{1, 4}));
  EXPECT_EQ(d.getint(ctl_prioritystep), 1);
  EXPECT_EQ(d.gettext(ctl_priorityname), "idle");
  EXPECT_TRUE(d.enabled(ctl_poweroff));
  EXPECT_FALSE(d.checked(ctl_poweroff));
  EXPECT_EQ(d.gettext(ctl_suspend), "suspend");
}

}  // namespace
}  // namespace ostrel
