// The encoder's error codes and their fixed messages.
//
// An error that ends an encode travels as a code in the stage record's result to `stagedone`,
// which shows its message. Codes add the record's detail text where the failing step left one
// (always for 3, 265 and 272), 540 the byte count the stream needs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Codes with a meaning beyond their message.
enum : int {
  err_avsscript = 3,    // the detail is the frame server's own message
  err_iniprocess = 265, // the detail follows the message
  err_bitbuffer = 270,  // a picture coder could not grow its stream buffer
  err_headerfield = 272,  // the detail names the header field that cannot carry its value
  err_diskspace = 540,  // the needed byte count follows the message
  err_threadstart = 701,  // the system refused to start a picture or reader thread
};

// The fixed message of a code; empty when the code has none.
std::string_view errmessage(int code);

// The text shown for a code other than 3: the message followed by the detail (for 265 ", line N:
// ...", for 272 the field, for the others what the failing step adds, often
// nothing), for 540 by the byte count right-aligned in 16 characters. Empty when the code has no
// message.
std::string errtext(int code, std::string_view detail, int64_t diskneed);

}  // namespace ostrel
