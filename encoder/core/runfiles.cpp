/*
 * Ends the run's files: closing folds each unit's result into one flag, empty files that a lock
 * created are removed, and temporary names are built and then deleted only under a lock held on
 * that name.
 */
#include "encoder/core/runfiles.h"

namespace ostrel {

bool closerunfiles(runfiles& files, const encflags& flags) {
  bool ok = files[encunit::stream].close();
  // The close comes before && ok, so each unit is still closed after an earlier one failed.
  ok = files[encunit::dbs].close() && ok;
  ok = files[encunit::log].close() && ok;
  if (flags.scdfile) ok = files[encunit::scdlist].close() && ok;
  if (flags.flogon) ok = files[encunit::framelog].close() && ok;
  if (flags.lossless) ok = files[encunit::lossless].close() && ok;
  return ok;
}

bool dropemptyfiles(runfiles& files) {
  auto drop = [&files](filelock& lock, encunit unit) {
    return lock.created() && !files[unit].isopen() && lock.bytes() == 0 && lock.removecreated();
  };
  drop(files.loglock, encunit::log);
  drop(files.scdlock, encunit::scdlist);
  drop(files.floglock, encunit::framelog);
  // Only the stream's removal is returned; the results for the other three files are dropped.
  return drop(files.outlock, encunit::stream);
}

namespace {

std::string candidate(int n, const char* ext) {
  std::string name = "QV  ";
  // n / 10 % 10 and n % 10 give the two digits, so n = 3 yields QV03.
  name[2] = static_cast<char>('0' + n / 10 % 10);
  name[3] = static_cast<char>('0' + n % 10);
  return name + ext;
}

}  // namespace

std::string dbscandidate(int n) { return candidate(n, ".dbs"); }
std::string llscandidate(int n) { return candidate(n, ".lls"); }

void deletetempfiles(runfiles& files, const encpaths& paths, const encflags& flags) {
  auto drop = [](filelock& lock, const std::string& name) {
    if (lock.held() && lock.name() == name) {
      lock.removeheld();
    } else {
      lock.release();
    }
  };
  drop(files.dbslock, paths.dbsname);
  if (flags.lossless) drop(files.llslock, paths.llsname);
  files.llslock.release();
}

}  // namespace ostrel
