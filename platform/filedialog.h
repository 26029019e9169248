// File and folder choosers. Every open-file, save-file and folder dialog of the programs goes
// through filedialog(), which hands it to the answerer in force: a window chooser
// (platform/qtview.h) while a window is open, a script in tests, and without either none (the
// choice counts as cancelled).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ostrel {

class dialog;

struct filedialogrequest {
  const dialog* owner = nullptr;  // none: the chooser is not tied to a window
  bool save = false;              // a save-file dialog; otherwise an open-file dialog
  bool folders = false;           // a folder chooser: only folders of the file system, no filter
  std::string filter;             // the filter's description, e.g. "input files  (*.d2v, *.avs)"
  std::string patterns;           // its patterns separated by ';', e.g. "*.d2v;*.avs"
  std::string title;
  std::string folder;             // the folder it starts in; empty: the chooser's own choice
};

// The chosen file's (or folder's) full path, or nothing when the user cancelled.
using filedialoganswerer = std::function<std::optional<std::string>(const filedialogrequest&)>;

std::optional<std::string> filedialog(const filedialogrequest& r);

// Replaces the answerer; an empty function leaves none (every choice is cancelled).
void setfiledialoganswerer(filedialoganswerer fn);

}  // namespace ostrel
