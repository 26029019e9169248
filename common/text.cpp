/*
 * Helpers for blank-padded fields and UTF-8 character counting. trimlen underlies rtrim and both
 * C-string copies. u8charlen decides the character boundaries that u8count, u8first, u8last and
 * u8fit walk from the start of the text. hhmmss and the byte helpers stand alone.
 */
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
  // A field of "abc  " with dstlen 3 trims to 3, is cut to 2 and gives "ab", which fills 3 with
  // its NUL.
  std::size_t n = std::min(trimlen(field), dstlen - 1);
  return std::string(field.substr(0, n));
}

std::string c2fstr(std::string_view field, std::size_t dstlen) {
  std::size_t n = trimlen(field);
  if (n == 0) return {};
  // n - 1 drops the last non-blank, the call's NUL: "ab" then NUL then blanks trims to 3 and keeps
  // "ab".
  return std::string(field.substr(0, std::min(n - 1, dstlen)));
}

std::string hhmmss(int seconds) {
  int s = std::max(seconds, 0);
  int h = s / 3600, m = s / 60 % 60, sec = s % 60;
  std::string out(8, ' ');
  // Hours of 100 or more do not fit two digits: 360000 seconds give "**:00:00".
  if (h >= 100) {
    out[0] = out[1] = '*';
  } else {
    // A one-digit hour keeps the blank in front: 3725 seconds give " 1:02:05".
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

std::size_t u8charlen(std::string_view s, std::size_t at) {
  // Bytes past the end read as 0, which fails every range check, so a sequence cut short by the
  // end counts as a one-byte character.
  const auto byte = [&](std::size_t k) { return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u; };
  const unsigned lead = byte(0);
  // The lead byte gives the sequence's length and the range of its second byte (which rules out
  // the overlong forms, the surrogates and what lies beyond U+10FFFF); the later bytes are
  // continuation bytes, 0x80 to 0xBF.
  std::size_t len = 1;
  unsigned lo = 0x80, hi = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, the overlong leads 0xC0 and 0xC1, and leads from 0xF5 up begin no
    // sequence.
    return 1;
  }
  const unsigned second = byte(1);
  // E0 80 80 is overlong: 0x80 lies below 0xA0, so E0 stands alone.
  if (second < lo || second > hi) return 1;
  for (std::size_t k = 2; k < len; ++k) {
    const unsigned b = byte(k);
    if (b < 0x80 || b > 0xBF) return 1;
  }
  return len;
}

std::size_t u8count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size(); at += u8charlen(s, at)) ++n;
  return n;
}

std::string_view u8first(std::string_view s, std::size_t n) {
  std::size_t at = 0;
  for (; at < s.size() && n > 0; --n) at += u8charlen(s, at);
  return s.substr(0, at);
}

std::string_view u8last(std::string_view s, std::size_t n) {
  // Characters are told from the text's start: the same byte may end a well-formed sequence or
  // stand alone, as the bytes before it decide.
  const std::size_t count = u8count(s);
  // With 5 characters and n = 2, the bytes of the first 3 characters are skipped.
  return count <= n ? s : s.substr(u8first(s, count - n).size());
}

std::string_view u8fit(std::string_view s, std::size_t bytes) {
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t next = at + u8charlen(s, at);
    // "é" (C3 A9) with bytes = 1 ends at 2, which exceeds 1, so the result is empty.
    if (next > bytes) break;
    at = next;
  }
  return s.substr(0, at);
}

bool binarybyte(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are not binary here, so UTF-8 and code-page letters pass.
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
