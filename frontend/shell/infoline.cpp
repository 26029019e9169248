#include "frontend/shell/infoline.h"

#include <algorithm>

#include "common/text.h"

namespace ostrel {

void infomsg(guirun& g, std::string_view text, bool append) {
  std::string& line = g.infoline;
  line.resize(infolinelen, ' ');
  const std::size_t t = trimlen(text);
  std::size_t at = 0;
  if (append) {
    at = trimlen(line);
  } else {
    std::fill(line.begin(), line.end(), ' ');
  }
  std::copy_n(text.begin(), std::min(t, infolinelen - at), line.begin() + static_cast<std::ptrdiff_t>(at));

  // A line feed counts as a non-blank character for the used length.
  const std::size_t used = trimlen(line);
  std::replace(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(used), '\n', ' ');
  std::size_t count = 0;
  for (std::size_t i = 0; i < used; ++i) {
    ++count;
    if (line[i] == ' ' && count >= 101) {
      line[i] = '\n';
      count = 0;
    }
  }
  if (g.dlg.main) g.dlg.main->settext(ctl_infoline, rtrim(line));
}

void clearinfo(guirun& g) {
  if (g.dlg.main) g.dlg.main->settext(ctl_infoline, "");
}

bool infoshows(const guirun& g, std::string_view text) {
  std::string line(rtrim(g.infoline));
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line == rtrim(text);
}

}  // namespace ostrel
