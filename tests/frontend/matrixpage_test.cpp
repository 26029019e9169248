// The Matrix page played by the user on the headless model: names to pairs, the switch to the
// custom pair and back, the cells' clamps, the adaptive matrix.
#include <gtest/gtest.h>

#include "tests/frontend/pagescript.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

// Each case gives a description, an empty start, the user's actions on page 107 and the expected
// outcome. The intra cells run from 2001 and the non-intra cells from 2101.
TEST(MatrixPageScript, NamesCellsAndTheCustomPair) {
  // Each case that needs the custom pair clicks 1502 itself. Cell 2010 returns to the named pair's
  // value after built-in and custom again, showing the edit to 200 is discarded.
  const pagecase cases[] = {
      {"the MPEG standard pair", {}, {pick(107, 1503, "MPEG STANDARD")},
       {value(&guistate::matrixno, 99), text(107, 2101, "16"), text(107, 2164, "16"), text(107, 2064, "83"),
        disabled(107, 2002)}},
      {"QV after it is pair 4, the fifth name", {}, {pick(107, 1503, "MPEG STANDARD"), pick(107, 1503, "QV")},
       {value(&guistate::matrixno, 4), text(107, 2002, "9"), text(107, 2164, "79")}},
      {"the custom pair starts from the named one",
       {},
       {pick(107, 1503, "OWL2"), click(107, 1502)},
       {value(&guistate::matrixno, 0), text(107, 2024, "16"), text(107, 2001, "8"), disabled(107, 2001),
        enabled(107, 2002), enabled(107, 2164), disabled(107, 1503), enabled(107, 1504),
        info(" custom matrix activated, load/save your favorite matrix (mtx or cqm format) or create your own "
             "matrix")}},
      {"cells clamped when they lose the focus",
       {},
       {click(107, 1502), enter(107, 2010, "300"), enter(107, 2110, "0"), enter(107, 2111, "")},
       {text(107, 2010, "255"), text(107, 2110, "1"), text(107, 2111, "16"), info("")}},
      {"built-in and custom again start the custom pair anew",
       {},
       {click(107, 1502), enter(107, 2010, "200"), click(107, 1501), click(107, 1502)},
       {text(107, 2010, "16"), value(&guistate::matrixno, 0)}},
      {"built-in again", {}, {click(107, 1502), click(107, 1501)},
       {value(&guistate::matrixno, 1), disabled(107, 2002), enabled(107, 1503), disabled(107, 1505),
        info(" built in matrix activated, just pick one of the matrices in the combo box")}},
      {"the adaptive matrix", {}, {click(107, 1507)}, {info(" adaptive matrix turned on, matrix.dll should be present")}},
  };
  // Plays each case's actions, then checks its expectations.
  for (const pagecase& c : cases) runcase(c);
}

}  // namespace
}  // namespace ostrel
