// The process's open files against its limit of open files: whether more fit under it, and where
// one more does not, the numbers that say so. Kept free of the rest of the platform layer, as
// textfile.h is, so that the frame-server libraries can use it too.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

// Whether an errno value tells of a want of descriptors: the process's limit of open files reached
// (EMFILE) or the system's table of open files full (ENFILE).
bool wantofdescriptors(int err);

// The descriptors free below the process's soft limit of open files.
struct fileroom {
  bool limited = false;   // the soft limit is known and finite; else nothing below says anything
  std::size_t limit = 0;  // the soft limit
  std::size_t free = 0;   // descriptors that can still be opened, counted up to the number asked for
  // Whether `count` more files can be open at once.
  bool fits(std::size_t count) const { return !limited || free >= count; }
  // The descriptors the process holds below the limit: true only where `free` was counted whole
  // (fewer than were asked for).
  std::size_t held() const { return limit > free ? limit - free : 0; }
};

// Counts the free descriptors below the soft limit, up to `want` of them (the lowest numbers
// first, as the system gives them out).
fileroom roomforfiles(std::size_t want);

// Why no file can be opened now, from a trial open that reads nothing: EMFILE or ENFILE, or 0
// where one can.
int nodescriptor();

// Where no file can be opened now for want of descriptors: the system's reason, then what `what`
// ("loading it", "reading it") needs and what stands in its way: "Too many open files (reading it
// needs one open file beside the 5 the program holds open, over the limit of open files, 5)", or
// "... and the system's table of open files is full)". Empty where a file can be opened.
std::string nofilefor(const std::string& what);

// The reason for an open that failed with `err`: the system's text, and where that is a want of
// descriptors and still no file can be opened, what `what` needs and what stands in its way, as
// nofilefor says it ("Too many open files (opening it needs one open file beside the 6 the program
// holds open, over the limit of open files, 6)").
std::string openreason(int err, const std::string& what);

}  // namespace ostrel
