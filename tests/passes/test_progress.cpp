// The progress display of dialog 101 under the fake clock: the texts of a pass GOP by GOP, the
// window title's percentage by mode, the texts each mode puts at its start, the lossless line,
// the buffer bar, and the line that reaches a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "encoder/passes/progress.h"
#include "platform/console.h"
#include "tests/app/harness.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

const std::string caption = "  Ostrel 0.26          beta";  // dialog 101's title

// One GOP of a one-pass constant-quality pass of 60 frames at 25 frames a second: the fake time
// at its top, what the loop accounted for it, and what the dialog shows afterwards.
struct gopstep {
  int64_t topms;
  int n;
  bool closed;
  int bcoded, gopbcount;
  int icount, pcount, bcount;
  int32_t gopbitrate, minbitrate, maxbitrate;
  int64_t sumbits;
  bool update;
  std::map<int, std::string> texts;  // when updated
  int bar;
  std::string title;
};

const std::vector<gopstep> kPass = {
    // t 0.2 s: the rounded time stays 0, frames are left: no update.
    {200, 12, true, 7, 2, 1, 4, 7, 5000000, 5000000, 5000000, 2400000, false, {}, 0, ""},
    // t 0.9 s: rounded 1, changed. GOP rate 12 / 0.7 s; 24 / 0.9 s on average; 3.6 s left;
    // an average of exactly 4500.5 kbit/s rounds away from zero.
    {900, 12, false, 8, 2, 2, 7, 15, 4001000, 4001000, 5000000, 4320480, true,
     {{1019, "0:00:04"}, {1020, "0:00:01"}, {1027, "17.1"}, {1061, "26.7"}, {1028, "24"},
      {1029, "2"}, {1030, "7"}, {1031, "15"}, {1062, "12"}, {1063, "2"}, {1064, "open"},
      {1065, "40%"}, {1014, "4001"}, {1015, "4001"}, {1016, "5000"}, {1017, "4501"},
      {1076, "Q:   I 4.00   P 4.40   B 5.20"}},
     40, " 40%    Ostrel 0.26          beta"},
    // t 1.4 s: rounded 1 again: no update.
    {1400, 12, false, 8, 2, 3, 10, 23, 6000000, 4001000, 6000000, 7200480, false, {}, 0, ""},
    // t 2.6 s: rounded 3. A GOP that coded no B picture shows "-" for its B count.
    {2600, 12, false, 0, 2, 4, 21, 23, 3000000, 3000000, 6000000, 8640000, true,
     {{1019, "0:00:02"}, {1020, "0:00:03"}, {1027, "10.0"}, {1061, "18.5"}, {1028, "48"},
      {1029, "4"}, {1030, "21"}, {1031, "23"}, {1062, "12"}, {1063, "-"}, {1064, "open"},
      {1065, "80%"}, {1014, "3000"}, {1015, "3000"}, {1016, "6000"}, {1017, "4500"},
      {1076, "Q:   I 4.00   P 4.40   B 5.20"}},
     80, " 80%    Ostrel 0.26          beta"},
    // t 2.7 s: rounded 3 as before, but no frame is left: the last GOP is always shown.
    {2700, 12, false, 8, 3, 5, 24, 31, 4500000, 3000000, 6000000, 10800000, true,
     {{1019, "0:00:01"}, {1020, "0:00:03"}, {1027, "120.0"}, {1061, "22.2"}, {1028, "60"},
      {1029, "5"}, {1030, "24"}, {1031, "31"}, {1062, "12"}, {1063, "3"}, {1064, "open"},
      {1065, "100%"}, {1014, "4500"}, {1015, "3000"}, {1016, "6000"}, {1017, "4500"},
      {1076, "Q:   I 4.00   P 4.40   B 5.20"}},
     100, "100%    Ostrel 0.26          beta"},
};

TEST(progress, constantqualitypassgopbygop) {
  runharness h(true);
  dialog& d = *h.run.job.dlg;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    consoleecho terminal(d, ctl_percent, progressline, p[1], false);
    const int nframes = 60;
    progressstart(h.run.job, passkind::cq, nframes, true);
    passtimer timer;
    timer.start(h.run.clock);
    EXPECT_EQ(timer.t, 0.0f);
    int framesdone = 0, framesleft = nframes;
    std::string pictures = "-";  // the pictures coded as last shown
    for (const gopstep& s : kPass) {
      SCOPED_TRACE("GOP at " + std::to_string(s.topms) + " ms");
      h.clock.advance(s.topms - h.clock.ms());
      timer.top(h.run.clock, h.run.job, s.n, nframes, framesdone, framesleft);
      framesdone += s.n;
      framesleft -= s.n;
      ASSERT_EQ(timer.changed || framesleft == 0, s.update);
      if (!s.update) {
        EXPECT_EQ(d.gettext(ctl_allpics), pictures);
        continue;
      }
      gopprogress g;
      g.t = timer.t;
      g.gopfps = timer.gopfps;
      g.remaining = timer.remaining;
      g.framesdone = framesdone;
      g.nframes = nframes;
      g.icount = s.icount;
      g.pcount = s.pcount;
      g.bcount = s.bcount;
      g.n = s.n;
      g.gopbcoded = s.bcoded;
      g.gopbcount = s.gopbcount;
      g.closedgop = s.closed;
      g.title = titlepct::whole;
      g.stream = true;
      g.gopbitrate = s.gopbitrate;
      g.minbitrate = s.minbitrate;
      g.maxbitrate = s.maxbitrate;
      g.sumbits = s.sumbits;
      g.fps = 25.0;
      g.qi = 4.0f;
      g.qp = 4.4f;
      g.qb = 5.2f;
      progressgop(h.run.job, g);
      for (const auto& [id, text] : s.texts) EXPECT_EQ(d.gettext(id), text) << "control " << id;
      EXPECT_EQ(d.getint(ctl_passbar), s.bar);
      EXPECT_EQ(d.title(), s.title);
      pictures = s.texts.at(ctl_allpics);
    }
    progressend(h.run.job, passkind::cq, timer.t);
    EXPECT_EQ(d.gettext(ctl_pass1time), "0:00:03");
    EXPECT_EQ(d.gettext(ctl_pass2time), "-");
  }
  close(p[1]);
  EXPECT_EQ(drain(p[0]),
            "CQ  40%  24/60  frames, 26.7 fps, 0:00:01 used, 0:00:04 left\n"
            "CQ  80%  48/60  frames, 18.5 fps, 0:00:03 used, 0:00:02 left\n"
            "CQ  100%  60/60  frames, 22.2 fps, 0:00:03 used, 0:00:01 left\n");
  close(p[0]);
}

TEST(progress, passclockleavesthepauseout) {
  runharness h(true);
  passtimer timer;
  h.clock.advance(1000);
  timer.start(h.run.clock);
  h.clock.advance(5000);
  h.run.job.pausedsecs.store(2.0f);
  timer.top(h.run.clock, h.run.job, 12, 100, 0, 100);
  EXPECT_FLOAT_EQ(timer.t, 3.0f);
  EXPECT_FLOAT_EQ(timer.gopfps, 4.0f);
  EXPECT_EQ(timer.remaining, 0);  // nothing coded yet: no estimate
  EXPECT_TRUE(timer.changed);

  // No time between two tops: no GOP rate.
  timer.top(h.run.clock, h.run.job, 12, 100, 12, 88);
  EXPECT_EQ(timer.gopfps, 0.0f);
  EXPECT_FALSE(timer.changed);
  EXPECT_EQ(timer.remaining, 22);  // 88 frames at 3 s for 12
}

struct startcase {
  passkind kind;
  bool vbvcheck;
  std::string title, mode, caption, frames;
  bool bufenabled, bufchecked, bufview;
  int bar;
};

TEST(progress, passstartbymode) {
  const std::string prefixed = "   %  " + caption;
  const std::string stats1 = " encoding statistics pass 1";
  const startcase cases[] = {
      {passkind::pass1, true, prefixed, "pass 1", stats1, "1500  frames", false, false, false, 37},
      {passkind::cq, true, prefixed, "CQ", stats1, "1500  frames", false, false, false, 37},
      {passkind::cqmbr, true, prefixed, "CQ, MBR", stats1, "1500  frames", false, true, true, 37},
      {passkind::intermediate, true, caption, "intermediate",
       " encoding statistics intermediate pass", "-", false, true, true, 0},
      {passkind::pass2, true, caption, "pass 2", " encoding statistics pass 2", "-", true, true,
       true, 0},
      {passkind::pass2, false, caption, "pass 2", " encoding statistics pass 2", "-", false, true,
       true, 0},
      {passkind::vbrsampling, true, prefixed, "sampling", stats1, "1500  frames", false, false,
       false, 37},
      {passkind::vbrfinal, true, caption, "1 pass VBR", "progress", "-", true, true, true, 37},
      {passkind::vbrfinal, false, caption, "1 pass VBR", "progress", "-", false, true, true, 37},
  };
  for (const startcase& c : cases) {
    SCOPED_TRACE(c.mode + (c.vbvcheck ? "" : ", no VBV check"));
    runharness h(true);
    dialog& d = *h.run.job.dlg;
    d.setenabled(ctl_bufferview, false);
    d.setchecked(ctl_bufferview, true);
    h.run.job.bufview.store(true);
    d.setint(ctl_passbar, 37);
    progressstart(h.run.job, c.kind, 1500, c.vbvcheck);
    EXPECT_EQ(d.title(), c.title);
    EXPECT_EQ(d.gettext(ctl_passmode), c.mode);
    EXPECT_EQ(d.gettext(ctl_statsgroup), c.caption);
    EXPECT_EQ(d.gettext(ctl_framecount), c.frames);
    EXPECT_EQ(d.enabled(ctl_bufferview), c.bufenabled);
    EXPECT_EQ(d.checked(ctl_bufferview), c.bufchecked);
    EXPECT_EQ(h.run.job.bufview.load(), c.bufview);
    EXPECT_EQ(d.getint(ctl_passbar), c.bar);
  }
}

TEST(progress, titlepercentagebymode) {
  struct {
    titlepct title;
    int framesdone;
    std::string want;
  } cases[] = {
      {titlepct::whole, 27, " 45%  "},       // one pass
      {titlepct::half, 27, " 22%  "},        // the first of two passes
      {titlepct::half, 60, " 50%  "},        // pass 1 ends half way
      {titlepct::secondhalf, 27, " 72%  "},  // the second of two
      {titlepct::secondhalf, 60, "100%  "},
      {titlepct::whole, 0, "  0%  "},
      {titlepct::none, 27, "   %  "},
  };
  for (const auto& c : cases) {
    runharness h(true);
    progressstart(h.run.job, passkind::pass1, 60, true);
    gopprogress g;
    g.framesdone = c.framesdone;
    g.nframes = 60;
    g.title = c.title;
    progressgop(h.run.job, g);
    EXPECT_EQ(h.run.job.dlg->title(), c.want + caption) << c.framesdone;
  }
}

// The first pass of two writes no stream: the bitrates keep their "-" and the status line its
// text, unless the lossless line replaces it; with the lossless option that line also replaces
// the quantiser line of a pass that writes the stream.
TEST(progress, statusline) {
  struct {
    bool stream, lossless;
    std::string bitrate, status;
  } cases[] = {
      {false, false, "-", "-"},
      {true, false, "4000", "Q:   I 4.00   P 4.40   B 5.20"},
      {false, true, "-", "lossless file: 0.139 GB (98%)"},
      {true, true, "4000", "lossless file: 0.139 GB (98%)"},
  };
  for (const auto& c : cases) {
    runharness h(true);
    dialog& d = *h.run.job.dlg;
    gopprogress g;
    g.framesdone = 240;
    g.nframes = 480;
    g.n = 12;
    g.t = 10.0f;
    g.stream = c.stream;
    g.gopbitrate = g.minbitrate = g.maxbitrate = 4000000;
    g.sumbits = 38400000;
    g.fps = 25.0;
    g.qi = 4.0f;
    g.qp = 4.4f;
    g.qb = 5.2f;
    g.lossless = c.lossless;
    g.llsnextrec = 2222;  // 2222 records of 65536 bytes for 240 frames of 720 x 576 at 4:2:0
    g.width = 720;
    g.height = 576;
    progressgop(h.run.job, g);
    for (int id : {ctl_gopbitrate, ctl_minbitrate, ctl_maxbitrate, ctl_avgbitrate}) {
      EXPECT_EQ(d.gettext(id), c.bitrate) << id;
    }
    EXPECT_EQ(d.gettext(ctl_statusline), c.status);
    EXPECT_EQ(d.gettext(ctl_avgfps), "24.0");
  }
}

TEST(progress, beforethepassclockmovesnothingisdividedbyzero) {
  runharness h(true);
  gopprogress g;
  g.framesdone = 12;  // a one-GOP pass that took no measurable time
  g.nframes = 12;
  g.n = 12;
  g.stream = true;
  g.lossless = true;
  progressgop(h.run.job, g);
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_avgfps), "0.0");
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_gopfps), "0.0");
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_statusline), "lossless file: 0.000 GB (0%)");
  g.framesdone = 0;
  g.nframes = 0;
  progressgop(h.run.job, g);
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_percent), "0%");
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_avgbitrate), "0");
}

TEST(progress, bufferbar) {
  struct {
    bool view, vbvcheck;
    int want;
  } cases[] = {{true, true, 50}, {false, true, 7}, {true, false, 7}};
  for (const auto& c : cases) {
    runharness h(true);
    h.run.job.dlg->setint(ctl_bufferbar, 7);
    h.run.job.bufview.store(c.view);
    progressbuffer(h.run.job, c.vbvcheck, 917504, 1835008);
    EXPECT_EQ(h.run.job.dlg->getint(ctl_bufferbar), c.want);
  }
}

TEST(progress, passtimesatthepassend) {
  runharness h(true);
  progressend(h.run.job, passkind::pass2, 754.32f);
  progressend(h.run.job, passkind::pass1, 3599.5f);
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_pass2time), "0:12:34");
  EXPECT_EQ(h.run.job.dlg->gettext(ctl_pass1time), "1:00:00");
}

TEST(progress, silentrunshowsnothing) {
  runharness h(false);
  ASSERT_EQ(h.run.job.dlg, nullptr);
  progressstart(h.run.job, passkind::cq, 60, true);
  gopprogress g;
  g.framesdone = g.nframes = 60;
  progressgop(h.run.job, g);
  progressend(h.run.job, passkind::cq, 1.0f);
  h.run.job.bufview.store(true);
  progressbuffer(h.run.job, true, 1, 2);  // and nothing to write to
}

}  // namespace
}  // namespace ostrel
