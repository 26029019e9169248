// The two-pass database's state and its writer.
#include <cassert>
#include <cstring>
#include <string>
#include <string_view>

#include "encoder/core/fatalio.h"
#include "encoder/bitstream/dbsfile.h"

namespace ostrel {

namespace {

// Reported when the stream buffer cannot be grown to hold one GOP's header and picture records.
constexpr std::string_view growerror = " can't expand memory for stream buffer, aborting...";

// Reports the fatal error and sets the failure flag, so every later dbswrite returns false at
// once. Returning false lets callers write `return fail(...)`.
bool fail(dbsrecords& db, std::string_view text) {
  fatalfileerror(db.run, text);
  db.failed = true;
  return false;
}

// A failed write names the database, the file that failed, and the system's reason.
bool writefailed(dbsrecords& db) {
  // A zero error code from the file gives "no reason given" in place of a system message.
  const int err = db.run.files[encunit::dbs].error();
  return fail(db, " can't write to dbs file " + db.run.paths.dbsname + " (" +
                      (err != 0 ? std::strerror(err) : "no reason given") + "), aborting...");
}

}  // namespace

// The GOP header cursor writes into the owned gopbuf, and the read cursor starts at the input
// window's data.
dbsrecords::dbsrecords(encrun& r) : run(r), gopbuf(dbsgopbufbytes + 4) {
  gophdr.buf = gopbuf.data();
  rd.buf = in.data();
}

// Rewinds the GOP header cursor and clears the failure flag so that a new writing pass can start.
void dbsstartwrite(dbsrecords& db) {
  db.out.reset();
  db.gophdr = {db.gopbuf.data(), 0, 0};
  db.failed = false;
}

// With final set, only the output is finished. Otherwise the GOP header and each picture's record,
// in coding order, are joined into streambuf and written with one put. The picture coded i-th has
// slot trefs[list[i]-1]+1; for example, list[0]=2 and trefs[1]=0 give ctx slot 1.
bool dbswrite(dbsrecords& db, encmem& mem, int n, std::span<const int32_t> list,
              std::span<const int32_t> trefs, bool final) {
  if (db.failed) return false;
  file& f = db.run.files[encunit::dbs];
  if (final) return db.out.finishtwice(f) || writefailed(db);

  assert(n >= 1 && n <= dbsmaxpics && list.size() >= std::size_t(n) && trefs.size() >= std::size_t(n));
  // Only whole header bytes are copied, so the header must end on a byte boundary.
  assert(db.gophdr.bit == 0);
  std::array<const picctx*, dbsmaxpics> pics{};
  std::size_t need = static_cast<std::size_t>(db.gophdr.byte);
  for (int i = 0; i < n; ++i) {
    assert(list[i] >= 1 && list[i] <= n);
    const auto slot = static_cast<std::size_t>(trefs[static_cast<std::size_t>(list[i] - 1)] + 1);
    assert(slot >= 1 && slot < mem.ctx.size());
    pics[i] = &mem.ctx[slot];
    need += static_cast<std::size_t>(pics[i]->dbsbyte);
  }
  if (!growassembly(mem.streambuf, need)) return fail(db, growerror);

  uint8_t* at = mem.streambuf.data();
  std::memcpy(at, db.gopbuf.data(), static_cast<std::size_t>(db.gophdr.byte));
  at += db.gophdr.byte;
  for (int i = 0; i < n; ++i) {
    std::memcpy(at, pics[i]->dbsbuf.data(), static_cast<std::size_t>(pics[i]->dbsbyte));
    at += pics[i]->dbsbyte;
  }
  // A false put is turned into the named write error.
  return db.out.put(f, std::span<const uint8_t>(mem.streambuf.data(), need)) || writefailed(db);
}

}  // namespace ostrel
