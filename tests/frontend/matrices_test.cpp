// The Matrix page's pairs: the built-in tables, the names and numbers, the cells as they show and
// read the pairs, and the switch between a built-in and the custom pair.
#include "frontend/shell/matrices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/guistate.h"
#include "resources/resources.h"

namespace ostrel {
namespace {

using row8 = std::vector<int>;

// The first eight values of a 64-entry table. The tables are stored row by row, so this is the top
// row, starting with the DC value.
row8 firstrow(const matrix64& m) { return {m.begin(), m.begin() + 8}; }

TEST(BuiltinMatrices, NumbersNamesWordsAndFirstRows) {
  // Pair 15 and pair 99 both have a non-intra half whose first row is all 16s.
  const row8 flat{16, 16, 16, 16, 16, 16, 16, 16};
  // One row per built-in pair: its number, display name, lower-case word (held as iniword) and the
  // first rows of both halves.
  struct {
    int no;
    const char* name;
    const char* word;
    row8 intra, nonintra;
  } cases[] = {
      {1, "MPEG", "mpeg", {8, 16, 19, 22, 26, 27, 29, 34}, {16, 17, 18, 19, 20, 21, 22, 23}},
      {2, "QLB", "qlb", {8, 16, 19, 22, 26, 27, 29, 34}, {16, 17, 18, 19, 20, 21, 22, 23}},
      {3, "NOTCH", "notch", {8, 9, 12, 22, 26, 27, 29, 34}, {16, 18, 20, 22, 24, 26, 28, 30}},
      {4, "QV", "qv", {8, 9, 13, 20, 23, 27, 29, 34}, {16, 16, 18, 20, 22, 24, 27, 30}},
      {5, "LUTE1", "lute1", {8, 16, 19, 22, 26, 27, 29, 34}, {16, 18, 20, 22, 24, 26, 28, 30}},
      {6, "TIMBR1CD", "timbr1cd", {8, 16, 20, 23, 27, 30, 32, 34}, {17, 19, 21, 23, 25, 27, 29, 31}},
      {7, "HVSGOOD", "hvsgood", {8, 16, 16, 16, 17, 18, 21, 24}, {20, 20, 20, 20, 21, 23, 26, 30}},
      {8, "HVSBETTER", "hvsbetter", {8, 16, 16, 16, 17, 18, 21, 24}, {19, 19, 19, 19, 20, 22, 25, 29}},
      {9, "HVSBEST", "hvsbest", {8, 16, 16, 16, 17, 18, 21, 24}, {18, 18, 18, 18, 19, 21, 23, 27}},
      {10, "ELMMAT6", "elmmat6", {8, 16, 19, 22, 26, 27, 29, 34}, {16, 20, 24, 28, 32, 36, 40, 44}},
      {11, "ELMMAT7", "elmmat7", {8, 16, 19, 22, 26, 28, 32, 38}, {16, 20, 24, 28, 36, 42, 46, 52}},
      {12, "QVLOW", "qvlow", {8, 16, 17, 18, 20, 22, 26, 32}, {16, 16, 17, 18, 19, 20, 22, 24}},
      {13, "OWL1", "owl1", {8, 8, 9, 11, 13, 13, 14, 17}, {8, 8, 8, 9, 9, 9, 9, 10}},
      {14, "OWL2", "owl2", {8, 8, 9, 11, 13, 13, 14, 17}, {8, 8, 9, 10, 11, 12, 12, 12}},
      {15, "OWL3", "owl3", {8, 8, 9, 11, 13, 13, 14, 17}, flat},
      {16, "RIVELO1", "rivelo1", {8, 8, 8, 9, 11, 13, 14, 17}, {12, 12, 13, 14, 15, 16, 22, 26}},
      {17, "RIVELO2", "rivelo2", {8, 12, 13, 14, 15, 16, 19, 22}, {12, 12, 13, 14, 15, 16, 19, 22}},
      {18, "RIVELO3", "rivelo3", {8, 10, 10, 12, 13, 15, 16, 20}, {12, 14, 17, 18, 19, 20, 24, 28}},
      {99, "MPEG STANDARD", "mpegstd", {8, 16, 19, 22, 26, 27, 29, 34}, flat},
  };
  // The table must list every built-in pair, so a pair added without a row here fails at once.
  ASSERT_EQ(builtinmatrices().size(), std::size(cases));
  for (const auto& c : cases) {
    // Every number in the table must resolve through builtinpair.
    const builtinentry* e = builtinpair(c.no);
    ASSERT_NE(e, nullptr) << c.no;
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->iniword, c.word);
    EXPECT_EQ(firstrow(e->intra), c.intra) << c.name;
    EXPECT_EQ(firstrow(e->nonintra), c.nonintra) << c.name;
    // The display name maps back to the same number, so the combo box text and the stored number
    // agree.
    EXPECT_EQ(matrixnumber(c.name), c.no);
    // Every value in both halves lies in 1..255, the same range the cells clamp to.
    for (const matrix64* m : {&e->intra, &e->nonintra}) {
      for (int v : *m) {
        EXPECT_GE(v, 1) << c.name;
        EXPECT_LE(v, 255) << c.name;
      }
    }
  }
  // Numbers just beside the valid ones, and negatives, have no pair. Number 0 belongs to the
  // custom pair and is never a built-in.
  for (int no : {0, 19, 98, 100, -1}) EXPECT_EQ(builtinpair(no), nullptr) << no;
}

TEST(BuiltinMatrices, WholePairsAndTheCellsWhereNeighboursDiffer) {
  // The full QV pair (number 4), whose values grow along both rows and columns.
  const matrix64 qvintra = {8,  9,  13, 20, 23, 27, 29, 34, 9,  11, 16, 23, 26, 29, 34, 39,
                            12, 16, 21, 25, 28, 33, 39, 45, 15, 20, 25, 28, 33, 38, 44, 52,
                            19, 24, 28, 33, 38, 43, 51, 60, 23, 27, 32, 38, 42, 49, 58, 68,
                            27, 31, 37, 42, 48, 57, 67, 77, 30, 36, 41, 47, 55, 65, 76, 87};
  const matrix64 qvnonintra = {16, 16, 18, 20, 22, 24, 27, 30, 16, 17, 19, 22, 24, 27, 30, 34,
                               18, 19, 22, 24, 27, 30, 34, 39, 20, 22, 24, 27, 30, 34, 39, 45,
                               22, 24, 27, 30, 34, 39, 45, 52, 24, 27, 30, 34, 39, 45, 52, 60,
                               27, 30, 34, 39, 45, 52, 60, 69, 30, 34, 39, 45, 52, 60, 69, 79};
  EXPECT_EQ(builtinpair(4)->intra, qvintra);
  EXPECT_EQ(builtinpair(4)->nonintra, qvnonintra);
  const matrix64 rivelo2 = {12, 12, 13, 14, 15, 16, 19, 22,  12, 13, 14, 15, 16, 19, 22, 26,
                            13, 14, 15, 16, 19, 22, 26, 32,  14, 15, 16, 19, 22, 26, 32, 41,
                            15, 16, 19, 22, 26, 32, 41, 53,  16, 19, 22, 26, 32, 41, 53, 70,
                            19, 22, 26, 32, 41, 53, 70, 94,  22, 26, 32, 41, 53, 70, 94, 127};
  // RIVELO2 uses one table for both halves. The only difference is the intra DC value, which is 8
  // as in every built-in intra first row above.
  matrix64 rivelo2intra = rivelo2;
  rivelo2intra[0] = 8;
  EXPECT_EQ(builtinpair(17)->nonintra, rivelo2);
  EXPECT_EQ(builtinpair(17)->intra, rivelo2intra);

  // Pairs that share a half, and halves that differ in one cell.
  EXPECT_EQ(builtinpair(1)->intra, defaultintra);
  // LUTE1 borrows NOTCH's non-intra half. HVSBEST and HVSBETTER share an intra half, and so do
  // OWL3 and OWL2.
  EXPECT_EQ(builtinpair(5)->nonintra, builtinpair(3)->nonintra);
  EXPECT_EQ(builtinpair(9)->intra, builtinpair(8)->intra);
  EXPECT_EQ(builtinpair(15)->intra, builtinpair(14)->intra);
  // Returns, in ascending order, the indices where two tables differ. An empty result means the
  // tables are equal.
  auto differing = [](const matrix64& a, const matrix64& b) {
    std::vector<int> at;
    for (int k = 0; k < 64; ++k)
      if (a[k] != b[k]) at.push_back(k);
    return at;
  };
  // The HVSGOOD and HVSBETTER intra halves differ only at index 59 (row 8, column 4), where
  // HVSGOOD has 26.
  EXPECT_EQ(differing(builtinpair(7)->intra, builtinpair(8)->intra), std::vector<int>{59});
  EXPECT_EQ(builtinpair(7)->intra.at(59), 26);
  // The OWL1 and OWL2 intra halves differ only at index 23 (row 3, column 8), which holds 19
  // against 16.
  EXPECT_EQ(differing(builtinpair(13)->intra, builtinpair(14)->intra), std::vector<int>{23});
  EXPECT_EQ(builtinpair(13)->intra.at(23), 19);
  EXPECT_EQ(builtinpair(14)->intra.at(23), 16);
  // A single cell checked at the bottom-right corner, index 63.
  EXPECT_EQ(builtinpair(16)->intra.at(63), 94);
  // The page's own "QVLOW" pair, which is not the encoder's.
  EXPECT_EQ(std::vector<int>(builtinpair(12)->intra.begin() + 56, builtinpair(12)->intra.end()),
            (std::vector<int>{32, 36, 40, 48, 56, 72, 96, 108}));
  // Indices 56..63 are the bottom row of each QVLOW half.
  EXPECT_EQ(std::vector<int>(builtinpair(12)->nonintra.begin() + 56, builtinpair(12)->nonintra.end()),
            (std::vector<int>{24, 26, 30, 36, 40, 48, 56, 64}));
  // The page's QVLOW and OWL tables differ from the widened encoder tables of similar names, so
  // swapping one for the other fails here.
  EXPECT_NE(builtinpair(12)->intra, widen(intra_qvlow));
  EXPECT_NE(builtinpair(12)->nonintra, widen(inter_qvlow));
  EXPECT_NE(builtinpair(14)->intra, widen(intra_owl));
  EXPECT_EQ(builtinpair(18)->intra.at(63), 45);
}

TEST(BuiltinMatrices, TheComboBoxNamesEveryPairOnce) {
  auto g = std::make_unique<guirun>();
  ASSERT_TRUE(loaddialogs(*g, pavluneresources()));
  std::vector<int> numbers;
  // Maps each entry of the Matrix page's combo box back to its number, in list order.
  for (const std::string& name : g->dlg.page(107)->items(1503)) numbers.push_back(matrixnumber(name));
  // The list order is not numeric: LUTE1 (5) precedes QV (4), QVLOW (12) follows QV, and 99 comes
  // last. Each number appears exactly once.
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 5, 4, 12, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 99}));
  EXPECT_EQ(matrixnumber("QV      "), 4);  // trailing blanks do not count
  // Matching is exact apart from trailing blanks. A different case, leading blanks, a missing
  // space or extra characters all give 0.
  for (const char* other : {"", "qv", " QV", "MPEGSTD", "MPEG STANDARDX"}) EXPECT_EQ(matrixnumber(other), 0) << other;
}

class MatrixPage : public ::testing::Test {
 protected:
  // A failed load stops the test before any page access.
  void SetUp() override { ASSERT_TRUE(loaddialogs(*g, pavluneresources())); }
  dialog& page() { return *g->dlg.page(107); }
  // Reads the 64 consecutive cell controls from id first as numbers. std::stoi throws on text with
  // no leading number, so this is used only where every cell holds digits.
  std::vector<int> cells(int first) {
    std::vector<int> v;
    for (int k = 0; k < 64; ++k) v.push_back(std::stoi(page().gettext(first + k)));
    return v;
  }
  static std::vector<int> values(const matrix64& m) { return {m.begin(), m.end()}; }
  // Puts the name into the combo box and sends that control's default event, as a user's pick
  // would.
  void choose(const char* name) {
    page().settext(1503, name);
    matrixpage(*g, page(), 1503, dlgevent::deflt);
  }
  std::unique_ptr<guirun> g = std::make_unique<guirun>();
};

TEST_F(MatrixPage, SetMatrixShowsThePairOfItsNumberAndClampsTheCustomPair) {
  // Values outside 1..255 in both custom halves, plus the edge values 256 and 255.
  g->matrix.custintra.fill(300);
  g->matrix.custnonintra.fill(0);
  g->matrix.custnonintra[5] = -7;
  g->matrix.custnonintra[6] = 256;
  g->matrix.custnonintra[7] = 255;
  g->state.matrixno = 0;
  // With number 0, setmatrix clamps the custom pair into 1..255, forces the intra DC to 8 and
  // shows the custom pair in the cells.
  setmatrix(*g);
  matrix64 intra;
  intra.fill(255);
  intra[0] = 8;
  EXPECT_EQ(g->matrix.custintra, intra);
  // Traced: indices 0-4 and 8 were 0 and become 1, index 5 was -7 and becomes 1, index 6 was 256
  // and becomes 255, and index 7 stays 255.
  EXPECT_EQ(std::vector<int>(g->matrix.custnonintra.begin(), g->matrix.custnonintra.begin() + 9),
            (std::vector<int>{1, 1, 1, 1, 1, 1, 255, 255, 1}));
  // While the number is 0, the current intra half is the custom one.
  EXPECT_EQ(g->matrix.curintra, g->matrix.custintra);
  EXPECT_EQ(cells(intracell), values(intra));
  EXPECT_EQ(page().gettext(intracell), "8");
  EXPECT_EQ(page().gettext(intracell + 1), "255");

  // A built-in number replaces the cell contents with that pair.
  g->state.matrixno = 7;
  setmatrix(*g);
  EXPECT_EQ(page().gettext(2060), "26");  // row 8, column 4 of the intra half
  EXPECT_EQ(cells(nonintracell), values(builtinpair(7)->nonintra));

  // A number without a pair keeps the pair on show and still clamps the custom pair.
  g->matrix.custnonintra[0] = 999;
  // 42 names no pair.
  g->state.matrixno = 42;
  setmatrix(*g);
  EXPECT_EQ(g->matrix.custnonintra[0], 255);
  EXPECT_EQ(g->matrix.curintra, builtinpair(7)->intra);
  EXPECT_EQ(cells(intracell), values(builtinpair(7)->intra));
}

TEST_F(MatrixPage, CellsReadBackThroughTheirFirstThreeCharacters) {
  // Text typed into cell 9 of both halves, and the value the read must give.
  struct {
    const char* text;
    int value;
  } cases[] = {
      {"", 16},      {"   ", 16},   {"0", 1},     {"999", 255}, {"1000", 100}, {"300", 255},
      {"  7", 7},    {"5 ", 5},     {"12x", 33},  {"x", 33},    {"-5", 1},     {"1,2", 1},
      {"255", 255},  {"1", 1},      {"007", 7},
  };
  for (const auto& c : cases) {
    // Both halves are refilled with 33, so text that is not taken leaves 33. That is why "x" and
    // "12x" give 33. "1000" reads as its first three characters, 100; "300" and "999" clamp to
    // 255; empty or blank text gives 16; "0", "-5" and "1,2" give 1.
    g->matrix.custnonintra.fill(33);
    g->matrix.custintra.fill(33);
    page().settext(nonintracell + 9, c.text);
    page().settext(intracell + 9, c.text);
    // Every other cell holds 33, so only cell 9 differs.
    for (int k = 0; k < 64; ++k) {
      if (k != 9) {
        page().settext(intracell + k, "33");
        page().settext(nonintracell + k, "33");
      }
    }
    page().settext(intracell, "99");  // the DC cell's text is never used
    // Reads every cell except the intra DC into the custom pair.
    getmatrixcells(*g);
    EXPECT_EQ(g->matrix.custnonintra[9], c.value) << "'" << c.text << "'";
    EXPECT_EQ(g->matrix.custintra[9], c.value) << "'" << c.text << "'";
    // The intra DC stays 8 whatever its cell says.
    EXPECT_EQ(g->matrix.custintra[0], 8);
    // Cell 10 keeps 33, so each read touches only its own index.
    EXPECT_EQ(g->matrix.custnonintra[10], 33);
  }
}

TEST_F(MatrixPage, PutCellsLeavesTheDcCellAndEnableNeverEnablesIt) {
  // A marker in the intra DC cell that putmatrixcells must leave in place.
  page().settext(intracell, "x");
  for (int k = 0; k < 64; ++k) {
    g->matrix.custintra[k] = 100 + k;
    g->matrix.custnonintra[k] = 10 + k;
  }
  // The intra cells get 100+k and the non-intra cells 10+k, so index 63 shows 163 and 73, and the
  // non-intra DC shows 10.
  putmatrixcells(*g);
  EXPECT_EQ(page().gettext(intracell), "x");
  EXPECT_EQ(page().gettext(intracell + 63), "163");
  EXPECT_EQ(page().gettext(nonintracell), "10");
  EXPECT_EQ(page().gettext(nonintracell + 63), "73");

  // Turned on, off and on again, so the result cannot depend on the previous state. The intra DC
  // cell stays disabled each time, and every other cell follows the flag.
  for (bool on : {true, false, true}) {
    mtxenable(*g, on);
    EXPECT_FALSE(page().enabled(intracell));
    for (int k = 1; k < 64; ++k) ASSERT_EQ(page().enabled(intracell + k), on) << k;
    for (int k = 0; k < 64; ++k) ASSERT_EQ(page().enabled(nonintracell + k), on) << k;
  }
}

TEST_F(MatrixPage, ChoosingANameAndSwitchingToTheCustomPair) {
  choose("MPEG STANDARD");
  EXPECT_EQ(g->state.matrixno, 99);
  // MPEG STANDARD's non-intra half is 16 throughout, and its intra half is the default table.
  EXPECT_EQ(cells(nonintracell), std::vector<int>(64, 16));
  EXPECT_EQ(cells(intracell), values(defaultintra));
  choose("QV");  // the fifth name is pair 4
  EXPECT_EQ(g->state.matrixno, 4);
  choose("OWL2");
  EXPECT_EQ(g->state.matrixno, 14);
  // While a built-in pair is chosen, the cells cannot be edited.
  EXPECT_FALSE(page().enabled(intracell + 1));

  // To the custom pair: it starts as the pair the combo box names, the cells stay and open up.
  matrixpage(*g, page(), 1502, dlgevent::deflt);
  EXPECT_EQ(g->state.matrixno, 0);
  // The custom pair is copied from OWL2, the pair the combo box names.
  EXPECT_EQ(g->matrix.custintra, builtinpair(14)->intra);
  EXPECT_EQ(g->matrix.custnonintra, builtinpair(14)->nonintra);
  EXPECT_EQ(cells(intracell), values(builtinpair(14)->intra));
  EXPECT_TRUE(page().enabled(intracell + 1));
  EXPECT_FALSE(page().enabled(intracell));
  // The combo box is disabled, while 1504, 1505 and 1506 become enabled.
  EXPECT_FALSE(page().enabled(1503));
  for (int b : {1504, 1505, 1506}) EXPECT_TRUE(page().enabled(b)) << b;
  EXPECT_EQ(rtrim(g->infoline),
            " custom matrix activated, load/save your favorite matrix (mtx or cqm format) or create your own matrix");

  // An edit lands in the custom pair when the cell loses the focus; clamped at once.
  page().settext(nonintracell + 3, "300");
  // celllost reads the cell that lost focus, clamps 300 to 255 in the custom pair and writes 255
  // back into the cell.
  celllost(*g, page(), nonintracell + 3, dlgevent::lostfocus);
  EXPECT_EQ(g->matrix.custnonintra[3], 255);
  EXPECT_EQ(page().gettext(nonintracell + 3), "255");
  // Empty text reads as 16, and 16 is written back.
  page().settext(intracell + 2, "");
  celllost(*g, page(), intracell + 2, dlgevent::lostfocus);
  EXPECT_EQ(page().gettext(intracell + 2), "16");
  EXPECT_EQ(g->dlg.main->gettext(ctl_infoline), "");  // the control emptied
  EXPECT_NE(rtrim(g->infoline), "");                   // the line itself kept

  // Built-in and back: the custom pair starts anew from the named pair, the edits are gone.
  matrixpage(*g, page(), 1501, dlgevent::deflt);
  EXPECT_EQ(g->state.matrixno, 14);
  EXPECT_EQ(g->matrix.custnonintra[3], 255);  // switching to built-in leaves the custom pair
  EXPECT_TRUE(page().enabled(1503));
  for (int b : {1504, 1505, 1506}) EXPECT_FALSE(page().enabled(b)) << b;
  EXPECT_FALSE(page().enabled(nonintracell));
  EXPECT_EQ(rtrim(g->infoline), " built in matrix activated, just pick one of the matrices in the combo box");
  // Switching to custom again copies OWL2 once more, so the 255 edit is lost.
  matrixpage(*g, page(), 1502, dlgevent::deflt);
  EXPECT_EQ(g->matrix.custnonintra, builtinpair(14)->nonintra);
  EXPECT_EQ(g->matrix.custintra, builtinpair(14)->intra);
}

TEST_F(MatrixPage, AComboTextWithoutANameChoosesMpegAndKeepsTheCustomPair) {
  page().settext(1503, "none of them");  // selects no entry: the combo's text is empty
  matrixpage(*g, page(), 1503, dlgevent::deflt);
  // Combo text that names no pair falls back to pair 1.
  EXPECT_EQ(g->state.matrixno, 1);
  g->matrix.custintra[5] = 77;
  // With no named pair, the switch to custom copies nothing, so the edit at index 5 survives and
  // is shown.
  matrixpage(*g, page(), 1502, dlgevent::deflt);
  EXPECT_EQ(g->state.matrixno, 0);
  EXPECT_EQ(g->matrix.custintra[5], 77);
  EXPECT_EQ(page().gettext(intracell + 5), "77");
}

TEST_F(MatrixPage, TheAdaptiveMatrixBoxAndTheDcCell) {
  // The info line follows the checkbox state at the moment its event is sent.
  page().setchecked(1507, true);
  matrixpage(*g, page(), 1507, dlgevent::deflt);
  EXPECT_EQ(rtrim(g->infoline), " adaptive matrix turned on, matrix.dll should be present");
  page().setchecked(1507, false);
  matrixpage(*g, page(), 1507, dlgevent::deflt);
  EXPECT_EQ(rtrim(g->infoline), " adaptive matrix turned off");

  // Leaving the DC cell reads nothing.
  g->matrix.custnonintra[0] = 40;
  page().settext(nonintracell, "");
  celllost(*g, page(), intracell, dlgevent::lostfocus);
  // It stays 40, so losing focus on the intra DC cell does not read the other half's cells either.
  EXPECT_EQ(g->matrix.custnonintra[0], 40);
}

}  // namespace
}  // namespace ostrel
