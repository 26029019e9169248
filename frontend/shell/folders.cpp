#include "frontend/shell/folders.h"

#include <optional>
#include <string>

#include "platform/filedialog.h"

namespace ostrel {

namespace {

void pick(guirun& g, std::string& folder, int button, const char* title, const char* caption, bool& chosen) {
  // The chooser has no owner window and starts where it likes; it returns when it closes.
  filedialogrequest r;
  r.folders = true;
  r.title = title;
  const std::optional<std::string> dir = filedialog(r);
  chosen = dir.has_value() && !dir->empty();
  if (!chosen) return;
  folder = *dir;
  if (dialog* d = g.dlg.page(106)) d->settext(button, caption);
}

}  // namespace

void pickllpath(guirun& g, bool& chosen) {
  pick(g, g.paths.lldir, 1427, "Select folder for lossless file:", "LL path (set)", chosen);
}

void pickdbpath(guirun& g, bool& chosen) {
  pick(g, g.paths.dbdir, 1428, "Select folder for database file:", "DB path (set)", chosen);
}

}  // namespace ostrel
