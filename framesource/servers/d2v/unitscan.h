// The start-code scanner: cuts the stream of a project's files into coded frames (the sequence and
// GOP headers before a picture belong to it; the two fields of a field-coded frame form one unit)
// and gives each its display number from the order of its picture types.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framesource/servers/d2v/streambytes.h"
#include "framesource/servers/d2v/streamunits.h"

namespace ostrel::d2v {

// Reads each stream of the project's files once, on its own (a scanner of its own from its first
// whole structure), and lists their coded frames, each stream's checked by checkgops(). A field
// picture pairs with the picture after it only where that is its other field (the other parity,
// the same temporal reference, the same type or a P field after an I field) and no sequence or GOP
// header lies between them; otherwise it is a frame of its own, `lonefield`. `pictures`: every
// picture the streams hold, each field picture on its own, those before a stream's first sequence
// header (which cannot be shown) too, and the one a stream begins inside. False when they hold no
// decodable picture.
bool scanunits(esbytes& src, std::vector<codedunit>& units, seqinfo& seq, int64_t& pictures, std::string& error);

}  // namespace ostrel::d2v
