#include "frontend/preview/lists.h"

#include <algorithm>
#include <string>
#include <utility>

#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"

namespace ostrel {

namespace {

void emptylistbox(guirun& g, int page, int id) {
  if (dialog* d = g.dlg.page(page)) d->clearitems(id);
}

// A list with a sort index and one value per frame: the zones with their factors, the pan-scan
// positions with their offsets.
template <class V>
struct indexed {
  int capacity;
  int& count;
  std::vector<int32_t>& frame;
  std::vector<int32_t>& order;
  std::vector<V>& value;
};

// Sorts the entries by frame through the index; each value moves with its frame.
template <class V>
void sortbyindex(const indexed<V>& l) {
  const auto n = static_cast<std::size_t>(l.count);
  sortindex(std::span<const int32_t>(l.frame.data(), n), std::span<int32_t>(l.order.data(), n));
  std::vector<int32_t> frames(n);
  std::vector<V> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto from = static_cast<std::size_t>(l.order[i]);
    frames[i] = l.frame[from];
    values[i] = l.value[from];
  }
  std::copy(frames.begin(), frames.end(), l.frame.begin());
  std::copy(values.begin(), values.end(), l.value.begin());
}

// Drops entries beyond the input from the end of a list; how many were dropped. The values of
// the dropped slots stay.
int dropbeyond(int& count, std::vector<int32_t>& frame, int nframes) {
  int dropped = 0;
  while (count > 0 && frame[static_cast<std::size_t>(count - 1)] > nframes) {
    frame[static_cast<std::size_t>(count - 1)] = 0;
    --count;
    ++dropped;
  }
  return dropped;
}

enum class outcome { nothing, replaced, changed };

// One edit of a zone or pan-scan list (see editzones); `removed` receives the entries dropped.
template <class V>
outcome editindexed(guirun& g, const indexed<V>& l, int frameno, bool sortonly, int& removed,
                    std::string_view full) {
  removed = 0;
  if (sortonly) {
    sortbyindex(l);
    return outcome::nothing;
  }
  int& n = l.count;
  if (frameno < 0) {
    if (frameno < -n) return outcome::nothing;
    // Entry k leaves; the entries behind it and the staged slot above the list move up by one.
    for (std::size_t i = static_cast<std::size_t>(-frameno - 1); i < static_cast<std::size_t>(n); ++i) {
      l.frame[i] = l.frame[i + 1];
      l.value[i] = l.value[i + 1];
    }
    l.frame[static_cast<std::size_t>(n)] = 0;
    l.value[static_cast<std::size_t>(n)] = V{};
    --n;
  } else {
    const auto staged = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < staged; ++i) {
      if (l.frame[i] == frameno) {
        l.value[i] = l.value[staged];
        return outcome::replaced;
      }
    }
    if (n >= l.capacity) {
      infomsg(g, full, false);
      return outcome::nothing;
    }
    l.frame[staged] = frameno;
    ++n;
    sortbyindex(l);
  }
  removed = dropbeyond(n, l.frame, g.state.nframes);
  return outcome::changed;
}

}  // namespace

void rebuildperframe(guirun& g, int lastframe) {
  panscanlist& p = g.panscan;
  const int frames = std::min(lastframe + 1, panscanlist::tableframes);
  int current = 0;
  int next = 0;
  for (int f = 0; f < frames; ++f) {
    if (next < p.count && f == p.frame[static_cast<std::size_t>(next)]) {
      current = p.offset[static_cast<std::size_t>(next)];
      ++next;
    }
    p.perframe[static_cast<std::size_t>(f)] = static_cast<int16_t>(current);
  }
}

void clearchapters(guirun& g) {
  g.chapters.count = 0;
  std::fill(g.chapters.frame.begin(), g.chapters.frame.end(), 0);
  emptylistbox(g, 108, 1604);
}

void clearzones(guirun& g) {
  g.zones.count = 0;
  std::fill(g.zones.frame.begin(), g.zones.frame.end(), 0);
  emptylistbox(g, 109, 1702);
}

void clearpanscan(guirun& g) {
  panscanlist& p = g.panscan;
  p.count = 0;
  std::fill(p.frame.begin(), p.frame.end(), 0);
  std::fill(p.offset.begin(), p.offset.end(), 0);
  std::fill(p.perframe.begin(), p.perframe.end(), int16_t{0});
  emptylistbox(g, 110, 1821);
}

int editchapters(guirun& g, int frameno, bool sortonly) {
  chaplist& c = g.chapters;
  const auto first = c.frame.begin();
  if (sortonly) {
    std::sort(first, first + c.count);
    return 0;
  }
  if (frameno < 0) {
    if (frameno < -c.count) return 0;
    const auto k = first + (-frameno - 1);
    std::copy(k + 1, first + c.count, k);
    c.frame[static_cast<std::size_t>(--c.count)] = 0;
  } else {
    if (std::find(first, first + c.count, frameno) != first + c.count) return 0;
    if (c.count >= chaplist::capacity) {
      infomsg(g, " chapter list full (640000 chapters), frame not added", false);
      return 0;
    }
    c.frame[static_cast<std::size_t>(c.count++)] = frameno;
    std::sort(first, first + c.count);
  }
  return dropbeyond(c.count, c.frame, g.state.nframes);
}

int editzones(guirun& g, int frameno, bool sortonly) {
  zonelist& z = g.zones;
  int removed = 0;
  editindexed<float>(g, {zonelist::capacity, z.count, z.frame, z.order, z.factor}, frameno, sortonly, removed,
                     " zone list full (6400 zones), frame not added");
  return removed;
}

int editpanscan(guirun& g, int frameno, bool sortonly) {
  panscanlist& p = g.panscan;
  int removed = 0;
  const outcome o =
      editindexed<int32_t>(g, {panscanlist::capacity, p.count, p.frame, p.order, p.offset}, frameno, sortonly,
                           removed, " panscan list full (6400 positions), frame not added");
  if (o != outcome::nothing) rebuildperframe(g, g.state.nframes - 1);
  return removed;
}

void sortindex(std::span<const int32_t> keys, std::span<int32_t> order) {
  const int n = static_cast<int>(keys.size());
  for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  auto at = [&order](int i) -> int32_t& { return order[static_cast<std::size_t>(i)]; };
  auto key = [&](int i) { return keys[static_cast<std::size_t>(at(i))]; };
  std::vector<std::pair<int, int>> pending;  // ranges still to sort; the larger part of each split
  int l = 0, r = n - 1;
  for (;;) {
    if (r - l < 16) {
      // Insertion: equal keys keep their order.
      for (int j = l + 1; j <= r; ++j) {
        const int32_t t = at(j);
        const int32_t a = keys[static_cast<std::size_t>(t)];
        int i = j - 1;
        for (; i >= 0 && key(i) > a; --i) at(i + 1) = at(i);
        at(i + 1) = t;
      }
      if (pending.empty()) return;
      std::tie(l, r) = pending.back();
      pending.pop_back();
      continue;
    }
    // The median of the first, middle and last entry becomes the partition entry at l, with
    // key(l + 1) <= key(l) <= key(r) as the scans' stops.
    std::swap(at((l + r) / 2), at(l + 1));
    if (key(l + 1) > key(r)) std::swap(at(l + 1), at(r));
    if (key(l) > key(r)) std::swap(at(l), at(r));
    if (key(l + 1) > key(l)) std::swap(at(l + 1), at(l));
    const int32_t t = at(l);
    const int32_t a = keys[static_cast<std::size_t>(t)];
    int i = l + 1, j = r;
    for (;;) {
      do ++i; while (key(i) < a);
      do --j; while (key(j) > a);
      if (j < i) break;
      std::swap(at(i), at(j));
    }
    at(l) = at(j);
    at(j) = t;
    if (r - i + 1 >= j - l) {
      pending.emplace_back(i, r);
      r = j - 1;
    } else {
      pending.emplace_back(l, j - 1);
      l = i;
    }
  }
}

}  // namespace ostrel
