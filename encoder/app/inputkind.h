// The input kind from the input name.
#pragma once

#include "encoder/core/records.h"

namespace ostrel {

// Sets the AviSynth-script flag when the input name ends in ".avs" and the project flag when it
// ends in ".d2v", in any case (trailing blanks and a final NUL are not part of the name); clears
// both otherwise.
void inputkind(encflags& flags, const encpaths& paths);

}  // namespace ostrel
