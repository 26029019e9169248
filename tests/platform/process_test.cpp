/*
 * Checks the process helpers: the program folder, environment lookups with a processor-count
 * fallback and a length cap, programs run directly with their exit status returned, and power-off
 * routed to a handler the test installs and then removes.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/poweroff.h"

namespace ostrel {
namespace {

TEST(Process, ProgramFolderIsTheExecutablesFolder) {
  std::string dir = progdir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The expected folder is the build's binary folder cut at its last slash, plus "tests/".
  EXPECT_EQ(dir, std::string(OSTREL_BIN_DIR).substr(0, std::string(OSTREL_BIN_DIR).rfind('/')) + "/tests/");
}

TEST(Process, ProcessorCountStandsInForTheMissingVariable) {
  unsetenv("NUMBER_OF_PROCESSORS");
  EXPECT_EQ(envvar("NUMBER_OF_PROCESSORS"), std::to_string(onlinecpus()));
  EXPECT_GE(onlinecpus(), 1);
  setenv("NUMBER_OF_PROCESSORS", "  12", 1);
  EXPECT_EQ(envvar("NUMBER_OF_PROCESSORS"), "  12");
  setenv("NUMBER_OF_PROCESSORS", "123456789012345678901234", 1);
  // A limit of 20 cuts the 24-digit value to its first 20 characters.
  EXPECT_EQ(envvar("NUMBER_OF_PROCESSORS", 20), "12345678901234567890");
  unsetenv("NUMBER_OF_PROCESSORS");
  unsetenv("OSTREL_SURELY_UNSET");
  EXPECT_FALSE(envvar("OSTREL_SURELY_UNSET"));
}

TEST(Process, SpawnRunsAProgramWithoutAShell) {
  EXPECT_EQ(spawnwait("/bin/sh", {"sh", "-c", "exit 3"}), 3);
  // The arguments reach the program as they are: no shell interprets them.
  EXPECT_EQ(spawnwait("/bin/test", {"test", "a;b", "=", "a;b"}), 0);
  // A program that cannot be started gives -1 rather than an exit status.
  EXPECT_EQ(spawnwait("/nonexistent/program", {"program"}), -1);
}

TEST(Process, PowerOffGoesToTheRecorderInTests) {
  int calls = 0;
  setpoweroff([&] {
    ++calls;
    return calls == 1;
  });
  EXPECT_TRUE(poweroff());
  EXPECT_FALSE(poweroff());  // a refusal comes back
  EXPECT_EQ(calls, 2);
  setpoweroff(nullptr);
}

}  // namespace
}  // namespace ostrel
