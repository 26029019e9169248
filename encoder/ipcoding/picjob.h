// The parameter block of one picture, handed by the GOP loops to the picture coders (`codeipic`,
// the P and B coders), and the run-wide records the coders read through `picenv`.
//
// A GOP loop fills a `picjob` before it starts or calls the picture's coder; the coder writes back
// only the quantiser (its size control) and the status. The loop reads them after the coder has
// finished (thread joined or call returned), so the block needs no atomics.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "encoder/core/encmem.h"
#include "encoder/core/records.h"
#include "encoder/core/quantmats.h"
#include "encoder/bitstream/hdrvals.h"

namespace ostrel {

struct panscantab;

// The status a coder leaves in its picjob when a stream or trial buffer could not grow.
inline constexpr int32_t picbufstatus = 270;

// Sixteen 32-bit words in the order the loops and coders know them.
struct picjob {
  int32_t ringslot = 0;    // input-ring slot of the picture's source frame
  int32_t ctxslot = 0;     // context slot: display position in the GOP from 1 (also hdrvals slot)
  int32_t fwdslot = 0;     // forward reference context slot (P, B)
  int32_t bwdslot = 0;     // backward reference context slot (B)
  int32_t tempref = 0;     // temporal_reference: display index in the GOP from 0
  int32_t pictype = 0;     // 1 I, 2 P, 3 B
  int32_t codedframe = 0;  // coding-order frame number of the pass, from 0
  int32_t sizelimit = 0;   // size limit in bytes
  int32_t qx1000 = 0;      // quantiser x 1000: read at entry, written by the size control
  std::array<int32_t, 4> loopwords{};  // the loops' own words; the coders leave them alone
  int32_t workset = 0;     // prediction and residual planes to code in (1..); 0: those of ctxslot
  int32_t srcframe = 0;    // source frame number (the display extension's pan-scan entry)
  int32_t status = 0;      // 0, or picbufstatus when a buffer failed to grow
};
static_assert(sizeof(picjob) == 16 * sizeof(int32_t));

// The slot of the prediction and residual plane tables a picture is coded in. Those planes are
// rewritten whole for each picture and read only while it is coded, so the pictures coded at one
// time need one set each: the threaded loops give each picture worker its own.
inline int workslot(const picjob& job) { return job.workset > 0 ? job.workset : job.ctxslot; }

// Asked before a picture's stream or trial buffer grows, with the new size in bytes; false makes
// that growth fail. Tests use it; the encoder passes none.
using growhook = std::function<bool(std::size_t bytes)>;

// What the picture coders read and write besides their picjob. The loops build one per pass.
// Threads: the records are read-only while pictures are coded, except each picture's own context,
// planes, hdrvals slot and luma-error entry, and the intra VLC word, which only the GOP's I
// picture writes before any other picture of its GOP starts.
struct picenv {
  picenv(const encparams& p, const encflags& f, const quantmats& q, hdrvals& h, encmem& m,
         int32_t& vlcword)
      : ep(p), ef(f), qm(q), hv(h), mem(m), intravlcword(vlcword) {}

  const encparams& ep;
  const encflags& ef;
  const quantmats& qm;
  hdrvals& hv;
  encmem& mem;
  // The encoder's intra VLC word: the table (0 B.14, 1 B.15) the GOP's I picture used, which its
  // P and B pictures use. The set-up starts it from the intra VLC setting.
  int32_t& intravlcword;
  // Pan-scan offsets by source frame number (with pan-scan on); null without.
  const panscantab* panscan = nullptr;
  // With pulldown: the GOP's pattern entries in display order, entry t for temporal reference t
  // (bit 0 top_field_first, bit 1 repeat_first_field); null without pulldown.
  const int32_t* pdpattern = nullptr;
  // Rate control's two redo counters (GOP, maximum-bitrate window): both 0 on the first coding of
  // a GOP. The loops set them between codings; the P and B coders search and predict only on a
  // first coding.
  int32_t gopredo = 0;
  int32_t windowredo = 0;
  bool firstcoding() const { return gopredo == 0 && windowredo == 0; }
  // Test hook for buffer growth; empty in the encoder.
  growhook grow;
  // The counted error display (`showerr`) for the writers' internal errors; the loops pass the
  // run's, tests record the texts. Empty: nothing is shown.
  std::function<void(std::string_view)> internalerr;
};

}  // namespace ostrel
