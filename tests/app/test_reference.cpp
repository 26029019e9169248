// The reference of options and keywords (docs/reference.md, linked from the README) against the
// program's own tables: every option word of the command line and every keyword of the settings
// file has its one line there, and the reference names nothing the program does not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/app/cmdline.h"
#include "encoder/app/findini.h"
#include "encoder/app/settings.h"

namespace ostrel::reftest {
namespace {

std::string readtext(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The cells of a table row "| a | b | c |", trimmed; none for a line that is no row.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  if (!line.starts_with('|')) return out;
  std::string cell;
  for (std::size_t k = 1; k < line.size(); ++k) {
    if (line[k] != '|') {
      cell += line[k];
      continue;
    }
    const std::size_t b = cell.find_first_not_of(' ');
    const std::size_t e = cell.find_last_not_of(' ');
    out.push_back(b == std::string::npos ? std::string() : cell.substr(b, e - b + 1));
    cell.clear();
  }
  return out;
}

struct docrow {
  int line;
  std::vector<std::string> cells;
};

// The rows of the table under the heading `heading` ("## ..."), by the word of their first cell
// (written in backticks); rows whose first cell is no such word (the header) are left out. A word
// listed twice is kept twice, under its line numbers.
std::multimap<std::string, docrow> tablerows(const std::string& text, const std::string& heading) {
  std::multimap<std::string, docrow> rows;
  std::istringstream in(text);
  std::string line;
  bool inside = false;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.starts_with("## ")) inside = line == heading;
    if (!inside) continue;
    std::vector<std::string> c = cells(line);
    if (c.empty() || c[0].size() < 3 || c[0].front() != '`' || c[0].back() != '`') continue;
    std::string word = c[0].substr(1, c[0].size() - 2);
    rows.emplace(word, docrow{n, std::move(c)});
  }
  return rows;
}

// Checks one table against the program's words: each word once, with a value, a default and what
// it does; nothing else.
void checktable(const std::string& heading, std::vector<std::string_view> program) {
  SCOPED_TRACE(heading);
  const std::string text = readtext(OSTREL_SOURCE_DIR "/docs/reference.md");
  ASSERT_FALSE(text.empty()) << "docs/reference.md cannot be read";
  const std::multimap<std::string, docrow> rows = tablerows(text, heading);
  const std::set<std::string> known(program.begin(), program.end());
  for (std::string_view w : program) {
    const std::string word(w);
    EXPECT_EQ(rows.count(word), 1u) << word << ": not in the reference once";
  }
  for (const auto& [word, row] : rows) {
    EXPECT_TRUE(known.contains(word)) << "line " << row.line << ": " << word << " is unknown to the program";
    ASSERT_EQ(row.cells.size(), 4u) << "line " << row.line << ": " << word << " needs four cells";
    for (std::size_t k = 1; k < 4; ++k)
      EXPECT_FALSE(row.cells[k].empty()) << "line " << row.line << ": " << word << ", cell " << k + 1;
  }
}

TEST(Reference, EveryOptionOfTheCommandLineHasItsLine) {
  const std::vector<std::string_view> words = optionwords();
  EXPECT_EQ(words.size(), 47u);
  checktable("## Command-line options", words);
}

TEST(Reference, EveryKeywordOfTheSettingsFileHasItsLine) {
  std::vector<std::string_view> words = inikeywords();
  EXPECT_EQ(words.size(), 67u);
  words.push_back(silentkeyword);  // read by the run-kind probe, not by the settings reader
  checktable("## Settings-file keywords", words);
}

TEST(Reference, TheReadmeLinksTheReference) {
  const std::string readme = readtext(OSTREL_SOURCE_DIR "/README.md");
  EXPECT_NE(readme.find("(docs/reference.md)"), std::string::npos);
}

// The parse itself: a word missing from a table, one the program does not know and one listed
// twice are each found.
TEST(Reference, TheTableParseFindsWordsByTheirFirstCell) {
  const std::string text =
      "## Command-line options\n\n| option | value | default | what it does |\n|---|---|---|---|\n"
      "| `-i` | file | none | input |\n| `-zz` | x | y | z |\n| `-i` | file | none | again |\n"
      "## Settings-file keywords\n| `*CQ` | q | 5 | cq |\n";
  const auto rows = tablerows(text, "## Command-line options");
  EXPECT_EQ(rows.count("-i"), 2u);
  EXPECT_EQ(rows.count("-zz"), 1u);
  EXPECT_EQ(rows.count("*CQ"), 0u);
  EXPECT_EQ(rows.count("option"), 0u);
  EXPECT_EQ(rows.find("-zz")->second.cells.size(), 4u);
  EXPECT_EQ(rows.find("-zz")->second.line, 6);
  EXPECT_EQ(tablerows(text, "## Settings-file keywords").count("*CQ"), 1u);
}

}  // namespace
}  // namespace ostrel::reftest
