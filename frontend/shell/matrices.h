// The quantiser matrices of the Matrix page (page 107): the custom pair that the user edits cell by
// cell, the built-in pairs chosen by name, and the current pair that the 128 cells show.
//
// Matrix numbers are the front-end's own: 0 the custom pair, 1..18 and 99 the built-in pairs. Only
// the names (*MATRIX) and the custom values (*CUSTOMMATRIX) reach the encoder, which numbers its
// built-in pairs differently. The pairs shown are the encoder's (encoder/core/matrixtab.h) but for
// "QVLOW" and the intra halves of "OWL2" and "OWL3", which the front-end shows as its own.
//
// The cells: edits 2001..2064 show intra elements 1..64 in raster order (eight a row), 2101..2164
// the non-intra elements. Cell 2001, the intra DC weight, is never enabled.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "encoder/core/matrixtab.h"

namespace ostrel {

struct guirun;
class dialog;
enum class dlgevent : int;

using matrix64 = std::array<int, 64>;  // weights in raster order

// A half of a pair as the cells take it.
constexpr matrix64 widen(const qweights& w) {
  matrix64 m{};
  for (std::size_t k = 0; k < 64; ++k) m[k] = w[k];
  return m;
}

// The default intra matrix of ISO/IEC 13818-2.
inline constexpr matrix64 defaultintra = widen(isointra);

inline constexpr int intracell = 2001;     // cell of intra element 1
inline constexpr int nonintracell = 2101;  // cell of non-intra element 1

// One built-in pair: its number, its name in combo box 1503, its *MATRIX word, its halves.
struct builtinentry {
  int no;
  std::string_view name;
  std::string_view iniword;
  matrix64 intra;
  matrix64 nonintra;
};

// The 19 built-in pairs by number.
std::span<const builtinentry> builtinmatrices();

// The built-in pair of a number; nullptr for 0 and every number that has none.
const builtinentry* builtinpair(int no);

// The number of the built-in pair that a combo-box text names (its trailing blanks do not
// count); 0 when it names none.
int matrixnumber(std::string_view name);

// Clamps the custom pair to 1..255 with 8 as its intra DC weight, makes the pair of `matrixno`
// current (the custom pair for 0, the built-in pair of its number; any other number keeps the
// current pair) and shows the current pair in all 128 cells.
void setmatrix(guirun& g);

// Shows the custom pair in the cells, all but cell 2001.
void putmatrixcells(guirun& g);

// Reads the 128 cells into the custom pair, each through its first three characters: an empty
// cell counts as 16, a value outside 1..255 is clamped, a text that is no number (only pasting
// makes one) keeps the weight it had; the intra DC weight is 8 whatever cell 2001 holds.
void getmatrixcells(guirun& g);

// Enables or disables the editable cells (2002..2064, 2101..2164); cell 2001 is disabled either way.
void mtxenable(guirun& g, bool enable);

// The Matrix page's callback for radios 1501 (built-in) and 1502 (custom), combo 1503 and the
// adaptive-matrix check box 1507. Switching to the custom pair starts it from the built-in pair
// that the combo box names.
void matrixpage(guirun& g, dialog& d, int id, dlgevent ev);

// A cell lost the focus: every cell back into the custom pair and the custom pair shown again, so
// that a clamped or emptied cell shows its value at once; the info line's control is emptied.
void celllost(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
