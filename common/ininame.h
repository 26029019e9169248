// The settings file's file and folder names, as both programs take them: a name lies in the 500
// columns that follow its keyword ("*INFILE" in columns 1-7, the name within columns 8-507). The
// encoder refuses a line whose name runs past them; the front-end, which writes every value from
// column 19, takes no name that would.
#pragma once

#include <cstddef>

namespace ostrel {

inline constexpr std::size_t ininamecols = 500;

}  // namespace ostrel
