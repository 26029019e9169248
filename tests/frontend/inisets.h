// Control sets of the settings pages for the settings-file writer's tests: the pages in their
// default state, and a handful of sets that between them make the writer write every line it has.
// Each set has its expected file, tests/frontend/golden/<name>.ini.
#pragma once

#include <span>
#include <string>

#include "frontend/shell/guistate.h"

namespace ostrel::testing {

// The writer's controls of pages 103..107 and the state values that go with them, as the
// program's defaults leave them (one processor more than one: SMP on), with no input open.
void inidefaults(guirun& g);

// The pages loaded and in their default state, the program's settings file "QV.ini" and the
// user's "mine.ini" in `folder` (with its trailing '/'); false when a template or the folder is
// missing.
bool inipages(guirun& g, const std::string& folder);

struct iniset {
  const char* name;
  void (*apply)(guirun& g);  // on top of the defaults
};

std::span<const iniset> inisets();

}  // namespace ostrel::testing
