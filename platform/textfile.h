// Reading a file that is meant to hold text (settings, scripts, projects, chapter lists): only a
// regular file is read, and never more than the format's limit.
//
// A device (/dev/zero, a terminal), a pipe or a folder would make a reader wait for ever or read
// without end; they are refused before a byte is read, and the open itself never waits (a pipe
// without a writer would block an ordinary open). Kept free of the rest of the platform layer, so
// that the frame-server libraries can use it too.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

// Opens `name` for reading without waiting; -1 (and `why`, a short reason such as "no such
// file" or "not a regular file") unless it is a regular file; where the open itself failed, errno
// is its reason. The descriptor reads normally (blocking) and is closed on exec.
int openregular(const std::string& name, std::string& why);

// Reads the whole of the regular file `name` into `text`; false with `why` when it cannot be
// opened as a regular file, cannot be read, or holds more than `limit` bytes.
bool readtextfile(const std::string& name, std::size_t limit, std::string& text, std::string& why);

}  // namespace ostrel
