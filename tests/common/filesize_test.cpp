/*
 * Tests filesize on a file made in a temporary folder, where trailing blanks or a NUL after the
 * name are ignored and a missing path, a folder or a removed file all give 0.
 */
#include "common/filesize.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/testutil.h"

namespace ostrel {
namespace {

TEST(FileSize, NamedFileWithBlanksAndNul) {
  tempdir dir;
  std::string name = dir / "clip.m2v";
  {
    std::ofstream f(name, std::ios::binary);
    f << std::string(12345, 'x');
  }
  EXPECT_EQ(filesize(name), 12345);
  EXPECT_EQ(filesize(name + "    "), 12345);
  // The length 4 keeps the NUL in the string, whereas a plain literal would end at it.
  EXPECT_EQ(filesize(name + std::string("\0   ", 4)), 12345);
  EXPECT_EQ(filesize(name + ".missing"), 0);
  EXPECT_EQ(filesize(dir.path()), 0);  // a folder is not a file
  std::remove(name.c_str());
  EXPECT_EQ(filesize(name), 0);
}

}  // namespace
}  // namespace ostrel
