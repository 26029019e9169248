/*
 * Turns template text into a dlgtemplate by cutting it into lines, splitting each line into words
 * with splitwords and dispatching on the first word. Blank and '#' lines are skipped, and the
 * first remaining statement must be "dialog <id>". Later statements set the dialog's fields, add a
 * control, or append entries to a combo, list or tab control already declared. The first malformed
 * line stops parsing and is reported by its number through fail. findtemplate parses each resource
 * in turn and returns the first one whose id matches.
 */
#include "platform/dlgtemplate.h"

#include <algorithm>
#include <charconv>

namespace ostrel {

namespace {

// The number must fill the whole word. "12x", an empty word, a leading '+' or blank, and a value
// outside int all give false.
bool toint(std::string_view s, int& v) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// Splits a line into words; a quoted word keeps its blanks and loses its quotes.
bool splitwords(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string w;
    if (line[i] == '"') {
      ++i;
      for (;;) {
        // An unclosed quote rejects the whole line, not just the word.
        if (i >= line.size()) return false;  // no closing quote
        if (line[i] == '"') {
          // A doubled quote inside quotes stands for one quote, so "a""b" gives a"b.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            w.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w.push_back(line[i++]);
      }
    } else {
      // A quote inside an unquoted word is kept as a plain character. A word right after a closing
      // quote, as in "ab"cd, starts a second word.
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        w.push_back(line[i++]);
      }
    }
    words.push_back(std::move(w));
  }
  return true;
}

// Exact, case-sensitive match against the kind names; any other word gives nothing.
std::optional<ctlkind> kindof(std::string_view w) {
  static constexpr std::pair<std::string_view, ctlkind> kinds[] = {
      {"static", ctlkind::statictext}, {"group", ctlkind::group},
      {"edit", ctlkind::edit},         {"button", ctlkind::button},
      {"checkbox", ctlkind::checkbox}, {"radio", ctlkind::radio},
      {"updown", ctlkind::updown},     {"progress", ctlkind::progress},
      {"slider", ctlkind::slider},     {"combo", ctlkind::combo},
      {"list", ctlkind::list},         {"tab", ctlkind::tab},
  };
  for (const auto& [name, k] : kinds) {
    if (w == name) return k;
  }
  return std::nullopt;
}

}  // namespace

// Exact, case-sensitive match. Range words never land in style, because the parser takes them out.
bool ctltemplate::hasstyle(std::string_view s) const {
  return std::find(style.begin(), style.end(), s) != style.end();
}

std::optional<dlgtemplate> parsetemplate(std::string_view text, std::string* error) {
  dlgtemplate t;
  bool seenid = false;
  int lineno = 0;
  std::vector<std::string> w;
  // lineno is captured by reference, so the message names the 1-based line being parsed when fail
  // is called.
  auto fail = [&](const char* what) -> std::optional<dlgtemplate> {
    if (error) *error = "line " + std::to_string(lineno) + ": " + what;
    return std::nullopt;
  };
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line feed is taken whole. A final line feed leaves text empty, so no
    // extra line is counted.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++lineno;
    if (!splitwords(line, w)) return fail("missing closing quote");
    if (w.empty() || w[0][0] == '#') continue;
    const std::string& key = w[0];
    // A later "dialog" statement is not a control kind, so it fails as an unknown statement.
    if (!seenid) {
      if (key != "dialog" || w.size() != 2 || !toint(w[1], t.id)) return fail("expected: dialog <id>");
      seenid = true;
    } else if (key == "size") {
      if (w.size() != 3 || !toint(w[1], t.w) || !toint(w[2], t.h)) return fail("expected: size <w> <h>");
    } else if (key == "caption") {
      if (w.size() != 2) return fail("expected: caption \"<text>\"");
      t.caption = w[1];
    } else if (key == "font") {
      if (w.size() != 3 || !toint(w[2], t.fontsize)) return fail("expected: font \"<name>\" <size>");
      t.font = w[1];
    } else if (key == "style") {
      // Replaces any earlier style line, and a bare "style" clears it.
      t.style.assign(w.begin() + 1, w.end());
    } else if (key == "icon") {
      if (w.size() != 2 || !toint(w[1], t.icon)) return fail("expected: icon <id>");
    } else if (key == "items") {
      int id = 0;
      // Id -1 is refused because unnumbered controls may repeat and cannot be named. Numbered ids
      // are unique, so the first match is the only one.
      if (w.size() < 2 || !toint(w[1], id) || id == -1) return fail("expected: items <id> \"<entry>\" ...");
      auto c = std::find_if(t.controls.begin(), t.controls.end(),
                            [&](const ctltemplate& o) { return o.id == id; });
      if (c == t.controls.end() ||
          (c->kind != ctlkind::combo && c->kind != ctlkind::list && c->kind != ctlkind::tab)) {
        return fail("items of no combo box, list box or tab control above");
      }
      // Entries accumulate, so one control's items may be split over several statements.
      c->items.insert(c->items.end(), w.begin() + 2, w.end());
    } else if (auto k = kindof(key)) {
      ctltemplate c;
      c.kind = *k;
      if (w.size() < 7 || !toint(w[1], c.id) || !toint(w[2], c.x) || !toint(w[3], c.y) ||
          !toint(w[4], c.w) || !toint(w[5], c.h)) {
        return fail("expected: <kind> <id> <x> <y> <w> <h> \"<caption>\" [style...]");
      }
      c.caption = w[6];
      for (std::size_t i = 7; i < w.size(); ++i) {
        std::string_view s = w[i];
        // "range=0,100" sets lo 0 and hi 100. "range=5" has no comma and fails, and "range=1,2,3"
        // fails because "2,3" is not a number. A later range word overrides an earlier one.
        if (s.starts_with("range=")) {
          s.remove_prefix(6);
          std::size_t comma = s.find(',');
          if (comma == std::string_view::npos || !toint(s.substr(0, comma), c.lo) ||
              !toint(s.substr(comma + 1), c.hi)) {
            return fail("expected: range=<lo>,<hi>");
          }
        } else {
          c.style.emplace_back(s);
        }
      }
      // Only numbered controls are checked, so any number of -1 controls may stand together.
      if (c.id != -1) {
        for (const ctltemplate& o : t.controls) {
          if (o.id == c.id) return fail("control id used twice");
        }
      }
      t.controls.push_back(std::move(c));
    } else {
      return fail("unknown statement");
    }
  }
  // Empty text or text of only comments gets here, with lineno equal to the count of lines read.
  if (!seenid) return fail("no dialog statement");
  return t;
}

std::optional<dlgtemplate> findtemplate(std::span<const resource> res, int id) {
  for (const resource& r : res) {
    // A resource that fails to parse is skipped without a message. The first match in span order
    // wins.
    if (auto t = parsetemplate(r.text); t && t->id == id) return t;
  }
  return std::nullopt;
}

}  // namespace ostrel
