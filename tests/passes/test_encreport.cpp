// The log report of a pass: time figures, the time lines, and the "encoding stats" block with its
// matrix, mismatch and figure lines laid out exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/core/quantmats.h"
#include "encoder/passes/encreport.h"
#include "tests/app/harness.h"

namespace ostrel {
namespace {

TEST(encreport, timefigures) {
  const struct {
    float secs;
    std::string want;
  } cases[] = {
      {83.4f, "0:01:23 (83.40"},
      {754.32f, "0:12:34 (754.32"},
      {0.0f, "0:00:00 (0.00"},
      {0.49f, "0:00:00 (0.49"},
      {0.5f, "0:00:01 (0.50"},
      {45296.0f, "12:34:56 (45296.00"},
      {360000.0f, "**:00:00 (360000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(timefigure(c.secs), c.want) << c.secs;
}

TEST(encreport, timelines) {
  EXPECT_EQ(timelines(2, 83.4f, 2000),
            (loglines{"pass 2 encoding time:            0:01:23 (83.40 s)",
                      "fps:                             24.0"}));
  // A pass too short to measure: 0.0 frames per second, no division by zero.
  EXPECT_EQ(timelines(1, 0.0f, 25)[1], "fps:                             0.0");
}

TEST(encreport, headings) {
  EXPECT_EQ(headingblock("encoding - pass 1"),
            (loglines{"", "              ---------------------", "              | encoding - pass 1 |",
                      "              ---------------------", ""}));
  EXPECT_EQ(headingblock(" source stats ")[2], "              |  source stats  |");
  EXPECT_EQ(headingblock(" source stats ")[1], "              ------------------");
}

// A finished one-pass encode of 250 frames at 25 Hz: 20 GOPs, 7 500 000 picture bits.
struct Stats : ::testing::Test {
  Stats() : h(false) {
    encrun& r = h.run;
    r.params.nframes = 250;
    r.flags.fps = 25.0;
    r.flags.cpustart = 1.25;
    passcount& c = r.count;
    c.gops = 20, c.icount = 20, c.pcount = 80, c.bcount = 150;
    c.sumbits = 7500000;  // 750 kbit/s over 10 s
    c.minbitrate = 512999, c.maxbitrate = 1000001;
    c.qsum = 1000.0;
    r.m2v.streambits = 7512345;
    for (int k = 0; k < 64; ++k) {
      r.mats.intra.w[k] = static_cast<uint16_t>(k == 0 ? 8 : 100 + k);
      r.mats.inter.w[k] = 16;
    }
  }
  loglines block(mismatches mm = {}) { return statsblock(h.run, mm, 101.25, 83.4f); }
  runharness h;
};

TEST_F(Stats, BlockWithTheMatricesInUse) {
  const loglines l = block();
  const loglines head{"", "              ------------------", "              | encoding stats |",
                      "              ------------------", "", "", "intra matrix used"};
  ASSERT_GE(l.size(), head.size() + 8 + 2 + 8 + 1);
  EXPECT_EQ(loglines(l.begin(), l.begin() + long(head.size())), head);
  EXPECT_EQ(l[7], "   8 101 102 103 104 105 106 107");
  EXPECT_EQ(l[14], " 156 157 158 159 160 161 162 163");
  EXPECT_EQ(l[15], "");
  EXPECT_EQ(l[16], "non-intra matrix used");
  EXPECT_EQ(l[17], "  16  16  16  16  16  16  16  16");
  EXPECT_EQ(l[25], "");
  const loglines tail(l.begin() + 26, l.end());
  EXPECT_EQ(tail, (loglines{
                      "nr. of gops:          20",
                      "nr. of frames:        250",
                      "nr. of I-frames:      20",
                      "nr. of P-frames:      80",
                      "nr. of B-frames:      150",
                      "average bitrate:      750",
                      "minimum bitrate:      512",
                      "maximum bitrate:      1000",
                      "",
                      "bytes in bitstream:   939043",
                      "bits in bitstream:    7512345",
                      "",
                      "average Quantizer:    4.000",
                      "",
                      "total CPU time:       0:01:40 (100.00 s)",
                      "total elapsed time:   0:01:23 (83.40 s)",
                  }));
}

TEST_F(Stats, AdaptedMatricesAreNamedNotListed) {
  for (int variant = 0; variant < 2; ++variant) {
    h.run.flags.adaptmat = variant == 0;
    h.run.params.lumgain = variant == 1 ? 2 : 0;
    const loglines l = block();
    EXPECT_EQ(loglines(l.begin() + 5, l.begin() + 10),
              (loglines{"", "adapted intra matrix used", "adapted non-intra matrix used", "",
                        "nr. of gops:          20"}));
  }
}

// The average bitrate rounds halves away from zero: 1 000 500 bits a second is 1001 kbit/s.
TEST_F(Stats, AverageBitrateRoundsHalvesUp) {
  h.run.count.sumbits = 10005000;
  const loglines l = block();
  EXPECT_NE(std::find(l.begin(), l.end(), "average bitrate:      1001"), l.end());
}

TEST_F(Stats, MismatchLinesBeforeTheMatrices) {
  const struct {
    mismatches mm;
    loglines want;
  } cases[] = {
      {{3, 0}, {"*** WARNING,        3 frames found with small mismatch errors", "", ""}},
      {{0, 12}, {"*** ERROR,         12 frames found with large mismatch errors", "", ""}},
      {{1, 2},
       {"*** WARNING,        1 frames found with small mismatch errors",
        "*** ERROR,          2 frames found with large mismatch errors", "", ""}},
      {{0, 0}, {"", "intra matrix used"}},
  };
  for (const auto& c : cases) {
    const loglines l = block(c.mm);
    EXPECT_EQ(loglines(l.begin() + 5, l.begin() + 5 + long(c.want.size())), c.want)
        << c.mm.small << " " << c.mm.large;
  }
}

// The notes of the run follow the mismatch lines: frames the source could not deliver in a pass
// are an ERROR note; the mismatches become notes of their own only for the end of the run, with
// the block's texts. No GOP accepted shows a lowest bitrate of 0.
TEST_F(Stats, NotesOfTheRunFollowTheMismatchLines) {
  h.run.flags.fetchfails[1].store(3);
  h.run.flags.fetchfails[2].store(0);
  passnotes(h.run, 1);
  passnotes(h.run, 2);
  h.run.flags.endnotes.push_back({false, "the stream averages 900 kbit/s, above the 800 kbit/s its header declares"});
  const loglines l = block({1, 0});
  const loglines want{"*** WARNING,        1 frames found with small mismatch errors",
                      "*** ERROR,          3 frames the source could not deliver in pass 1 (\"Avisynth error in frame\" lines above)",
                      "*** WARNING, the stream averages 900 kbit/s, above the 800 kbit/s its header declares", "", ""};
  EXPECT_EQ(loglines(l.begin() + 5, l.begin() + 5 + long(want.size())), want);
  mismatchnotes(h.run, {1, 2});
  ASSERT_EQ(h.run.flags.endnotes.size(), 4u);
  EXPECT_EQ(notelogline(h.run.flags.endnotes[2]), want[0]);
  EXPECT_EQ(notelogline(h.run.flags.endnotes[3]), "*** ERROR,          2 frames found with large mismatch errors");
  EXPECT_TRUE(h.run.flags.endnotes[3].error);

  h.run.count.gops = 0;
  const loglines none = block();
  EXPECT_NE(std::find(none.begin(), none.end(), "minimum bitrate:      0"), none.end());
}

// Every frame the source could not deliver counts: one is an ERROR note of its own pass, in the
// singular; more are in the plural; none is no note.
TEST_F(Stats, FramesTheSourceCouldNotDeliver) {
  const struct {
    int pass, fails;
    std::vector<std::string> notes;
  } cases[] = {
      {1, 1, {"       1 frame the source could not deliver in pass 1 (\"Avisynth error in frame\" lines above)"}},
      {2, 1, {"       1 frame the source could not deliver in pass 2 (\"Avisynth error in frame\" lines above)"}},
      {2, 2, {"       2 frames the source could not deliver in pass 2 (\"Avisynth error in frame\" lines above)"}},
      {1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pass) + " " + std::to_string(c.fails));
    h.run.flags.endnotes.clear();
    h.run.flags.fetchfails[1].store(0);
    h.run.flags.fetchfails[2].store(0);
    h.run.flags.fetchfails[std::size_t(c.pass)].store(c.fails);
    passnotes(h.run, c.pass);
    std::vector<std::string> got;
    for (const endnote& n : h.run.flags.endnotes) {
      EXPECT_TRUE(n.error);
      got.push_back(n.text);
    }
    EXPECT_EQ(got, c.notes);
  }
}

// The warning on a missed average: by mode and by how far the statistics' average (750 kbit/s)
// lies from the one asked for; none in constant quality, none within the mode's hold.
TEST_F(Stats, WarningWhenTheAverageMissesByMoreThanTheModeHolds) {
  enum mode { twopass, onepassvbr, constq };
  const struct {
    mode m;
    int kbits;
    loglines want;
  } cases[] = {
      {twopass, 834, {"*** WARNING, average bitrate 750 kb/s is 10.1 % below the requested 834 kb/s"}},
      {twopass, 833, {}},  // 9.96 % below
      {twopass, 1500, {"*** WARNING, average bitrate 750 kb/s is 50.0 % below the requested 1500 kb/s"}},
      {twopass, 681, {"*** WARNING, average bitrate 750 kb/s is 10.1 % above the requested 681 kb/s"}},
      {twopass, 682, {}},  // 9.97 % above
      {onepassvbr, 834, {}},
      {onepassvbr, 883, {"*** WARNING, average bitrate 750 kb/s is 15.1 % below the requested 883 kb/s"}},
      {onepassvbr, 882, {}},
      {constq, 3000, {}},
  };
  for (const auto& c : cases) {
    encrun& r = h.run;
    r.params.bitrate = c.kbits * 1000;
    r.params.passes = c.m == twopass ? 2 : 1;
    r.params.passno = c.m == twopass ? 2 : 1;
    r.flags.vbr1p = c.m == onepassvbr;
    EXPECT_EQ(ratewarnings(r), c.want) << c.m << " " << c.kbits;
  }
}

}  // namespace
}  // namespace ostrel
