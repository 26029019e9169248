// Matrix files: the exact bytes of both exports, round trips, the free text form, the kinds by
// name ending, and files that fail to import while the custom pair stays as it was.
#include "frontend/shell/matfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frontend/shell/guistate.h"
#include "tests/frontend/fileutil.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using testing::info;
using testing::put;
using testing::slurp;

matrix64 randompair(std::mt19937& rng) {
  // Weights from 1 to 255 fit one byte each, so the same pairs can round-trip through the 128-byte
  // binary form.
  std::uniform_int_distribution<int> w(1, 255);
  matrix64 m{};
  for (int& v : m) v = w(rng);
  return m;
}

// Weights `from`..63 as text: `perline` values a line, lines ended by `eol`.
std::string astext(const matrix64& m, int perline, const std::string& eol, std::size_t from = 0) {
  std::string s;
  for (std::size_t k = from; k < 64; ++k) {
    s += std::to_string(m[k]);
    // The line break comes after every index k with (k + 1) a multiple of `perline`, counted from
    // index 0 even when `from` is above 0. With from = 1 and 8 a line, the first line therefore
    // holds 7 values. With 5 a line, 64 is not a multiple, so the text ends in a blank, not `eol`.
    s += (k + 1) % static_cast<std::size_t>(perline) == 0 ? eol : std::string(" ");
  }
  return s;
}

TEST(MatrixFiles, ExportsOfTheStartUpPair) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  g->paths.mtxname = dir / "start.mtx";
  ASSERT_TRUE(writemtx(*g));
  std::vector<std::string> lines;
  const std::string text = slurp(g->paths.mtxname);
  // The split needs a CR LF after every line, the last included; any text after the final CR LF
  // would fail the assertion.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // 8 intra lines, one empty line, then 8 non-intra lines, each value right-aligned in four
  // columns.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "   8  16  19  22  26  27  29  34");
  EXPECT_EQ(lines[7], "  27  29  35  38  46  56  69  83");
  EXPECT_EQ(lines[8], "");
  for (std::size_t l = 9; l < 17; ++l) EXPECT_EQ(lines[l], "  16  16  16  16  16  16  16  16") << l;

  g->paths.mtxname = dir / "start.cqm";
  ASSERT_TRUE(writecqm(*g));
  const std::string bytes = slurp(g->paths.mtxname);
  ASSERT_EQ(bytes.size(), 128u);
  // Compared as unsigned bytes, so weights above 127 would not read as negative.
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(static_cast<uint8_t>(bytes[k]), defaultintra[k]) << k;
  EXPECT_EQ(bytes.substr(64), std::string(64, '\x10'));
}

TEST(MatrixFiles, BothFormsRoundTrip) {
  std::mt19937 rng(31);
  tempdir dir;
  for (const char* name : {"pair.mtx", "pair.cqm", "PAIR.MTX", "Pair.Cqm"}) {
    const matrix64 intra = randompair(rng), nonintra = randompair(rng);
    // The writer is chosen by the name's ending in either case. Reading back "Pair.Cqm" correctly
    // means loadmatrix also recognises the ending whatever its case.
    ASSERT_TRUE((std::string(name).ends_with("tx") || std::string(name).ends_with("TX")
                     ? savemtx(dir / name, intra, nonintra)
                     : savecqm(dir / name, intra, nonintra))
                    .ok);
    matrix64 a{}, b{};
    const filereport r = loadmatrix(dir / name, a, b);
    EXPECT_TRUE(r.ok) << name;
    EXPECT_EQ(a, intra) << name;
    EXPECT_EQ(b, nonintra) << name;
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, " matrix file successfully read");
  }
}

TEST(MatrixFiles, ImportAsATable) {
  std::mt19937 rng(9);
  const matrix64 intra = randompair(rng), nonintra = randompair(rng);
  matrix64 zeros{};
  // 300 is kept as read in the text form (see the "values are taken as read" case), so no range
  // check applies there.
  zeros[5] = 300;
  std::string cqm(200, '\x07');
  // The 200-byte binary file starts with a 0 byte; only its first 128 bytes are read, giving intra
  // 0 then 7s and a non-intra of all 7s.
  cqm[0] = '\0';
  matrix64 sevens{};
  sevens.fill(7);
  matrix64 sevens0 = sevens;
  sevens0[0] = 0;
  const std::string noread = "error reading matrix file";
  struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string text;  // empty: read
    matrix64 intra, nonintra;
  } cases[] = {
      {"16 lines, no empty line", "a.mtx", astext(intra, 8, "\n") + astext(nonintra, 8, "\n"), "", intra, nonintra},
      {"commas, CR LF, blank lines", "a.mtx", "\r\n" + astext(intra, 5, ",\r\n") + "\r\n\r\n" + astext(nonintra, 64, "\r\n"),
       "", intra, nonintra},
      {"the rest of the 64th intra value's line is skipped", "a.mtx",
       astext(intra, 64, " 1 2 3\n") + astext(nonintra, 8, "\n"), "", intra, nonintra},
      {"values are taken as read", "a.mtx", astext(zeros, 8, "\n") + astext(zeros, 8, "\n"), "", zeros, zeros},
      {"a longer cqm file: its first 128 bytes", "a.cqm", cqm, "", sevens0, sevens},
      {"all 128 on one line", "a.mtx", astext(intra, 64, " ") + astext(nonintra, 64, "\n"), noread, {}, {}},
      {"63 + 64 values", "a.mtx", astext(intra, 8, "\n", 1) + astext(nonintra, 8, "\n"), noread, {}, {}},
      {"64 + 63 values", "a.mtx", astext(intra, 8, "\n") + astext(nonintra, 8, "\n", 1), noread, {}, {}},
      {"a word among the values", "a.mtx", "8 16 x\n", noread, {}, {}},
      {"a value beyond int32", "a.mtx", "8 99999999999\n", noread, {}, {}},
      {"an empty text file", "a.mtx", "", noread, {}, {}},
      {"a binary file named mtx", "a.mtx", std::string(128, '\0'), noread, {}, {}},
      {"a line over 512 characters", "a.mtx", "8" + std::string(600, ' ') + "9\n", noread, {}, {}},
      {"a short cqm file", "a.cqm", std::string(127, '\x10'), noread, {}, {}},
      {"an empty cqm file", "a.cqm", "", noread, {}, {}},
      {"another ending", "a.txt", astext(intra, 8, "\n") + astext(nonintra, 8, "\n"), "unknown format matrix file",
       {}, {}},
      {"no ending at all", "mt", "", "unknown format matrix file", {}, {}},
  };
  tempdir dir;
  for (const auto& c : cases) {
    auto g = std::make_unique<guirun>();
    // The start-up custom pair is kept, so a failed import can be checked to leave it as it was.
    const matrix64 before = g->matrix.custintra, beforenon = g->matrix.custnonintra;
    g->paths.mtxname = dir / c.name;
    put(g->paths.mtxname, c.bytes);
    const bool ok = readmatrix(*g);
    EXPECT_EQ(ok, c.text.empty()) << c.what;
    EXPECT_EQ(info(*g), c.text) << c.what;
    // On success the pair matches the case's expected weights; on any failure both matrices equal
    // their values from before.
    EXPECT_EQ(g->matrix.custintra, ok ? c.intra : before) << c.what;
    EXPECT_EQ(g->matrix.custnonintra, ok ? c.nonintra : beforenon) << c.what;
  }
}

TEST(MatrixFiles, MissingFilesAndFolders) {
  tempdir dir;
  struct {
    std::string name;
    const char* text;
  } cases[] = {
      {dir / "gone.mtx", "error reading matrix file"},
      {dir / "gone.cqm", "error reading matrix file"},
      {dir.path() + "sub.mtx", "error opening matrix file"},
      {dir.path() + "sub.cqm", "error opening matrix file"},
  };
  std::filesystem::create_directory(dir / "sub.mtx");
  std::filesystem::create_directory(dir / "sub.cqm");
  for (const auto& c : cases) {
    matrix64 a{}, b{};
    const filereport r = loadmatrix(c.name, a, b);
    EXPECT_FALSE(r.ok) << c.name;
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].text, c.text) << c.name;
    // A failed load leaves the caller's output matrices all zero, exactly as they were passed in.
    EXPECT_EQ(a, matrix64{});
  }
}

TEST(MatrixFiles, ACqmWeightOfZeroIsCorrectedWhenThePairIsShown) {
  tempdir dir;
  auto g = std::make_unique<guirun>();
  std::string bytes(128, '\x20');
  bytes[0] = '\0';
  bytes[9] = '\0';
  g->paths.mtxname = dir / "zero.cqm";
  put(g->paths.mtxname, bytes);
  ASSERT_TRUE(readmatrix(*g));
  // A zero byte is stored in the custom pair unchanged.
  EXPECT_EQ(g->matrix.custintra[0], 0);
  g->state.matrixno = 0;
  setmatrix(*g);
  // With matrixno 0, setmatrix fills curintra from the custom weights and corrects the zeros
  // there: 0 becomes 8 at index 0 and 1 at index 9, while 32 passes through unchanged.
  EXPECT_EQ(g->matrix.curintra[0], 8);
  EXPECT_EQ(g->matrix.curintra[9], 1);
  EXPECT_EQ(g->matrix.curintra[1], 32);
}

}  // namespace
}  // namespace ostrel
