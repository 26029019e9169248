// Test helpers for the user's own files: whole files in and out as bytes, and the info line.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "common/text.h"
#include "frontend/shell/guistate.h"

namespace ostrel::testing {

// The bytes of a file; empty when there is none.
inline std::string slurp(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// The info line's text without its trailing blanks.
inline std::string info(const guirun& g) { return std::string(rtrim(g.infoline)); }

}  // namespace ostrel::testing
