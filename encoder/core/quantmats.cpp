/*
 * Loads the chosen intra and non-intra weights into a quantmats record and copies them as its base
 * matrices; the reciprocal tables are left for setrecips.
 */
#include "encoder/core/quantmats.h"

#include "encoder/core/matrixtab.h"

namespace ostrel {

namespace {

void fill(qtable& t, const qweights& w) {
  for (int k = 0; k < 64; ++k) t.w[k] = w[k];
}

void fill(qtable& t, const std::array<int, 64>& w) {
  for (int k = 0; k < 64; ++k) t.w[k] = static_cast<uint16_t>(w[k]);
}

}  // namespace

void choosematrix(quantmats& q, int matrixid, const std::array<int, 64>& custintra,
                  const std::array<int, 64>& custinter) {
  if (matrixid == custommatrix) {
    fill(q.intra, custintra);
    fill(q.inter, custinter);
  } else {
    const matpair* m = builtinmatrix(matrixid);
    if (!m) m = builtinmatrix(1);
    fill(q.intra, *m->intra);
    fill(q.inter, *m->inter);
  }
  // The base copies are what restoremats brings back before each GOP, so scaling the matrices in
  // use never compounds.
  q.baseintra = q.intra;
  q.baseinter = q.inter;
}

}  // namespace ostrel
