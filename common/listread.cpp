#include "common/listread.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace ostrel {

namespace {

bool blankch(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool digitch(char c) { return c >= '0' && c <= '9'; }

// Optionally signed digits, the whole text.
bool isinteger(std::string_view t) {
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t)
    if (!digitch(c)) return false;
  return true;
}

// Optionally signed decimal number with an optional exponent; on success `norm` holds the text
// that std::from_chars reads (no '+' sign, exponent letter 'e').
bool isreal(std::string_view t, std::string& norm) {
  norm.clear();
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') norm += '-';
    ++i;
  }
  int digits = 0;
  while (i < t.size() && digitch(t[i])) norm += t[i++], ++digits;
  if (i < t.size() && t[i] == '.') {
    norm += t[i++];
    while (i < t.size() && digitch(t[i])) norm += t[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    norm += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
      if (t[i] == '-') norm += '-';
      ++i;
    }
    int edigits = 0;
    while (i < t.size() && digitch(t[i])) norm += t[i++], ++edigits;
    if (edigits == 0) return false;
  }
  return i == t.size();
}

template <typename T>
bool toint(std::string_view t, T& out) {
  if (!isinteger(t)) return false;
  if (t[0] == '+') t.remove_prefix(1);
  T v{};
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || p != t.data() + t.size()) return false;  // out of the item's range
  out = v;
  return true;
}

template <typename T>
bool toreal(std::string_view t, T& out) {
  std::string norm;
  if (!isreal(t, norm)) return false;
  T v{};
  auto [p, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (ec != std::errc() || p != norm.data() + norm.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// A quoted text: the quote character, the text with doubled quotes standing for one, the quote.
bool unquote(std::string_view t, std::string& out) {
  if (t.size() < 2 || t.back() != t.front()) return false;
  const char q = t.front();
  std::string s;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == q) {
      if (i + 2 >= t.size() || t[i + 1] != q) return false;
      ++i;
    }
    s += t[i];
  }
  out = std::move(s);
  return true;
}

bool store(const listitem& item, std::string_view v) {
  return std::visit(
      [v](auto* p) -> bool {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!v.empty() && (v.front() == '\'' || v.front() == '"')) return unquote(v, *p);
          *p = std::string(v);
          return true;
        } else if constexpr (std::is_integral_v<T>) {
          return toint(v, *p);
        } else {
          return toreal(v, *p);
        }
      },
      item);
}

// The cursor of one read over its current line; further lines come from the source, if any.
class reader {
 public:
  reader(std::string_view first, const linesource* more) : line_(first), more_(more) {}

  // Outcome of fetching the next value.
  enum class tok { value, null, slash, end, bad };

  // Fetches the next value (into `val`) or null, following repeats.
  tok next(std::string& val) {
    if (repeat_ > 0) {
      --repeat_;
      if (repnull_) return tok::null;
      val = repval_;
      return tok::value;
    }
    for (;;) {
      while (pos_ < line_.size() && blankch(line_[pos_])) ++pos_;
      if (pos_ >= line_.size()) {
        // The end of a line separates like a blank.
        if (!more_ || !(*more_)(buf_)) return tok::end;
        line_ = buf_;
        pos_ = 0;
        continue;
      }
      const char c = line_[pos_];
      if (c == ',') {
        ++pos_;
        if (aftervalue_) {  // the separator of the value before
          aftervalue_ = false;
          continue;
        }
        return tok::null;
      }
      if (c == '/') return tok::slash;
      break;
    }
    std::string_view word = takeword();
    aftervalue_ = true;
    // r*v: r copies of v; r*: r nulls.
    const auto star = word.find('*');
    if (star != std::string_view::npos && !(word.front() == '\'' || word.front() == '"')) {
      const std::string_view count = word.substr(0, star);
      int r = 0;
      for (char d : count)
        if (!digitch(d)) return tok::bad;
      auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), r);
      if (count.empty() || ec != std::errc() || r < 1) return tok::bad;
      const std::string_view v = word.substr(star + 1);
      repnull_ = v.empty();
      repval_ = std::string(v);
      repeat_ = r;
      return next(val);
    }
    val = std::string(word);
    return tok::value;
  }

 private:
  // A value up to the next blank, comma or slash (a quoted text up to its closing quote).
  std::string_view takeword() {
    const std::size_t start = pos_;
    if (line_[pos_] == '\'' || line_[pos_] == '"') {
      const char q = line_[pos_++];
      while (pos_ < line_.size()) {
        if (line_[pos_] == q) {
          if (pos_ + 1 < line_.size() && line_[pos_ + 1] == q) {
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        ++pos_;
      }
    }
    while (pos_ < line_.size() && !blankch(line_[pos_]) && line_[pos_] != ',' && line_[pos_] != '/')
      ++pos_;
    return line_.substr(start, pos_ - start);
  }

  std::string_view line_;
  std::string buf_;
  std::size_t pos_ = 0;
  const linesource* more_;
  bool aftervalue_ = false;
  int repeat_ = 0;
  bool repnull_ = false;
  std::string repval_;
};

liststat readitems(reader& rd, std::span<const listitem> items, int* given) {
  int got = 0;
  liststat st = liststat::ok;
  std::string val;
  for (const listitem& item : items) {
    const reader::tok t = rd.next(val);
    if (t == reader::tok::null) continue;
    if (t == reader::tok::slash) break;
    if (t == reader::tok::end) {
      st = liststat::end;
      break;
    }
    if (t == reader::tok::bad || !store(item, val)) {
      st = liststat::bad;
      break;
    }
    ++got;
  }
  if (given) *given = got;
  return st;
}

// The first value of a text: after leading blanks, up to a blank, a comma or the end.
std::string_view leadword(std::string_view text) {
  std::size_t b = 0;
  while (b < text.size() && blankch(text[b])) ++b;
  std::size_t e = b;
  while (e < text.size() && !blankch(text[e]) && text[e] != ',') ++e;
  return text.substr(b, e - b);
}

}  // namespace

bool readsint(std::string_view text, int32_t& v) { return toint(leadword(text), v); }
bool readsreal(std::string_view text, float& v) { return toreal(leadword(text), v); }
bool readsreal(std::string_view text, double& v) { return toreal(leadword(text), v); }

liststat listread(std::string_view text, std::span<const listitem> items, int* given) {
  reader rd(text, nullptr);
  return readitems(rd, items, given);
}

liststat listread(const linesource& next, std::span<const listitem> items, int* given) {
  std::string first;
  if (!next(first)) {
    if (given) *given = 0;
    return items.empty() ? liststat::ok : liststat::end;
  }
  reader rd(first, &next);
  return readitems(rd, items, given);
}

}  // namespace ostrel
