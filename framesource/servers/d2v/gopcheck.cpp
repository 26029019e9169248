#include "framesource/servers/d2v/gopcheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace ostrel::d2v {

namespace {

class gopcheck {
 public:
  gopcheck(std::vector<codedunit>& units, const std::vector<int>& brokenunits, const std::vector<int>& streamoffile)
      : units_(units), brokenunits_(brokenunits), streamoffile_(streamoffile) {}

  // Marks the units of each GOP (from one GOP header to the next; in a stream without GOP
  // headers, from one I picture to the next) whose pictures do not all follow one another: a
  // stretch of damage there may have taken pictures, anchors among them, with their start codes.
  // Marks too where a picture was lost whole.
  void run() {
    const bool headers = std::any_of(units_.begin(), units_.end(), [](const codedunit& u) { return u.gophdr; });
    struct gop {
      std::size_t first, end;
      bool anchorsbefore, fromzero, whole;
      std::vector<int64_t> t;
    };
    std::vector<gop> gops;
    std::size_t first = 0;
    bool anchors = false;  // an anchor came before the GOP
    std::size_t g = 0;
    for (std::size_t k = 1; k <= units_.size(); ++k) {
      if (k < units_.size() && !(headers ? units_[k].gophdr : units_[k].type == pictype::i)) continue;
      // After a GOP header the temporal references start at 0, unless the B pictures ahead of
      // the I picture were left out (at the stream's start, or after a broken link).
      while (g < brokenunits_.size() && brokenunits_[g] < static_cast<int>(first)) ++g;
      const bool broken = g < brokenunits_.size() && brokenunits_[g] == static_cast<int>(first);
      gop now{first, k, anchors, units_[first].gophdr && anchors && !broken, false, trefs(first, k)};
      now.whole = gopwhole(now.first, now.end, now.t, now.fromzero);
      for (std::size_t j = first; j < k; ++j) anchors = anchors || units_[j].type == pictype::i || units_[j].type == pictype::p;
      gops.push_back(std::move(now));
      first = k;
    }
    // The most B pictures that follow one anchor in a GOP that is whole (in none whole, in any):
    // more pictures than that between two anchors means an anchor is missing between them.
    int most = -1, mostany = 0;
    for (const gop& q : gops) {
      int run = 0;
      for (std::size_t k = q.first; k < q.end; ++k) {
        run = units_[k].type == pictype::b ? run + 1 : units_[k].type == pictype::none ? run : 0;
        mostany = std::max(mostany, run);
        if (q.whole) most = std::max(most, run);
      }
    }
    if (most < 0) most = mostany;
    for (const gop& q : gops) {
      for (std::size_t j = q.first; j < q.end; ++j) units_[j].gopgaps = !q.whole;
      if (!q.whole) marklost(q.first, q.end, q.t, q.anchorsbefore, q.fromzero, most);
    }
  }

  static constexpr int64_t notref = std::numeric_limits<int64_t>::min();

  // The temporal references of units first..end-1 (notref for a unit without a picture), each
  // counted on from the one before it in decoding order: they count modulo 1024, so that a GOP
  // longer than that wraps, and no two pictures of a GOP decoded one after the other lie 512 or
  // more apart.
  std::vector<int64_t> trefs(std::size_t first, std::size_t end) const {
    std::vector<int64_t> t(end - first, notref);
    int64_t last = notref;
    for (std::size_t k = first; k < end; ++k) {
      if (units_[k].type == pictype::none) continue;
      int64_t v = units_[k].tref;
      if (last != notref) {
        int64_t step = (v - last) & 1023;
        if (step >= 512) step -= 1024;
        v = last + step;
      }
      t[k - first] = last = v;
    }
    return t;
  }

  // In a whole GOP the anchors come in display order, a B picture lies between the two anchors
  // decoded before it (or ahead of the first), and the temporal references are one run without
  // repeats, from 0 where `fromzero`. (A stream cut after a picture also ends in a GOP that is
  // not whole.)
  bool gopwhole(std::size_t first, std::size_t end, const std::vector<int64_t>& t, bool fromzero) const {
    std::vector<int64_t> run;
    int64_t older = notref, newer = notref;  // the last two anchors' temporal references
    for (std::size_t k = first; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      run.push_back(v);
      if (units_[k].type == pictype::b) {
        if (newer == notref || v >= newer || (older != notref && v <= older)) return false;
      } else {
        if (newer != notref && v <= newer) return false;
        older = newer;
        newer = v;
      }
    }
    if (run.empty()) return true;
    std::sort(run.begin(), run.end());
    if (fromzero && run.front() > 0) return false;
    return std::adjacent_find(run.begin(), run.end()) == run.end() &&
           run.back() - run.front() + 1 == static_cast<int64_t>(run.size());
  }

  // Pictures lost whole from a GOP that is not whole. An anchor: its B pictures follow the anchor
  // before it (or open the GOP, after an earlier anchor of the stream), shown after it; or, where
  // they were lost with it or there are none, the next anchor lies further from the one before it
  // in display order than `bcount` B pictures between them account for (from the GOP's start where
  // `fromzero`). The pictures from there on are predicted across the gap. A picture whose temporal
  // reference is missing from the GOP's run (which starts at 0 after a GOP header, where the B
  // pictures ahead of the I picture are not left out, as at the stream's start or after a broken
  // link): counted at the picture shown next. A stream that ends in this GOP was cut, not damaged,
  // after its last picture: only what is missing before a picture decoded later counts there. (A
  // file that ends inside a stream is no end of it; a stream of another container after it is.)
  void marklost(std::size_t first, std::size_t end, const std::vector<int64_t>& t, bool anchorsbefore, bool fromzero,
                int bcount) {
    constexpr int64_t unknown = std::numeric_limits<int64_t>::max();  // a lost anchor's
    int64_t newer = notref;  // the last anchor's temporal reference
    // Where the anchor after a gap is measured from: the last anchor, or before the GOP's first
    // picture where its references start at 0; neither after an anchor lost with its B pictures.
    int64_t from = fromzero ? -1 : notref;
    int64_t lo = notref;
    for (std::size_t k = first; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      if (units_[k].type == pictype::b) {
        if (newer == notref ? anchorsbefore : newer != unknown && v > newer) {
          units_[k].lostanchor = true;
          newer = from = unknown;
        }
      } else {
        if (lo == notref) lo = v;  // the first anchor
        if (units_[k].type == pictype::p && from != notref && from != unknown && v - from - 1 > bcount)
          units_[k].lostanchor = true;
        newer = from = v;
      }
    }
    std::vector<std::pair<int64_t, std::size_t>> shown;  // temporal reference, unit
    for (std::size_t k = first; k < end; ++k)
      if (t[k - first] != notref) shown.push_back({t[k - first], k});
    if (shown.empty()) return;
    std::sort(shown.begin(), shown.end());
    if (fromzero) lo = std::min<int64_t>(0, shown.front().first);
    if (lo == notref) lo = shown.front().first;
    const bool cut = end == units_.size() || streamof(units_[end]) != streamof(units_[end - 1]);
    const decodedlater later(units_, first, end, t);
    int64_t prev = lo - 1;
    for (const auto& [v, k] : shown) {
      if (v > prev + 1 && (!cut || later.anyin(prev + 1, v))) units_[k].lostbefore = true;
      prev = std::max(prev, v);
    }
  }

  // Whether a picture of a GOP is decoded after where a missing picture shown as m would have been
  // decoded: after the first anchor shown after m, a picture shown after m. Answered for a range
  // of m at once, in time that does not grow with the range.
  class decodedlater {
   public:
    decodedlater(const std::vector<codedunit>& units, std::size_t first, std::size_t end, const std::vector<int64_t>& t) {
      // In decoding order: the latest temporal reference of an anchor so far, and the latest of
      // any picture from the next unit on.
      int64_t anchor = notref;
      for (std::size_t k = first; k < end; ++k) {
        const int64_t v = t[k - first];
        if (v != notref && units[k].type != pictype::b) anchor = std::max(anchor, v);
        anchormax_.push_back(anchor);
      }
      aftermax_.assign(anchormax_.size() + 1, notref);
      for (std::size_t k = anchormax_.size(); k-- > 0;) aftermax_[k] = std::max(aftermax_[k + 1], t[k]);
    }
    // Some m in [from, to) is decoded before a picture shown after it.
    bool anyin(int64_t from, int64_t to) const {
      for (int64_t m = from; m < to;) {
        // The first anchor shown after m; every m up to that anchor's reference has the same one.
        const auto a = std::upper_bound(anchormax_.begin(), anchormax_.end(), m);
        if (a == anchormax_.end()) return false;
        const std::size_t k = static_cast<std::size_t>(a - anchormax_.begin());
        if (aftermax_[k + 1] > m) return true;
        m = *a;
      }
      return false;
    }

   private:
    std::vector<int64_t> anchormax_, aftermax_;
  };

  int streamof(const codedunit& u) const {
    return u.at.file >= 0 && static_cast<std::size_t>(u.at.file) < streamoffile_.size()
               ? streamoffile_[static_cast<std::size_t>(u.at.file)]
               : -1;
  }

  std::vector<codedunit>& units_;
  const std::vector<int>& brokenunits_;
  const std::vector<int>& streamoffile_;
};

}  // namespace

void checkgops(std::vector<codedunit>& units, const std::vector<int>& brokenunits, const std::vector<int>& streamoffile) {
  gopcheck(units, brokenunits, streamoffile).run();
}

}  // namespace ostrel::d2v
