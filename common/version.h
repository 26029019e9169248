// The version built into our programs: a marker text in the program file that a reader finds
// without running the program (the front-end's encoder information, Main page). The marker is
// versionprefix followed by "major.minor.build.revision" and a NUL; the object that holds it is
// linked into each program (ostrel_version).
#pragma once

#include <string_view>

namespace ostrel {

inline constexpr std::string_view versionprefix = "OSTREL-FILEVERSION=";

// The marker of the running program.
std::string_view versionmarker();

}  // namespace ostrel
