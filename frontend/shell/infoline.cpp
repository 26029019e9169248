#include "frontend/shell/infoline.h"

#include <algorithm>

#include "common/text.h"

namespace ostrel {

namespace {

constexpr std::string_view ellipsis = "...";

}  // namespace

void infomsg(guirun& g, std::string_view text, bool append) {
  // The whole text. A line feed counts as a non-blank character for the text's length, and then
  // becomes a blank.
  std::string& whole = g.infotext;
  if (!append) whole.clear();
  whole.resize(trimlen(whole));
  whole.append(text.substr(0, trimlen(text)));
  std::replace(whole.begin(), whole.end(), '\n', ' ');

  // The line shows what fits, counted in characters (a name in Japanese as well as one in
  // English); a text that does not fit ends with an ellipsis after its last whole character, so
  // that a cut is never taken for the end of a name or a number.
  std::string& line = g.infoline;
  const std::string_view used = std::string_view(whole).substr(0, trimlen(whole));
  const std::size_t characters = u8count(used);
  const bool cut = characters > infolinelen;
  if (cut) {
    line = u8first(used, infolinelen - ellipsis.size());
    line += ellipsis;
  } else {
    line = used;
  }
  line.append(infolinelen - std::min(infolinelen, cut ? infolinelen : characters), ' ');

  std::size_t count = 0;
  for (std::size_t i = 0, end = trimlen(line); i < end; i += u8charlen(line, i)) {
    ++count;
    if (line[i] == ' ' && count >= 101) {
      line[i] = '\n';
      count = 0;
    }
  }
  if (g.dlg.main) {
    g.dlg.main->settext(ctl_infoline, rtrim(line));
    g.dlg.main->settip(ctl_infoline, cut ? whole : std::string());
  }
}

void clearinfo(guirun& g) {
  if (g.dlg.main) {
    g.dlg.main->settext(ctl_infoline, "");
    g.dlg.main->settip(ctl_infoline, "");
  }
}

bool infois(const guirun& g, std::string_view text) { return g.infotext == rtrim(text); }

std::string infoshown(const guirun& g) {
  if (!g.dlg.main || g.dlg.main->gettext(ctl_infoline).empty()) return {};
  return g.infotext;
}

}  // namespace ostrel
