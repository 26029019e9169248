// The script language of our frame server.
//
// One statement a line: `name = expression`, a bare expression (a clip value becomes `last`), or
// `return expression`. `#` starts a comment. Expressions: integers (decimal or $hex), reals,
// "texts", true and false, variables, `last`, calls Name(positional..., name=value...), chaining
// expr.Name(...) which passes expr as the first argument, parentheses, unary minus and + - * /.
// Names are not case-sensitive. Nothing runs but the built-in functions, which only read the
// media files they are given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framesource/servers/script/scriptapi.h"

namespace ostrel::script {

enum class argtype { clip, integer, real, text, logical };

struct param {
  std::string name;
  argtype type;
  bool optional;
};

// The arguments of one call, in parameter order; missing optional arguments are undefined.
struct callargs {
  std::vector<AVSValue> values;
  std::string folder;  // the script's folder, with a trailing '/', for relative file names
  std::vector<std::string>* warnings = nullptr;  // the script's warnings, when its caller keeps them
  const AVSValue& operator[](std::size_t i) const { return values[i]; }
  bool has(std::size_t i) const { return i < values.size() && values[i].Defined(); }
  int integer(std::size_t i, int fallback) const { return has(i) ? values[i].AsInt() : fallback; }
  double real(std::size_t i, double fallback) const {
    return has(i) ? values[i].AsFloat() : fallback;
  }
  std::string text(std::size_t i, const std::string& fallback) const {
    return has(i) ? values[i].AsString() : fallback;
  }
  bool logical(std::size_t i, bool fallback) const { return has(i) ? values[i].AsBool() : fallback; }
  // A file name made absolute against the script's folder.
  std::string path(std::size_t i) const;
  // Tells what a source lacks that does not keep it from being served.
  void warn(std::string text) const {
    if (warnings) warnings->push_back(std::move(text));
  }
};

struct function {
  std::string name;
  std::vector<param> params;
  std::function<AVSValue(const callargs&)> body;  // throws scripterror on bad arguments
};

// An error of a built-in function; the interpreter adds the script name and line.
struct scripterror {
  std::string text;
};

// Evaluates the script file at `path` and returns its result (`return`'s value, else `last`).
// Throws AvisynthError with "Script error: ..." naming the file and line. The functions' warnings
// are appended to `warnings` when it is given.
AVSValue runscript(const std::string& path, const std::vector<function>& functions,
                   std::vector<std::string>* warnings = nullptr);

// The built-in functions.
std::vector<function> builtins();

}  // namespace ostrel::script
