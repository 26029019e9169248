// The encoder's command line: `readargs` collects the option words into the option slots at program
// start; `applyargs` writes them over the settings during the set-up, after the settings file was
// read and clamped, so that the command line wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "encoder/core/encsettings.h"
#include "encoder/core/optslots.h"
#include "encoder/core/quantmats.h"
#include "encoder/core/records.h"

namespace ostrel {

// The option words readargs knows, in its matching order.
std::vector<std::string_view> optionwords();

// Fills the slots from the program's argument words (words[0] is the program's name) and clears
// the flags that the settings steps and applyargs only ever set. Cannot fail.
void readargs(const std::vector<std::string>& words, optslots& o, encflags& f);

// Writes every given slot over the working values, then chooses the quantiser matrices. On a value
// that cannot be read (or is out of its bounds, see cmdline.cpp) rec.result gets the option's code
// (512..538) and nothing later is applied. In a dialog run the caller then shows settingstexts().
void applyargs(stagerec& rec, const optslots& o, encsettings& s, encparams& p, encflags& f,
               encpaths& paths, runctl& ctl, quantmats& q);

}  // namespace ostrel
