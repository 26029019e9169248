// The pass readers over scripted sources: ring filling and wrap, fingerprints, field statistics
// and the interlace and scan decisions with their overrides, the scene-change list, the lossless
// file from pass 1 read back in pass 2, the source check, failing fetches with their texts, and
// a reader that is told to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "framesource/framesrc.h"
#include "framesource/readsrc.h"
#include "tests/framesource/readbench.h"

namespace ostrel {
namespace {

using namespace readkit;

TEST(readsrc1, fills_the_ring_and_wraps) {
  readbench r(small(5, 12));
  r.src.make = numberpic;
  r.read1s(5);  // slots 1..4: frames 0..3
  EXPECT_EQ(r.b.mem.ring.fillslot, 5);
  EXPECT_EQ(r.b.mem.ring.nextframe, 4);
  for (int s = 1; s <= 4; ++s) {
    EXPECT_EQ(r.info(s).srcframe, s - 1);
    EXPECT_EQ(r.y(s)[100], s - 1);
  }
  r.read1s(3);  // slot 5, then 1 and 2: frames 4..6
  EXPECT_EQ(r.b.mem.ring.fillslot, 3);
  const int want[6] = {0, 5, 6, 2, 3, 4};
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(r.y(s)[100], want[s]) << s;
  EXPECT_EQ(r.info(5).srcframe, 4);
  r.read1s(3);  // the stop slot reached: nothing read
  EXPECT_EQ(r.src.calls.load(), 7);
  r.read1s(2);  // slots 3, 4, 5, 1: frames 7..10
  EXPECT_EQ(r.b.mem.ring.fillslot, 2);
  EXPECT_EQ(r.y(1)[0], 10);
  r.read1s(1);  // slot 2: frame 11, then the range ends
  EXPECT_EQ(r.b.mem.ring.nextframe, 12);
  EXPECT_EQ(r.b.mem.ring.fillslot, 3);
  EXPECT_EQ(r.y(2)[0], 11);
  EXPECT_EQ(r.src.calls.load(), 12);
  r.read1s(1);  // past the range: nothing more
  EXPECT_EQ(r.src.calls.load(), 12);
}

TEST(readsrc1, fingerprints_sums_and_differences) {
  readbench r(small(4, 3));
  r.src.make = [](int n) { return textured(96, 64, n); };
  r.read1s(4);
  for (int f = 0; f < 3; ++f) {
    const picture p = textured(96, 64, f);
    int32_t centre = 0, total = 0;
    for (int yy = 32; yy < 48; ++yy)
      for (int x = 48; x < 64; ++x) centre += p.y[std::size_t(yy) * 96 + x];
    for (uint8_t s : p.y) total += s;
    EXPECT_EQ(r.b.mem.src.srcsums[f], centre) << f;
    EXPECT_EQ(r.info(f + 1).framesum, total);
    EXPECT_EQ(r.b.mem.src.lumasums[f], total);
  }
  // The first frame is compared with itself; later ones with their predecessor.
  EXPECT_EQ(r.info(1).ydiff, 0);
  EXPECT_EQ(r.info(1).udiff, 0);
  const picture a = textured(96, 64, 0), bb = textured(96, 64, 1);
  int32_t sad = 0, usad = 0;
  for (std::size_t i = 0; i < a.y.size(); ++i) sad += std::abs(a.y[i] - bb.y[i]);
  for (std::size_t i = 0; i < 1536 / 256 * 256; ++i) usad += std::abs(a.u[i] - bb.u[i]);
  EXPECT_EQ(r.info(2).ydiff, sad);
  EXPECT_EQ(r.info(2).udiff, usad);
  // Activities and row activities of the record.
  int64_t total = 0;
  for (int row = 1; row <= 4; ++row) {
    int32_t ra = 0;
    for (int k = 1; k <= 6; ++k) {
      const mbentry& e = r.info(1).mb[std::size_t((row - 1) * 6 + k)];
      ra += e.activity >> 8;
      total += e.activity;
    }
    EXPECT_EQ(r.info(1).rowact[std::size_t(row)], ra);
  }
  EXPECT_EQ(r.b.mem.ring.acttotal[1], total);
}

struct fieldcase {
  const char* name;
  std::function<picture(int)> content;
  bool interlaced, dvsource, progressive, pulldown;  // settings
  bool wantinterlaced, wantaltscan, wantstrong;
  int pctlo, pcthi;  // field percentage range
};

TEST(readsrc1, field_statistics_and_decisions) {
  const auto prog = [](int n) { return textured(96, 64, n); };
  const auto comb = [](int n) { return combedpic(96, 64, n); };
  const auto flick = [](int n) { return fieldflicker(96, 64, n); };
  const auto black = [](int) { return ipkit::flat(96, 64, 420, 0, 128, 128); };
  const fieldcase cases[] = {
      {"progressive", prog, false, false, false, false, false, false, false, 0, 0},
      {"combed", comb, false, false, false, false, true, true, true, 100, 100},
      {"combed_progressive_set", comb, false, false, true, false, false, false, true, 0, 0},
      {"combed_pulldown", comb, false, false, false, true, false, false, true, 0, 0},
      {"progressive_interlaced_set", prog, true, false, false, false, true, true, false, 0, 0},
      // random texture: a few macroblocks' fields differ by more than 1.1
      {"progressive_dvsource", prog, false, true, false, false, true, true, false, 1, 50},
      {"field_luma", flick, false, false, false, false, true, true, false, 100, 100},
      {"field_luma_progressive_set", flick, false, false, true, false, false, false, false, 0, 0},
      {"all_black", black, false, false, false, false, false, false, false, 0, 0},
      {"all_black_interlaced_set", black, true, false, false, false, true, true, false, 0, 0},
  };
  for (const fieldcase& c : cases) {
    readbench r(small(3, 2));
    r.b.ef.interlaced = c.interlaced;
    r.b.ef.dvsource = c.dvsource;
    r.b.ef.progressive = c.progressive;
    r.b.ef.pulldown = c.pulldown;
    r.src.make = c.content;
    r.read1s(3);
    for (int s = 1; s <= 2; ++s) {
      const frameinfo& fi = r.info(s);
      EXPECT_EQ(fi.interlaced & 1, c.wantinterlaced) << c.name;
      EXPECT_EQ(fi.altscan & 1, c.wantaltscan) << c.name;
      EXPECT_EQ(fi.stronglace & 1, c.wantstrong) << c.name;
      EXPECT_GE(fi.fieldpct, c.pctlo) << c.name;
      EXPECT_LE(fi.fieldpct, c.pcthi) << c.name;
      int flagged = 0;
      for (int k = 1; k <= 24; ++k) flagged += fi.mb[std::size_t(k)].fielddct;
      if (c.pulldown) {
        EXPECT_EQ(flagged, 0) << c.name;  // cleared after the activity test counted them
      } else if (fi.fieldpct == 100) {
        EXPECT_EQ(flagged, 24) << c.name;
      } else {
        EXPECT_EQ(flagged, fi.flagged) << c.name;
        EXPECT_EQ(fi.fieldpct, roundhalf(float(flagged) * 100.0f / 24.0f)) << c.name;
      }
    }
  }
}

// Thresholds: a macroblock whose field activities differ by 1.5 is flagged with *INTERLACED
// (1.2) and *DVSOURCE (1.1), not by default (2.0).
TEST(readsrc1, field_threshold_by_setting) {
  // Field activity is the sum of squares less (sum / 16)^2: a top field of samples spread over
  // 0..255 and a flat bottom field of the same mean give a ratio of about 1.67.
  const auto mild = [](int n) {
    std::mt19937 rng(static_cast<unsigned>(n) + 5);
    picture p = ipkit::flat(96, 64, 420, 128, 128, 128);
    for (int r = 0; r < 64; r += 2)
      for (int x = 0; x < 96; ++x) p.y[std::size_t(r) * 96 + x] = uint8_t(rng());
    return p;
  };
  struct {
    bool interlaced, dvsource;
    bool flagged;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
  for (const auto& c : cases) {
    readbench r(small(3, 1));
    r.b.ef.interlaced = c.interlaced;
    r.b.ef.dvsource = c.dvsource;
    r.src.make = mild;
    r.read1s(3);
    EXPECT_EQ(r.info(1).fieldpct == 100, c.flagged) << c.interlaced << c.dvsource;
    EXPECT_EQ(r.info(1).fieldpct == 0, !c.flagged) << c.interlaced << c.dvsource;
  }
}

// A hard cut at frame 10 of quiet content: the scene-change list gets its line, the cut flag is
// set and the fixed-length GOP stops before it.
TEST(readsrc1, scene_change_list_and_cut) {
  ipkit::ipcase c = small(24, 20);
  readbench r(c);
  test::tempdir dir;
  ASSERT_TRUE(r.h.run.files[encunit::scdlist].open(dir.file("x_scd.txt"), openmode::create));
  r.b.ef.scdfile = true;
  r.b.ep.goplen = 15;
  r.src.make = [](int n) {
    picture p = textured(96, 64, 1000);  // one picture, barely changing
    for (auto& s : p.y) s = uint8_t(s + n % 2);
    if (n >= 10)
      for (auto& s : p.y) s = uint8_t(std::min(255, s / 4 + 200));
    return p;
  };
  const int n = r.read1s(24);  // slots 1..23: the whole range
  EXPECT_EQ(n, 10);
  EXPECT_EQ(r.b.mem.src.cutflags[10], -1);
  EXPECT_EQ(r.b.mem.src.cutflags[9], 0);
  ASSERT_TRUE(r.h.run.files[encunit::scdlist].close());
  std::ifstream in(dir.file("x_scd.txt"));
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "      10\n");
}

// The lossless copy written in pass 1 comes back byte for byte in pass 2, without the server.
TEST(readsrc2, lossless_round_trip) {
  for (bool mask : {false, true}) {
    ipkit::ipcase c = small(5, 9);
    c.lossless = true;
    readbench r(c);
    test::tempdir dir;
    ASSERT_TRUE(r.h.run.files[encunit::lossless].open(dir.file("QV01.lls"), openmode::directnew,
                                                      llsreclen));
    llsrecords lls(r.h.run);
    r.env.lls = &lls;
    r.b.ef.maskon = mask;
    r.b.mask = {{16, 128, 128}, 8, 8, 4};
    r.src.make = [](int n) {
      picture p = textured(96, 64, n);
      p.y[5] = 255;  // extremes, so every residual class occurs
      p.y[6] = 0;
      return p;
    };
    llsstartpass(lls, r.b.mem.pic(r.b.mem.llsbitbuf));
    std::vector<std::vector<uint8_t>> pass1;
    for (int stop : {5, 4, 3}) {  // frames 0..3, 4..6, 7..8
      const int from = r.b.mem.ring.fillslot;
      r.read1s(stop);
      for (int s = from; s != r.b.mem.ring.fillslot; s = s % 5 + 1) {
        const uint8_t* y = r.y(s);
        pass1.emplace_back(y, y + r.b.ep.lumasize + 2 * r.b.ep.chromasize);
      }
    }
    ASSERT_EQ(pass1.size(), 9u);
    ASSERT_TRUE(llswrite(lls, true));

    // Pass 2.
    ringstart(r.b.mem.ring, 0, 8);
    const int served = r.src.calls.load();
    ASSERT_TRUE(llsprime(lls));
    srccheck chk;
    std::size_t k = 0;
    for (int stop : {5, 4, 3}) {
      const int from = r.b.mem.ring.fillslot;
      chk.stopslot = stop;
      readsrc2(r.env, chk);
      EXPECT_EQ(chk.mismatchsum, -1);
      for (int s = from; s != r.b.mem.ring.fillslot; s = s % 5 + 1, ++k) {
        const uint8_t* y = r.y(s);
        ASSERT_TRUE(std::equal(pass1[k].begin(), pass1[k].end(), y)) << "frame " << k << " mask " << mask;
      }
    }
    EXPECT_EQ(k, 9u);
    EXPECT_EQ(r.src.calls.load(), served);
    EXPECT_EQ(chk.largecount + chk.smallcount, 0);
    EXPECT_FALSE(r.h.run.job.fatal());
  }
}

TEST(readsrc2, mismatch_rule) {
  struct {
    int32_t now, before;
    int pct;
    bool large;
  } cases[] = {{1000, 1040, 4, false}, {1000, 1060, 6, true}, {1000, 950, 5, false},
               {1000, 1051, 5, false}, {1000, 1055, 6, true}, {0, 500, 100, true},
               {500, 0, 100, true},    {3, 4, 33, true}};
  for (const auto& c : cases) {
    readstate st;
    srccheck chk;
    srcmismatch(st, chk, 7, c.now, c.before);
    EXPECT_EQ(chk.mismatchpct, c.pct) << c.now << " " << c.before;
    EXPECT_EQ(chk.largecount, c.large ? 1 : 0);
    EXPECT_EQ(chk.smallcount, c.large ? 0 : 1);
    EXPECT_EQ(chk.mismatchsum, c.now);
    EXPECT_EQ(chk.firstlarge, c.large ? 7 : 0);
  }
  readstate st;
  srccheck chk;
  srcmismatch(st, chk, 3, 1000, 1000);  // equal: nothing
  EXPECT_EQ(chk.mismatchpct + chk.largecount + chk.smallcount + chk.mismatchsum, 0);
  srcmismatch(st, chk, 4, 1000, 1100);
  srcmismatch(st, chk, 9, 1000, 1100);
  EXPECT_EQ(chk.firstlarge, 4);  // the run's first large mismatch only
  EXPECT_EQ(chk.largecount, 2);
}

// Pass 2 from a script that no longer gives the same pictures: small and large mismatches are
// counted, the first large one named, the last percentage and fingerprint kept.
TEST(readsrc2, source_check_counts) {
  readbench r(small(12, 10));
  const auto base = [](int n) { return textured(96, 64, n); };
  r.src.make = base;
  r.read1s(11);  // frames 0..9 in slots 1..10
  std::vector<int32_t> fp(10);
  for (int f = 0; f < 10; ++f) fp[f] = r.b.mem.src.srcsums[f];

  // Pass 2: frame 2 off by under 2 %, frames 5 and 8 by about 20 %, frame 6 black.
  r.src.make = [&](int n) {
    picture p = base(n);
    const int step = n == 2 ? 2 : n == 5 || n == 8 ? 20 : 0;
    for (int yy = 32; yy < 48; ++yy)
      for (int x = 48; x < 64; ++x) {
        uint8_t& s = p.y[std::size_t(yy) * 96 + x];
        s = n == 6 ? 0 : uint8_t(s + step);
      }
    return p;
  };
  ringstart(r.b.mem.ring, 0, 9);
  srccheck chk;
  chk.stopslot = 7;  // frames 0..5
  readsrc2(r.env, chk);
  EXPECT_EQ(chk.smallcount, 1);
  EXPECT_EQ(chk.largecount, 1);
  EXPECT_EQ(chk.firstlarge, 5);
  const int32_t now5 = fp[5] + 256 * 20;
  EXPECT_EQ(chk.mismatchsum, now5);
  EXPECT_EQ(chk.mismatchpct, roundhalf(100.0f * float(now5 - fp[5]) / float(now5)));
  chk.stopslot = 11;  // frames 6..9
  readsrc2(r.env, chk);
  EXPECT_EQ(chk.largecount, 3);
  EXPECT_EQ(chk.firstlarge, 5);
  EXPECT_EQ(chk.mismatchsum, fp[8] + 256 * 20);
  chk.stopslot = 1;
  readsrc2(r.env, chk);  // the range is done: nothing read, no mismatch in this call
  EXPECT_EQ(chk.mismatchsum, -1);
  EXPECT_EQ(chk.largecount, 3);
  EXPECT_EQ(chk.smallcount, 1);
}

// A frame that cannot be fetched is reported on the info line and in the log; reading goes on.
TEST(readers, failing_fetch_texts) {
  EXPECT_EQ(fetcherrinfo(1, 13), " pass 1, Avisynth error in frame        13");
  EXPECT_EQ(fetcherrinfo(2, 12345678), " pass 2, Avisynth error in frame  12345678");
  EXPECT_EQ(fetcherrlog(1, 13), " pass 1, Avisynth error in frame          13");

  for (int pass : {1, 2}) {
    readbench r(small(6, 5), true);
    test::tempdir dir;
    ASSERT_TRUE(r.h.run.files[encunit::log].open(dir.file("log.txt"), openmode::append));
    r.src.make = numberpic;
    r.src.failing = {3};
    if (pass == 1) {
      r.read1s(6);
    } else {
      for (int f = 0; f < 5; ++f) r.b.mem.src.srcsums[f] = 256 * f;
      srccheck chk;
      chk.stopslot = 6;
      readsrc2(r.env, chk);
      EXPECT_EQ(chk.largecount + chk.smallcount, 1);  // the slot's old content is checked
    }
    EXPECT_EQ(r.src.calls.load(), 5);
    EXPECT_EQ(r.b.mem.ring.nextframe, 5);
    // Counted for the end of the run, by pass.
    EXPECT_EQ(r.h.run.flags.fetchfails[std::size_t(pass)].load(), 1);
    EXPECT_EQ(r.h.run.flags.fetchfails[std::size_t(3 - pass)].load(), 0);
    const auto texts = r.h.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, fetcherrinfo(pass, 3));
    ASSERT_TRUE(r.h.run.files[encunit::log].close());
    std::ifstream in(dir.file("log.txt"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, fetcherrlog(pass, 3));
  }
}

// The encoder's own fetch through the script server: the stand-in server fails frame 13.
TEST(readers, server_fetch_reports_the_failing_frame) {
  framesrcdir(std::string(OSTREL_FAKES_DIR) + "/good");
  int memory = -1;
  ASSERT_EQ(avsinit(memory), 0);
  srcvideo v;
  std::string message;
  ASSERT_EQ(avsimport("clip.avs", v, message), 0);
  ipkit::ipcase c;
  c.width = 64;
  c.height = 48;
  c.slots = 21;
  c.frames = 20;
  readbench r(c, true);
  serverfetch server(r.b.ep, r.b.ef, r.b.mem);
  readenv env(r.h.run, r.b.mem, r.b.ep, r.b.ef, r.b.mask, r.st, server);
  r.b.mem.ring.gopbase = 21;  // slots 1..20
  int32_t n = 0, bc = 0;
  readsrc1s(env, r.pc, r.hv, n, bc);
  EXPECT_EQ(r.b.mem.ring.nextframe, 20);
  for (int f : {0, 12, 14, 19}) EXPECT_EQ(r.y(f + 1)[0], f) << f;
  EXPECT_EQ(r.y(14)[0], 0);  // frame 13's slot keeps what it held
  const auto texts = r.h.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, " pass 1, Avisynth error in frame        13");
  avsfree();
}

// A planar 4:2:0 Y4M file cut short inside a picture after the script was opened: each frame it
// lost is reported and counted, and the log adds the script reader's reason under it, whether the
// picture was to be read straight into the ring's planes (the file handed on unfiltered) or copied
// from a filter's frame.
TEST(readers, a_y4m_file_cut_after_the_opening_logs_the_readers_reason) {
  constexpr int w = 64, h = 48, frames = 6, cutframe = 4;
  const struct {
    const char* way;
    const char* script;
  } ways[] = {
      {"straight into the planes", "FFVideoSource(\"cut.y4m\")"},
      {"copied from a filter's frame", "FFVideoSource(\"cut.y4m\").Crop(0, 0, 0, 0)"},
  };
  for (const auto& c : ways) {
    SCOPED_TRACE(c.way);
    test::tempdir dir;
    test::writey4m(dir.file("cut.y4m"), frames, w, h, 420, 25, 1);
    std::ofstream(dir.file("cut.avs")) << c.script;
    framesrcdir(OSTREL_BIN_DIR);
    int memory = -1;
    ASSERT_EQ(avsinit(memory), 0);
    srcvideo v;
    std::string message;
    ASSERT_EQ(avsimport(dir.file("cut.avs"), v, message), 0) << message;
    ASSERT_EQ(v.frames, frames);
    // Each frame is "FRAME\n" and its picture; the file now ends inside frame `cutframe`'s luma.
    std::string bytes;
    {
      std::ifstream in(dir.file("cut.y4m"), std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t stored = 6 + w * h * 3 / 2, header = bytes.size() - frames * stored;
    auto picture = [&](int n) { return std::to_string(header + n * stored + 6); };
    std::filesystem::resize_file(dir.file("cut.y4m"), header + cutframe * stored + 6 + w * h / 2);

    ipkit::ipcase ic;
    ic.width = w;
    ic.height = h;
    ic.slots = frames + 1;
    ic.frames = frames;
    readbench r(ic, true);
    ASSERT_TRUE(r.h.run.files[encunit::log].open(dir.file("log.txt"), openmode::append));
    serverfetch server(r.b.ep, r.b.ef, r.b.mem);
    readenv env(r.h.run, r.b.mem, r.b.ep, r.b.ef, r.b.mask, r.st, server);
    r.b.mem.ring.gopbase = frames + 1;  // slots 1..frames
    int32_t n = 0, bc = 0;
    readsrc1s(env, r.pc, r.hv, n, bc);
    avsfree();
    EXPECT_EQ(r.h.run.flags.fetchfails[1].load(), frames - cutframe);
    ASSERT_TRUE(r.h.run.files[encunit::log].close());
    std::vector<std::string> want;
    for (int f = cutframe; f < frames; ++f) {
      want.push_back(fetcherrlog(1, f));
      want.push_back("   FFVideoSource: the frame at byte " + picture(f) + " cannot be read");
    }
    std::ifstream in(dir.file("log.txt"));
    std::vector<std::string> logged;
    for (std::string line; std::getline(in, line);) logged.push_back(line);
    EXPECT_EQ(logged, want);
  }
}

// A project frame the decoder cannot give is a frame the source could not deliver, as a script's
// is: counted for the end of the run and reported, the slot keeping what it held.
TEST(readers, server_fetch_counts_a_project_frame_not_given) {
  ipkit::ipcase c;
  c.width = 64;
  c.height = 48;
  c.slots = 5;
  c.frames = 4;
  readbench r(c, true);
  r.b.ef.d2vinput = true;
  serverfetch server(r.b.ep, r.b.ef, r.b.mem);
  readenv env(r.h.run, r.b.mem, r.b.ep, r.b.ef, r.b.mask, r.st, server);
  r.b.mem.ring.gopbase = 5;  // slots 1..4
  int32_t n = 0, bc = 0;
  readsrc1s(env, r.pc, r.hv, n, bc);  // no project open: no frame comes
  EXPECT_EQ(r.b.mem.ring.nextframe, 4);
  EXPECT_EQ(r.h.run.flags.fetchfails[1].load(), 4);
  const auto texts = r.h.texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[3].text, " pass 1, Avisynth error in frame         3");
}

// Quit clears the keep-going flag: no more fetches, the slots are still analysed and the GOP is
// still decided; pass 2 neither fetches nor checks but still advances.
TEST(readers, stop_reading) {
  readbench r(small(6, 5));
  r.src.make = numberpic;
  r.h.run.job.keepgoing = false;
  EXPECT_EQ(r.read1s(6), 3);  // five frames left, GOPs of 4 without B pictures: 3
  EXPECT_EQ(r.src.calls.load(), 0);
  EXPECT_EQ(r.b.mem.ring.nextframe, 5);
  EXPECT_EQ(r.info(5).srcframe, 4);
  ringstart(r.b.mem.ring, 0, 4);
  srccheck chk;
  chk.stopslot = 6;
  readsrc2(r.env, chk);
  EXPECT_EQ(r.src.calls.load(), 0);
  EXPECT_EQ(r.b.mem.ring.fillslot, 6);
  EXPECT_EQ(chk.largecount + chk.smallcount, 0);
}

// The thread form decides two GOPs before the first one, then one per call.
TEST(readsrc1, thread_form_decisions) {
  readbench r(small(30, 24));
  r.src.make = [](int n) { return textured(96, 64, 2000 + n % 2); };
  readjob job;
  job.stopslot = 30;
  job.twodecide = 1;
  job.framesleft = 24;
  readsrc1(r.env, r.pc, job);
  EXPECT_EQ(r.b.mem.ring.nextframe, 24);
  EXPECT_EQ(job.len1, 4);
  EXPECT_EQ(job.closed1, 1);
  EXPECT_EQ(job.len2, 4);
  EXPECT_GE(job.activity1, 1);
  EXPECT_EQ(r.b.mem.src.gopactindex[1], job.activity1);
  EXPECT_EQ(r.b.mem.src.gopactindex[2], job.activity2);
  EXPECT_EQ(r.b.mem.ring.scorecursor, 9);
  r.pc.gopcounter = 1;
  readjob next;
  next.stopslot = 30;
  next.framesleft = 16;
  readsrc1(r.env, r.pc, next);
  EXPECT_EQ(next.len2, 4);
  EXPECT_EQ(next.closed2, 0);
  EXPECT_EQ(next.len1, 0);
  EXPECT_EQ(r.b.mem.ring.scorecursor, 13);
}


// Scenes of different level and texture; inside a scene each frame moves the level a little.
picture scenepic(int n) {
  static constexpr int cuts[] = {0, 13, 21, 40, 47};
  int scene = 0;
  for (int c : cuts) scene += n >= c ? 1 : 0;
  picture p = textured(96, 64, 500 + scene);
  for (auto& s : p.y) s = uint8_t(s / 2 + 30 + 45 * (scene % 3) + n % 4);
  return p;
}

struct gopseen {
  int32_t n, bcount, closed, activity;
  bool operator==(const gopseen&) const = default;
};
void PrintTo(const gopseen& g, std::ostream* os) {
  *os << "{" << g.n << " " << g.bcount << (g.closed ? " closed " : " open ") << g.activity << "}";
}

void settings(readbench& r, bool autogop) {
  r.b.ef.autogop = autogop;
  r.b.ep.goplen = 5;
  r.b.ep.bframes = 2;
  r.b.ep.autogoplen = 8;
}

// The single-thread loops' reader: one direct call before each GOP, the ring two of the longest
// GOPs.
std::vector<gopseen> directgops(int frames, bool autogop) {
  const int g = autogop ? 8 : 5;
  readbench r(small(2 * g, frames));
  settings(r, autogop);
  r.src.make = scenepic;
  std::vector<gopseen> out;
  srcring& ring = r.b.mem.ring;
  while (r.pc.framesleft > 0) {
    r.hv.closed_gop = 0;
    int32_t n = 0, bc = r.b.ep.bframes;
    readsrc1s(r.env, r.pc, r.hv, n, bc);
    n = std::min(n, r.pc.framesleft);
    out.push_back({n, bc, r.hv.closed_gop, r.pc.gopactivity});
    ++r.pc.gopcounter;
    r.pc.framesleft -= n;
    ring.gopbase = (ring.gopbase - 1 + n) % ring.ringsize + 1;
  }
  return out;
}

// The threaded loops' reader block, the ring three of the longest GOPs: with SMP decode the first
// call decides two GOPs and each later call the GOP after the next; without, one call per GOP.
std::vector<gopseen> blockgops(int frames, bool autogop, bool smpdecode) {
  const int g = autogop ? 8 : 5;
  readbench r(small(3 * g, frames));
  settings(r, autogop);
  r.src.make = scenepic;
  srcring& ring = r.b.mem.ring;
  std::vector<gopseen> out;
  readjob job;
  job.stopslot = ring.gopbase;
  job.twodecide = smpdecode ? 1 : 0;
  job.framesleft = r.pc.framesleft;
  readsrc1(r.env, passcounters{}, job);
  gopseen next = smpdecode ? gopseen{job.len1, job.bcount1, job.closed1, job.activity1}
                           : gopseen{job.len2, job.bcount2, job.closed2, job.activity2};
  int32_t gops = 0;
  while (r.pc.framesleft > 0) {
    next.n = std::min(next.n, r.pc.framesleft);
    out.push_back(next);
    ++gops;
    r.pc.framesleft -= next.n;
    ring.gopbase = (ring.gopbase - 1 + next.n) % ring.ringsize + 1;
    if (r.pc.framesleft <= 0) break;
    passcounters pc;
    job.stopslot = ring.gopbase;
    job.twodecide = 0;
    if (smpdecode) {
      next = {job.len2, job.bcount2, job.closed2, job.activity2};
      job.framesleft = r.pc.framesleft - next.n;
      pc.gopcounter = gops + 1;
      if (job.framesleft > 0) readsrc1(r.env, pc, job);
    } else {
      job.framesleft = r.pc.framesleft;
      pc.gopcounter = gops;
      readsrc1(r.env, pc, job);
      next = {job.len2, job.bcount2, job.closed2, job.activity2};
    }
  }
  return out;
}

// Both readers decide every GOP alike, from the source frames and the decisions before it alone:
// not from how far ahead their ring is filled, nor from entries of frames not yet scored.
TEST(readsrc1, both_forms_decide_the_same_gops) {
  for (bool autogop : {false, true}) {
    SCOPED_TRACE(autogop ? "automatic GOPs" : "fixed GOPs of 5 with 2 B");
    const std::vector<gopseen> direct = directgops(60, autogop);
    ASSERT_GT(direct.size(), 6u);
    int closed = 0;
    for (std::size_t k = 1; k < direct.size(); ++k) closed += direct[k].closed;
    EXPECT_GT(closed, 0) << "the scene cuts close GOPs";
    EXPECT_LT(closed, int(direct.size()) - 1) << "other GOPs stay open";
    EXPECT_EQ(blockgops(60, autogop, true), direct) << "SMP decode on";
    EXPECT_EQ(blockgops(60, autogop, false), direct) << "SMP decode off";
  }
}

}  // namespace
}  // namespace ostrel
