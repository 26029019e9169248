// The two-pass database: composing a B picture's record in the first pass and reading it back in
// the second, per macroblock.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "encoder/bitstream/dbsfile.h"

namespace ostrel {
namespace {

constexpr dbslayout lay{45, 36, false, false, true, 12};  // 720x576 with AQ

// A B picture as a coder leaves it: a third skipped, the rest mostly one or both directions.
std::vector<mbinfo> bpicture() {
  std::mt19937 rng(3);
  // Macroblocks are numbered from 1, and entry 0 stays default-built. So if macroblock 1 is
  // skipped, it copies entry 0's vectors.
  std::vector<mbinfo> mbs(std::size_t(lay.mbcount()) + 1);
  for (std::size_t m = 1; m < mbs.size(); ++m) {
    mbinfo& mb = mbs[m];
    mb.aqclass = uint8_t(rng() % 8);
    mb.skipped = rng() % 3 == 0;
    mb.fwd = rng() % 4 != 0;
    // Backward is forced when there is no forward. The split is 3/8 forward only, 3/8 both
    // directions and 1/4 backward only, so no macroblock is left without a direction.
    mb.bwd = !mb.fwd || rng() % 2;
    mb.bidir = mb.fwd && mb.bwd;
    mb.mode = 2;
    if (mb.skipped) {
      // Skipped macroblocks leave out bit 2 of the type, and they reuse the previous macroblock's
      // vectors instead of drawing new ones.
      mb.mbtype = uint8_t((mb.fwd ? 8 : 0) | (mb.bwd ? 4 : 0));
      mb.savedmv = mbs[m - 1].savedmv;
      continue;
    }
    mb.mbtype = uint8_t((mb.fwd ? 8 : 0) | (mb.bwd ? 4 : 0) | 2);
    // Coded vectors are drawn in -32..31.
    for (int16_t& v : mb.savedmv) v = int16_t(int(rng() % 64) - 32);
  }
  return mbs;
}

void compose(picctx& ctx, const std::vector<mbinfo>& mbs) {
  const std::array<int32_t, 4> fc{3, 3, 3, 3};
  bitpos bp{ctx.dbsbuf.data(), 0, 0};
  putdbspichead(bp, dbstypeb, 0, 10, false, true, fc, fc);
  // The AQ class of every macroblock is written before any macroblock record.
  for (std::size_t m = 1; m < mbs.size(); ++m) putdbsaqclass(bp, mbs[m].aqclass);
  std::array<int32_t, 4> pred{};
  for (std::size_t m = 1; m < mbs.size(); ++m)
    putdbsmb(bp, dbstypeb, mbs[m], (m - 1) % std::size_t(lay.mbcols) == 0, pred, fc);
  putdbspicend(bp, 30000);
  // The byte count written is kept in the context, next to the buffer it measures.
  ctx.dbsbyte = bp.byte;
}

void dbs_compose_b720x576(benchmark::State& st) {
  const std::vector<mbinfo> mbs = bpicture();
  picctx ctx;
  // The buffer is allocated once, outside the timed loop. compose rewrites it from the start on
  // each iteration.
  ctx.dbsbuf.assign(dbsbufbytes, 0);
  for (auto _ : st) {
    compose(ctx, mbs);
    benchmark::DoNotOptimize(ctx.dbsbyte);
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * lay.mbcount());
}
BENCHMARK(dbs_compose_b720x576);

void dbs_read_b720x576(benchmark::State& st) {
  const int pics = 64;
  encrun run;
  char name[] = "/tmp/ostrel-bench-dbs-XXXXXX";
  // mkstemp creates the file under a unique name. It is then opened again by name, so the
  // descriptor is closed right after.
  const int fd = mkstemp(name);
  if (fd < 0 || !run.files[encunit::dbs].open(name, openmode::directnew, dbsreclen)) {
    st.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  // One file of `pics` equal records, read through again and again.
  dbsrecords db(run);
  dbsstartwrite(db);
  encmem mem;
  mem.ctx.resize(2);
  mem.ctx[1].dbsbuf.assign(dbsbufbytes, 0);
  mem.ctx[1].mb.resize(std::size_t(lay.mbcount()) + 1);
  // Only context 1 is filled. The record list passed to dbswrite names that context.
  compose(mem.ctx[1], bpicture());
  const int32_t list[1] = {1}, trefs[1] = {0};
  db.gophdr = {db.gopbuf.data(), 0, 0};
  for (int k = 0; k < pics; ++k) dbswrite(db, mem, 1, list, trefs, false);
  dbswrite(db, mem, 0, {}, {}, true);
  frameinfo fi;
  for (auto _ : st) {
    // The database is primed again on each iteration, before the same 64 records are read.
    dbsprime(db);
    for (int k = 0; k < pics; ++k) readdbspic(db, lay, dbstypeb, fi, mem.ctx[1]);
  }
  // A read failure is checked once, after all iterations.
  if (db.failed) st.SkipWithError("read failed");
  // Each iteration covers 64 pictures times every macroblock.
  st.SetItemsProcessed(int64_t(st.iterations()) * pics * lay.mbcount());
  run.files[encunit::dbs].close();
  unlink(name);
}
BENCHMARK(dbs_read_b720x576);

}  // namespace
}  // namespace ostrel
