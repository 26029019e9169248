#include "frontend/shell/checkinput.h"

#include <cctype>
#include <string>

#include "common/listread.h"
#include "common/text.h"
#include "frontend/shell/environ.h"
#include "platform/files.h"
#include "platform/openfiles.h"

namespace ostrel {

namespace {

bool endswith(std::string_view name, std::string_view ext) {
  if (name.size() < ext.size()) return false;
  std::string tail(name.substr(name.size() - ext.size()));
  lowcase(tail);
  return tail == ext;
}

// The next line of the project, whole (a source name is read as the decoder library reads it);
// false at its end or on an error.
bool nextline(file& f, std::string& line) { return f.readline(line) == readstatus::ok; }

// The format version in the last two characters of the first line: "16" 16, "06" and " 6" 6;
// 0 when they are no number.
int formatversion(std::string_view line) {
  line = rtrim(line);
  if (line.size() < 2) return 0;
  int32_t v = 0;
  const std::string_view tail = line.substr(line.size() - 2);
  if (!readsint(tail, v) || v < 0) return 0;
  return v;
}

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The source file a project line names, without the blanks (and tabs) around it.
std::string sourcename(std::string_view line, int version) {
  if (version == 6 && !line.empty() && line.front() != ' ') {
    const std::size_t blank = line.find(' ', 1);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  }
  while (!line.empty() && space(line.back())) line.remove_suffix(1);
  while (!line.empty() && space(line.front())) line.remove_prefix(1);
  return std::string(line);
}

}  // namespace

std::string_view dgdecodelib(int version) {
  switch (version) {
    case 6: return "DGDecode06.dll";
    case 10: return "DGDecode10.dll";
    case 11: return "DGDecode11.dll";
    case 12: return "DGDecode12.dll";
    case 13: return "DGDecode13.dll";
    case 15: return "DGDecode15.dll";
    case 16: return "DGDecode16.dll";
    default: return {};
  }
}

std::string missingsources(const guistate& s) {
  return s.d2vunread.empty() ? "can't find the VOB/MPEG files" : s.d2vunread;
}

void checkinput(guirun& g) {
  guistate& s = g.state;
  s.d2vok = true;
  s.d2vsrcok = true;
  s.d2vunread.clear();
  std::string_view name = rtrim(g.paths.inname);
  if (!name.empty() && name.back() == '\0') name.remove_suffix(1);  // a name that kept its terminator
  s.isavs = endswith(name, ".avs");
  s.isd2v = endswith(name, ".d2v");
  if (!s.isd2v) {
    s.d2vversion = 0;
    return;
  }
  const std::string project(name);
  auto sourcesmissing = [&s] {
    s.d2vsrcok = false;
    s.d2vok = false;
    s.isd2v = false;
  };

  file f;
  std::string line;
  if (!f.open(project, openmode::read) || !nextline(f, line)) {
    // Nothing of it can be read: neither its version nor its sources are known. Where that is for
    // want of descriptors, the sources are not said to be missing: the limit is why.
    if (!f.isopen() && wantofdescriptors(f.error()))
      s.d2vunread = "cannot read the project \"" + project + "\": " + openreason(f.error(), "reading it");
    s.d2vversion = 0;
    sourcesmissing();
    return;
  }
  s.d2vversion = formatversion(line);
  int32_t count = 0;
  const bool counted = nextline(f, line) && listread(line, {&count}) == liststat::ok;

  const std::string_view lib = dgdecodelib(s.d2vversion);
  if (lib.empty()) {
    s.d2vok = false;
    s.isd2v = false;
    return;
  }
  g.paths.dgdll = g.paths.dgdir + std::string(lib);
  if (!counted) {
    sourcesmissing();
    return;
  }
  const std::string folder = dirname(project);
  for (int32_t i = 0; i < count; ++i) {
    if (!nextline(f, line)) {
      sourcesmissing();
      return;
    }
    std::string source = sourcename(line, s.d2vversion);
    if (!source.empty() && source.front() != '/') source = folder + source;
    if (source.empty() || !fileexists(source)) {
      sourcesmissing();
      return;
    }
  }
}

}  // namespace ostrel
