// The folder chooser. Every folder choice of the programs goes through choosefolder(), which
// hands it to the chooser in force: none by default (the choice counts as cancelled), a window
// while one is open (platform/qtview.h), a script in tests.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

class dialog;

struct folderrequest {
  const dialog* owner = nullptr;  // nullptr: no owner window
  std::string title;
};

// The chosen folder's full path, or nothing when the user cancelled.
using folderchooser = std::function<std::optional<std::string>(const folderrequest&)>;

// Asks for a folder; nothing when the choice was cancelled or no chooser is in force.
std::optional<std::string> choosefolder(const dialog* owner, const std::string& title);

// Replaces the chooser; an empty function restores the default (every choice cancelled).
void setfolderchooser(folderchooser fn);

}  // namespace ostrel
