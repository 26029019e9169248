// The GOP check: where the pictures of a scanned stream's GOPs do not all follow one another, which
// pictures were lost whole and which may hold what is left of pictures a stretch of damage took.
#pragma once

#include <vector>

#include "framesource/servers/d2v/streamunits.h"

namespace ostrel::d2v {

// Sets gopgaps, lostanchor, lostbefore, onlyblost and fromlost of the units of one stream.
// `brokenunits`: the units that carry a GOP header with broken_link set, ascending.
void checkgops(std::vector<codedunit>& units, const std::vector<int>& brokenunits);

}  // namespace ostrel::d2v
