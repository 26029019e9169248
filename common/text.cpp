#include "common/text.h"

#include <algorithm>

namespace ostrel {

std::size_t trimlen(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

std::string_view rtrim(std::string_view s) { return s.substr(0, trimlen(s)); }

std::string f2cstr(std::string_view field, std::size_t dstlen) {
  if (dstlen == 0) return {};
  std::size_t n = std::min(trimlen(field), dstlen - 1);
  return std::string(field.substr(0, n));
}

std::string c2fstr(std::string_view field, std::size_t dstlen) {
  std::size_t n = trimlen(field);
  if (n == 0) return {};
  return std::string(field.substr(0, std::min(n - 1, dstlen)));
}

std::string hhmmss(int seconds) {
  int s = std::max(seconds, 0);
  int h = s / 3600, m = s / 60 % 60, sec = s % 60;
  std::string out(8, ' ');
  if (h >= 100) {
    out[0] = out[1] = '*';
  } else {
    if (h >= 10) out[0] = static_cast<char>('0' + h / 10);
    out[1] = static_cast<char>('0' + h % 10);
  }
  out[2] = ':';
  out[3] = static_cast<char>('0' + m / 10);
  out[4] = static_cast<char>('0' + m % 10);
  out[5] = ':';
  out[6] = static_cast<char>('0' + sec / 10);
  out[7] = static_cast<char>('0' + sec % 10);
  return out;
}

bool binarybyte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7f;
}

void tab2blank(std::string& s) { std::replace(s.begin(), s.end(), '\t', ' '); }

void lowcase(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void upcase(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace ostrel
