/*
 * Interprets a script one line at a time. runscript reads the file and cuts it into lines, lex
 * turns each line into tokens, and evaluator parses and evaluates those tokens in a single
 * recursive-descent pass. The variable map belongs to runscript and is shared by all lines, so
 * each statement sees the assignments made before it. A call binds its positional arguments first,
 * then its named ones, puts `last` in front for a filter that needs a clip, checks each type and
 * runs the function body. A scripterror or AvisynthError from any line comes back as an
 * AvisynthError that names the file and the line, and a `return` ends the run at once.
 */
#include "framesource/servers/script/lang.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/openfiles.h"
#include "platform/textfile.h"

namespace ostrel::script {

namespace {

// Nesting deeper than this (parentheses, unary minus, calls inside calls) is refused: each level
// takes stack, and no sensible script comes near it.
constexpr int maxdepth = 200;
// The longest text a script may build; a text that doubles itself would otherwise eat all memory.
constexpr std::size_t maxtext = 1u << 16;
// The longest script read.
constexpr std::size_t maxscript = 1u << 20;

// Lowercases a copy byte by byte, casting to unsigned char before tolower. Every name is compared
// in this form, which makes names case-insensitive.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

enum class tok { number, text, name, punct, end };

// lex always ends a line's tokens with one tok::end token, so peek() and at() at the end keep
// returning it instead of reading past the vector.
struct token {
  tok kind = tok::end;
  std::string text;  // name, text value, or the punctuation character
  AVSValue value;    // number value
};

// Splits one line into tokens; a '#' outside a text starts a comment.
std::vector<token> lex(const std::string& line) {
  std::vector<token> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      // A text has no escapes and runs to the next quote, so `"a#b"` keeps its '#': comments are
      // only checked for outside a text.
      const std::size_t close = line.find('"', i + 1);
      if (close == std::string::npos) throw scripterror{"a text has no closing quote"};
      out.push_back({tok::text, line.substr(i + 1, close - i - 1), {}});
      i = close + 1;
    } else if (c == '$') {
      std::size_t j = i + 1;
      while (j < n && std::isxdigit(static_cast<unsigned char>(line[j]))) ++j;
      // At most eight hex digits are allowed, so the value fits 32 bits. Through uint32_t the cast
      // wraps, so $FFFFFFFF becomes -1.
      if (j == i + 1 || j - i - 1 > 8) throw scripterror{"a hexadecimal number is malformed"};
      const unsigned long v = std::strtoul(line.substr(i + 1, j - i - 1).c_str(), nullptr, 16);
      out.push_back({tok::number, {}, AVSValue(static_cast<int>(static_cast<uint32_t>(v)))});
      i = j;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(line[i + 1])))) {
      std::size_t j = i;
      bool real = false;
      // The loop takes at most one '.', and only when a digit follows it. "1.5.3" stops at the
      // second dot, and "3.Name" stops at the dot, which leaves it as punctuation for a chained
      // call.
      while (j < n && (std::isdigit(static_cast<unsigned char>(line[j])) || line[j] == '.')) {
        if (line[j] == '.') {
          if (real) break;
          // "clip.Name" after a number is not a fraction.
          if (j + 1 >= n || !std::isdigit(static_cast<unsigned char>(line[j + 1]))) break;
          real = true;
        }
        ++j;
      }
      const std::string digits = line.substr(i, j - i);
      if (real) {
        out.push_back({tok::number, {}, AVSValue(std::strtod(digits.c_str(), nullptr))});
      } else {
        const long long v = std::strtoll(digits.c_str(), nullptr, 10);
        // Refusing more than ten digits keeps strtoll from overflowing. Leading zeros count, so
        // "00000000001" is refused, and a ten-digit 9999999999 fails the INT_MAX test.
        if (digits.size() > 10 || v > INT_MAX) throw scripterror{"a number is too large"};
        out.push_back({tok::number, {}, AVSValue(static_cast<int>(v))});
      }
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
      out.push_back({tok::name, line.substr(i, j - i), {}});
      i = j;
    } else if (std::string("(),=.+-*/").find(c) != std::string::npos) {
      out.push_back({tok::punct, std::string(1, c), {}});
      ++i;
    } else {
      throw scripterror{std::string("unexpected character '") + c + "'"};
    }
  }
  out.push_back({tok::end, {}, {}});
  return out;
}

// Indexed by argtype's value, so it must keep the enum's order: clip, integer, real, text,
// logical.
const char* typenames[] = {"a clip", "an integer", "a number", "a text", "true or false"};

// For argtype::real an integer fits too, because IsFloat() is true for ints; call then widens it.
bool fits(const AVSValue& v, argtype t) {
  switch (t) {
    case argtype::clip: return v.IsClip();
    case argtype::integer: return v.IsInt();
    case argtype::real: return v.IsFloat();
    case argtype::text: return v.IsString();
    case argtype::logical: return v.IsBool();
  }
  return false;
}

// Evaluates one statement's tokens while parsing them.
class evaluator {
 public:
  evaluator(const std::vector<function>& functions, std::map<std::string, AVSValue>& vars,
            const std::string& folder, std::vector<std::string>* warnings)
      : vars_(vars), folder_(folder), warnings_(warnings) {
    // The map is keyed by lowercased name and points into the caller's vector, which must outlive
    // the evaluator. Where two functions share a name, the later one wins.
    for (const function& f : functions) funcs_[lower(f.name)] = &f;
  }

  // Returns true for a `return` statement (its value in `result`).
  bool statement(const std::vector<token>& toks, AVSValue& result) {
    // t_ points at the caller's tokens and is valid only while this statement runs.
    t_ = &toks;
    p_ = 0;
    if (peek().kind == tok::end) return false;
    if (peek().kind == tok::name && lower(peek().text) == "return") {
      ++p_;
      result = expr();
      expect_end();
      return true;
    }
    // An assignment is recognised by two tokens of lookahead, a name followed by '='. Anything
    // else is parsed as an expression.
    if (peek().kind == tok::name && at(1).kind == tok::punct && at(1).text == "=") {
      const std::string name = lower(peek().text);
      if (funcs_.count(name) || name == "return" || name == "true" || name == "false")
        throw scripterror{"\"" + peek().text + "\" is a reserved name"};
      p_ += 2;
      AVSValue v = expr();
      expect_end();
      // The name is stored lowercased, so `Clip` and `clip` are the same variable.
      vars_[name] = v;
      return false;
    }
    AVSValue v = expr();
    expect_end();
    if (!v.IsClip()) throw scripterror{"a line that assigns nothing must give a clip"};
    vars_["last"] = v;
    return false;
  }

 private:
  const token& peek() const { return (*t_)[p_]; }
  const token& at(std::size_t k) const {
    // Past the end this returns the final tok::end token, so the lookahead in statement and call
    // is safe on short lines.
    return p_ + k < t_->size() ? (*t_)[p_ + k] : t_->back();
  }
  bool ispunct(const char* s) const { return peek().kind == tok::punct && peek().text == s; }
  void expect(const char* s) {
    if (!ispunct(s)) throw scripterror{std::string("expected '") + s + "'" + found()};
    ++p_;
  }
  std::string found() const {
    const token& t = peek();
    if (t.kind == tok::end) return " at the end of the line";
    if (t.kind == tok::text) return " before a text";
    if (t.kind == tok::number) return " before a number";
    return " before '" + t.text + "'";
  }
  void expect_end() {
    // found() texts begin with " before" or " at the", both seven characters. Dropping them gives
    // "unexpected 'x'" or "unexpected end of the line".
    if (peek().kind != tok::end) throw scripterror{"unexpected" + found().substr(7)};
  }

  // Counts one level of nesting while it lives.
  class nested {
   public:
    // The destructor undoes the count when an exception unwinds. Only expr and unary minus count a
    // level, and parentheses and call arguments both go through expr.
    explicit nested(int& depth) : depth_(depth) {
      if (++depth_ > maxdepth)
        throw scripterror{"expressions nest deeper than " + std::to_string(maxdepth) + " levels"};
    }
    ~nested() { --depth_; }
    nested(const nested&) = delete;
    nested& operator=(const nested&) = delete;

   private:
    int& depth_;
  };

  // Precedence goes from expr (+ -) to term (* /), then unary, then postfix. The loops are
  // left-associative: 10-4-3 gives 3.
  AVSValue expr() {
    const nested level(depth_);
    AVSValue v = term();
    while (ispunct("+") || ispunct("-")) {
      const char op = peek().text[0];
      ++p_;
      v = arith(v, term(), op);
    }
    return v;
  }

  AVSValue term() {
    AVSValue v = unary();
    while (ispunct("*") || ispunct("/")) {
      const char op = peek().text[0];
      ++p_;
      v = arith(v, unary(), op);
    }
    return v;
  }

  AVSValue unary() {
    if (ispunct("-")) {
      const nested level(depth_);
      ++p_;
      // Unary minus is computed as 0 minus the value, so -"a" fails with "'-' needs two numbers",
      // and a real operand gives a double.
      return arith(AVSValue(0), unary(), '-');
    }
    return postfix();
  }

  static AVSValue arith(const AVSValue& a, const AVSValue& b, char op) {
    // '+' on two texts concatenates them. A text with a number falls through to the numeric check
    // and fails.
    if (op == '+' && a.IsString() && b.IsString()) {
      if (a.AsString().size() + b.AsString().size() > maxtext)
        throw scripterror{"a text would be longer than " + std::to_string(maxtext) + " characters"};
      return AVSValue(a.AsString() + b.AsString());
    }
    if (!a.IsFloat() || !b.IsFloat())
      throw scripterror{std::string("'") + op + "' needs two numbers"};
    // The work is done in long long so that an overflow is caught: 65536*65536 gives 4294967296,
    // which is refused, and so is INT_MIN / -1. Division truncates toward zero, so 7/2 is 3 and
    // -7/2 is -3.
    if (a.IsInt() && b.IsInt()) {
      const long long x = a.AsInt(), y = b.AsInt();
      long long r = 0;
      switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        default:
          if (y == 0) throw scripterror{"division by zero"};
          r = x / y;
      }
      if (r > INT_MAX || r < INT_MIN) throw scripterror{"a number is too large"};
      return AVSValue(static_cast<int>(r));
    }
    // When either operand is a real the result is a double: 7/2.0 gives 3.5.
    const double x = a.AsFloat(), y = b.AsFloat();
    switch (op) {
      case '+': return AVSValue(x + y);
      case '-': return AVSValue(x - y);
      case '*': return AVSValue(x * y);
      default:
        if (y == 0) throw scripterror{"division by zero"};
        return AVSValue(x / y);
    }
  }

  AVSValue postfix() {
    AVSValue v = primary();
    // In a chain such as a.F(1).G each call gets the value so far as its first positional
    // argument.
    while (ispunct(".")) {
      ++p_;
      if (peek().kind != tok::name) throw scripterror{"expected a function name after '.'"};
      const std::string name = peek().text;
      ++p_;
      v = call(name, &v);
    }
    return v;
  }

  AVSValue primary() {
    const token& t = peek();
    switch (t.kind) {
      case tok::number: ++p_; return t.value;
      case tok::text: ++p_; return AVSValue(t.text);
      case tok::name: {
        const std::string name = lower(t.text);
        ++p_;
        if (name == "true") return AVSValue(true);
        if (name == "false") return AVSValue(false);
        // Without '(' a variable is looked up first. A function name without parentheses becomes a
        // call with no arguments.
        if (!ispunct("(")) {
          const auto var = vars_.find(name);
          if (var != vars_.end()) return var->second;
          if (!funcs_.count(name))
            throw scripterror{"there is no variable or function named \"" + t.text + "\""};
        }
        // The original spelling is passed on so that error messages show it as written.
        return call(t.text, nullptr);
      }
      case tok::punct:
        if (t.text == "(") {
          ++p_;
          AVSValue v = expr();
          expect(")");
          return v;
        }
        break;
      case tok::end: break;
    }
    throw scripterror{"expected a value" + found()};
  }

  // A call; `self` is the value before the '.' of a chained call.
  AVSValue call(const std::string& shown, const AVSValue* self) {
    const auto fi = funcs_.find(lower(shown));
    if (fi == funcs_.end()) throw scripterror{"there is no function named \"" + shown + "\""};
    const function& f = *fi->second;
    std::vector<AVSValue> positional;
    std::vector<std::pair<std::string, AVSValue>> named;
    if (self) positional.push_back(*self);
    if (ispunct("(")) {
      ++p_;
      while (!ispunct(")")) {
        // A named argument is recognised the same way as an assignment, a name followed by '='.
        if (peek().kind == tok::name && at(1).kind == tok::punct && at(1).text == "=") {
          named.emplace_back(lower(peek().text), AVSValue());
          p_ += 2;
          named.back().second = expr();
        } else {
          if (!named.empty())
            throw scripterror{f.name + ": a positional argument follows a named one"};
          positional.push_back(expr());
        }
        if (ispunct(",")) {
          ++p_;
          // A trailing comma, as in F(a,), is refused.
          if (ispunct(")")) throw scripterror{"expected a value" + found()};
        } else if (!ispunct(")")) {
          throw scripterror{"expected ',' or ')'" + found()};
        }
      }
      ++p_;
    }
    // A filter called without a clip works on `last`.
    if (!f.params.empty() && f.params[0].type == argtype::clip &&
        (positional.empty() || !positional[0].IsClip())) {
      const auto last = vars_.find("last");
      if (last == vars_.end() || !last->second.IsClip())
        throw scripterror{f.name + " needs a clip, and there is none before it"};
      positional.insert(positional.begin(), last->second);
    }
    callargs args;
    args.folder = folder_;
    args.warnings = warnings_;
    args.values.resize(f.params.size());
    // The count is checked after `last` has been inserted, so the inserted clip counts against the
    // limit.
    if (positional.size() > f.params.size())
      throw scripterror{f.name + " takes at most " + std::to_string(f.params.size()) +
                        " arguments"};
    for (std::size_t i = 0; i < positional.size(); ++i) args.values[i] = positional[i];
    for (const auto& [name, value] : named) {
      std::size_t k = 0;
      while (k < f.params.size() && lower(f.params[k].name) != name) ++k;
      if (k == f.params.size())
        throw scripterror{f.name + " has no argument named \"" + name + "\""};
      // This catches a name that repeats a positional argument, as in F(1, a=2) where `a` is the
      // first parameter, as well as a name given twice.
      if (args.values[k].Defined())
        throw scripterror{f.name + ": argument \"" + f.params[k].name + "\" is given twice"};
      args.values[k] = value;
    }
    for (std::size_t k = 0; k < f.params.size(); ++k) {
      const param& pa = f.params[k];
      // A missing optional argument stays undefined, so has() in the body returns false for it.
      if (!args.values[k].Defined()) {
        if (!pa.optional)
          throw scripterror{f.name + ": argument \"" + pa.name + "\" is missing"};
        continue;
      }
      if (!fits(args.values[k], pa.type))
        throw scripterror{f.name + ": argument \"" + pa.name + "\" must be " +
                          typenames[static_cast<int>(pa.type)]};
      // An integer given for a real parameter is stored as a double, so the body sees IsInt()
      // false for every real parameter.
      if (pa.type == argtype::real) args.values[k] = AVSValue(args.values[k].AsFloat());
    }
    return f.body(args);
  }

  std::map<std::string, const function*> funcs_;
  std::map<std::string, AVSValue>& vars_;
  // This refers to runscript's local string, and the evaluator must not outlive it.
  const std::string& folder_;
  std::vector<std::string>* warnings_;
  int depth_ = 0;
  const std::vector<token>* t_ = nullptr;
  std::size_t p_ = 0;
};

}  // namespace

std::string callargs::path(std::size_t i) const {
  const std::string name = text(i, "");
  if (name.empty()) throw scripterror{"a file name is empty"};
  // A name starting with '/' is kept as it is; any other is appended to the folder. With the
  // script at /v/a.avs, "c.d2v" becomes "/v/c.d2v". With an empty folder the name stays relative
  // to the working directory.
  return name.front() == '/' ? name : folder + name;
}

AVSValue runscript(const std::string& path, const std::vector<function>& functions,
                   std::vector<std::string>* warnings) {
  std::string text, why;
  if (!readtextfile(path, maxscript, text, why)) {
    // Where no file can be opened now, the limit of open files is why, with the numbers.
    if (const std::string want = nofilefor("reading it"); !want.empty()) why = want;
    throw AvisynthError("Import: cannot read the script \"" + path + "\": " + why);
  }

  const std::size_t slash = path.rfind('/');
  // folder keeps its trailing '/' for callargs::path. shown is the bare file name used in error
  // messages.
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string shown = slash == std::string::npos ? path : path.substr(slash + 1);

  std::map<std::string, AVSValue> vars;
  evaluator ev(functions, vars, folder, warnings);
  std::size_t start = 0;
  // The `<=` test also runs the text after the last '\n'. A file ending in '\n' yields one empty
  // final line, which lexes to the end token alone and does nothing.
  for (int lineno = 1; start <= text.size(); ++lineno) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Dropping a trailing '\r' lets CRLF files parse.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    try {
      AVSValue result;
      // The first `return` ends the run, and the lines after it are never lexed.
      if (ev.statement(lex(line), result)) return result;
    } catch (const scripterror& e) {
      // lex runs inside the try, so its errors also get the file name and line.
      throw AvisynthError("Script error: " + e.text + " (" + shown + ", line " +
                          std::to_string(lineno) + ")");
    } catch (const AvisynthError& e) {
      // Errors from function bodies keep their message, with the file name and line appended.
      throw AvisynthError(e.msg + " (" + shown + ", line " + std::to_string(lineno) + ")");
    }
  }
  const auto last = vars.find("last");
  // Without a `return` the result is `last`, or an undefined value if no line produced a clip.
  return last == vars.end() ? AVSValue() : last->second;
}

}  // namespace ostrel::script
