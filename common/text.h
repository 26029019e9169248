// Text helpers shared by both programs.
//
// The programs' texts were fixed-length fields padded with blanks; here they are std::string
// values whose trailing blanks carry no meaning. These helpers keep the field rules where a
// length still matters: the trimmed length, and the NUL-terminated copies for system calls with
// their cut at the destination's size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// Position of the last character that is not a blank (0 for an empty or all-blank text).
// NUL is not a blank.
std::size_t trimlen(std::string_view s);

// The text without its trailing blanks.
std::string_view rtrim(std::string_view s);

// Field text to system-call text: the text without trailing blanks, cut to `dstlen` - 1
// characters so that it and its NUL fit a destination of `dstlen` characters.
std::string f2cstr(std::string_view field, std::size_t dstlen);

// System-call result back to text: a field into which a call wrote a NUL-terminated text and
// that was blank before; the last character that is not a blank is taken to be that NUL. The
// characters before it, at most `dstlen`.
std::string c2fstr(std::string_view field, std::size_t dstlen);

// Whole seconds as "hh:mm:ss": the hours right-aligned in two characters ("**" from 100 hours
// on), minutes and seconds in two digits each. A negative count shows as 0.
std::string hhmmss(int seconds);

// A byte that no line of a text file holds: every control character but the tab.
bool binarybyte(char c);

void tab2blank(std::string& s);  // every tab becomes a blank
void lowcase(std::string& s);    // A-Z become a-z; other bytes stay
void upcase(std::string& s);     // a-z become A-Z; other bytes stay

}  // namespace ostrel
