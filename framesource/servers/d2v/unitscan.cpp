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

  bool run(std::string& error) {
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
    closeunit(total_);
    number();
    checkgops(units_, brokenunits_, streams());
    if (seq_.width <= 0 || seq_.height <= 0) {
      error = "no MPEG video sequence header found";
      return false;
    }
    for (const codedunit& u : units_)
      if (u.display >= 0) return true;
    error = "no decodable picture found";
    return false;
  }

 private:
  struct piece {
    streampos where;
    std::size_t size = 0;
  };

  // The stream of each file, as the GOP check needs it.
  std::vector<int> streams() const {
    std::vector<int> s;
    for (int k = 0;; ++k) {
      const int r = src_.streamof(k);
      if (r < 0) return s;
      s.push_back(r);
    }
  }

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

  void startunit() {
    codedunit u;
    u.at = codeat_;
    units_.push_back(u);
    start_ = codestart_;
    haspic_ = false;
    second_ = false;
    pics_ = 0;
  }

  void closeunit(int64_t end) {
    if (!units_.empty() && units_.back().size == 0) units_.back().size = end - start_;
  }

  void startcode(uint8_t code) {
    capturing_ = false;
    current_ = code;
    if (code == 0xB3 || code == 0xB8) {
      if (!seen_ && code == 0xB8) return;
      if (!seen_ || (haspic_ && !second_)) {
        closeunit(codestart_);
        startunit();
        units_.back().seqhdr = code == 0xB3;
      }
      seen_ = true;
      capture(4);
    } else if (code == 0x00) {
      if (!seen_) return;
      if (haspic_ && second_) {
        second_ = false;  // the second field of the frame
        ++pics_;
        return;
      }
      if (haspic_) {
        closeunit(codestart_);
        startunit();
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

  void header() {
    const uint8_t* c = capture_;
    if (current_ == 0xB3) {
      if (seq_.width == 0) {
        seq_.width = (c[0] << 4) | (c[1] >> 4);
        seq_.height = ((c[1] & 15) << 8) | c[2];
        seq_.ratecode = c[3] & 15;
      }
    } else if (current_ == 0xB8) {
      if (!units_.empty()) units_.back().gophdr = true;
      if ((c[3] & 0x40) != 0 && !units_.empty())  // closed_gop
        units_.back().closedgop = true;
      if ((c[3] & 0x20) != 0 && !units_.empty())  // broken_link
        brokenunits_.push_back(static_cast<int>(units_.size()) - 1);
    } else if (current_ == 0x00 && !units_.empty() && pics_ == 1) {
      units_.back().tref = (c[0] << 2) | (c[1] >> 6);
      const int t = (c[1] >> 3) & 7;
      units_.back().type = t == 1 ? pictype::i : t == 2 ? pictype::p : t == 3 ? pictype::b
                                                                              : pictype::none;
    } else if (current_ == 0xB5) {
      const int id = c[0] >> 4;
      if (id == 1 && !seqext_) {  // sequence extension
        seqext_ = true;
        seq_.chroma = (c[1] >> 1) & 3;
        seq_.width |= (((c[1] & 1) << 1) | (c[2] >> 7)) << 12;
        seq_.height |= ((c[2] >> 5) & 3) << 12;
        seq_.rateextn = (c[5] >> 5) & 3;
        seq_.rateextd = c[5] & 31;
      } else if (id == 8 && haspic_ && pics_ == 1) {  // picture coding extension
        const int structure = c[2] & 3;
        if (structure != 3) second_ = true;
      }
    }
  }

  // Display numbers from the decoding order: an anchor is shown when the next anchor arrives,
  // a B picture at once. B pictures without both references (at the start of the stream, or
  // after a GOP whose broken_link is set) cannot be decoded and get none.
  void number() {
    int display = 0;
    int held = -1;
    int anchors = 0;
    bool brokenlead = false;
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
        ++anchors;
        brokenlead = brokengop && u.type == pictype::i;
      } else if (u.type == pictype::b) {
        u.display = anchors >= 2 && !brokenlead ? display++ : -1;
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
  bool seqext_ = false;
  bool haspic_ = false, second_ = false;
  int pics_ = 0;
  int64_t start_ = 0;      // stream offset of the open unit
  std::vector<int> brokenunits_;  // units that carry a GOP header with broken_link set
};

}  // namespace

bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, std::string& error) {
  units.clear();
  seq = seqinfo{};
  scanner s(src, units, seq);
  return s.run(error);
}

}  // namespace ostrel::d2v
