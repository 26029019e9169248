// The picture coding context and the picture planes by context slot.
//
// Every picture of a GOP is coded into the context of its display position in the GOP (its context
// slot, 1..ctxslots). Slot ctxslots is never given to a picture: its reconstruction planes are the
// spare in which the GOP loops keep the previous GOP's last anchor. The contexts, their inner
// buffers and the plane offset tables are created once per run by the memory set-up (encalloc)
// and live until the run's memory record is destroyed.
//
// Numbering: context slots and macroblock records count from 1 (entry 0 of each table is unused),
// so that a slot number held in a picture job indexes the tables directly.
//
// Threads: each context, its plane slots and its luma-error entry are written only by the thread
// coding the picture of that slot; another picture reads them only after that coder has finished.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/zeroalloc.h"
#include "encoder/core/bitpos.h"

namespace ostrel {

inline constexpr int maxctxslots = 40;              // entries of the context plane tables
inline constexpr std::size_t dbsbufbytes = 131072;  // a context's database record buffer
inline constexpr std::size_t mbinfobytes = 46;      // a macroblock record, for the memory figure

// One macroblock's record, raster order.
struct mbinfo {
  uint8_t mbtype = 0;   // macroblock_type as sent: 16 quant, 8 forward, 4 backward, 2 pattern, 1 intra
  uint8_t mode = 0;     // 1 intra, 2 inter with a coded block, 3 inter without; 0 undecided
  uint8_t dcttype = 0;  // 0 frame DCT, 1 field DCT
  uint8_t aqclass = 0;  // adaptive-quantisation class 0..7
  uint8_t cbp = 0;      // coded_block_pattern of blocks 0..5, bit 5 = block 0 (the block coder's)
  uint8_t cbpext = 0;   // coded_block_pattern_1 of a 4:2:2 macroblock (blocks 6, 7)
  std::array<int16_t, 2> fullfwd{};  // full-pel forward vector (x, y)
  std::array<int16_t, 2> fullbwd{};  // full-pel backward vector
  // Half-pel vectors the stream carries: forward horizontal, forward vertical, backward
  // horizontal, backward vertical (the order of the vector writer).
  std::array<int16_t, 4> mv{};
  std::array<int16_t, 4> savedmv{};  // the same four saved to / restored from the database
  bool intra = false;    // the macroblock coder chose intra
  bool skipped = false;
  bool fwd = false, bwd = false, bidir = false;  // prediction directions chosen
  bool savedfwd = false, savedbwd = false, savedbidir = false;  // kept for a GOP re-encode
};

// One picture's coding context. Every field is zero until the memory set-up allocates the
// macroblock records and the three buffers and sets the growth step.
//
// The stream and trial buffers' capacity is their size; they grow by whole growth steps (keeping
// their contents) and never shrink. The database buffer never grows.
struct picctx {
  std::vector<mbinfo> mb;        // macroblock records 1..mbcount
  zvector<uint8_t> stream;   // the picture's coded bytes
  zvector<uint8_t> trial;    // second coding of an I picture with intra VLC mode 2
  zvector<uint8_t> dbsbuf;   // the picture's two-pass database record (dbsbufbytes)
  int32_t growstep = 0;          // bytes one growth adds to the stream or trial buffer
  int32_t streambit = 0, streambyte = 0;  // bit cursor of the stream buffer
  int32_t trialbit = 0, trialbyte = 0;    // bit cursor of the trial buffer
  int32_t dbsbit = 0, dbsbyte = 0;        // bit cursor of the database buffer
  int32_t sizebits = 0;          // coded size, valid once the picture's coder has finished
  int32_t sizebytes = 0;
  int32_t p1size = 0;            // pass-1 size in bytes, read back from the database
  int32_t picstruct = 0;         // picture_structure: 3 while a picture is coded
  int32_t frmotiontype = 0;      // frame_motion_type: 2 while a picture is coded
  int32_t pictype = 0;           // 1 I, 2 P, 3 B
  int32_t intravlc = 0;          // 0 table B.14, 1 table B.15, 2 both (stream B.14, trial B.15)
  std::array<int32_t, 4> mvpred{};     // stream vector predictors (fwd h, fwd v, bwd h, bwd v)
  std::array<int32_t, 4> dbsmvpred{};  // the database record's vector predictors
  int32_t dzintra = 0, dzinter = 0;    // the picture's dead-zone pair, 0..6 each
  std::array<int32_t, 3> dcpred{};     // DC predictors Y, Cb, Cr, relative to mid-grey
  std::array<int32_t, 4> fcode{};      // stream f_codes (fwd h, fwd v, bwd h, bwd v)
  std::array<int32_t, 4> savedfcode{}; // f_codes of the saved vectors
  bool altscan = false;     // alternate_scan
  bool interlaced = false;  // coded as interlaced (frame_pred_frame_dct = progressive_frame = 0)

  // Capacities of the two growing buffers (their sizes).
  int32_t streamcap() const { return static_cast<int32_t>(stream.size()); }
  int32_t trialcap() const { return static_cast<int32_t>(trial.size()); }

  // The cursors as bit writers over their buffers. A writer taken before a buffer grew points at
  // the old bytes: take it again after a growth.
  bitpos streamcur() { return {stream.data(), streambit, streambyte}; }
  bitpos trialcur() { return {trial.data(), trialbit, trialbyte}; }
  bitpos dbscur() { return {dbsbuf.data(), dbsbit, dbsbyte}; }
  void keepstream(const bitpos& b) { streambit = b.bit, streambyte = b.byte; }
  void keeptrial(const bitpos& b) { trialbit = b.bit, trialbyte = b.byte; }
  void keepdbs(const bitpos& b) { dbsbit = b.bit, dbsbyte = b.byte; }

  // Zeroes the three cursors: every (re)coding of the picture starts from empty buffers.
  void resetcursors() { streambit = streambyte = trialbit = trialbyte = dbsbit = dbsbyte = 0; }
};

// Initial capacity of a context's stream and trial buffers, and their growth step, by MPEG level
// (1 Main, 2 High-1440, 3 High).
struct ctxbufsize {
  int32_t capacity = 0;
  int32_t growstep = 0;
};
constexpr ctxbufsize ctxbufsizes(int mpeglevel) {
  switch (mpeglevel) {
    case 3: return {327680, 81920};
    case 2: return {262144, 65536};
    default: return {65536, 32768};
  }
}

// Plane offsets of one set of picture planes, one Y, U and V offset per slot 1..maxctxslots.
// Offsets count elements of the plane memory they point into (bytes of the picture memory,
// 16-bit samples of the 16-bit plane memory) from its 16-byte-aligned base; every plane starts on
// a 16-byte boundary. Lines follow each other at the luma stride (Y) or chroma stride (U, V).
struct planetab {
  std::array<std::size_t, maxctxslots + 1> yoff{};
  std::array<std::size_t, maxctxslots + 1> uoff{};
  std::array<std::size_t, maxctxslots + 1> voff{};

  // Plane c (0 Y, 1 U, 2 V) of slot k.
  std::size_t off(int k, int c) const { return c == 0 ? yoff[k] : c == 1 ? uoff[k] : voff[k]; }
};

}  // namespace ostrel
