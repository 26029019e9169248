/*
 * Fixed-width edits format a value to text and right-align it in w characters. rightalign turns a
 * number too long for its field into w asterisks, while fmta cuts a long text instead.
 */
#include "common/edits.h"

#include <cstdio>

namespace ostrel {

namespace {

std::string rightalign(std::string s, int w) {
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
  // fmti(1234, 3) gives "***"; a width of 0 or less gives an empty text.
  return s.size() > width ? std::string(width, '*') : std::string(width - s.size(), ' ') + s;
}

}  // namespace

std::string fmti(int64_t v, int w) { return rightalign(std::to_string(v), w); }

std::string fmtf(double v, int w, int d) {
  char buf[400];  // the widest double, 308 digits and the decimals asked for
  // Decimals are kept within 0..60, so the widest double still fits the buffer.
  std::snprintf(buf, sizeof buf, "%.*f", d < 0 ? 0 : d > 60 ? 60 : d, v);
  return rightalign(buf, w);
}

std::string fmta(std::string_view s, int w) {
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

std::string adjustl(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

}  // namespace ostrel
