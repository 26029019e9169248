#include "framesource/servers/d2v/unitscan.h"

#include <algorithm>

#include "framesource/servers/d2v/gopcheck.h"

namespace ostrel::d2v {

namespace {

// Cuts the byte stream into units while the bytes go by.
class scanner {
 public:
  scanner(esbytes& src, std::vector<codedunit>& units, seqinfo& seq)
      : src_(src), units_(units), seq_(seq) {}

  // Scans the current stream of `src` to its end; the pictures it holds (see scanunits).
  int64_t run() {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
    streampos where;
    while (src_.next(data, size, where)) {
      pieces_[npieces_++ % 4] = {where, size};
      for (std::size_t j = 0; j < size; ++j) {
        const uint8_t b = data[j];
        if (capturing_) {
          capture_[captured_++] = b;
          if (captured_ == need_) {
            capturing_ = false;
            header();
          }
        }
        if (zeros_ >= 2 && b == 1) {
          zeros_ = 0;
          pendingcode_ = true;
          codestart_ = total_ + static_cast<int64_t>(j) - 2;
          codeat_ = locate(where, j);
          continue;
        }
        if (pendingcode_) {
          pendingcode_ = false;
          startcode(b);
          continue;
        }
        zeros_ = b == 0 ? zeros_ + 1 : 0;
      }
      total_ += static_cast<int64_t>(size);
    }
    if (candidate_) resolve(false, 0);
    if (waiting_) units_.back().lonefield = true;
    closeunit(total_);
    endsequence();
    settlesequences();
    number();
    checkgops(units_, brokenunits_);
    return pictures_ + (leadpiece_ ? 1 : 0);
  }

 private:
  struct piece {
    streampos where;
    std::size_t size = 0;
  };

  // Position of the start code whose 0x01 byte is byte j of the current piece.
  streampos locate(const streampos& where, std::size_t j) {
    if (j >= 2) return src_.advance(where, j - 2);
    // The code's zero bytes lie in earlier pieces.
    std::size_t back = 2 - j;
    for (std::size_t k = 1; k < 4 && k < npieces_; ++k) {
      const piece& p = pieces_[(npieces_ - 1 - k) % 4];
      if (back <= p.size) return src_.advance(p.where, p.size - back);
      back -= p.size;
    }
    return where;
  }

  // A unit that begins with the start code at `at` (stream offset `start`).
  void startunit(const streampos& at, int64_t start) {
    codedunit u;
    u.at = at;
    units_.push_back(u);
    start_ = start;
    haspic_ = false;
    waiting_ = false;
    pics_ = 0;
  }

  void closeunit(int64_t end) {
    if (!units_.empty() && units_.back().size == 0) units_.back().size = end - start_;
  }

  void startcode(uint8_t code) {
    capturing_ = false;
    current_ = code;
    // Every picture of the stream, each field on its own, those before its first sequence header
    // too, and the one whose slices the stream begins with.
    if (code == 0x00)
      ++pictures_;
    else if (code >= 0x01 && code <= 0xAF && pictures_ == 0)
      leadpiece_ = true;
    // The picture after a field that waits for its other field: its picture coding extension,
    // right after its header, says whether it is that field.
    if (candidate_ && code != 0xB5) resolve(false, 0);
    if (code == 0xB3 || code == 0xB8 || code == 0x00 || code == 0xB7) endsequence();
    // A sequence end code ends its unit's picture: the bytes after it, up to the next picture or
    // header, belong to no picture (a recording's stray bytes after its end), and are not decoded,
    // as the decoder does not decode what follows an end code in one packet.
    if (code == 0xB7) {
      if (haspic_ && units_.back().endcode == 0) units_.back().endcode = codestart_ + 4 - start_;
      return;
    }
    if (code == 0xB3 || code == 0xB8) {
      if (!seen_ && code == 0xB8) return;
      if (!seen_ || haspic_) {
        // A field still waiting for its other field at a sequence or GOP header is a frame of
        // its own: the headers begin the next frame.
        if (waiting_) units_.back().lonefield = true;
        closeunit(codestart_);
        startunit(codeat_, codestart_);
        units_.back().seqhdr = code == 0xB3;
      }
      if (code == 0xB3) {
        sequence_ = true;
        sequenceat_ = codeat_;
        sequnit_ = units_.size() - 1;
        seqwidth_ = seqheight_ = 0;
        seqchroma_ = 1;
        seqmarker_ = false;
        seqratecode_ = seqrateextn_ = seqrateextd_ = 0;
      }
      seen_ = true;
      capture(code == 0xB3 ? 7 : 4);
    } else if (code == 0x00) {
      if (!seen_) return;
      if (waiting_) {
        candidate_ = true;
        candstart_ = codestart_;
        candat_ = codeat_;
        candtref_ = -1;
        candtype_ = pictype::none;
        capture(2);
        return;
      }
      if (haspic_) {
        closeunit(codestart_);
        startunit(codeat_, codestart_);
      }
      haspic_ = true;
      ++pics_;
      capture(2);
    } else if (code == 0xB5 && seen_) {
      capture(6);
    }
  }

  void capture(int n) {
    capturing_ = true;
    captured_ = 0;
    need_ = n;
  }

  static bool isfield(int structure) { return structure == 1 || structure == 2; }

  // Settles the picture after a waiting field: the field's other field (`paired`), or the first
  // picture of the next frame, which ends the waiting field's unit as a frame of one field.
  // `structure`: the picture's picture_structure (0 when it has no picture coding extension).
  void resolve(bool paired, int structure) {
    candidate_ = false;
    if (paired) {
      ++pics_;
      waiting_ = false;
      return;
    }
    units_.back().lonefield = true;
    closeunit(candstart_);
    startunit(candat_, candstart_);
    haspic_ = true;
    pics_ = 1;
    units_.back().tref = candtref_;
    units_.back().type = candtype_;
    wait(structure);
  }

  // The open unit's picture is a field (of `structure`): it waits for its other field.
  void wait(int structure) {
    if (!isfield(structure)) return;
    waiting_ = true;
    waitstructure_ = structure;
    waittref_ = units_.back().tref;
    waittype_ = units_.back().type;
  }

  // The second field of a frame: the other parity, the same temporal reference, and the same
  // picture type or a P field after an I field.
  bool secondfield(int structure) const {
    return isfield(structure) && structure != waitstructure_ && candtref_ == waittref_ &&
           (candtype_ == waittype_ || (waittype_ == pictype::i && candtype_ == pictype::p));
  }

  // The sequence header read last, with its extension, is complete.
  void endsequence() {
    if (!sequence_) return;
    sequence_ = false;
    headers_.push_back({sequnit_, sequenceat_, seqwidth_, seqheight_, seqchroma_, seqmarker_, seqratecode_,
                        seqrateextn_, seqrateextd_});
  }

  // The project's first stream gives the size, chroma format and frame rate every frame is served
  // in: its first sequence header's that the decoder takes (one whose marker bit is clear is
  // damaged: the decoder does not take it, and neither is it taken here), unless the two headers it
  // takes next both say another size or chroma format, which undo the first's (a bit of it lost):
  // then theirs, and the first is a damaged header as one in the middle of the stream is; but not
  // where a header whose marker bit is clear, before the third of those, says the first's size too:
  // the two after it are then a change.
  // A sequence header that says another picture size or chroma format than the stream's is a
  // change of the stream's only where the next header of the stream keeps it: one that the next
  // header undoes is damaged, and so are the pictures it governs (up to that header), which the
  // decoder would decode in the size it says. A change, or a damaged header, at the stream's last
  // header cannot be told apart: it is taken for a change; so is a first header whose size the
  // second keeps.
  void settlesequences() {
    if (seq_.width == 0 && !headers_.empty()) {
      auto samesize = [](const seqheader& a, const seqheader& b) {
        return a.width == b.width && a.height == b.height && a.chroma == b.chroma;
      };
      std::vector<std::size_t> taken;
      for (std::size_t k = 0; k < headers_.size() && taken.size() < 3; ++k)
        if (headers_[k].marker) taken.push_back(k);
      std::size_t from = taken.empty() ? 0 : taken[0];
      if (taken.size() == 3 && !samesize(headers_[taken[0]], headers_[taken[1]]) &&
          samesize(headers_[taken[1]], headers_[taken[2]])) {
        // A header the decoder does not take (its marker bit clear) that says the first's size
        // too, before the third: the first's size is no lost bit, which would have to be lost
        // alike in both, and the two after it change it.
        const seqheader& first = headers_[taken[0]];
        const bool restated =
            std::any_of(headers_.begin(), headers_.begin() + static_cast<std::ptrdiff_t>(taken[2]),
                        [&](const seqheader& o) { return !o.marker && samesize(o, first); });
        if (!restated) from = taken[1];
      }
      const seqheader& h = headers_[from];
      seq_.width = h.width;
      seq_.height = h.height;
      seq_.chroma = h.chroma;
      seq_.ratecode = h.ratecode;
      seq_.rateextn = h.rateextn;
      seq_.rateextd = h.rateextd;
    }
    auto differs = [this](const seqheader& h) {
      return h.marker && (h.width != seq_.width || h.height != seq_.height || h.chroma != seq_.chroma);
    };
    for (std::size_t k = 0; k < headers_.size(); ++k) {
      const seqheader& h = headers_[k];
      if (!differs(h)) continue;
      std::size_t next = k + 1;
      while (next < headers_.size() && !headers_[next].marker) ++next;
      if (next < headers_.size() && !differs(headers_[next])) {
        for (std::size_t u = h.unit; u < headers_[next].unit; ++u) units_[u].badseq = true;
        continue;
      }
      if (seq_.changeat.file < 0) {
        seq_.changeat = h.at;
        seq_.changewidth = h.width;
        seq_.changeheight = h.height;
        seq_.changechroma = h.chroma;
      }
    }
    // The decoder takes no sequence header before the stream's first one whose marker bit is set
    // and gives nothing of the pictures before that: they are damaged, as under a damaged header.
    std::size_t taken = 0;
    while (taken < headers_.size() && !headers_[taken].marker) ++taken;
    if (taken > 0) {
      const std::size_t end = taken < headers_.size() ? headers_[taken].unit : units_.size();
      for (std::size_t u = headers_[0].unit; u < end; ++u) units_[u].badseq = units_[u].noseq = true;
    }
  }

  void header() {
    const uint8_t* c = capture_;
    if (current_ == 0xB3) {
      seqwidth_ = (c[0] << 4) | (c[1] >> 4);
      seqheight_ = ((c[1] & 15) << 8) | c[2];
      seqchroma_ = 1;
      seqmarker_ = (c[6] & 0x20) != 0;  // after the 18 bits of bit_rate_value
      seqratecode_ = c[3] & 15;
    } else if (current_ == 0xB8) {
      if (!units_.empty()) units_.back().gophdr = true;
      if ((c[3] & 0x40) != 0 && !units_.empty())  // closed_gop
        units_.back().closedgop = true;
      if ((c[3] & 0x20) != 0 && !units_.empty())  // broken_link
        brokenunits_.push_back(static_cast<int>(units_.size()) - 1);
    } else if (current_ == 0x00 && candidate_) {
      candtref_ = (c[0] << 2) | (c[1] >> 6);
      candtype_ = picturetype((c[1] >> 3) & 7);
    } else if (current_ == 0x00 && !units_.empty() && pics_ == 1) {
      units_.back().tref = (c[0] << 2) | (c[1] >> 6);
      units_.back().type = picturetype((c[1] >> 3) & 7);
    } else if (current_ == 0xB5) {
      const int id = c[0] >> 4;
      if (id == 1 && sequence_) {  // sequence extension
        seqchroma_ = (c[1] >> 1) & 3;
        seqwidth_ |= (((c[1] & 1) << 1) | (c[2] >> 7)) << 12;
        seqheight_ |= ((c[2] >> 5) & 3) << 12;
        seqrateextn_ = (c[5] >> 5) & 3;
        seqrateextd_ = c[5] & 31;
      } else if (candidate_) {
        resolve(id == 8 && secondfield(c[2] & 3), id == 8 ? c[2] & 3 : 0);
      } else if (id == 8 && haspic_ && pics_ == 1 && !waiting_) {  // picture coding extension
        wait(c[2] & 3);
      }
    }
  }

  static pictype picturetype(int t) {
    return t == 1 ? pictype::i : t == 2 ? pictype::p : t == 3 ? pictype::b : pictype::none;
  }

  // Display numbers from the decoding order: an anchor is shown when the next anchor arrives,
  // a B picture at once. Every picture the decoder gives is numbered: a P picture before the
  // stream's first I picture (an intra-refresh stream, or one whose first I picture was lost) is
  // decoded from a grey picture in place of the one it is predicted from, and so are the B pictures
  // after it. B pictures without both references cannot be decoded and get none: those before the
  // stream's first anchor, those after a first anchor that is an I picture (an open GOP's B
  // pictures ahead of it), and those ahead of the I picture of a GOP whose broken_link is set. A
  // closed GOP's B pictures ahead of its I picture are predicted from that I picture alone: the
  // decoder gives them, at the stream's start and after a broken link too.
  void number() {
    int display = 0;
    int held = -1;
    int anchors = 0;
    bool brokenlead = false;
    bool closedlead = false;  // the last anchor is the I picture of a closed GOP
    bool fromgrey = false;  // the stream's first anchor is a P picture
    std::size_t g = 0;
    for (std::size_t k = 0; k < units_.size(); ++k) {
      codedunit& u = units_[k];
      bool brokengop = false;
      while (g < brokenunits_.size() && brokenunits_[g] == static_cast<int>(k)) {
        brokengop = true;
        ++g;
      }
      if (u.type == pictype::i || u.type == pictype::p) {
        if (held >= 0) units_[static_cast<std::size_t>(held)].display = display++;
        held = static_cast<int>(k);
        if (anchors++ == 0) fromgrey = u.type == pictype::p;
        closedlead = u.type == pictype::i && u.closedgop;
        brokenlead = brokengop && u.type == pictype::i;
      } else if (u.type == pictype::b) {
        const bool shown = closedlead || ((anchors >= 2 || (anchors == 1 && fromgrey)) && !brokenlead);
        u.display = shown ? display++ : -1;
      }
    }
    if (held >= 0) units_[static_cast<std::size_t>(held)].display = display++;
  }
  esbytes& src_;
  std::vector<codedunit>& units_;
  seqinfo& seq_;
  piece pieces_[4];
  std::size_t npieces_ = 0;
  int64_t total_ = 0;      // stream bytes before the current piece
  int zeros_ = 0;
  bool pendingcode_ = false;
  int64_t codestart_ = 0;  // stream offset of the last start code
  streampos codeat_;
  uint8_t current_ = 0;
  bool capturing_ = false;
  uint8_t capture_[8] = {};
  int captured_ = 0, need_ = 0;
  bool seen_ = false;      // a sequence header has been met
  // The sequence header read last, until its extension has been read: where, and what it says.
  bool sequence_ = false;
  streampos sequenceat_;
  std::size_t sequnit_ = 0;  // the unit it begins
  struct seqheader {
    std::size_t unit;
    streampos at;
    int width, height, chroma;
    bool marker;
    int ratecode, rateextn, rateextd;  // frame_rate_code, and its extension's two fields
  };
  std::vector<seqheader> headers_;  // the stream's sequence headers, in order
  int seqwidth_ = 0, seqheight_ = 0, seqchroma_ = 1;
  bool seqmarker_ = false;
  int seqratecode_ = 0, seqrateextn_ = 0, seqrateextd_ = 0;
  bool haspic_ = false;
  int pics_ = 0;
  // The open unit's picture is a field that waits for its other field: its picture_structure,
  // temporal reference and type.
  bool waiting_ = false;
  int waitstructure_ = 0, waittref_ = 0;
  pictype waittype_ = pictype::none;
  // The picture after a waiting field, until its picture coding extension says whether it is that
  // field's other field: where it begins, its temporal reference and type.
  bool candidate_ = false;
  int64_t candstart_ = 0;
  streampos candat_;
  int candtref_ = -1;
  pictype candtype_ = pictype::none;
  int64_t start_ = 0;      // stream offset of the open unit
  std::vector<int> brokenunits_;  // units that carry a GOP header with broken_link set
  int64_t pictures_ = 0;   // picture start codes
  bool leadpiece_ = false; // slices before the first picture start code
};

}  // namespace

bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, int64_t& pictures, std::string& error) {
  units.clear();
  seq = seqinfo{};
  pictures = 0;
  // Each stream on its own: a new stream's first whole structure is where its units begin, so
  // that neither its bytes before it nor its pictures join the stream before; display numbers run
  // on across the streams.
  int shown = 0;
  for (int r = 0; r < src.streams(); ++r) {
    // A stream that cannot be opened holds no pictures here; the streams after it still do. But a
    // stream read short for want of descriptors is not what it holds: the scan stops there.
    const bool started = src.startstream(r);
    std::vector<codedunit> own;
    if (started) {
      scanner s(src, own, seq);
      pictures += s.run();
    }
    if (src.lacks() > 0) {
      error = src.lackwhy();
      return false;
    }
    if (!started) continue;
    int most = -1;
    for (codedunit& u : own) {
      u.stream = r;
      if (u.display < 0) continue;
      most = std::max(most, u.display);
      u.display += shown;
    }
    shown += most + 1;
    units.insert(units.end(), own.begin(), own.end());
  }
  if (seq.width <= 0 || seq.height <= 0) {
    error = "no MPEG video sequence header found";
    return false;
  }
  if (shown > 0) return true;
  error = "no decodable picture found";
  return false;
}

}  // namespace ostrel::d2v
