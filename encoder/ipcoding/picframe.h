// The steps that every picture coder (I, P, B) shares around its macroblock loop: the picture's
// header values and headers, the head of its database record, slice headers, the room check
// before each macroblock, the picture size, and the size control's limit and raise.
#pragma once

#include <cstdint>
#include <span>

#include "encoder/bitstream/bits.h"
#include "encoder/core/picctx.h"
#include "encoder/ipcoding/picjob.h"
#include "encoder/ipcoding/pichelp.h"

namespace ostrel {

// Free bytes a coder keeps in its stream (and trial) buffer before every macroblock.
inline constexpr int32_t mbroom = 8192;

// Starts a (re)coding of the picture: picture type, picture_structure 3, frame_motion_type 2, the
// header slot's picture_coding_type and temporal_reference, empty cursors.
void startpicture(const picenv& env, const picjob& job, picctx& ctx);

// The picture coding extension values of the job's slot that follow the source: in pass 1 the
// context's alternate-scan and interlaced flags from the frame's analysis (pass 2 has them from
// the database); frame_pred_frame_dct and progressive_frame (1 unless interlaced), alternate_scan,
// the pulldown override (progressive, zigzag) and chroma_420_type. The f_codes and the
// intra_vlc_format are the coder's own.
void setpicflags(const picenv& env, const picjob& job, picctx& ctx);

// picture_header, picture_coding_extension and picture_display_extension of the job's slot.
void putpicheads(const picenv& env, const picjob& job, int pictype, bitpos& bp);

// The head of the picture's database record from the frame's analysis and the context: mark,
// frame luma sum, field-macroblock percentage, picture type, the alternate-scan and interlaced
// flags, and for P and B pictures the context's stream and saved f_codes.
void putdbshead(const picenv& env, const picjob& job, picctx& ctx);

// The start of a P or B picture's (re)coding up to its macroblocks: `startpicture`, the context's
// f_codes and the GOP's intra VLC table into the header slot, `setpicflags`, the picture headers
// of type `pictype`, the database head when the pass writes the database, and the macroblock
// quantiser codes for quantiser q. Returns the stream cursor after the headers.
bitpos startinterpicture(const picenv& env, const picjob& job, picctx& ctx, int pictype, float q,
                         std::span<int32_t> codes);

// The internal error `text` (`mverrstream` or `mverrdbs`) shown once for each of the `bad` vector
// components that `putmvs` could not express by the f_codes; the coding goes on.
void mvsunsent(const picenv& env, int bad, const char* text);

// A slice header at a byte boundary: slice_start_code `code` (0x101 for the first row),
// quantiser_scale_code q, extra_bit_slice 0.
void putslice(bitpos& bp, int32_t code, int q);

// Keeps at least `mbroom` bytes free in a buffer whose writer is `bp`, growing it by the
// context's growth step (the writer then points into the grown buffer). False when the buffer
// could not grow: the coder sets status 270 and ends the picture without writing further.
bool keeproom(const picenv& env, picctx& ctx, bufkind which, bitpos& bp);

// The size control's limit: the job's size limit with *NOVBV, else the smaller of it and the
// frame's size cap.
int32_t piclimit(const picenv& env, const picjob& job);

// Raise factor of the size control by profile (1..4) and raise count (1, 2, ...; 5 and beyond
// take the fifth column).
float raisefactor(int profile, int raises);

// A raised quantiser q' kept within [lower x q, 1.8 x q], then within [1.0, 31.0].
float raisebounds(float qnew, float q, float lower);

// The macroblock position of a picture's raster walk: luma (x, y), chroma (xc, yc), and whether
// the next macroblock starts a row (a slice).
struct mbcursor {
  int x = 0, y = 0, xc = 0, yc = 0;
  bool newslice = true;
  // Steps to the next macroblock: x by 16, xc by 8, and at the end of a row to the next row (yc
  // by 8 in 4:2:0, 16 in 4:2:2).
  void next(const encparams& ep, bool c422) {
    x += 16;
    xc += 8;
    if (x >= ep.width) {
      x = xc = 0;
      y += 16;
      yc += c422 ? 16 : 8;
      newslice = true;
    }
  }
};

// The picture's size at the end of a coding: in the final encode the stream aligned to a byte and
// its bytes; otherwise the counted block bits plus the written headers and macroblock layers,
// bytes rounded down. Keeps the stream cursor.
void picsize(const picenv& env, picctx& ctx, bitpos& s, int32_t counted);

// With PSNR logging in the final encode: the squared luma error of the context slot's
// reconstruction against the ring slot's source, at the job's coding-order frame.
void keeplumaerr(const picenv& env, const picjob& job);

}  // namespace ostrel
