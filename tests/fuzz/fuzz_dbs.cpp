// Fuzz target: the second pass's reader of the two-pass database, on a database of the input's
// bytes: GOP headers and picture records read as the second pass reads them, until the reader
// refuses the file or it ends.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "encoder/bitstream/dbsfile.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ostrel;
  static tempdir dir;
  const std::string name = dir / "QV01.dbs";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The layout follows the first input byte, so that every kind of record is read.
  const uint8_t k = size > 0 ? data[0] : 0;
  dbslayout lay;
  lay.mbcols = 2 + (k & 3);
  lay.mbrows = 2 + (k >> 2 & 3);
  lay.pulldown = k & 16;
  lay.matrices = k & 32;
  lay.aq = k & 64;
  auto run = std::make_unique<encrun>();
  if (!run->files[encunit::dbs].open(name, openmode::direct, dbsreclen)) return 0;
  encmem mem;
  mem.ctx.resize(static_cast<std::size_t>(lay.maxpics) + 2);
  for (picctx& c : mem.ctx) c.mb.assign(static_cast<std::size_t>(lay.mbcount()) + 1, mbinfo{});
  dbsrecords db(*run);
  if (!dbsprime(db)) return 0;
  for (int gops = 0; gops < 64; ++gops) {
    dbsgophdr g;
    if (!readdbsgop(db, lay, g)) break;
    frameinfo fi;
    for (int i = 0; i < g.npics; ++i) {
      if (!readdbspic(db, lay, g.types[static_cast<std::size_t>(i)], fi, mem.ctx[1])) return 0;
    }
  }
  return 0;
}
