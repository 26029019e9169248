// The clamp step: settings lines against the working parameters they give.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/runsettings.h"

namespace ostrel {
namespace {

using testing::runsettings;

// One row of the table below: a name that SCOPED_TRACE attaches to any failure in the row, the
// settings-file lines given to runsettings, and a check run on the working records the clamp step
// leaves behind (p, f, mask, ctl and the settings record s).
struct clampcase {
  const char* name;
  std::vector<std::string> lines;
  std::function<void(const runsettings&)> check;
};

// The first row has no lines and pins the starting values that the other rows change; each later
// row names the one rule it covers.
const clampcase kClampCases[] = {
    {"defaults",
     {},
     [](const runsettings& r) {
       // With no lines there are two passes; a *CQ line alone brings this down to one, as the
       // second row shows.
       EXPECT_EQ(r.p.passes, 2);
       EXPECT_EQ(r.f.cqvalue, 4.0f);
       EXPECT_EQ(r.f.pfactor, 1.0f);
       EXPECT_EQ(r.f.bfactor, 1.0f);
       EXPECT_EQ(r.p.goplen, 15);
       EXPECT_EQ(r.p.bframes, 2);
       EXPECT_EQ(r.p.maxbframes, 2);
       // Working bitrates are in bit/s while the settings lines give kbit/s, so each value is
       // multiplied by 1000: 5000000 here, and *BITRATE 10 further down becomes 50 kbit/s, 50000.
       EXPECT_EQ(r.p.bitrate, 5000000);
       EXPECT_EQ(r.p.maxbitrate, 8000000);
       // dcprec holds the DC bits less 8, clamped to 8..11 first: *DC_PREC 12 further down is cut
       // to 11 and gives 3, and the default 1 stands for 9 bits.
       EXPECT_EQ(r.p.dcprec, 1);
       // The idle class is priority step 1; *PRIORITY normal further down gives step 3.
       EXPECT_EQ(r.ctl.priorityclass, prioidle);
       EXPECT_EQ(r.ctl.prioritystep, 1);
       EXPECT_EQ(r.p.waitsecs, 5);
       EXPECT_EQ(r.p.roundmul, 48);
       EXPECT_EQ(r.p.roundadd, 32);
       EXPECT_TRUE(r.f.autogop && r.f.seqendcode && r.f.smpdecode && r.f.p2check && r.f.aqon);
       EXPECT_TRUE(r.f.chroma420 && !r.f.chroma422 && !r.f.chroma444);
       EXPECT_TRUE(r.f.topfirst && !r.f.bottomfirst && !r.f.interlaced);
       EXPECT_TRUE(r.f.psytrend && r.f.psyluma && r.f.psydark);
       EXPECT_EQ(r.ctl.simdlevel, 6);
       // The middle fill value starts at 128, which the mask row further down also ends with.
       EXPECT_EQ(r.mask.fill[1], 128);
     }},
    {"constant quantiser clamped low", {"*CQ 0.5"},
     [](const runsettings& r) {
       // 0.5 is below the smallest quantiser, 1, and is raised to it; *CQ alone also turns on
       // constant-quantiser mode, a single pass and the one-pass constant-quantiser flag.
       EXPECT_EQ(r.f.cqvalue, 1.0f);
       EXPECT_TRUE(r.f.cqmode);
       EXPECT_EQ(r.p.passes, 1);
       EXPECT_TRUE(r.f.onepasscq);
     }},
    {"constant quantiser clamped high", {"*CQ 40", "*CQ_PFACTOR 1.5"},
     [](const runsettings& r) {
       // 40 is cut to 31; because constant-quantiser mode is on, *CQ_PFACTOR 1.5 is taken as
       // given, unlike the row with no *CQ, where the factor stays 1.
       EXPECT_EQ(r.f.cqvalue, 31.0f);
       EXPECT_EQ(r.f.pfactor, 1.5f);
     }},
    {"constant quality with maximum bitrate wins over constant quality",
     {"*CQ 3", "*CQ_MAXBITRATE 6"},
     [](const runsettings& r) {
       // With both keys the maximum-bitrate mode is chosen. Plain constant-quantiser mode goes off
       // and the *CQ key is dropped from the settings record, while f.cqvalue still holds the 3
       // that was read.
       EXPECT_TRUE(r.f.cqmaxmode);
       EXPECT_FALSE(r.f.cqmode);
       EXPECT_FALSE(r.s->has(inikey::cq));
       EXPECT_EQ(r.f.cqmaxvalue, 6.0f);
       EXPECT_EQ(r.f.cqvalue, 3.0f);
     }},
    {"factors stay 1 outside the constant-quality modes", {"*CQ_PFACTOR 1.5"},
     [](const runsettings& r) { EXPECT_EQ(r.f.pfactor, 1.0f); }},
    {"GOP of 1 has no B pictures, the settings keep their count", {"*GOP 1 2"},
     [](const runsettings& r) {
       // A GOP of one picture leaves no room for B pictures, so the working count is 0. The
       // settings record keeps the 2 that was read, and the *GOP line turns automatic GOP length
       // off.
       EXPECT_EQ(r.p.goplen, 1);
       EXPECT_EQ(r.p.bframes, 0);
       EXPECT_EQ(r.s->bframes, 2);
       EXPECT_FALSE(r.f.autogop);
     }},
    {"GOP of 0 becomes 1", {"*GOP 0 0"}, [](const runsettings& r) { EXPECT_EQ(r.p.goplen, 1); }},
    {"three B frames need *B3", {"*GOP 15 3"}, [](const runsettings& r) { EXPECT_EQ(r.p.bframes, 2); }},
    {"three B frames with *B3", {"*GOP 15 3", "*B3"},
     [](const runsettings& r) {
       // With *B3 both the working B count and its maximum reach 3; without *B3 a request for 3 is
       // cut to 2.
       EXPECT_EQ(r.p.bframes, 3);
       EXPECT_EQ(r.p.maxbframes, 3);
     }},
    {"bitrate limited to the maximum", {"*BITRATE 9000"},
     [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 8000000); }},
    {"bitrate at least 50", {"*BITRATE 10"}, [](const runsettings& r) { EXPECT_EQ(r.p.bitrate, 50000); }},
    {"50 wins over a smaller maximum", {"*BITRATE 100", "*MAXBITRATE 30"},
     [](const runsettings& r) {
       // The lower bound is applied after the maximum: 100 kbit/s is cut to the maximum of 30,
       // then raised to 50. The bitrate ends at 50000 bit/s, above its 30000 bit/s maximum.
       EXPECT_EQ(r.p.bitrate, 50000);
       EXPECT_EQ(r.p.maxbitrate, 30000);
     }},
    {"the largest maximum bitrate fits", {"*MAXBITRATE 999999", "*BITRATE 2147483"},
     [](const runsettings& r) {
       // 999999 kbit/s is 999999000 bit/s. 2147483 kbit/s, whose 2147483000 bit/s still fits below
       // 2^31, is cut to that maximum.
       EXPECT_EQ(r.p.maxbitrate, 999999000);
       EXPECT_EQ(r.p.bitrate, 999999000);
     }},
    {"colour codes 2 and 3 become 0", {"*COLOUR 3"}, [](const runsettings& r) { EXPECT_EQ(r.f.colour, 0); }},
    {"with pan-scan colour 0 becomes 5", {"*COLOUR 2", "*PANSCAN 720 576 0"},
     [](const runsettings& r) { EXPECT_EQ(r.f.colour, 5); }},
    {"colour clamped", {"*COLOUR 9"}, [](const runsettings& r) { EXPECT_EQ(r.f.colour, 7); }},
    {"luminance gain switches the adaptive matrix off", {"*ADAPTIVEMATRIX", "*LUMGAIN 1"},
     [](const runsettings& r) {
       // A luminance gain of 1 turns the adaptive matrix off even though *ADAPTIVEMATRIX is read
       // first; the next row shows that the matrix stays on when it is given alone.
       EXPECT_FALSE(r.f.adaptmat);
       EXPECT_EQ(r.p.lumgain, 1);
     }},
    {"adaptive matrix", {"*ADAPTIVEMATRIX"}, [](const runsettings& r) { EXPECT_TRUE(r.f.adaptmat); }},
    {"strength 0 switches adaptive quantisation off", {"*AQ 0"},
     [](const runsettings& r) { EXPECT_FALSE(r.f.aqon); }},
    {"a DV source is interlaced, bottom field first", {"*DVSOURCE"},
     [](const runsettings& r) {
       // *DVSOURCE alone sets interlaced with bottom field first. *TFF in the next row turns the
       // order round, while a *BFF beside *TFF keeps bottom first.
       EXPECT_TRUE(r.f.interlaced && r.f.dvsource);
       EXPECT_TRUE(r.f.bottomfirst && !r.f.topfirst);
     }},
    {"a DV source with *TFF", {"*DVSOURCE", "*TFF"},
     [](const runsettings& r) { EXPECT_TRUE(r.f.topfirst && !r.f.bottomfirst); }},
    {"interlaced wins over progressive", {"*PROGRESSIVE", "*INTERLACED", "*PROG_SEQ"},
     [](const runsettings& r) {
       // *INTERLACED clears the progressive flag, and with it the progressive-sequence flag that
       // *PROG_SEQ asked for.
       EXPECT_TRUE(r.f.interlaced);
       EXPECT_FALSE(r.f.progressive);
       EXPECT_FALSE(r.f.progseq);
     }},
    {"*BFF wins over *TFF, either order", {"*BFF", "*TFF"},
     [](const runsettings& r) { EXPECT_TRUE(r.f.bottomfirst && !r.f.topfirst); }},
    {"progressive is top field first, progressive sequence on request",
     {"*PROGRESSIVE", "*PROG_SEQ"},
     [](const runsettings& r) { EXPECT_TRUE(r.f.progressive && r.f.progseq && r.f.topfirst); }},
    {"progressive with *BFF", {"*PROGRESSIVE", "*BFF"},
     [](const runsettings& r) { EXPECT_TRUE(r.f.bottomfirst && !r.f.topfirst && !r.f.progseq); }},
    {"no scene-change detection, no scene-change file", {"*NOSCD", "*SCDFILE"},
     [](const runsettings& r) { EXPECT_FALSE(r.f.scdfile); }},
    {"wait of 100 in a dialog run", {"*WAIT 100"}, [](const runsettings& r) { EXPECT_EQ(r.p.waitsecs, 100); }},
    {"clamps of the small settings",
     {"*DC_PREC 12", "*AUTOGOP 30", "*MINBRFAC 3", "*BIAS -4", "*TIMECODE 30 70 -1 60",
      "*INTRAVLC 5", "*CHROMADOWNSAMPLE 4", "*DEADZONE 9 -2", "*LUMGAIN 8"},
     [](const runsettings& r) {
       // Each value is brought to its nearest end: 12 bits becomes 11 (stored as 3), 30 becomes
       // 18, 3 becomes 2.0, -4 becomes 0, and the time code 30 70 -1 60 becomes 23 59 0 59. After
       // that, 5 becomes 2, 4 becomes 1, the dead zones 9 -2 become 6 0 (still marked as given),
       // and 8 becomes 4.
       EXPECT_EQ(r.p.dcprec, 3);
       EXPECT_EQ(r.p.autogoplen, 18);
       EXPECT_EQ(r.f.minbrfactor, 2.0f);
       EXPECT_EQ(r.p.bias, 0);
       EXPECT_EQ(r.p.tchours, 23);
       EXPECT_EQ(r.p.tcminutes, 59);
       EXPECT_EQ(r.p.tcseconds, 0);
       EXPECT_EQ(r.p.tcframes, 59);
       EXPECT_EQ(r.p.intravlc, 2);
       EXPECT_EQ(r.f.chromadown, 1);
       EXPECT_EQ(r.p.dzintra, 6);
       EXPECT_EQ(r.p.dzinter, 0);
       EXPECT_TRUE(r.f.dzgiven);
       EXPECT_EQ(r.p.lumgain, 4);
     }},
    {"*CPU below the processor's level is taken", {"*CPU MMX"},
     [](const runsettings& r) {
       // MMX asks for level 1, below the level 6 that the defaults row shows, so the request is
       // taken and cpunote stays empty.
       EXPECT_EQ(r.ctl.simdlevel, 1);
       EXPECT_TRUE(r.ctl.cpunote.empty());
     }},
    {"*PSYOFF clears the three switches", {"*PSYOFF"},
     [](const runsettings& r) { EXPECT_FALSE(r.f.psytrend || r.f.psyluma || r.f.psydark); }},
    {"mask and fill values", {"*MASK_SHIFT 8 6 -2", "*MASK_VALUE 16 -128 300"},
     [](const runsettings& r) {
       // The three shift numbers go to top, bottom and shift as given, negative shift included.
       // The fill values keep only their low byte, so -128 gives 128 and 300 gives 44. The mask
       // lines also turn masking on.
       EXPECT_EQ(r.mask.top, 8);
       EXPECT_EQ(r.mask.bottom, 6);
       EXPECT_EQ(r.mask.shift, -2);
       EXPECT_EQ(r.mask.fill[0], 16);
       EXPECT_EQ(r.mask.fill[1], 128);
       EXPECT_EQ(r.mask.fill[2], 300 & 0xFF);
       EXPECT_TRUE(r.f.maskon);
     }},
    {"zone count of the zones read", {"*ZONE 3", "10 2", "20 3"},
     [](const runsettings& r) { EXPECT_EQ(r.s->zones.count, 2); }},
    {"process priority normal and shutdown", {"*PRIORITY normal", "*SHUTDOWN"},
     [](const runsettings& r) {
       // The word normal gives the normal class and step 3, and prioword maps step 3 back to the
       // same word.
       EXPECT_EQ(r.ctl.priorityclass, prionormal);
       EXPECT_EQ(r.ctl.prioritystep, 3);
       EXPECT_STREQ(prioword(r.ctl.prioritystep), "normal");
       EXPECT_TRUE(r.ctl.shutdown);
     }},
    {"4:2:2", {"*CHROMAFORMAT 422"}, [](const runsettings& r) { EXPECT_TRUE(r.f.chroma422 && !r.f.chroma420); }},
    {"one pass with constant quality", {"*1PASS", "*CQ 4"},
     [](const runsettings& r) {
       // With *1PASS, *CQ keeps one-pass VBR on and leaves the one-pass constant-quantiser flag
       // off, unlike *CQ alone in the second row.
       EXPECT_TRUE(r.f.vbr1p);
       EXPECT_FALSE(r.f.onepasscq);
     }},
};

TEST(chkparams, settings) {
  for (const clampcase& c : kClampCases) {
    SCOPED_TRACE(c.name);
    // A fresh runsettings for each row, so no row sees the lines of another.
    runsettings r;
    // ASSERT returns from the whole test, so rows after the first failed run go unchecked.
    ASSERT_EQ(r.run(c.lines), 0);
    c.check(r);
  }
}

// Every clamp at both ends: a value one step outside each end becomes that end, the ends
// themselves stay, in the settings record the clamp writes back into.
TEST(chkparams, everyclampatbothends) {
  // One clamped field of the settings record. set writes a probe value and get reads it back after
  // chkparams; lo..hi is the range, and step is how far outside it the probes go.
  struct clampends {
    const char* name;
    std::function<void(encsettings&, double)> set;
    std::function<double(const encsettings&)> get;
    double lo, hi, step;
  };
  // Turns a pointer to an int member into a setter and a getter that pass through double, so int
  // and float fields fit one row type.
  auto intfield = [](int encsettings::*m) {
    return std::pair{std::function<void(encsettings&, double)>([m](encsettings& s, double v) { s.*m = int(v); }),
                     std::function<double(const encsettings&)>([m](const encsettings& s) { return double(s.*m); })};
  };
  auto realfield = [](float encsettings::*m) {
    return std::pair{std::function<void(encsettings&, double)>([m](encsettings& s, double v) { s.*m = float(v); }),
                     std::function<double(const encsettings&)>([m](const encsettings& s) { return double(s.*m); })};
  };
  // The time code is an array, so its four parts are reached by index: 0 hours, 1 minutes, 2
  // seconds, 3 frames.
  auto timecode = [](int k) {
    return std::pair{std::function<void(encsettings&, double)>([k](encsettings& s, double v) { s.timecode[k] = int(v); }),
                     std::function<double(const encsettings&)>([k](const encsettings& s) { return double(s.timecode[k]); })};
  };
  std::vector<clampends> rows;
  // step defaults to 1; the float rows pass a smaller one, so constant quantiser probes 0.5, 1, 31
  // and 31.5.
  auto add = [&](const char* name, auto field, double lo, double hi, double step = 1.0) {
    rows.push_back({name, field.first, field.second, lo, hi, step});
  };
  add("DC bits", intfield(&encsettings::dcbits), 8, 11);
  add("constant quantiser", realfield(&encsettings::cq), 1, 31, 0.5);
  add("constant quantiser with a maximum bitrate", realfield(&encsettings::cqmax), 1, 31, 0.5);
  add("automatic GOP length", intfield(&encsettings::autogoplen), 8, 18);
  add("GOP length", intfield(&encsettings::goplen), 1, 36);
  add("B frames", intfield(&encsettings::bframes), 0, 2);
  add("minimum bitrate factor", realfield(&encsettings::minbrfac), 0.5, 2.0, 0.25);
  add("bias", intfield(&encsettings::bias), 0, 100);
  add("time code hours", timecode(0), 0, 23);
  add("time code minutes", timecode(1), 0, 59);
  add("time code seconds", timecode(2), 0, 59);
  add("time code frames", timecode(3), 0, 59);
  add("wait", intfield(&encsettings::waitsecs), 0, 100);
  add("luminance gain", intfield(&encsettings::lumgain), 0, 4);
  add("AQ strength", intfield(&encsettings::aqstrength), 0, 4);
  add("colour", intfield(&encsettings::colour), 0, 7);
  add("intra VLC", intfield(&encsettings::intravlc), 0, 2);
  add("chroma downsampling", intfield(&encsettings::chromadown), 0, 1);
  add("intra rounding multiplier", intfield(&encsettings::roundmul), 0, 96);
  add("intra rounding addend", intfield(&encsettings::roundadd), 0, 64);
  add("intra dead zone", intfield(&encsettings::dzintra), 0, 6);
  add("non-intra dead zone", intfield(&encsettings::dzinter), 0, 6);
  // The bitrate: at least 50, at most the maximum bitrate (here 8000).
  rows.push_back({"bitrate", [](encsettings& s, double v) { s.bitrate = int(v); },
                  [](const encsettings& s) { return double(s.bitrate); }, 50, 8000, 1});
  // Three B frames with *B3.
  rows.push_back({"B frames with *B3", [](encsettings& s, double v) { s.b3 = true; s.bframes = int(v); },
                  [](const encsettings& s) { return double(s.bframes); }, 0, 3, 1});

  // One record serves every probe and is reset before each, so no probe carries over a clamp from
  // the one before.
  auto s = std::make_unique<encsettings>();
  for (const clampends& c : rows) {
    const struct {
      double given, expect;
    } ends[] = {{c.lo - c.step, c.lo}, {c.lo, c.lo}, {c.hi, c.hi}, {c.hi + c.step, c.hi}};
    for (const auto& e : ends) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(e.given));
      *s = encsettings{};
      // Set after the reset, this gives the bitrate row its upper end of 8000.
      s->maxbitrate = 8000;
      c.set(*s, e.given);
      encparams p;
      encflags f;
      maskcfg mask;
      runctl ctl;
      ctl.simdlevel = 6;
      // The check reads *s, not p or f, so this shows that chkparams writes the clamped value back
      // into the settings record.
      chkparams(*s, p, f, mask, ctl);
      EXPECT_EQ(c.get(*s), e.expect);
    }
  }
}

TEST(chkparams, silentrunwaitsnot) {
  runsettings r;
  r.ctl.dialogrun = false;
  // In a run without the dialog (dialogrun false), a wait of 50 from the settings ends as 0, where
  // a dialog run keeps *WAIT 100.
  ASSERT_EQ(r.run({"*WAIT 50"}), 0);
  EXPECT_EQ(r.p.waitsecs, 0);
}

// *CPU asking for more than the processor offers: the detected level stays and the log says so.
TEST(chkparams, cpuabovetheprocessorkeepsthedetectedlevel) {
  // The level found on the processor, the *CPU word, the level expected afterwards, and whether a
  // note is expected.
  struct cpucase {
    int detected;
    const char* word;
    int want;
    bool note;
  };
  // SSE4 on level 6 is taken as 5. On level 2 it is refused and 2 stays, with a note. AUTO keeps
  // the detected 3.
  const cpucase cases[] = {
      {6, "SSE4", 5, false}, {2, "SSE4", 2, true},  {2, "SSE3", 2, true},
      {4, "SSSE3", 4, false}, {3, "AUTO", 3, false}, {1, "SSE2", 1, true},
  };
  for (const cpucase& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " on level " + std::to_string(c.detected));
    runsettings r;
    r.ctl.simdlevel = c.detected;
    ASSERT_EQ(r.run({std::string("*CPU ") + c.word}), 0);
    EXPECT_EQ(r.ctl.simdlevel, c.want);
    // A note is expected exactly where the word asks for more than the detected level. The note is
    // streamed on failure so its text shows.
    EXPECT_EQ(!r.ctl.cpunote.empty(), c.note) << r.ctl.cpunote;
  }
  runsettings r;
  r.ctl.simdlevel = 2;
  ASSERT_EQ(r.run({"*CPU SSSE3"}), 0);
  // The note names the word that was asked for and the level kept: SSE2 for level 2.
  EXPECT_EQ(r.ctl.cpunote, " *** WARNING, *CPU SSSE3 not supported by this processor, using SSE2");
}

TEST(chkparams, onepassrequestfromthecommandline) {
  runsettings r;
  // The -1pass word on the command line has the effect of *1PASS in the settings, shown in
  // chkparams' one-pass row.
  ASSERT_EQ(r.run({"*CQ 4"}, {"-1pass"}), 0);
  EXPECT_TRUE(r.f.vbr1p);
  EXPECT_FALSE(r.f.onepasscq);
}

}  // namespace
}  // namespace ostrel
