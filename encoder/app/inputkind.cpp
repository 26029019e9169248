#include "encoder/app/inputkind.h"

#include <string>

#include "common/text.h"

namespace ostrel {

void inputkind(encflags& flags, const encpaths& paths) {
  flags.avsinput = false;
  flags.d2vinput = false;
  // The whole name: a long path keeps its extension (a cut at the field length would lose it).
  std::string name(rtrim(paths.inname));
  lowcase(name);
  if (!name.empty() && name.back() == '\0') name.pop_back();
  if (name.size() < 4) return;
  std::string_view ext = std::string_view(name).substr(name.size() - 4);
  flags.avsinput = ext == ".avs";
  flags.d2vinput = ext == ".d2v";
}

}  // namespace ostrel
