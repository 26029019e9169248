// Puts a GOP header read back from the two-pass database where the second pass needs it.
#include <cassert>

#include "encoder/core/quantmats.h"
#include "encoder/bitstream/dbsfile.h"

namespace ostrel {

void restoredbsgop(const dbsgophdr& g, const dbslayout& lay, int ringbase,
                   std::span<frameinfo> info, hdrvals& hv, quantmats& qm) {
  assert(info.size() >= 2 && ringbase >= 0);
  const auto ring = static_cast<int>(info.size()) - 1;
  hv.closed_gop = g.closedgop;
  // Row activities are stored by coding position; the picture coded i-th has the temporal
  // reference of its coding-list entry.
  for (int i = 0; i < g.npics; ++i) {
    const int tref = g.trefs[static_cast<std::size_t>(g.list[static_cast<std::size_t>(i)] - 1)];
    const int slot = (ringbase + tref) % ring + 1;
    frameinfo& fi = info[static_cast<std::size_t>(slot)];
    for (int r = 0; r < lay.mbrows; ++r) fi.rowact[static_cast<std::size_t>(r + 1)] = g.rowact[i][r];
  }
  if (lay.matrices) {
    qm.intra = g.intra;
    qm.inter = g.inter;
    setrecips(qm);
  }
}

}  // namespace ostrel
