// Fixed-width number and text edits for the texts of the log, the frame log and the dialogs.
//
// Each edit writes a value right-aligned into a field of w characters (blanks in front), the way
// those texts lay out their columns: Iw for integers, Fw.d for reals with d decimals, Aw for
// texts. A number that does not fit its field shows as w asterisks. Most dialog and log texts then
// drop the blanks in front (`adjustl`), so that only the digits remain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Iw: an integer right-aligned in w characters; w asterisks when it does not fit.
std::string fmti(int64_t v, int w);

// Fw.d: a real with d decimals right-aligned in w characters; w asterisks when it does not fit.
std::string fmtf(double v, int w, int d);

// Aw: a text right-aligned in w characters; a longer text keeps its first w characters.
std::string fmta(std::string_view s, int w);

// The text without its leading blanks.
std::string adjustl(std::string_view s);

}  // namespace ostrel
