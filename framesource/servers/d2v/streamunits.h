// What the project decoder knows of its stream: where a byte lies among the source files, and the
// coded frames the scan finds in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ostrel::d2v {

// Calls each(i) for every start code in d (00 00 01 and the code byte after it) whose first byte i
// lies in [from, stop), in order, while each returns true. The start codes are found from one 01
// byte to the next, as most bytes of a stream are no 01 byte.
template <class F>
void eachstartcode(const std::vector<uint8_t>& d, std::size_t from, std::size_t stop, F each) {
  const uint8_t* end = d.data() + std::min(d.size(), stop + 2);
  for (const uint8_t* one = d.data() + std::min(d.size(), from + 2);
       one < end && (one = static_cast<const uint8_t*>(std::memchr(one, 1, static_cast<std::size_t>(end - one))));
       ++one) {
    const std::size_t i = static_cast<std::size_t>(one - d.data()) - 2;
    if (d[i] == 0 && d[i + 1] == 0 && i + 3 < d.size() && !each(i)) return;
  }
}

// Whether a start code's code byte is one a video elementary stream holds: not a program stream's
// pack, system header, end code or PES packet (0xB9 and up), nor a reserved one.
inline bool videocode(uint8_t code) { return code < 0xB9 && code != 0xB0 && code != 0xB1 && code != 0xB6; }

// Where a byte of the stream lies: the file that holds it, the position in that file of the piece
// that holds it (the byte's own offset in an elementary stream, the start of its PES packet in a
// demuxed one, whose payload may go on in the next files) and the offset within the piece.
struct streampos {
  int file = 0;
  int64_t pos = 0;
  int64_t offset = 0;
  bool operator==(const streampos&) const = default;
};

// Where a picture at `at` lies, as a message says it: "at byte N" of an elementary stream, "in the
// packet at byte N" of a demuxed one.
std::string placeof(const streampos& at, bool elementary);

enum class pictype : uint8_t { none = 0, i = 1, p = 2, b = 3 };

// One coded frame in decoding order.
struct codedunit {
  streampos at;        // first byte
  int stream = 0;      // the stream (a run of files of one container, counted from 0) it belongs to
  int64_t size = 0;    // bytes up to the next unit
  // Where a sequence end code after its picture ends, counted from its first byte (0: none): the
  // bytes after it, up to the next unit, belong to no picture.
  int64_t endcode = 0;
  pictype type = pictype::none;
  bool seqhdr = false;  // begins with a sequence header
  bool gophdr = false;     // carries a GOP header
  bool closedgop = false;  // carries a GOP header with closed_gop set
  int tref = 0;            // temporal_reference of its picture
  // Its GOP (the units from one GOP header to the next) lacks pictures, or holds pictures out of
  // their order: the temporal references of its pictures are not one run, or the anchors and B
  // pictures do not follow one another as coded.
  bool gopgaps = false;
  // An anchor picture is missing just before it in decoding order (lost whole: its B pictures
  // follow the anchor before it), so it and every picture after it up to the next I picture, and
  // the B pictures shown ahead of that, are predicted from what stands in for the lost one.
  bool lostanchor = false;
  // A picture is missing just before it in display order (a B picture lost whole).
  bool lostbefore = false;
  // Its GOP lacks pictures (gopgaps), but only B pictures: its anchors follow one another, none is
  // missing, and every picture missing lies between two of them.
  bool onlyblost = false;
  // Its picture is one field of a frame whose other field is missing from the stream.
  bool lonefield = false;
  // A B picture shown ahead of an I picture that is not its GOP's first anchor, where the anchor
  // shown before that I picture was lost whole: it is predicted from what stands in for it.
  bool fromlost = false;
  // It lies under a damaged sequence header: one that declares a picture size or chroma format
  // that the headers before and after it do not. Such pictures are not decoded (the decoder would
  // take the size and drop its reference pictures); the frames they stand for are damaged.
  bool badseq = false;
  // It lies before its stream's first sequence header that the decoder takes: the headers before
  // it have their marker bit clear, and the decoder, which has no picture size for it, gives
  // nothing. It is not decoded either (badseq is set too); the frame it stands for is damaged.
  bool noseq = false;
  int display = -1;     // display number, -1 for a picture that cannot be decoded
};

// What the project's first sequence header and its extension say (or, where the two headers after
// it undo its picture size or chroma format, what those say: it is damaged), and where a later one
// says otherwise.
struct seqinfo {
  int width = 0;
  int height = 0;
  int chroma = 1;      // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int ratecode = 0;    // frame_rate_code
  int rateextn = 0, rateextd = 0;
  // The first sequence header whose picture size or chroma format is not the project's, and that
  // the next header of its stream does not undo: where it lies (file -1: there is none) and what
  // it says.
  streampos changeat{-1, 0, 0};
  int changewidth = 0, changeheight = 0, changechroma = 0;
};

// Temporal reference a is shown before b (they count modulo 1024, and lie less than 512 apart).
inline bool shownbefore(int a, int b) { return a != b && ((b - a) & 1023) < 512; }

}  // namespace ostrel::d2v
