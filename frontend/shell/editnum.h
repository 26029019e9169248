// Numbers in the edits of the settings pages: how a callback reads an edit's text and how it
// writes a number back.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

class dialog;

// An edit's text (its first 80 characters) read as one integer or real: leading blanks and a
// sign allowed, the number ending at a blank, a comma or the end of the text. False when the text
// holds no such number (empty, letters, a decimal point in an integer); `v` is then unchanged.
bool editint(std::string_view text, int& v);
bool editreal(std::string_view text, float& v);

// The same for the text of control `id` of `d`.
bool editint(const dialog& d, int id, int& v);
bool editreal(const dialog& d, int id, float& v);

// An integer as the pages write it: decimal, at most 8 digits, without blanks in front.
std::string inttext(int v);

// A real with `decimals` decimals, without blanks in front ("5.000", "1.00").
std::string realtext(float v, int decimals);

}  // namespace ostrel
