// Files the front-end exports, read by the encoder where the encoder reads them too: a chapter
// file through the encoder's -chapter reader, and an exported text matrix as the settings file's
// custom matrix. Both must give the encoder what the front-end holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/zeroalloc.h"
#include "encoder/app/chapfile.h"
#include "encoder/core/records.h"
#include "encoder/app/settings.h"
#include "frontend/preview/chapfiles.h"
#include "frontend/shell/matfiles.h"
#include "platform/files.h"
#include "tests/frontend/fileutil.h"
#include "tests/support/testutil.h"

namespace ostrel {
namespace {

using testing::put;
using testing::slurp;

TEST(FileRound, ChapterFilesReadTheSameInTheEncoder) {
  std::mt19937 rng(108);
  std::uniform_int_distribution<int> frame(0, chaplist::capacity - 1);
  std::vector<int> random(300);
  for (int& f : random) f = frame(rng);
  std::sort(random.begin(), random.end());
  const std::vector<std::vector<int>> lists = {
      {0, 25, 1000}, {0}, {7}, {5, 5, 9}, {0, 1, 2, 3, 639998, 639999}, random,
  };
  tempdir dir;
  for (const auto& frames : lists) {
    auto list = std::make_unique<chaplist>();
    std::copy(frames.begin(), frames.end(), list->frame.begin());
    list->count = static_cast<int>(frames.size());
    const std::string name = dir / "film.chp";
    ASSERT_TRUE(savechapters(name, *list).ok);

    file unit;
    zvector<uint8_t> flags(static_cast<std::size_t>(chaplist::capacity));
    std::string why;
    ASSERT_EQ(readchapfile(unit, name, flags, why), 0) << why;
    std::set<int> marked;
    for (std::size_t f = 0; f < flags.size(); ++f)
      if (flags[f]) marked.insert(static_cast<int>(f));
    EXPECT_EQ(marked, std::set<int>(frames.begin(), frames.end()));

    // And the front-end reads its own file back as it was.
    auto back = std::make_unique<chaplist>();
    ASSERT_TRUE(loadchapters(name, *back, chaplist::capacity).ok);
    EXPECT_EQ(std::vector<int>(back->frame.begin(), back->frame.begin() + back->count), frames);
  }
}

TEST(FileRound, AnExportedMatrixIsTheEncodersCustomMatrix) {
  std::mt19937 rng(209);
  std::uniform_int_distribution<int> weight(1, 255);
  tempdir dir;
  for (int round = 0; round < 4; ++round) {
    matrix64 intra{}, nonintra{};
    for (int& v : intra) v = weight(rng);
    for (int& v : nonintra) v = weight(rng);
    if (round == 0) intra.fill(255), nonintra.fill(1);
    ASSERT_TRUE(savemtx(dir / "pair.mtx", intra, nonintra).ok);
    put(dir / "QV.ini", "*BITRATE 5000\r\n*CUSTOMMATRIX\r\n" + slurp(dir / "pair.mtx") + "*BIAS 37\r\n");

    auto s = std::make_unique<encsettings>();
    encflags f;
    encpaths p;
    stagerec rec;
    p.inifile = dir / "QV.ini";
    readini(rec, *s, f, p);
    ASSERT_EQ(rec.result, 0) << rec.detail;
    EXPECT_EQ(s->matrixid, custommatrix);
    EXPECT_EQ(s->custintra, intra);
    EXPECT_EQ(s->custinter, nonintra);
    EXPECT_EQ(s->bias, 37) << "the line after the matrix is read as a line of its own";
  }
}

}  // namespace
}  // namespace ostrel
