// The run-kind probe: a dialog run, or a silent run without any display.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// The line that makes a run silent; the settings reader skips it.
inline constexpr std::string_view silentkeyword = "*SILENT";

// The settings file is `inioption` when the "-ini" option gave one, else `progdir` + "QV.ini".
// A line of that file whose first seven characters are "*SILENT" in any case (from column 1)
// makes the run silent, and so does the "-silent" option (`silentoption`), whatever the file
// says. The file is read even when "-noini" keeps the settings from being taken from it. A file
// that cannot be opened for want of descriptors makes the run silent too: the set-up then ends it
// with the settings file's error.
// Returns true for a dialog run, false for a silent run.
bool findini(const std::string& inioption, bool silentoption, const std::string& progdir);

}  // namespace ostrel
