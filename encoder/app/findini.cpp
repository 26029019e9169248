#include "encoder/app/findini.h"

#include "common/text.h"
#include "encoder/core/records.h"
#include "platform/files.h"

namespace ostrel {

namespace {

bool hassilentline(const std::string& name) {
  file f;  // the probe's own unit, closed on return
  if (!f.open(name, openmode::read)) return false;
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
