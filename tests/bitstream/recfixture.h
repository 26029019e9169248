// A silent run with a work file on one unit and a log, for the record layers of the database and
// the lossless file: the fatal file errors show nothing and return at once, and their log lines,
// flag and command can be looked at.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "encoder/core/encrun.h"
#include "encoder/core/jobstate.h"
#include "tests/support/testutil.h"

namespace ostrel::testkit {

class recrun {
 public:
  recrun(encunit unit, int reclen) : unit_(unit), reclen_(reclen) {
    run = std::make_unique<encrun>();
    EXPECT_TRUE(run->files[unit].open(name(), openmode::directnew, reclen));
    EXPECT_TRUE(run->files[encunit::log].open(dir / "log.txt", openmode::create));
    run->flags.haslog = true;
  }

  std::string name() const { return dir / "work.bin"; }
  file& unit() { return run->files[unit_]; }

  // The work file's bytes (the unit stays open).
  std::vector<uint8_t> bytes() const {
    std::ifstream in(name(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Replaces the work file's contents and opens the unit on it again.
  void setbytes(const std::vector<uint8_t>& b) {
    unit().close();
    {
      std::ofstream out(name(), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    ASSERT_TRUE(unit().open(name(), openmode::direct, reclen_));
  }

  // Opens the unit on a device that refuses every write (a full disk).
  void fulldisk() {
    unit().close();
    ASSERT_TRUE(unit().open("/dev/full", openmode::direct, reclen_));
  }

  // The log's text so far.
  std::string log() {
    run->files[encunit::log].close();
    std::ifstream in(dir / "log.txt");
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    run->files[encunit::log].open(dir / "log.txt", openmode::append);
    return text;
  }

  // The run went down the fatal-file-error path.
  bool fatal() const { return run->flags.fatalio.load() && run->job.command() == cmd_fatal; }

  tempdir dir;
  std::unique_ptr<encrun> run;

 private:
  encunit unit_;
  int reclen_;
};

}  // namespace ostrel::testkit
