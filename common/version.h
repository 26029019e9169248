// The version built into our programs and libraries: a marker text in the file that a reader
// finds without running or loading it (the front-end's encoder and frame-server information, Main
// page). The marker is versionprefix followed by "major.minor.build.revision" and a NUL; the object
// that holds it is linked into each program and each library (ostrel_version).
#pragma once

#include <string_view>

namespace ostrel {

inline constexpr std::string_view versionprefix = "OSTREL-FILEVERSION=";

// The marker of the running program.
std::string_view versionmarker();

}  // namespace ostrel
