// The run's open files, known by their fixed unit numbers, and their closing at the end.
#pragma once

#include <array>
#include <string>

#include "encoder/core/records.h"
#include "platform/files.h"

namespace ostrel {

class runfiles {
 public:
  file& operator[](encunit u) { return files_[index(u)]; }
  const file& operator[](encunit u) const { return files_[index(u)]; }

  // The locks on the chosen temporary names, held for the whole run: up to eight encodes share a
  // folder, and a name that another running encode holds is never taken nor deleted.
  filelock dbslock;
  filelock llslock;
  // The locks on the files the run writes (the output stream, the log, the scene-change list,
  // the frame log), taken at the start of the set-up and held to the end of the program: another
  // encode that would write one of them is refused while this one runs, whatever stage it is in.
  // A file that a lock made is removed again when the run leaves it empty (dropemptyfiles).
  filelock outlock;
  filelock loglock;
  filelock scdlock;
  filelock floglock;

 private:
  static std::size_t index(encunit u) { return static_cast<std::size_t>(static_cast<int>(u) - 21); }
  std::array<file, 11> files_;  // units 21..31
};

// Closes the run's files: the stream, the database and the log; the scene-change list, the frame
// log and the lossless file when the run has them. Units that are not open are left alone.
// False when closing one of them failed (its last data may be lost).
bool closerunfiles(runfiles& files, const encflags& flags);

// Removes each file that this run made (the output stream, the log, the scene-change list, the
// frame log) and that holds no byte, once it is closed: a run that failed or was stopped leaves no
// empty file behind. Only a file this run's lock made is removed, never an old file, a device nor
// another encode's file. True when the output stream was removed.
bool dropemptyfiles(runfiles& files);

// The temporary-name candidates n = 1..8: "QV" and n in two digits, then ".dbs" for the two-pass
// database ("QV03.dbs") or ".lls" for the lossless file ("QV08.lls"); the set-up puts them in
// their folders and takes the first free one.
std::string dbscandidate(int n);
std::string llscandidate(int n);

// Deletes the temporary database file and, in a lossless run, the temporary lossless file, and
// releases their locks. A file is deleted only while this run holds its lock, so a later call
// (the run's files are closed twice on the way out) or a name this run never took touches nothing
// of another encode. Missing files are no error.
void deletetempfiles(runfiles& files, const encpaths& paths, const encflags& flags);

}  // namespace ostrel
