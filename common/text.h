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

// Texts counted by characters, as UTF-8 holds them. A well-formed sequence of UTF-8 is one
// character. A byte that begins none (a stray continuation byte, a byte of a sequence cut short,
// overlong, of a surrogate or beyond U+10FFFF, a letter of a one-byte code page) is a character of
// its own: a cut between characters never splits a well-formed sequence, and a byte that is no
// UTF-8 stays whole beside it, shown as it would have been shown uncut.

// The length in bytes, 1 to 4, of the character that starts at s[at] (at < s.size()).
std::size_t u8charlen(std::string_view s, std::size_t at);

// The number of characters of `s`.
std::size_t u8count(std::string_view s);

// The first `n` characters of `s`; all of it when it has no more.
std::string_view u8first(std::string_view s, std::size_t n);

// The last `n` characters of `s`; all of it when it has no more.
std::string_view u8last(std::string_view s, std::size_t n);

// The longest start of `s` that ends after a whole character and takes at most `bytes` bytes.
std::string_view u8fit(std::string_view s, std::size_t bytes);

// A byte that no line of a text file holds: every control character but the tab.
bool binarybyte(char c);

void tab2blank(std::string& s);  // every tab becomes a blank
void lowcase(std::string& s);    // A-Z become a-z; other bytes stay
void upcase(std::string& s);     // a-z become A-Z; other bytes stay

}  // namespace ostrel
