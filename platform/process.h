// The running process: its program folder, its environment, the processors, and starting
// another program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The folder of the running program's file, with its trailing '/' (from /proc/self/exe).
// Empty when the system does not tell.
std::string progdir();

// The value of an environment variable, at most `maxlen` characters; nothing when it is not set.
// "NUMBER_OF_PROCESSORS", which Linux does not set, stands for the count of online processors
// when the environment lacks it.
std::optional<std::string> envvar(const std::string& name, std::size_t maxlen = 32767);

// Online processors (at least 1).
int onlinecpus();

// Starts the program at the absolute path `path` with the arguments `args` (args[0] is the
// program's name as it sees it) without a shell, and waits for it. The exit status, or -1 when it
// could not be started or did not exit normally.
int spawnwait(const std::string& path, const std::vector<std::string>& args);

}  // namespace ostrel
