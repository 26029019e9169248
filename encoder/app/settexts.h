// The settings group of progress dialog 101: the values the encode will use, as the texts of its
// static controls. Written once in a dialog run, after the command line was applied.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "encoder/core/records.h"
#include "encoder/app/settings.h"

namespace ostrel {

// (control id, text) in the order the texts are set; a later text for the same control replaces
// the earlier one.
using dlgtext = std::pair<int, std::string>;

// The texts for the working values after the command line; `proccount` is the processor count of
// the run control.
std::vector<dlgtext> settingstexts(const encparams& p, const encflags& f, const encsettings& s,
                                   const encpaths& paths, const maskcfg& mask, int proccount);

}  // namespace ostrel
