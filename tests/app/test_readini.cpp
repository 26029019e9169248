// The settings-file reader: lines against the fields they set, the errors of bad values, and a
// file written on Windows.
#include <functional>
#include <sstream>

#include "tests/app/runsettings.h"

namespace ostrel {
namespace {

using testing::runsettings;
using testing::tempfile;

// Builds a run of blanks that pushes the next value to a chosen column. After the eight characters
// of "*BITRATE", cols(76) puts the digits in columns 85..88, and cols(69) puts them in columns
// 78..81.
std::string cols(int blanks) { return std::string(static_cast<std::size_t>(blanks), ' '); }

// One table row: the name labels any failure through SCOPED_TRACE, the lines are read as the whole
// settings file, and the check then inspects the state the read left behind.
struct inicase {
  const char* name;
  std::vector<std::string> lines;
  std::function<void(const runsettings&)> check;
};

// True as soon as any present flag is set, false when none is. The first case uses it to show that
// lines the reader ignores mark no setting as given.
bool anypresent(const encsettings& s) {
  for (bool b : s.present)
    if (b) return true;
  return false;
}

// Builds a "*ZONE count" header followed by `entries` lines of "start factor", with start 100 * k.
// For example, zonelines(2000, 1030, "9") gives "*ZONE 2000", "0 9", "100 9" ... "102900 9". The
// count and the number of entries can differ, so lists can be longer or shorter than they claim.
std::vector<std::string> zonelines(int count, int entries, const char* factor) {
  std::vector<std::string> l{"*ZONE " + std::to_string(count)};
  for (int k = 0; k < entries; ++k) l.push_back(std::to_string(100 * k) + " " + factor);
  return l;
}

// Each case starts from fresh defaults, which these checks rely on: bitrate 5000, cq 5, goplen 15,
// bframes 2, profile 2, matrix id 1 and end frame 9999999.
const inicase kIniCases[] = {
    {"comments, blank lines, unknown keys and indented keywords change nothing",
     {"", "; a comment", "   *BITRATE 7000", "*SILENT", "*UNKNOWN 5", "BITRATE 6000"},
     [](const runsettings& r) {
       // None of these lines takes effect, and not one sets a present flag, *SILENT included. A
       // keyword counts only with its asterisk in the first column.
       EXPECT_EQ(r.s->bitrate, 5000);
       EXPECT_FALSE(anypresent(*r.s));
       EXPECT_FALSE(r.f.hasbitrate);
       // The file still counts as found even though nothing in it applied.
       EXPECT_TRUE(r.f.inifound);
     }},
    {"keywords in any case",
     {"*cq 3"},
     [](const runsettings& r) {
       // The lower-case keyword is read. *CQ also switches to one pass and constant quality.
       EXPECT_EQ(r.s->cq, 3.0f);
       EXPECT_TRUE(r.s->has(inikey::cq));
       EXPECT_EQ(r.s->passes, 1);
       EXPECT_TRUE(r.s->constq);
     }},
    {"*CQ_MAXBITRATE is not *CQ",
     {"*CQ_MAXBITRATE 3"},
     [](const runsettings& r) {
       // *CQ keeps its default of 5, because a keyword matches only as a whole word, never as a
       // prefix of a longer one.
       EXPECT_EQ(r.s->cqmax, 3.0f);
       EXPECT_EQ(r.s->cq, 5.0f);
       EXPECT_TRUE(r.s->has(inikey::cqmaxbitrate));
       EXPECT_FALSE(r.s->has(inikey::cq));
     }},
    {"a value against the keyword loses its first character",
     {"*BITRATE5000"},
     [](const runsettings& r) {
       // "000" is what remains after the first character is dropped, so the bitrate becomes 0. The
       // bitrate still counts as given.
       EXPECT_EQ(r.s->bitrate, 0);
       EXPECT_TRUE(r.f.hasbitrate);
     }},
    {"a value after column 80 is not seen",
     {"*BITRATE" + cols(76) + "6000"},
     [](const runsettings& r) {
       // The digits start in column 85, so the value reads as empty: the default stays and no
       // present flag is set.
       EXPECT_EQ(r.s->bitrate, 5000);
       EXPECT_FALSE(r.s->has(inikey::bitrate));
     }},
    {"a value is cut at column 80",
     {"*BITRATE" + cols(69) + "6000"},  // the digits stand in columns 78..81
     [](const runsettings& r) { EXPECT_EQ(r.s->bitrate, 600); }},
    {"a tab separates like a blank",
     {"*BITRATE\t6000"},
     [](const runsettings& r) { EXPECT_EQ(r.s->bitrate, 6000); }},
    {"*GOP with one value keeps the B count and the automatic GOP",
     {"*GOP 12"},
     [](const runsettings& r) {
       // A single value sets only the GOP length. The B count and the automatic GOP keep their
       // defaults, and the GOP present flag stays clear.
       EXPECT_EQ(r.s->goplen, 12);
       EXPECT_EQ(r.s->bframes, 2);
       EXPECT_TRUE(r.s->autogop);
       EXPECT_FALSE(r.s->has(inikey::gop));
     }},
    {"*GOP with two values switches the automatic GOP off",
     {"*GOP 12 3"},
     [](const runsettings& r) {
       // Only the two-value form sets the present flag and turns the automatic GOP off.
       EXPECT_EQ(r.s->goplen, 12);
       EXPECT_EQ(r.s->bframes, 3);
       EXPECT_FALSE(r.s->autogop);
       EXPECT_TRUE(r.s->has(inikey::gop));
     }},
    {"a slash completes the values",
     {"*GOP 9 /"},
     [](const runsettings& r) {
       // The slash ends the list as if it were complete, so the line behaves like a two-value
       // line. Since no second value was given, the B count keeps its default of 2.
       EXPECT_EQ(r.s->goplen, 9);
       EXPECT_EQ(r.s->bframes, 2);
       EXPECT_FALSE(r.s->autogop);
     }},
    {"an unreadable value leaves the line without effect",
     {"*GOP 12x 3"},
     [](const runsettings& r) {
       // The whole line is dropped, even its readable second value, so goplen keeps its default of
       // 15.
       EXPECT_EQ(r.s->goplen, 15);
       EXPECT_TRUE(r.s->autogop);
     }},
    {"*FRAMES with one value keeps the end frame",
     {"*FRAMES 100"},
     [](const runsettings& r) {
       // One value sets only the start frame.
       EXPECT_EQ(r.s->startframe, 100);
       EXPECT_EQ(r.s->endframe, 9999999);
     }},
    {"*FRAMES all makes later *FRAMES lines ignored",
     {"*FRAMES all", "*FRAMES 5 10"},
     [](const runsettings& r) {
       // Once all frames are asked for, the later "*FRAMES 5 10" leaves both ends at their
       // defaults.
       EXPECT_TRUE(r.f.argallframes);
       EXPECT_EQ(r.s->startframe, 0);
       EXPECT_EQ(r.s->endframe, 9999999);
     }},
    {"an unknown matrix name gives id 1 without the present flag",
     {"*MATRIX FOO"},
     [](const runsettings& r) {
       // The fallback id is 1, but without the present flag, so the name is not recorded as given.
       EXPECT_EQ(r.s->matrixid, 1);
       EXPECT_FALSE(r.s->has(inikey::matrix));
     }},
    {"an unknown matrix name after a known one gives id 1", {"*MATRIX QV", "*MATRIX FOO"},
     [](const runsettings& r) { EXPECT_EQ(r.s->matrixid, 1); }},
    {"matrix names: longer names before their prefixes",
     {"*MATRIX qvlow"},
     [](const runsettings& r) {
       // "qvlow" has to win over the shorter "QV", which gives id 2 elsewhere in these tests.
       // Otherwise a prefix match would pick the wrong id.
       EXPECT_EQ(r.s->matrixid, 12);
       EXPECT_TRUE(r.s->has(inikey::matrix));
     }},
    {"matrix names: MPEGSTD", {"*MATRIX MPEGSTD"}, [](const runsettings& r) { EXPECT_EQ(r.s->matrixid, 99); }},
    {"the word at the earliest column wins",
     {"*CPU SSSE3", "*ASPECT 2.21:1", "*PROFILE good", "*PRIORITY high", "*MPEGLEVEL MP@H-14",
      "*CHROMAFORMAT 4:2:2"},
     [](const runsettings& r) {
       // Each value holds more than one known name. The name that starts at the earliest column is
       // the one taken.
       EXPECT_EQ(r.s->cpu, 4);
       EXPECT_EQ(r.s->aspect, 4);
       EXPECT_EQ(r.s->profile, 2);
       EXPECT_EQ(r.s->priority, 4);
       EXPECT_EQ(r.s->mpeglevel, 2);
       EXPECT_EQ(r.s->chromaformat, 1);
     }},
    {"a word must lie inside its window",
     {"*PROFILE" + cols(68) + "BEST"},  // starts in column 77, one past the last start
     [](const runsettings& r) {
       // 8 + 68 characters put "BEST" at column 77, one past the last start allowed, so the
       // profile keeps its default of 2 and gets no present flag.
       EXPECT_EQ(r.s->profile, 2);
       EXPECT_FALSE(r.s->has(inikey::profile));
     }},
    {"names keep their case and inner blanks",
     {"*INFILE    /video/My Clip.AVS   ", "*OUTFILE /out/a.m2v", "*LOGFILE", "*DBPATH /tmp/Db",
      "*LLPATH /tmp/ll"},
     [](const runsettings& r) {
       // Leading and trailing blanks go, while inner blanks and case stay. *LOGFILE with no name
       // still sets haslog, with an empty name.
       EXPECT_EQ(r.paths.inname, "/video/My Clip.AVS");
       EXPECT_EQ(r.paths.outname, "/out/a.m2v");
       EXPECT_EQ(r.paths.logname, "");
       EXPECT_EQ(r.paths.dbsdir, "/tmp/Db");
       EXPECT_EQ(r.paths.llsdir, "/tmp/ll");
       EXPECT_TRUE(r.f.hasinput && r.f.hasoutput && r.f.haslog);
     }},
    {"flags and their present flags",
     {"*TFF", "*BFF", "*NOSMPDECODE", "*NOSEQ_ENDCODE", "*FRAMELOG psnr", "*PSYOFF", "*B3"},
     [](const runsettings& r) {
       // *TFF and *BFF both set their present flags, and the later *BFF leaves topfirst false.
       // *NOSMPDECODE clears smpdecode without setting the nosmp present flag.
       EXPECT_FALSE(r.s->topfirst);
       EXPECT_TRUE(r.s->bottomfirst);
       EXPECT_TRUE(r.s->has(inikey::tff) && r.s->has(inikey::bff));
       EXPECT_FALSE(r.s->smpdecode);
       EXPECT_FALSE(r.s->has(inikey::nosmp));
       EXPECT_FALSE(r.s->seqendcode);
       EXPECT_TRUE(r.s->flogon && r.s->psnr && r.s->psyoff && r.s->b3);
     }},
    {"*AQ counts without a value; *CHROMADOWNSAMPLE value optional",
     {"*AQ", "*CHROMADOWNSAMPLE"},
     [](const runsettings& r) {
       // Both keywords count as given with no value: aqstrength stays at 2 and chromadown at 0.
       EXPECT_TRUE(r.s->has(inikey::aq));
       EXPECT_EQ(r.s->aqstrength, 2);
       EXPECT_TRUE(r.s->has(inikey::chromadownsample));
       EXPECT_EQ(r.s->chromadown, 0);
     }},
    {"*AVSMEMORY above 1024 becomes 1024",
     {"*AVSMEMORY 4096", "*CHROMADOWNSAMPLE 1"},
     [](const runsettings& r) {
       // The memory value is clamped rather than refused.
       EXPECT_EQ(r.s->avsmemory, 1024);
       EXPECT_EQ(r.s->chromadown, 1);
     }},
    {"a zone count of 2000 reads at most 1024 zones; factors are clamped",
     zonelines(2000, 1030, "9"),
     [](const runsettings& r) {
       // Only 1024 entries are read: start[1023] is 100 * 1023, and the slot after the last one
       // read stays 0. A factor of 9 is clamped to 4.
       EXPECT_EQ(r.s->zonecount, 1024);
       EXPECT_TRUE(r.s->has(inikey::zone));
       EXPECT_EQ(r.s->zones.start[1023], 102300);
       EXPECT_EQ(r.s->zones.factor[0], 4.0f);
       EXPECT_EQ(r.s->zones.start[1024], 0);
     }},
    {"a small zone factor becomes 0.25", zonelines(1, 1, "0.1"),
     [](const runsettings& r) { EXPECT_EQ(r.s->zones.factor[0], 0.25f); }},
    {"a zone list that ends early keeps only the zones it read",
     {"*ZONE 3", "100 0.5", "200 2.0", "*BITRATE 6000", "300 1.5"},
     [](const runsettings& r) {
       // The keyword line ends the list after two zones. The count becomes 2 and the zone present
       // flag stays clear.
       EXPECT_EQ(r.s->zonecount, 2);
       EXPECT_FALSE(r.s->has(inikey::zone));
       EXPECT_EQ(r.s->zones.start[1], 200);
       EXPECT_EQ(r.s->zones.start[2], 0);
       EXPECT_EQ(r.s->bitrate, 5000);  // the line that ended the list was taken by it
     }},
    {"a second zone list leaves no start frame of the first behind",
     {"*ZONE 3", "100 0.5", "200 2.0", "300 1.5", "*ZONE 1", "50 3"},
     [](const runsettings& r) {
       // The second list clears what the first one left, so start[1] goes from 200 back to 0.
       EXPECT_EQ(r.s->zonecount, 1);
       EXPECT_EQ(r.s->zones.start[0], 50);
       EXPECT_EQ(r.s->zones.start[1], 0);
     }},
    {"chapters: one frame a line, large frames mark the last",
     {"*CHAPTER 2", "100 200", "", "700000"},
     [](const runsettings& r) {
       // Only the first number of "100 200" is taken. The blank line does not use up an entry,
       // since 700000 is still read. That frame lies beyond the table, so it flags the last slot.
       EXPECT_EQ(r.s->chapflags[100], 1);
       EXPECT_EQ(r.s->chapflags[200], 0);
       EXPECT_EQ(r.s->chapflags[chapframes - 1], 1);
       EXPECT_TRUE(r.s->has(inikey::chapter));
     }},
    {"a chapter count that is not positive reads nothing",
     {"*CHAPTER 0", "100"},
     [](const runsettings& r) {
       // A count of 0 reads no entries, so "100" flags nothing, yet the chapter present flag is
       // still set.
       EXPECT_EQ(r.s->chapflags[100], 0);
       EXPECT_TRUE(r.s->has(inikey::chapter));
     }},
    {"pan-scan with count 0 is on with an empty table",
     {"*PANSCAN 720 576 0"},
     [](const runsettings& r) {
       // Pan-scan is switched on with its display size even though the table gets no entries.
       EXPECT_TRUE(r.s->panscan);
       EXPECT_EQ(r.s->psdispwidth, 720);
       EXPECT_EQ(r.s->psdispheight, 576);
       EXPECT_TRUE(r.s->has(inikey::panscan));
       EXPECT_EQ(r.s->pstab.present[0], 0);
     }},
    {"pan-scan positions; frames outside the table skipped; offsets kept in 16 bits",
     {"*PANSCAN 720 576 3", "10 100 -50", "700000 1 1", "11 70000 -70000"},
     [](const runsettings& r) {
       // A frame that is read is marked 0xFF. Frame 700000 lies outside the table and is skipped
       // without an error. Offsets of 70000 and -70000 saturate to the 16-bit limits, 32767 and
       // -32768.
       EXPECT_EQ(r.s->pstab.present[10], 0xFF);
       EXPECT_EQ(r.s->pstab.hoff[10], 100);
       EXPECT_EQ(r.s->pstab.voff[10], -50);
       EXPECT_EQ(r.s->pstab.hoff[11], 32767);
       EXPECT_EQ(r.s->pstab.voff[11], -32768);
     }},
    {"forced quantisers in file order; an unreadable line takes an entry",
     {"*QPFORCE 0 10 3.5", "*QPFORCE 20 30 4", "*QIFORCE 1 x 2", "*QPFORCE 40 50 5"},
     [](const runsettings& r) {
       // The *QPFORCE lines keep their file order, and the *QIFORCE line between them does not
       // disturb that. The unreadable "x" still takes an entry, with its last frame left at 0.
       const qforcelist& p = r.s->qlists[qf_p];
       ASSERT_EQ(p.count, 3);
       EXPECT_EQ(p.e[0].last, 10);
       EXPECT_EQ(p.e[0].q, 3.5f);
       EXPECT_EQ(p.e[2].first, 40);
       const qforcelist& i = r.s->qlists[qf_i];
       ASSERT_EQ(i.count, 1);
       EXPECT_EQ(i.e[0].first, 1);
       EXPECT_EQ(i.e[0].last, 0);
       EXPECT_TRUE(r.f.forcedlists);
     }},
    {"an unreadable forced-quantiser line alone sets no flag",
     {"*QBFORCE 1 2"},
     [](const runsettings& r) {
       // A line with no quantiser takes an entry, but on its own it does not set forcedlists.
       EXPECT_EQ(r.s->qlists[qf_b].count, 1);
       EXPECT_FALSE(r.f.forcedlists);
     }},
    {"the largest maximum bitrate and buffer size that fit",
     {"*MAXBITRATE 104857", "*VBVSIZE 16760832", "*MASK_SHIFT 8 8 -1152", "*QIFORCE 0 9 31.5"},
     [](const runsettings& r) {
       // These are the upper bounds the reader accepts. Each one step beyond is refused in
       // kRefuseCases: 104858, 16760833, 1153 and a quantiser of 32.
       EXPECT_EQ(r.s->maxbitrate, 104857);
       EXPECT_EQ(r.s->vbvsize, 16760832);
       EXPECT_TRUE(r.s->vbvgiven);
       EXPECT_TRUE(r.s->maskon);
     }},
    // 0 is what the front-end writes for a maximum left at 0 in constant quality, and 999999 is
    // no maximum: both are read (the set-up refuses 0 where a mode uses the maximum).
    {"a maximum of 0", {"*MAXBITRATE 0"},
     [](const runsettings& r) {
       // maxbitrateline records the line that set the maximum, counted from 1.
       EXPECT_EQ(r.s->maxbitrate, 0);
       EXPECT_TRUE(r.f.hasmaxbitrate);
       EXPECT_EQ(r.s->maxbitrateline, 1);
     }},
    {"no maximum", {"*MAXBITRATE 999999"}, [](const runsettings& r) { EXPECT_EQ(r.s->maxbitrate, 999999); }},
};

// Every case has to be read with result 0 before its check runs. A fresh runsettings keeps one
// case's values from leaking into the next.
TEST(readini, lines) {
  for (const inicase& c : kIniCases) {
    SCOPED_TRACE(c.name);
    runsettings r;
    ASSERT_EQ(r.readonly(c.lines), 0);
    c.check(r);
  }
}

// Values that would reach beyond a table or a field end the read with 265 and a detail.
struct refusecase {
  // The file's lines. The last one is the line expected to be refused, and it labels the trace.
  std::vector<std::string> lines;
  const char* detail;  // a part of the detail text
};

// "n*w" stands for n weights of w: "63*16" fills 63 slots, so one weight more completes a matrix.
// *CUSTOMMATRIX weights must lie in 1..255.
const refusecase kRefuseCases[] = {
    {{"*MAXBITRATE 2147484"}, "*MAXBITRATE"},
    {{"*MAXBITRATE -1"}, "*MAXBITRATE"},
    {{"*MAXBITRATE 99999999999"}, "*MAXBITRATE 99999999999 outside"},  // beyond any int
    // No number at all, and a maximum that the header's bit_rate_value cannot carry, name the
    // setting and its range; a bad average is refused as a bad maximum is, not left at its
    // default.
    {{"*MAXBITRATE abc"}, ": *MAXBITRATE abc is no whole number of kbit/s in 0..104857"},
    {{"*MAXBITRATE 104858"},
     ": *MAXBITRATE 104858 outside 0..104857 kbit/s, the most the stream header carries (999999: no maximum)"},
    {{"*MAXBITRATE 999998"}, ": *MAXBITRATE 999998 outside 0..104857 kbit/s"},
    {{"*MAXBITRATE 2147483"}, ": *MAXBITRATE 2147483 outside 0..104857 kbit/s"},
    {{"*BITRATE abc"}, ": *BITRATE abc is no whole number of kbit/s in 0..2147483"},
    {{"*BITRATE nan"}, ": *BITRATE nan is no whole number"},
    {{"*BITRATE 1e308"}, ": *BITRATE 1e308 is no whole number"},
    {{"*BITRATE 4000.5"}, ": *BITRATE 4000.5 is no whole number"},
    {{"*BITRATE -5"}, ": *BITRATE -5 outside 0..2147483 kbit/s"},
    {{"*BITRATE 2147484"}, ": *BITRATE 2147484 outside"},
    {{"*BITRATE 99999999999"}, ": *BITRATE 99999999999 outside"},
    {{"*VBVSIZE 16760833"}, "*VBVSIZE"},
    {{"*VBVSIZE 100"}, "*VBVSIZE"},
    {{"*MASK_SHIFT 0 1153 0"}, "*MASK_SHIFT"},
    {{"*MASK_SHIFT -1 0 0"}, "*MASK_SHIFT"},
    {{"*MASK_SHIFT 2000 x"}, "*MASK_SHIFT"},  // even a value of an incomplete line
    {{"*CHAPTER 2", "10", "-5"}, "*CHAPTER"},
    {{"*CUSTOMMATRIX", "0 63*16", "64*16"}, "*CUSTOMMATRIX weight 0"},
    {{"*CUSTOMMATRIX", "64*16", "63*16 256"}, "*CUSTOMMATRIX weight 256"},
    {{"*CUSTOMMATRIX", "8 0 x"}, "*CUSTOMMATRIX"},  // even a value of an incomplete list
    {{"*QBFORCE 0 100 32"}, "*QBFORCE quantiser"},
    {{"*QIFORCE 0 100 -1"}, "*QIFORCE quantiser"},
};

// Besides holding the case's fragment, every detail has to begin with ", line ".
TEST(readini, valuesbeyondtablesorfieldsarerefused) {
  for (const refusecase& c : kRefuseCases) {
    SCOPED_TRACE(c.lines.back());
    runsettings r;
    EXPECT_EQ(r.readonly(c.lines), 265);
    EXPECT_NE(r.rec.detail.find(c.detail), std::string::npos) << r.rec.detail;
    EXPECT_EQ(r.rec.detail.rfind(", line ", 0), 0u) << r.rec.detail;
  }
}

TEST(readini, arefusedcustomweightnamesitsownline) {
  const struct {
    std::vector<std::string> lines;
    const char* detail;
  } cases[] = {
      {{"*MATRIX QV", "*CUSTOMMATRIX", "0 63*16", "64*16"}, ", line 3: *CUSTOMMATRIX weight 0 outside 1..255"},
      {{"*CUSTOMMATRIX", "64*16", "63*16 256"}, ", line 3: *CUSTOMMATRIX weight 256 outside 1..255"},
      {{"*CUSTOMMATRIX", "8*16", "", "8*16 300", "48*16", "64*16", "*CQ 4"},
       ", line 4: *CUSTOMMATRIX weight 300 outside 1..255"},
      {{"*CUSTOMMATRIX", "16 -3 62*16", "32*16", "32*16", "*CQ 4"}, ", line 2: *CUSTOMMATRIX weight -3 outside 1..255"},
      {{"*CUSTOMMATRIX", "64*16", "8 8 8", "60*8,999"}, ", line 4: *CUSTOMMATRIX weight 999 outside 1..255"},
      {{"*CQ 4", "*CUSTOMMATRIX", "8 0 x", "64*16"}, ", line 3: *CUSTOMMATRIX weight 0 outside 1..255"},
  };
  // Here the whole detail is compared, not just a fragment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    runsettings r;
    EXPECT_EQ(r.readonly(c.lines), 265);
    EXPECT_EQ(r.rec.detail, c.detail);
  }
}

// Exactly qforcemax lines of one kind are accepted. The next line of that kind is refused on its
// own line number.
TEST(readini, forcedquantiserlistholds1025entries) {
  std::vector<std::string> lines(qforcemax, "*QIFORCE 1 2 3");
  runsettings full;
  EXPECT_EQ(full.readonly(lines), 0);
  EXPECT_EQ(full.s->qlists[qf_i].count, qforcemax);
  lines.push_back("*QIFORCE 4 5 6");
  runsettings over;
  EXPECT_EQ(over.readonly(lines), 265);
  EXPECT_EQ(over.rec.detail, ", line 1026: more than 1025 *QIFORCE lines");
}

// The intra weights are 8 + row + column, so the last one is 8 + 7 + 7 = 22. Blank lines are
// skipped and commas separate values. A complete pair switches to the custom id 0, after which
// *BITRATE is read normally.
TEST(readini, custommatrixacrosslines) {
  std::vector<std::string> lines{"*MATRIX QV", "*CUSTOMMATRIX"};
  for (int row = 0; row < 8; ++row) {  // intra: 8 + row + column, over 8 lines, with a blank one
    std::string l;
    for (int col = 0; col < 8; ++col) l += std::to_string(8 + row + col) + (col < 7 ? ", " : "");
    lines.push_back(l);
    if (row == 3) lines.push_back("");
  }
  lines.push_back("32*20 32*30 99");  // non-intra on one line; the value after the 64th ignored
  lines.push_back("*BITRATE 6000");
  runsettings r;
  ASSERT_EQ(r.readonly(lines), 0);
  EXPECT_EQ(r.s->matrixid, 0);
  EXPECT_TRUE(r.s->has(inikey::custommatrix));
  EXPECT_EQ(r.s->custintra[0], 8);
  EXPECT_EQ(r.s->custintra[8 * 7 + 7], 22);
  EXPECT_EQ(r.s->custinter[31], 20);
  EXPECT_EQ(r.s->custinter[32], 30);
  EXPECT_EQ(r.s->bitrate, 6000);
}

// The non-intra list stops at 10 of 64 weights when the file ends. The *MATRIX id 2 stays, no
// present flag is set, and the weights already read remain.
TEST(readini, custommatrixcutshortkeepsthematrixid) {
  runsettings r;
  ASSERT_EQ(r.readonly({"*MATRIX QV", "*CUSTOMMATRIX", "64*9", "10*12"}), 0);
  EXPECT_EQ(r.s->matrixid, 2);
  EXPECT_FALSE(r.s->has(inikey::custommatrix));
  EXPECT_EQ(r.s->custintra[63], 9);  // read before the end stays
  EXPECT_EQ(r.s->custinter[9], 12);
}

// A real file read through readini rather than readonly. With a two-pass request, both
// constant-quality lines are ignored and leave no present flags, while *1PASS still sets vbr1p.
TEST(readini, twopassrequestignoresconstantquality) {
  runsettings r;
  r.f.arg2pass = true;
  tempfile ini("QV.ini");
  ini.write({"*CQ 4", "*CQ_MAXBITRATE 5", "*1PASS"});
  r.paths.inifile = ini.path();
  readini(r.rec, *r.s, r.f, r.paths);
  EXPECT_EQ(r.rec.result, 0);
  EXPECT_EQ(r.s->passes, 2);
  EXPECT_FALSE(r.s->has(inikey::cq) || r.s->has(inikey::cqmaxbitrate));
  EXPECT_TRUE(r.s->vbr1p);
}

// A missing file that was not named by -ini gives result 0 and leaves inifound false.
TEST(readini, nofileornoiniorunopenable) {
  runsettings none;
  none.paths.inifile = OSTREL_BIN_DIR "/no-such-folder/QV.ini";
  readini(none.rec, *none.s, none.f, none.paths);
  EXPECT_EQ(none.rec.result, 0);
  EXPECT_FALSE(none.f.inifound);

  // With argnoini the existing file is not read at all: the bitrate stays 5000 and inifound stays
  // false.
  tempfile ini("QV.ini");
  ini.write({"*BITRATE 6000"});
  runsettings noini;
  noini.f.argnoini = true;
  noini.paths.inifile = ini.path();
  readini(noini.rec, *noini.s, noini.f, noini.paths);
  EXPECT_EQ(noini.rec.result, 0);
  EXPECT_EQ(noini.s->bitrate, 5000);
  EXPECT_FALSE(noini.f.inifound);

  // A folder at the settings path is refused with 266.
  tempfile dir("QV.ini");
  std::filesystem::create_directory(dir.path());
  runsettings folder;
  folder.paths.inifile = dir.path();
  readini(folder.rec, *folder.s, folder.f, folder.paths);
  EXPECT_EQ(folder.rec.result, 266);
}

// Settings files that are no regular file (they would be waited on or read without end), and a
// file named by -ini that is missing, are refused with code 266 and the reason.
TEST(readini, specialfilesandamissingnamedfilearerefused) {
  // A FIFO and a symlink to /dev/zero, created for the cases below.
  tempfile fifo("QV.fifo");
  ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
  tempfile zero("zero.ini");
  ASSERT_EQ(::symlink("/dev/zero", zero.path().c_str()), 0);
  const struct {
    std::string name;
    bool named;  // given by -ini
    const char* why;
  } cases[] = {
      {"/dev/zero", true, "not a regular file"},
      {"/dev/urandom", false, "not a regular file"},
      {fifo.path(), true, "not a regular file"},
      {zero.path(), false, "not a regular file"},
      {OSTREL_BIN_DIR "/no-such-folder/QV.ini", true, "no such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runsettings r;
    r.paths.inifile = c.name;
    // Here inifound on entry stands for "named by -ini". Only a named missing file gets "no such
    // file", while an unnamed one reads as no file at all.
    r.f.inifound = c.named;
    readini(r.rec, *r.s, r.f, r.paths);
    EXPECT_EQ(r.rec.result, 266);
    EXPECT_EQ(r.rec.detail, ", " + c.name + ": " + c.why);
  }
}

// A second read on the same runsettings goes back to the defaults. Only the smp flag set
// beforehand, and the pan-scan table, survive it.
TEST(readini, eachreadstartsfromthedefaults) {
  runsettings r;
  r.s->smp = true;  // the program entry's, kept
  ASSERT_EQ(r.readonly({"*BITRATE 6000", "*CHAPTER 1", "7", "*QIFORCE 1 2 3", "*PANSCAN 720 576 1",
                        "5 1 1"}),
            0);
  ASSERT_EQ(r.readonly({"*GOP 9 1"}), 0);
  EXPECT_EQ(r.s->bitrate, 5000);
  EXPECT_EQ(r.s->chapflags[7], 0);
  EXPECT_EQ(r.s->qlists[qf_i].count, 0);
  EXPECT_FALSE(r.s->has(inikey::bitrate));
  EXPECT_TRUE(r.s->smp);
  EXPECT_EQ(r.s->pstab.present[5], 0xFF);  // only a *PANSCAN line clears the pan-scan table
}

// A settings file written on Windows (CR LF, tabs) reads exactly like the same file written here.
TEST(readini, windowsfilereadslikeonewrittenhere) {
  // The Windows copy swaps the first blank of each line for a tab and is read with CR LF line
  // ends.
  const std::vector<std::string> unix{
      "*INFILE /video/clip.avs", "*BITRATE 6000",  "*GOP 12 2", "*MATRIX HVSBEST", "*CQ_PFACTOR 1.25",
      "*ZONE 2",                 "100 0.5",        "200 2",     "*CHAPTER 1",      "300",
      "*CUSTOMMATRIX",           "64*8",           "64*16",     "*TIMECODE 1 2 3 4"};
  std::vector<std::string> windows;
  for (std::string l : unix) {
    const std::size_t b = l.find(' ');
    if (b != std::string::npos) l[b] = '\t';
    windows.push_back(l);
  }
  // Joins the fields these lines touch with every present flag, so any difference between the two
  // reads shows.
  auto summary = [](const runsettings& r) {
    std::ostringstream o;
    o << r.paths.inname << '|' << r.s->bitrate << '|' << r.s->goplen << '|' << r.s->bframes << '|'
      << r.s->matrixid << '|' << r.s->pfactor << '|' << r.s->zonecount << '|' << r.s->zones.start[1]
      << '|' << r.s->zones.factor[1] << '|' << int(r.s->chapflags[300]) << '|' << r.s->custinter[5]
      << '|' << r.s->timecode[3];
    for (bool b : r.s->present) o << b;
    return o.str();
  };
  runsettings a, b;
  ASSERT_EQ(a.readonly(unix, "\n"), 0);
  ASSERT_EQ(b.readonly(windows, "\r\n"), 0);
  EXPECT_EQ(summary(a), summary(b));
  EXPECT_EQ(b.paths.inname, "/video/clip.avs");
  // *CUSTOMMATRIX comes after *MATRIX HVSBEST, so the custom id 0 is the one that stays.
  EXPECT_EQ(b.s->matrixid, 0);  // *CUSTOMMATRIX came last
  EXPECT_EQ(b.s->timecode[3], 4);
}

// Lines count to their 512th character. A name cut there would name another file: it is refused;
// blanks past the cut, and whatever follows another keyword's value, are ignored.
TEST(readini, longlinesarecutat512andnamesarenevercut) {
  // Each name keyword with a 600-letter name is refused rather than cut.
  for (const char* key : {"*INFILE ", "*OUTFILE ", "*LOGFILE ", "*DBPATH ", "*LLPATH "}) {
    SCOPED_TRACE(key);
    runsettings r;
    EXPECT_EQ(r.readonly({std::string(key) + std::string(600, 'a')}), 265);
    EXPECT_NE(r.rec.detail.find("longer than"), std::string::npos) << r.rec.detail;
  }
  runsettings blanks;
  // The blanks past the cut are dropped, and the name keeps its inner blank.
  ASSERT_EQ(blanks.readonly({"*INFILE /clips/a b.avs" + std::string(600, ' ')}), 0);
  EXPECT_EQ(blanks.paths.inname, "/clips/a b.avs");
  runsettings longest;  // a blank and 499 letters: the longest name a line holds
  ASSERT_EQ(longest.readonly({"*INFILE " + std::string(499, 'a')}), 0);
  EXPECT_EQ(longest.paths.inname, std::string(499, 'a'));
  runsettings longer;
  // One letter more than the longest case, and the name no longer fits.
  EXPECT_EQ(longer.readonly({"*INFILE " + std::string(500, 'a')}), 265);
  runsettings other;
  // The junk stands past the cut, so the maximum reads as 8000.
  ASSERT_EQ(other.readonly({"*MAXBITRATE 8000" + std::string(600, ' ') + "junk"}), 0);
  EXPECT_EQ(other.s->maxbitrate, 8000);
}

// With no -ini, the settings file is "QV.ini" in the program's folder, with case kept, and
// inifound stays false.
TEST(ininame, settingsfilebesidetheprogramorfromini) {
  optslots o;
  encflags f;
  encpaths paths;
  readargs({"Ostrel_026.exe"}, o, f);
  ininame(o, "/opt/Ostrel/Bin/Ostrel_026.exe", paths, f);
  EXPECT_EQ(paths.progdir, "/opt/Ostrel/Bin/");
  EXPECT_EQ(paths.inifile, "/opt/Ostrel/Bin/QV.ini");  // the case stays
  EXPECT_FALSE(f.inifound);

  // With -ini the given path is used as it stands and inifound is set. A program name with no
  // folder gives an empty progdir. settingspath returns the -ini path whatever folder it is
  // passed.
  readargs({"Ostrel_026.exe", "-ini", "/Work/My.INI"}, o, f);
  ininame(o, "Ostrel_026.exe", paths, f);
  EXPECT_EQ(paths.progdir, "");
  EXPECT_EQ(paths.inifile, "/Work/My.INI");
  EXPECT_TRUE(f.inifound);
  EXPECT_EQ(settingspath(o, "/x/"), "/Work/My.INI");
}

}  // namespace
}  // namespace ostrel
