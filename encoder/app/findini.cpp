#include "encoder/app/findini.h"

#include "common/text.h"
#include "encoder/core/records.h"
#include "platform/files.h"
#include "platform/openfiles.h"

namespace ostrel {

namespace {

// Whether the run is silent by the file `name`. A file that is there but cannot be opened for want
// of descriptors is not taken as one without the line: the run is silent, the set-up ends it at
// once with the settings file's error and the limit, and no window is tried, which could not be
// opened without a descriptor either.
bool hassilentline(const std::string& name) {
  file f;  // the probe's own unit, closed on return
  if (!f.open(name, openmode::read)) return wantofdescriptors(f.error()) && fileexists(name);
  std::string line;
  while (f.readline(line) == readstatus::ok) {
    if (line.size() > textlen) line.resize(textlen);
    upcase(line);
    if (line.starts_with(silentkeyword)) return true;
  }
  return false;  // end of the file or a read error
}

}  // namespace

bool findini(const std::string& inioption, bool silentoption, const std::string& progdir) {
  std::string name = !inioption.empty() ? inioption : progdir + "QV.ini";
  bool silent = hassilentline(name);
  if (silentoption) silent = true;
  return !silent;
}

}  // namespace ostrel
