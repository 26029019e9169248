// The reader as a thread: its failed-fetch texts reach the info line and the log while the loop's
// thread writes its own lines, and every log line arrives whole.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/framesource/readbench.h"

namespace ostrel {
namespace {

using namespace readkit;

TEST(readsrc1, reader_thread_reports_beside_the_loop) {
  readbench r(small(40, 36), true);
  test::tempdir dir;
  ASSERT_TRUE(r.h.run.files[encunit::log].open(dir.file("log.txt"), openmode::append));
  r.src.make = numberpic;
  r.src.failing = {2, 9, 17, 30, 35};
  readjob job;
  job.stopslot = 40;
  job.framesleft = 36;
  std::thread reader([&] { readsrc1(r.env, r.pc, job); });
  for (int i = 0; i < 200; ++i) {
    r.h.run.files[encunit::log].writeline(" loop line " + std::to_string(i));
    r.h.run.job.showinfo(" loop info " + std::to_string(i));
  }
  reader.join();
  ASSERT_TRUE(r.h.run.files[encunit::log].close());
  EXPECT_EQ(r.b.mem.ring.nextframe, 36);

  std::ifstream in(dir.file("log.txt"));
  std::string line;
  int loop = 0;
  std::vector<std::string> errs;
  while (std::getline(in, line)) {
    if (line.rfind(" loop line ", 0) == 0)
      ++loop;
    else
      errs.push_back(line);
  }
  EXPECT_EQ(loop, 200);
  const std::vector<std::string> want = {fetcherrlog(1, 2), fetcherrlog(1, 9), fetcherrlog(1, 17),
                                         fetcherrlog(1, 30), fetcherrlog(1, 35)};
  EXPECT_EQ(errs, want);
  int shown = 0;
  for (const auto& t : r.h.texts()) shown += t.text.rfind(" pass 1, Avisynth error in frame", 0) == 0;
  EXPECT_EQ(shown, 5);
}

}  // namespace
}  // namespace ostrel
