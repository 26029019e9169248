// The two-pass database file: its writer in the first pass and its reader in the second.
//
// The file lives on unit 23 as 8192-byte records numbered from 1. The first pass appends each
// accepted GOP (its header from the GOP-header buffer, then each picture's record from the picture
// contexts, in coding order) and finally writes its last, partly filled record twice, because the
// reader holds a window of two records and always reads one record ahead. The second pass reads
// the file back in the same order through that window, GOP by GOP, before the GOP's pictures are
// coded.
//
// The file is the encoder's own, but between the passes it is outside input: another program or a
// full disk may have cut it short or changed it. The reader therefore checks every field it reads
// back (marker, counts, types, temporal references, codes, f_codes, activity index, matrix
// weights, sizes) and treats anything out of range like a failed read: the run's fatal file error
// " can't read from dbs file, aborting..." (log line, message, command 98), reported once; from
// then on the reader reads nothing more, every read gives 0 and the routines return false, so no
// index taken from the file ever leaves its table.
//
// Threads: everything runs on the pass loop's thread between GOPs, while no picture thread runs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encoder/core/encmem.h"
#include "encoder/core/encrun.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/dbsformat.h"
#include "encoder/bitstream/hdrvals.h"
#include "encoder/bitstream/recfile.h"

namespace ostrel {

struct quantmats;  // encoder/core/quantmats.h

// The database's writer and reader state, one per run. It reaches the file on unit 23 and the
// fatal-error path through the run it was made for.
struct dbsrecords {
  explicit dbsrecords(encrun& r);
  dbsrecords(const dbsrecords&) = delete;
  dbsrecords& operator=(const dbsrecords&) = delete;

  encrun& run;

  // First pass: the record buffer, and the GOP-header buffer with its cursor, which the pass-1
  // loop sets to 0 and fills with `putdbsgophdr` before each GOP.
  recwriter out{dbsreclen};
  zvector<uint8_t> gopbuf;
  bitpos gophdr;

  // Second pass: the window of two records, the cursor on it and the bits consumed since the
  // window's start.
  recwindow in{dbsreclen};
  bitpos rd;
  int32_t consumed = 0;

  bool failed = false;  // a fatal error was reported: nothing more is read or written
};

// The start of the first pass: fill 0, next record 1, GOP-header cursor 0.
void dbsstartwrite(dbsrecords& db);

// Appends one accepted GOP (final false) or ends the file (final true). For a GOP, n is its
// picture count (1..36); list and trefs hold n entries in coding order: the picture written i-th
// is the one of context slot trefs[list[i] - 1] + 1 (list entries 1..n). The GOP header is the
// byte position of the GOP-header buffer, each picture's record the byte position of its context's
// database buffer. The GOP passes through the stream assembly buffer `mem.streambuf`, which grows
// when the GOP does not fit. A failed record write (" can't write to dbs file <name> (<reason>),
// aborting...") or growth (" can't expand memory for stream buffer, aborting...") is the run's
// fatal file error; the call returns false at once and later calls do nothing. The end writes the
// last record twice; both writes are checked.
bool dbswrite(dbsrecords& db, encmem& mem, int n, std::span<const int32_t> list,
              std::span<const int32_t> trefs, bool final);

// The start of the second pass: reads records 1 and 2 into the window, next record 3, cursor and
// consumed count 0. False after the fatal read error (a file of fewer than two records).
bool dbsprime(dbsrecords& db);

// The next n bits (1..32) of the database as an unsigned value; advances, and moves the window by
// one record once more than a record's bits have been consumed. 0 after a fatal error.
uint32_t dbsgetbits(dbsrecords& db, int n);

// Advances by n bits (n >= 0), moving the window like `dbsgetbits`.
void dbsskip(dbsrecords& db, int n);

// The fatal read error of the database (" can't read from dbs file, aborting..."), reported once,
// for damage that the caller finds in what it read; the reader reads nothing more. False.
bool dbsdamaged(dbsrecords& db);

// Reads the next GOP header and checks it: picture count 1..maxpics, B count 0..3, closed_gop 0
// or 1, the coding list a permutation of 1..n, types 1..3, temporal references a permutation of
// 0..n-1, pattern entries 0..3, field count and row activities not negative, activity index 1..32,
// matrix weights 1..255. False after a fatal error.
bool readdbsgop(dbsrecords& db, const dbslayout& lay, dbsgophdr& g);

// Puts a checked GOP header where the second pass needs it: closed_gop into the header values; the
// row activities into the analysis records of the GOP's frames (the picture with temporal
// reference t has ring slot ringbase + t + 1, wrapped round the ring of info.size() - 1 slots);
// with adapted matrices, the matrices in use and their reciprocals (65535 / weight). The coding
// list, types, temporal references, B count, pulldown entries and activity index stay in `g` for
// the loop.
void restoredbsgop(const dbsgophdr& g, const dbslayout& lay, int ringbase,
                   std::span<frameinfo> info, hdrvals& hv, quantmats& qm);

// Reads the next picture record into the picture's context and macroblock records and the source
// frame's analysis record: the field-macroblock percentage into `fi`; type, alternate-scan and
// interlaced flags, the stream and saved f_codes of the type and the pass-1 size into `ctx`; per
// macroblock (ctx.mb[1..mbcount]) the AQ class with AQ on, dct_type, and for P and B the skipped,
// forward, backward, bidirectional and intra-decision flags, the mode, the macroblock_type bits
// and the saved vectors (0, 0 for a direction not used; a skipped B macroblock takes both saved
// vectors of the macroblock before it). `pictype` is the type the GOP header gives the picture;
// a record of another type is damage. False after a fatal error.
bool readdbspic(dbsrecords& db, const dbslayout& lay, int pictype, frameinfo& fi, picctx& ctx);

// Decodes one saved motion vector of direction dir (1 forward, 2 backward): the horizontal then the
// vertical component, each against its predictor in `pred` (forward h, v, backward h, v) with
// r = saved f_code - 1 (0..8), which then holds the component. False after a fatal error.
bool getmv(dbsrecords& db, int dir, int rh, int rv, std::span<int32_t, 4> pred);

}  // namespace ostrel
