#include "encoder/passes/goplayout.h"

namespace ostrel {

namespace {

// Splits t pictures into g groups as equal as possible: g - r groups of q = t div g pictures and
// r = t mod g groups of q + 1, the smaller groups first or the larger groups first. Calls
// `group(s)` for each group size s in display order.
template <class F>
void groups(int t, int g, bool smallerfirst, F group) {
  if (g <= 0) return;
  const int q = t / g, r = t % g;
  for (int i = 0; i < g; ++i) {
    const bool larger = smallerfirst ? i >= g - r : i < r;
    group(larger ? q + 1 : q);
  }
}

}  // namespace

void gopstruct(int bcount, int n, bool closed, goplayout& lay) {
  lay = goplayout{};
  if (bcount < 0 || bcount > maxgopbs || n < 1 || n > maxgoppics) return;
  const int m = bcount + 1;  // the longest group: its B pictures and its anchor

  // Display order as picture types.
  std::array<int32_t, maxgoppics> display{};
  int shown = 0;
  auto putgroup = [&](int s, int32_t anchortype) {
    for (int i = 0; i < s - 1; ++i) display[static_cast<std::size_t>(shown++)] = typeb;
    display[static_cast<std::size_t>(shown++)] = anchortype;
  };
  if (closed) {
    display[static_cast<std::size_t>(shown++)] = typei;
    const int t = n - 1;
    groups(t, (t + m - 1) / m, true, [&](int s) { putgroup(s, typep); });
  } else {
    bool first = true;
    groups(n, (n + m - 1) / m, bcount == 3, [&](int s) {
      putgroup(s, first ? typei : typep);
      first = false;
    });
  }

  // Coding order as display positions: each anchor, then the B pictures before it back to the
  // previous anchor.
  std::array<int32_t, maxgoppics> coded{};
  int k = 0, prevanchor = -1;
  for (int d = 0; d < n; ++d) {
    if (display[static_cast<std::size_t>(d)] == typeb) continue;
    coded[static_cast<std::size_t>(k++)] = d;
    for (int b = prevanchor + 1; b < d; ++b) coded[static_cast<std::size_t>(k++)] = b;
    prevanchor = d;
  }

  lay.n = n;
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (closed) {
      lay.list[u] = coded[u] + 1;
      lay.types[u] = display[u];
      lay.trefs[u] = i;
    } else {
      lay.list[u] = i + 1;
      lay.types[u] = display[static_cast<std::size_t>(coded[u])];
      lay.trefs[u] = coded[u];
    }
  }
}

}  // namespace ostrel
