#include "framesource/servers/d2v/gopcheck.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace ostrel::d2v {

namespace {

class gopcheck {
 public:
  gopcheck(std::vector<codedunit>& units, const std::vector<int>& brokenunits)
      : units_(units), brokenunits_(brokenunits) {}

  // Marks the units of each GOP (from one GOP header to the next; in a stream without GOP
  // headers, from one I picture to the next) whose pictures do not all follow one another: a
  // stretch of damage there may have taken pictures, anchors among them, with their start codes.
  // Marks too where a picture was lost whole, and the GOPs that lost B pictures only.
  void run() {
    const bool headers = std::any_of(units_.begin(), units_.end(), [](const codedunit& u) { return u.gophdr; });
    struct gop {
      std::size_t first, end;
      bool anchorsbefore, fromzero, ordered, whole;
      std::vector<int64_t> t;
      int bcount;  // its own measure of the B pictures between two anchors, -1 where it has none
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
      gop now{first, k, anchors, units_[first].gophdr && anchors && !broken, false, false, trefs(first, k), -1};
      now.ordered = inorder(now.first, now.end, now.t);
      now.whole = now.ordered && gopwhole(now.t, now.fromzero);
      now.bcount = bcount(now.first, now.end, now.t);
      for (std::size_t j = first; j < k; ++j) anchors = anchors || units_[j].type == pictype::i || units_[j].type == pictype::p;
      gops.push_back(std::move(now));
      first = k;
    }
    // Where neither a GOP nor a whole GOP near it tells how many B pictures lie between two
    // anchors: the most B pictures that follow one another anywhere.
    int mostany = 0;
    for (const gop& q : gops) {
      int run = 0;
      for (std::size_t k = q.first; k < q.end; ++k) {
        run = units_[k].type == pictype::b ? run + 1 : units_[k].type == pictype::none ? run : 0;
        mostany = std::max(mostany, run);
      }
    }
    for (std::size_t n = 0; n < gops.size(); ++n) {
      const gop& q = gops[n];
      for (std::size_t j = q.first; j < q.end; ++j) units_[j].gopgaps = !q.whole;
      if (q.whole) continue;
      // The GOP's own anchors tell how many B pictures lie between two of them, where two that
      // lie next to each other have every picture between them; else the nearest whole GOPs
      // before and after it that tell it, the fewer of their two counts: the count may change
      // from one sequence to the next, and where the GOP lies between two counts, the larger
      // would hide an anchor lost from a sequence of the smaller (a GOP that is not whole is
      // damaged already: taking the smaller fails more of its pictures at worst, never a whole
      // GOP's). A GOP that is not whole is no measure for another: a lost anchor leaves more B
      // pictures after the anchor before it than lie between two anchors.
      int bcount = q.bcount;
      if (bcount < 0) {
        for (std::size_t m = n; m-- > 0;)
          if (gops[m].whole && gops[m].bcount >= 0) {
            bcount = gops[m].bcount;
            break;
          }
        for (std::size_t m = n + 1; m < gops.size(); ++m)
          if (gops[m].whole && gops[m].bcount >= 0) {
            bcount = bcount < 0 ? gops[m].bcount : std::min(bcount, gops[m].bcount);
            break;
          }
      }
      if (bcount < 0) bcount = mostany;
      const bool lost = marklost(q.first, q.end, q.t, q.anchorsbefore, q.fromzero, bcount);
      // No anchor lost and the pictures in their order: what is missing is B pictures only.
      const bool onlyb = !lost && q.ordered && !repeats(q.t);
      for (std::size_t j = q.first; j < q.end; ++j) units_[j].onlyblost = onlyb;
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

  // The anchors come in display order, and a B picture lies between the two anchors decoded before
  // it (or ahead of the first).
  bool inorder(std::size_t first, std::size_t end, const std::vector<int64_t>& t) const {
    int64_t older = notref, newer = notref;  // the last two anchors' temporal references
    for (std::size_t k = first; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      if (units_[k].type == pictype::b) {
        if (newer == notref || v >= newer || (older != notref && v <= older)) return false;
      } else {
        if (newer != notref && v <= newer) return false;
        older = newer;
        newer = v;
      }
    }
    return true;
  }

  // Two pictures of the GOP have the same temporal reference.
  static bool repeats(std::vector<int64_t> t) {
    t.erase(std::remove(t.begin(), t.end(), notref), t.end());
    std::sort(t.begin(), t.end());
    return std::adjacent_find(t.begin(), t.end()) != t.end();
  }

  // Of a GOP whose pictures come in their order (inorder): whether it is whole, its temporal
  // references one run without repeats, from 0 where `fromzero`. (A stream cut after a picture
  // also ends in a GOP that is not whole.)
  static bool gopwhole(const std::vector<int64_t>& t, bool fromzero) {
    std::vector<int64_t> run;
    for (const int64_t v : t)
      if (v != notref) run.push_back(v);
    if (run.empty()) return true;
    std::sort(run.begin(), run.end());
    if (fromzero && run.front() > 0) return false;
    return std::adjacent_find(run.begin(), run.end()) == run.end() &&
           run.back() - run.front() + 1 == static_cast<int64_t>(run.size());
  }

  // The most B pictures between two anchors of the GOP decoded one after the other, of those two
  // whose every picture between them is there as a B picture: a lost anchor leaves its own place
  // empty, so these tell how many B pictures the stream puts between two anchors here. -1 where no
  // two anchors have all theirs.
  int bcount(std::size_t first, std::size_t end, const std::vector<int64_t>& t) const {
    std::vector<int64_t> bs, anchors;
    for (std::size_t k = first; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      (units_[k].type == pictype::b ? bs : anchors).push_back(v);
    }
    std::sort(bs.begin(), bs.end());
    bs.erase(std::unique(bs.begin(), bs.end()), bs.end());
    int64_t most = -1;
    for (std::size_t k = 1; k < anchors.size(); ++k) {
      const int64_t a = anchors[k - 1], v = anchors[k];
      if (v <= a) continue;
      const auto between = std::upper_bound(bs.begin(), bs.end(), v - 1) - std::lower_bound(bs.begin(), bs.end(), a + 1);
      if (between == v - a - 1) most = std::max(most, v - a - 1);
    }
    return static_cast<int>(std::min<int64_t>(most, std::numeric_limits<int>::max()));
  }

  // Pictures lost whole from a GOP that is not whole; true when an anchor was. An anchor: its B
  // pictures follow the anchor before it (or open the GOP, after an earlier anchor of the stream),
  // shown after it; or, where they were lost with it or there are none, the next anchor lies
  // further from the one before it in display order than `bcount` B pictures between them account
  // for (from the GOP's start where `fromzero`). The pictures from there on are predicted across
  // the gap; after an I picture that is not the GOP's first anchor, only the B pictures shown ahead
  // of it are. A picture whose temporal reference is missing from the GOP's run (which starts at 0
  // after a GOP header, where the B pictures ahead of the I picture are not left out, as at the
  // stream's start or after a broken link): counted at the picture shown next. A stream that ends
  // in this GOP was cut, not damaged, after its last picture: only what is missing before a
  // picture decoded later counts there, and the B pictures of its last anchor that would have
  // come after its end explain the gap before that anchor. (A file that ends inside a stream is no
  // end of it; the units are those of one stream.)
  bool marklost(std::size_t first, std::size_t end, const std::vector<int64_t>& t, bool anchorsbefore, bool fromzero,
                int bcount) {
    constexpr int64_t unknown = std::numeric_limits<int64_t>::max();  // a lost anchor's
    const bool cut = end == units_.size();
    std::size_t last = end;  // the last anchor
    for (std::size_t k = first; k < end; ++k)
      if (t[k - first] != notref && units_[k].type != pictype::b) last = k;
    bool lost = false;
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
          units_[k].lostanchor = lost = true;
          newer = from = unknown;
        }
      } else {
        const bool firstanchor = lo == notref;
        if (firstanchor) lo = v;
        const bool gap = from != notref && from != unknown && v - from - 1 > bcount &&
                         !(cut && k == last && cutshort(k + 1, first, end, t, from));
        if (gap && units_[k].type == pictype::p) {
          units_[k].lostanchor = lost = true;
        } else if (gap && !firstanchor) {
          // An I picture after a lost anchor predicts nothing from it, but the B pictures shown
          // ahead of it are predicted from the lost one: what stands in for it.
          for (std::size_t j = k + 1; j < end && units_[j].type != pictype::i && units_[j].type != pictype::p; ++j)
            if (t[j - first] != notref && t[j - first] < v) units_[j].fromlost = lost = true;
        }
        newer = from = v;
      }
    }
    std::vector<std::pair<int64_t, std::size_t>> shown;  // temporal reference, unit
    for (std::size_t k = first; k < end; ++k)
      if (t[k - first] != notref) shown.push_back({t[k - first], k});
    if (shown.empty()) return lost;
    std::sort(shown.begin(), shown.end());
    if (fromzero) lo = std::min<int64_t>(0, shown.front().first);
    if (lo == notref) lo = shown.front().first;
    const decodedlater later(units_, first, end, t);
    int64_t prev = lo - 1;
    for (const auto& [v, k] : shown) {
      if (v > prev + 1 && (!cut || later.anyin(prev + 1, v))) units_[k].lostbefore = true;
      prev = std::max(prev, v);
    }
    return lost;
  }

  // The pictures from unit `from` to the GOP's end are the first B pictures shown after the anchor
  // at `before`, in their order, none left out: a stream that ends there holds its last anchor's
  // first B pictures, and those after them would have been decoded after its end.
  bool cutshort(std::size_t from, std::size_t first, std::size_t end, const std::vector<int64_t>& t,
                int64_t before) const {
    int64_t next = before + 1;
    for (std::size_t k = from; k < end; ++k) {
      const int64_t v = t[k - first];
      if (v == notref) continue;
      if (v != next) return false;
      ++next;
    }
    return true;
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

  std::vector<codedunit>& units_;
  const std::vector<int>& brokenunits_;
};

}  // namespace

void checkgops(std::vector<codedunit>& units, const std::vector<int>& brokenunits) {
  gopcheck(units, brokenunits).run();
}

}  // namespace ostrel::d2v
