// The free-format (list-directed) number reader of the settings file, the command line and the
// chapter file.
//
// One read fills a list of items from text, in order:
// - values are separated by blanks (tabs count as blanks), by a comma with optional blanks around
//   it, or by the end of a line;
// - an integer item takes an optionally signed decimal number; a real item takes an optionally
//   signed decimal number with an optional exponent (e, E, d or D, optionally signed);
// - a text item takes a word that ends before the first blank, comma or slash, or a quoted text
//   ('...' or "...", a doubled quote standing for one);
// - r*v gives r copies of v; r* gives r null values;
// - a null value (a comma with nothing before it, or two commas in a row) leaves its item as it was;
// - a slash ends the read early and leaves the remaining items as they were.
// Values read before a failure stay stored.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel {

// The outcome of one read.
enum class liststat {
  ok,   // every item got a value or a null, or a slash ended the list
  end,  // the text (or the last line) ended before the last item
  bad,  // a value is not a number (or text) of the item's kind, or is out of the item's range
};

// One item to fill.
using listitem = std::variant<int32_t*, int64_t*, float*, double*, std::string*>;

// Supplies the next line of a multi-line read; false when no line is left.
using linesource = std::function<bool(std::string& line)>;

// Reads the items from one text (a keyword's value field, an option's value). When `given` is not
// null it receives the number of items that got a value (nulls and untouched items not counted).
liststat listread(std::string_view text, std::span<const listitem> items, int* given = nullptr);

// Reads the items from lines: the read starts on a fresh line from `next` and takes further lines
// while items remain; what is left of its last line after the last item is ignored.
liststat listread(const linesource& next, std::span<const listitem> items, int* given = nullptr);

// Whether a text reads as one number: leading blanks skipped, an optionally signed integer (for
// readsreal a decimal number, with an optional exponent) that ends at a blank, a comma or the end
// of the text; what follows does not matter. An empty or all-blank text, a value out of the
// item's range and a number run into other characters ("12abc", "3/4") read as nothing; `v` is
// then left as it was.
bool readsint(std::string_view text, int32_t& v);
bool readsreal(std::string_view text, float& v);
bool readsreal(std::string_view text, double& v);

inline liststat listread(std::string_view text, std::initializer_list<listitem> items,
                         int* given = nullptr) {
  return listread(text, std::span<const listitem>(items.begin(), items.size()), given);
}

inline liststat listread(const linesource& next, std::initializer_list<listitem> items,
                         int* given = nullptr) {
  return listread(next, std::span<const listitem>(items.begin(), items.size()), given);
}

}  // namespace ostrel
