// The running process: its program folder, its environment, the processors, and starting
// another program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The full path of the running program's file (from /proc/self/exe); empty when the system does
// not tell.
std::string progpath();

// The folder of the running program's file, with its trailing '/' (from /proc/self/exe).
// Empty when the system does not tell.
std::string progdir();

// Process priority classes, by the values the Windows platform gives them.
inline constexpr int pclass_idle = 0x40;
inline constexpr int pclass_belownormal = 0x4000;
inline constexpr int pclass_normal = 0x20;
inline constexpr int pclass_abovenormal = 0x8000;

// Gives the process one of the four classes, best effort: every thread of the process gets the
// class's nice level (idle 19, below normal 10, normal 0, above normal -5), and threads created
// later inherit it from their creator. Raising a priority needs a privilege; a refusal is
// ignored. False for a value that is no class, or when some thread could not be changed.
bool setprocpriority(int pclass);

// Whether this process may raise its threads to the nice level `nice` (the above-normal class
// is -5): with the privilege to set any nice level (CAP_SYS_NICE, which root holds) or with a
// nice limit (RLIMIT_NICE) that reaches it. A level of 0 or more needs nothing: the encoder
// starts at 0.
bool mayraisepriority(int nice);

// The same from the facts it rests on: the effective capability set (a bit per capability) and
// the soft nice limit (the lowest level allowed is 20 less the limit).
bool mayraisepriority(int nice, uint64_t capeff, uint64_t nicelimit);

// The value of an environment variable, at most `maxlen` characters; nothing when it is not set.
// "NUMBER_OF_PROCESSORS", which Linux does not set, stands for the count of online processors
// when the environment lacks it.
std::optional<std::string> envvar(const std::string& name, std::size_t maxlen = 32767);

// Online processors (at least 1).
int onlinecpus();

// Bytes of physical memory of the machine (the largest value when it cannot be asked).
std::uint64_t physicalmemory();

// Starts the program at the absolute path `path` with the arguments `args` (args[0] is the
// program's name as it sees it) without a shell, and waits for it. The exit status, or -1 when it
// could not be started or did not exit normally.
int spawnwait(const std::string& path, const std::vector<std::string>& args);

// A program started to run on its own, as a user would start it: by the absolute path, without
// a shell, in its own session (no controlling terminal), with the caller's environment and
// working folder, standard input from /dev/null, standard output and error as the caller's, and
// no other descriptor of the caller (whether or not it was marked close-on-exec). Its end is
// awaited with waitfor(), which also reaps it.
class childprocess {
 public:
  // Starts `path` with the arguments `args` (args[0] is the program's name as it sees it);
  // nullptr when it could not be started (not there, not executable, no resources).
  static std::unique_ptr<childprocess> start(const std::string& path, const std::vector<std::string>& args);
  ~childprocess();
  childprocess(const childprocess&) = delete;
  childprocess& operator=(const childprocess&) = delete;

  int pid() const { return pid_; }
  // Waits at most ms milliseconds for the program's end; true once it has ended. Any thread, one
  // at a time.
  bool waitfor(int ms);
  // The program's exit code once waitfor() said it ended (0..255); -1 when a signal ended it or
  // while it runs.
  int exitcode() const { return exitcode_; }

 private:
  childprocess(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  int pid_;
  int pidfd_;          // -1 where the system has none: the end is then polled
  bool ended_ = false;
  int exitcode_ = -1;
};

}  // namespace ostrel
