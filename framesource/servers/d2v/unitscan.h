// The start-code scanner: cuts the stream of a project's files into coded frames (the sequence and
// GOP headers before a picture belong to it; the two fields of a field-coded frame form one unit)
// and gives each its display number from the order of its picture types.
#pragma once

#include <string>
#include <vector>

#include "framesource/servers/d2v/streambytes.h"
#include "framesource/servers/d2v/streamunits.h"

namespace ostrel::d2v {

// Reads the whole stream once and lists its coded frames, checked by checkgops(). False when it
// holds no decodable picture.
bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, std::string& error);

}  // namespace ostrel::d2v
