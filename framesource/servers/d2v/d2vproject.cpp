/*
 * Reads a ".d2v" project into a project struct. readproject loads the whole text under a size cap,
 * takes the format version from the first line's last one or two digits, then the file count and
 * that many names, resolving relative names against the project's own folder. It then scans the
 * rest: "Key=value" lines set the frame rate, clipping and field operation, and data lines are
 * counted as GOPs, with their flag words counted as pictures, until an "ff" flag or a FINISHED
 * line. knownversion and parserate are the checks it applies; trim and getline normalise each line
 * first.
 */
#include "framesource/servers/d2v/d2vproject.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <numeric>
#include <sstream>

#include "platform/openfiles.h"
#include "platform/textfile.h"

namespace ostrel::d2v {

namespace {

// The longest project read: a line for every GOP of a long film fits many times over.
constexpr std::size_t maxprojectbytes = 256u << 20;
// Clipping beyond any MPEG-2 picture's size; the decoder checks it against the real size.
constexpr long long maxclipping = 16383;

// Returns an empty string for an all-blank line; the casts to unsigned char keep isspace defined
// for bytes above 127.
std::string trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool getline(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // Drops the carriage return of CRLF line ends, so Windows-written projects parse the same.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool ishexword(const std::string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

bool knownversion(int version) {
  switch (version) {
    case 6: case 10: case 11: case 12: case 13: case 15: case 16: return true;
    default: return false;
  }
}

// "(30000/1001)" anywhere in the value wins; otherwise the leading integer is the rate times 1000,
// e.g. "25000" gives 25/1 and "23976" gives 24000/1001 exactly.
bool parserate(const std::string& value, uint32_t& num, uint32_t& den) {
  const std::size_t open = value.find('(');
  unsigned long a = 0, b = 0;
  if (open != std::string::npos &&
      std::sscanf(value.c_str() + open, "(%lu/%lu)", &a, &b) == 2 && a > 0 && b > 0) {
    num = static_cast<uint32_t>(a);
    den = static_cast<uint32_t>(b);
    return true;
  }
  const long milli = std::strtol(value.c_str(), nullptr, 10);
  if (milli <= 0) return false;
  switch (milli) {
    case 23976: num = 24000; den = 1001; return true;
    case 29970: num = 30000; den = 1001; return true;
    case 59940: num = 60000; den = 1001; return true;
    default: break;
  }
  // Reduces milli/1000 by their gcd: 25000 gives gcd 1000, so 25/1; 12500 gives gcd 500, so 25/2.
  const long g = std::gcd(milli, 1000L);
  num = static_cast<uint32_t>(milli / g);
  den = static_cast<uint32_t>(1000 / g);
  return true;
}

bool readproject(const std::string& path, int onlyversion, project& p, std::string& error) {
  // Reset first, so a failed read leaves no fields from an earlier project.
  p = project{};
  std::string text, why;
  if (!readtextfile(path, maxprojectbytes, text, why)) {
    // Where no file can be opened now, the limit of open files is why, with the numbers.
    if (const std::string want = nofilefor("reading it"); !want.empty()) why = want;
    error = "cannot read the project \"" + path + "\": " + why;
    return false;
  }
  std::istringstream in(std::move(text));
  std::string line;
  if (!getline(in, line)) {
    error = "the project is empty";
    return false;
  }
  line = trim(line);
  if (line.size() < 2 || !std::isdigit(static_cast<unsigned char>(line.back()))) {
    error = "the first line names no format version";
    return false;
  }
  // Only the last two characters are read: "…16" gives 16, while "…V6" skips the letter and gives
  // 6.
  const std::string tail = line.substr(line.size() - 2);
  p.version = std::atoi(std::isdigit(static_cast<unsigned char>(tail[0])) ? tail.c_str()
                                                                           : tail.c_str() + 1);
  if (!knownversion(p.version) || (onlyversion && p.version != onlyversion)) {
    error = "project format version " + std::to_string(p.version) + " is not served here";
    return false;
  }
  if (!getline(in, line)) {
    error = "the project has no file count";
    return false;
  }
  const int count = std::atoi(trim(line).c_str());
  if (count < 1 || count > 1000) {
    error = "the project's file count is not valid";
    return false;
  }
  // The folder keeps its trailing slash; a path with no slash leaves names relative to the working
  // folder.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (int i = 0; i < count; ++i) {
    if (!getline(in, line)) {
      error = "the project lists fewer files than it counts";
      return false;
    }
    std::string name = line;
    // In the oldest format each name follows a one-character field and a blank.
    if (p.version == 6 && !name.empty() && name[0] != ' ') {
      const std::size_t blank = name.find(' ', 1);
      name = blank == std::string::npos ? std::string() : name.substr(blank + 1);
    }
    name = trim(name);
    if (name.empty()) {
      error = "the project lists an empty file name";
      return false;
    }
    p.files.push_back(name.front() == '/' ? name : folder + name);
  }
  bool ended = false;
  while (!ended && getline(in, line)) {
    line = trim(line);
    if (line.empty()) continue;
    const std::size_t eq = line.find('=');
    // Unknown keys are skipped; Field_Operation takes atoi's 0 for a non-numeric value.
    if (eq != std::string::npos && std::isalpha(static_cast<unsigned char>(line[0]))) {
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (key == "Frame_Rate") {
        if (!parserate(value, p.ratenum, p.rateden)) {
          error = "the project's frame rate is not valid";
          return false;
        }
      } else if (key == "Clipping") {
        long long c[4] = {};
        // All four fields are required and each is kept within 0..maxclipping, so the int casts
        // below cannot overflow.
        if (std::sscanf(value.c_str(), "%lld,%lld,%lld,%lld", &c[0], &c[1], &c[2], &c[3]) != 4 ||
            std::any_of(std::begin(c), std::end(c),
                        [](long long v) { return v < 0 || v > maxclipping; })) {
          error = "the project's clipping \"" + value + "\" is not valid";
          return false;
        }
        p.clipleft = static_cast<int>(c[0]);
        p.clipright = static_cast<int>(c[1]);
        p.cliptop = static_cast<int>(c[2]);
        p.clipbottom = static_cast<int>(c[3]);
      } else if (key == "Field_Operation") {
        p.fieldop = std::atoi(value.c_str());
      }
      continue;
    }
    // A data line: info, matrix, file, position, skip, vob, cell, then one flag word per
    // picture; the flag "ff" ends the list.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // Lines whose first word is not hex are ignored, except that FINISHED ends the scan.
    if (w.empty() || !ishexword(w[0])) {
      if (line.rfind("FINISHED", 0) == 0) break;
      continue;
    }
    // A line holding only "ff" ends the list without counting a GOP.
    if (w.size() == 1 && (w[0] == "FF" || w[0] == "ff")) break;
    ++p.gops;
    // Words 0 to 6 are the fixed fields; an "ff" flag sets ended, which stops the outer loop after
    // this line.
    for (std::size_t k = 7; k < w.size(); ++k) {
      if (w[k] == "ff" || w[k] == "FF") {
        ended = true;
        break;
      }
      ++p.pictures;
    }
  }
  return true;
}

}  // namespace ostrel::d2v
