// The GOP check: where the pictures of a scanned stream's GOPs do not all follow one another, which
// pictures were lost whole and which may hold what is left of pictures a stretch of damage took.
#pragma once

#include <vector>

#include "framesource/servers/d2v/streamunits.h"

namespace ostrel::d2v {

// Sets gopgaps, lostanchor, lostbefore and onlyblost of the units. `brokenunits`: the units that
// carry a GOP header with broken_link set, ascending; `streamoffile`: the stream (a run of files of
// one container) of each source file.
void checkgops(std::vector<codedunit>& units, const std::vector<int>& brokenunits, const std::vector<int>& streamoffile);

}  // namespace ostrel::d2v
