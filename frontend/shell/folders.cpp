#include "frontend/shell/folders.h"

#include <optional>
#include <string>

#include "frontend/shell/writeini.h"
#include "platform/filedialog.h"

namespace ostrel {

namespace {

void pick(guirun& g, std::string& folder, const char* keyword, int button, const char* title, const char* caption,
          bool& chosen, std::string& why) {
  // The chooser has no owner window and starts where it likes; it returns when it closes.
  filedialogrequest r;
  r.folders = true;
  r.title = title;
  const std::optional<std::string> dir = filedialog(r);
  chosen = dir.has_value() && !dir->empty();
  why.clear();
  if (!chosen) return;
  // The encoder could not read it from the settings file.
  why = longname(keyword, *dir);
  if (!why.empty()) {
    chosen = false;
    return;
  }
  folder = *dir;
  if (dialog* d = g.dlg.page(106)) d->settext(button, caption);
}

}  // namespace

void pickllpath(guirun& g, bool& chosen, std::string& why) {
  pick(g, g.paths.lldir, "*LLPATH", 1427, "Select folder for lossless file:", "LL path (set)", chosen, why);
}

void pickdbpath(guirun& g, bool& chosen, std::string& why) {
  pick(g, g.paths.dbdir, "*DBPATH", 1428, "Select folder for database file:", "DB path (set)", chosen, why);
}

}  // namespace ostrel
