// The per-run memory: sizes, the memory figure, plane layout and alignment, the 1080-line ring
// pre-fill, the coding contexts and analysis records, and allocation failure at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "encoder/app/encalloc.h"
#include "encoder/core/encmem.h"

namespace ostrel {
namespace {

// Chooses which one of the three chroma flags memrun sets.
enum class chroma { c420, c422, c444 };

// The run records as the set-up leaves them before the memory step.
struct memrun {
  encparams p;
  encflags f;
  maskcfg mask;
  stagerec rec;

  // Fills in the records as the set-up would, from picture size, slot counts and frame count; the
  // defaults give a planar 4:2:0 level-1 run with one work set.
  memrun(int width, int height, int ctxslots, int ringslots, int frames, int level = 1,
         chroma c = chroma::c420, int srcformat = 1, bool lossless = false, bool smp = false,
         int worksets = 1) {
    p.width = width;
    p.dispheight = height;
    // 1080 lines are coded as 1088, a whole number of 16-line rows, while dispheight keeps 1080,
    // which the ring pre-fill test depends on.
    p.height = height == 1080 ? 1088 : height;
    p.ctxslots = ctxslots;
    p.ringslots = ringslots;
    // The source starts at frame 100, so 50 frames cover 100..149 and the per-frame arrays are
    // indexed from 100.
    p.firstframe = 100;
    p.lastframe = 100 + frames - 1;
    p.nframes = frames;
    // 16x16 macroblocks over the coded size, for example 720x576 gives 1620.
    p.mbcount = width * p.height / 256;
    p.mpeglevel = level;
    f.chroma420 = c == chroma::c420;
    f.chroma422 = c == chroma::c422;
    f.chroma444 = c == chroma::c444;
    f.srcformat = srcformat;
    f.lossless = lossless;
    f.smp = smp;
    p.worksets = worksets;
  }
};

TEST(EncMem, SizesOfThePictureMemory) {
  // 720x576 is 414720 luma bytes, and a 4:2:0 picture is 1.5 times that, 622080.
  const std::size_t y576 = 720 * 576, p576 = y576 * 3 / 2;  // luma, 4:2:0 picture
  const std::size_t y1088 = 1920 * 1088, p1088 = 2 * y1088;  // luma, 4:2:2 picture
  const std::size_t llsbits = std::size_t{1} << 23;          // the lossless file's bit buffer
  struct {
    const char* name;
    memrun run;
    std::size_t picmem, pic16;
  } cases[] = {
      // GOP 15 threaded: 16 contexts, 45 ring slots.
      {"720x576 planar", memrun(720, 576, 16, 45, 1000), p576 * 45 + 2 * p576 * 16 + 16,
       p576 * 16 + 16},
      {"720x576 YUY2", memrun(720, 576, 16, 45, 1000, 1, chroma::c420, 2),
       p576 * 45 + 2 * p576 * 16 + 2 * y576 + 16, p576 * 16 + 16},
      {"720x576 lossless", memrun(720, 576, 16, 45, 1000, 1, chroma::c420, 1, true),
       p576 * 45 + 2 * p576 * 16 + llsbits + 16, p576 * 16 + 2 * p576 + 16},
      // The largest ring and context count at 1920x1088 4:2:2 from YUY2 with the lossless file.
      {"1920x1088 4:2:2", memrun(1920, 1088, 37, 108, 1000, 3, chroma::c422, 2, true),
       p1088 * 108 + 2 * p1088 * 37 + 2 * y1088 + llsbits + 16, p1088 * 37 + 2 * p1088 + 16},
  };
  // picmem holds one picture per ring slot and two per context, plus 2*y of YUY2 input, plus the
  // lossless bit buffer, plus 16. pic16 holds one picture per context, plus two more with
  // lossless, plus 16.
  for (const auto& c : cases) {
    const memsizes z = memplan(c.run.p, c.run.f);
    EXPECT_EQ(z.picmem, c.picmem) << c.name;
    EXPECT_EQ(z.pic16, c.pic16) << c.name;
  }
}

TEST(EncMem, MemoryFigureInMillionsOfBytesRoundedDown) {
  struct {
    const char* name;
    memrun run;
    std::uint64_t figure;
  } cases[] = {
      {"720x576 GOP 15, 1000 frames", memrun(720, 576, 16, 45, 1000), 77376318},
      // Beyond 2^31 bytes: 1920x1088 4:2:2 with every slot, the lossless file and a long source.
      {"1920x1088, 20000000 frames", memrun(1920, 1088, 37, 108, 20000000, 3, chroma::c422, 2, true),
       2918686154},
  };
  for (auto& c : cases) {
    // The figure is an unsigned 64-bit count, so the second case, beyond 2^31 bytes, must come out
    // exact.
    EXPECT_EQ(memplan(c.run.p, c.run.f).figure, c.figure) << c.name;
  }
  memrun run(720, 576, 16, 45, 1000);
  encmem mem;
  encalloc(run.rec, mem, run.p, run.f, run.mask);
  ASSERT_EQ(run.rec.result, 0);
  // 77376318 bytes rounded down to millions gives 77.
  EXPECT_EQ(run.p.memmb, 77);
}

// Every plane of a set: (offset, samples) of Y, U, V of slots 1..n.
template <class Tab>
void collect(const Tab& t, int n, std::size_t y, std::size_t c,
             std::vector<std::pair<std::size_t, std::size_t>>& out) {
  // Slot 0 is unused; the tables count from 1.
  for (int k = 1; k <= n; ++k) {
    out.emplace_back(static_cast<std::size_t>(t.yoff[k]), y);
    out.emplace_back(static_cast<std::size_t>(t.uoff[k]), c);
    out.emplace_back(static_cast<std::size_t>(t.voff[k]), c);
  }
}

// The areas start 16-byte aligned, do not overlap and lie inside the memory.
template <class T>
void checkareas(std::vector<std::pair<std::size_t, std::size_t>> areas, const planemem<T>& mem,
                const std::string& what) {
  // Sorting by offset lets each area be checked against the end of the one before it.
  std::sort(areas.begin(), areas.end());
  std::size_t end = 0;
  for (const auto& [off, n] : areas) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(mem.base() + off) % 16, 0u) << what << " " << off;
    // A start equal to the previous end is allowed; only a start inside the previous area counts
    // as an overlap.
    EXPECT_GE(off, end) << what << ": overlap at " << off;
    end = off + n;
  }
  // The last end after sorting must lie within usable(), which covers every area.
  EXPECT_LE(end, mem.usable()) << what;
}

TEST(EncMem, EveryPlaneAlignedAndInside) {
  struct {
    const char* name;
    memrun run;
  } cases[] = {
      {"720x576 4:2:0 planar", memrun(720, 576, 4, 6, 30)},
      {"720x576 4:2:0 planar, picture workers", memrun(720, 576, 4, 9, 30, 1, chroma::c420, 1, false, true, 2)},
      {"720x576 4:2:0 planar, a worker a slot", memrun(720, 576, 4, 9, 30, 1, chroma::c420, 1, false, true, 4)},
      {"720x480 4:2:0 YUY2 lossless", memrun(720, 480, 4, 6, 30, 1, chroma::c420, 2, true)},
      {"352x288 4:2:2 YUY2", memrun(352, 288, 5, 12, 30, 2, chroma::c422, 2)},
      {"1440x1080 4:2:0 lossless", memrun(1440, 1080, 3, 4, 30, 2, chroma::c420, 1, true)},
      {"176x144 4:4:4", memrun(176, 144, 2, 3, 30, 1, chroma::c444)},
      // A height the set-up refuses: the chroma planes are no whole number of 16 bytes.
      {"720x486 4:2:0", memrun(720, 486, 2, 3, 30)},
  };
  for (auto& c : cases) {
    encmem mem;
    encalloc(c.run.rec, mem, c.run.p, c.run.f, c.run.mask);
    ASSERT_EQ(c.run.rec.result, 0) << c.name;
    ASSERT_TRUE(mem.allocated);
    const memsizes z = memplan(c.run.p, c.run.f);
    const int n = c.run.p.ctxslots, r = c.run.p.ringslots;

    std::vector<std::pair<std::size_t, std::size_t>> bytes, words;
    collect(mem.refpics, n, z.y, z.c, bytes);
    // Pictures coded one at a time share slot 1's prediction and residual planes; with picture
    // workers each worker has a set of its own, and the slots beyond share them in turn.
    const int work = c.run.f.smp ? c.run.p.worksets : 1;
    // A slot k shares set (k-1)%work+1: with two work sets, slots 3 and 4 use sets 1 and 2; with
    // one set, every slot uses slot 1's planes.
    for (const planetab* t : {&mem.predplanes, &mem.resplanes})
      for (int k = 2; k <= n; ++k) {
        const int set = (k - 1) % work + 1;
        const bool same = t->yoff[k] == t->yoff[set] && t->uoff[k] == t->uoff[set] && t->voff[k] == t->voff[set];
        EXPECT_TRUE(same) << c.name << " work planes of slot " << k;
        if (k <= work) { EXPECT_NE(t->yoff[k], t->yoff[1]) << c.name << " work planes of slot " << k; }
      }
    // Only the distinct sets are collected, so shared planes are counted once in the overlap
    // check.
    collect(mem.predplanes, work, z.y, z.c, bytes);
    collect(mem.ring, r, z.y, z.c, bytes);
    EXPECT_EQ(mem.ring.ringsize, r);
    // The byte memory also holds the lossless bit buffer and the YUY2 input when the run needs
    // them; otherwise their offsets are nooffset.
    if (c.run.f.lossless) {
      bytes.emplace_back(mem.llsbitbuf, llsbitbytes);
    } else {
      EXPECT_EQ(mem.llsbitbuf, nooffset);
    }
    if (c.run.f.srcformat == 2) {
      bytes.emplace_back(mem.packedin, 2 * z.y);
    } else {
      EXPECT_EQ(mem.packedin, nooffset);
    }
    checkareas(bytes, mem.picmem, std::string(c.name) + " picmem");

    // The 16-bit memory holds the residual planes and, with lossless, three work planes per
    // picture.
    collect(mem.resplanes, work, z.y, z.c, words);
    for (const auto& pic : mem.llswork16) {
      if (!c.run.f.lossless) {
        EXPECT_EQ(pic[0], nooffset);
        continue;
      }
      words.emplace_back(pic[0], z.y);
      words.emplace_back(pic[1], z.c);
      words.emplace_back(pic[2], z.c);
    }
    checkareas(words, mem.pic16, std::string(c.name) + " pic16");
  }
}

TEST(EncMem, ContextsRecordsAndArraysAreSizedAndZero) {
  struct {
    int level;
    int32_t capacity, growstep;
  } levels[] = {{1, 65536, 32768}, {2, 262144, 65536}, {3, 327680, 81920}};
  for (const auto& l : levels) {
    memrun run(352, 288, 4, 6, 50, l.level);
    encmem mem;
    encalloc(run.rec, mem, run.p, run.f, run.mask);
    ASSERT_EQ(run.rec.result, 0);
    // 22 by 18 gives 396 macroblocks, and each array has one entry beyond them, checked to be
    // zero.
    const std::size_t mbs = (352 / 16) * (288 / 16);
    // Index 0 is unused, so 4 context slots take 5 entries; likewise 6 ring slots take 7 analysis
    // records.
    ASSERT_EQ(mem.ctx.size(), 5u);
    for (int k = 1; k <= 4; ++k) {
      const picctx& c = mem.ctx[k];
      EXPECT_EQ(c.mb.size(), mbs + 1);
      // Stream and trial capacity, and the step they grow by, rise with the MPEG level.
      EXPECT_EQ(c.stream.size(), static_cast<std::size_t>(l.capacity)) << l.level;
      EXPECT_EQ(c.trial.size(), static_cast<std::size_t>(l.capacity)) << l.level;
      EXPECT_EQ(c.growstep, l.growstep) << l.level;
      EXPECT_EQ(c.dbsbuf.size(), dbsbufbytes);
      EXPECT_EQ(c.sizebytes, 0);
      EXPECT_EQ(c.mb[mbs].mode, 0);
      EXPECT_EQ(c.mb[mbs].mv[3], 0);
    }
    ASSERT_EQ(mem.info.size(), 7u);
    for (int j = 1; j <= 6; ++j) {
      EXPECT_EQ(mem.info[j].mb.size(), mbs + 1);
      EXPECT_EQ(mem.info[j].framesum, 0);
    }
  }

  memrun run(352, 288, 4, 6, 50);
  encmem mem;
  encalloc(run.rec, mem, run.p, run.f, run.mask);
  ASSERT_EQ(run.rec.result, 0);
  // Per frame over the source frames 100..149, per GOP 1..53, per picture 0..50.
  EXPECT_EQ(mem.zonefactor.first(), 100);
  EXPECT_EQ(mem.zonefactor.size(), 50u);
  EXPECT_EQ(mem.src.cutflags.size(), 50u);
  EXPECT_EQ(mem.trendmarks.size(), 50u);
  EXPECT_EQ(mem.forcedqb.size(), 50u);
  EXPECT_EQ(mem.vbrplan.plansize.size(), 50u);
  EXPECT_EQ(mem.trendmarks[149], 0);
  // The per-GOP arrays have 54 entries for GOPs 1..53, and the per-picture arrays 51 for pictures
  // 0..50.
  EXPECT_EQ(mem.gopplan.cum.size(), 54u);
  EXPECT_EQ(mem.gopstats.pictures.size(), 54u);
  EXPECT_EQ(mem.src.gopactindex.size(), 54u);
  EXPECT_EQ(mem.lumaerr.size(), 51u);
  EXPECT_EQ(mem.piccap.size(), 51u);
  EXPECT_EQ(mem.gopstats.piclist.size(), 51u);
  EXPECT_EQ(mem.streambuf.size(), streambufbytes);
  // Three bytes per pixel for the preview, plus 64.
  EXPECT_EQ(mem.previewbmp.size(), 3u * 352 * 288 + 64);
}

TEST(EncMem, RingOfA1080LineSourceHoldsTheMaskColour) {
  struct {
    int height;
    bool filled;
  } cases[] = {{1080, true}, {1088, false}};
  for (const auto& c : cases) {
    memrun run(1920, c.height, 2, 3, 10);
    run.mask.fill = {20, 100, 200};
    encmem mem;
    encalloc(run.rec, mem, run.p, run.f, run.mask);
    ASSERT_EQ(run.rec.result, 0);
    // Both cases are coded at 1088 lines; a 4:2:0 chroma plane is a quarter of the luma, 522240 of
    // 2088960.
    const std::size_t y = 1920 * 1088, ch = y / 4;
    auto all = [&](std::size_t off, std::size_t n, uint8_t v) {
      const uint8_t* p = mem.pic(off);
      return std::all_of(p, p + n, [v](uint8_t b) { return b == v; });
    };
    for (int j = 1; j <= 3; ++j) {
      // Only the 1080-line source fills its ring with the mask colour; the 1088-line source leaves
      // the ring at 0.
      EXPECT_TRUE(all(mem.ring.yoff[j], y, c.filled ? 20 : 0)) << c.height << " slot " << j;
      EXPECT_TRUE(all(mem.ring.uoff[j], ch, c.filled ? 100 : 0)) << c.height << " slot " << j;
      EXPECT_TRUE(all(mem.ring.voff[j], ch, c.filled ? 200 : 0)) << c.height << " slot " << j;
    }
    // The contexts' planes are not the ring's.
    EXPECT_TRUE(all(mem.refpics.yoff[2], y, 0));
    // The context planes stay zero in both cases.
    EXPECT_TRUE(all(mem.predplanes.voff[2], ch, 0));
  }
}

TEST(EncMem, FailedAllocationAtEveryStepGives269AndHoldsNothing) {
  // A small YUY2 encode with the lossless file, so that every area is taken.
  auto small = [] { return memrun(64, 48, 3, 4, 10, 1, chroma::c420, 2, true); };
  // A first run with a hook that always succeeds counts the allocation steps that the loop below
  // then fails one by one.
  std::size_t steps = 0;
  {
    memrun run = small();
    encmem mem;
    // The comma operator counts the call and then returns true.
    encalloc(run.rec, mem, run.p, run.f, run.mask, [&](std::size_t) { return ++steps, true; });
    ASSERT_EQ(run.rec.result, 0);
  }
  // More than 30 steps, so the loop below covers many distinct areas.
  ASSERT_GT(steps, 30u);
  for (std::size_t failat = 1; failat <= steps; ++failat) {
    memrun run = small();
    // Set beforehand so the test can see that a failure resets it to 0.
    run.p.memmb = 7;
    encmem mem;
    std::size_t calls = 0;
    // The hook fails only at call failat, letting the steps before it succeed.
    encalloc(run.rec, mem, run.p, run.f, run.mask, [&](std::size_t) { return ++calls != failat; });
    EXPECT_EQ(run.rec.result, 269) << "step " << failat;
    // calls equal to failat shows that no allocation is tried after the first failure.
    EXPECT_EQ(calls, failat) << "allocation went on after a failure";
    EXPECT_FALSE(mem.allocated);
    EXPECT_EQ(run.p.memmb, 0);
    EXPECT_EQ(mem.picmem.base(), nullptr);
    EXPECT_EQ(mem.pic16.base(), nullptr);
    EXPECT_TRUE(mem.streambuf.empty());
    EXPECT_TRUE(mem.ctx.empty());
    EXPECT_TRUE(mem.info.empty());
    EXPECT_EQ(mem.lumaerr.size(), 0u);
    EXPECT_EQ(mem.zonefactor.size(), 0u);
  }
}

TEST(EncMem, AFailedSecondAllocationEmptiesTheRecord) {
  memrun run(64, 48, 3, 4, 10);
  encmem mem;
  encalloc(run.rec, mem, run.p, run.f, run.mask);
  ASSERT_TRUE(mem.allocated);
  // A hook that fails at once, on a record that is already filled, must leave it empty, not half
  // filled.
  encalloc(run.rec, mem, run.p, run.f, run.mask, [](std::size_t) { return false; });
  EXPECT_EQ(run.rec.result, 269);
  EXPECT_FALSE(mem.allocated);
  EXPECT_EQ(mem.picmem.base(), nullptr);
  EXPECT_TRUE(mem.ctx.empty());
}

TEST(EncMem, SlotCountsBeyondTheTablesAreRefused) {
  struct {
    int ctxslots, ringslots;
    int result;
  } cases[] = {{37, 108, 0}, {40, 112, 0}, {41, 10, 269}, {3, 113, 269}, {0, 4, 269}, {3, 0, 269}};
  for (const auto& c : cases) {
    memrun run(32, 32, c.ctxslots, c.ringslots, 4);
    encmem mem;
    encalloc(run.rec, mem, run.p, run.f, run.mask);
    EXPECT_EQ(run.rec.result, c.result) << c.ctxslots << " " << c.ringslots;
    EXPECT_EQ(mem.allocated, c.result == 0);
  }
}

}  // namespace
}  // namespace ostrel
