#include "encoder/app/chapfile.h"

#include <cerrno>
#include <string_view>

#include "common/listread.h"
#include "common/text.h"
#include "platform/openfiles.h"

namespace ostrel {

namespace {

constexpr int chaperror = 518;    // "error processing chapter file"
constexpr int chapnoopen = 519;   // "error opening chapter file"
constexpr std::size_t linelen = 512;
constexpr std::size_t quotelen = 80;  // the most of a line that an error quotes
constexpr std::string_view framenumtag = "<framenum>";

class chapreader {
 public:
  chapreader(file& unit, zvector<uint8_t>& flags) : unit_(unit), flags_(flags) {}

  // Why the reading ended with 518: "line <n>: <reason>", or the read error.
  const std::string& why() const { return why_; }

  int run() {
    std::string first;
    if (!nextline(first)) return ioerror_ ? readfailed() : 0;  // an empty file adds no marks
    lowcase(first);
    if (first.starts_with("<?xml")) return xml();
    if (first.starts_with("*chapter")) return numbers();
    int frame = 0, given = 0;
    switch (listread(first, {&frame}, &given)) {
      case liststat::end: return 0;  // a blank first line ends the reading
      case liststat::bad: return fail("no frame number");
      case liststat::ok: break;
    }
    if (given > 0) mark(frame);
    return numbers();
  }

 private:
  // The next line of the file, cut to 512 characters; false at the end or on a read error.
  bool nextline(std::string& line) {
    switch (unit_.readline(line)) {
      case readstatus::ok:
        if (line.size() > linelen) line.resize(linelen);
        ++lineno_;
        text_ = line;
        return true;
      case readstatus::end: return false;
      case readstatus::error: ioerror_ = true; return false;
    }
    return false;
  }

  // Ends the reading with 518 at the line read last, saying why. The line is quoted up to its
  // first 80 characters (a binary file's line, escaped for the terminal, would fill it); a longer
  // one says how much of it the quote shows.
  int fail(std::string_view reason) {
    why_ = "line " + std::to_string(lineno_) + ": " + std::string(reason) + " in \"" + text_.substr(0, quotelen) + "\"";
    if (text_.size() > quotelen)
      why_ += " (first " + std::to_string(quotelen) + " of " + std::to_string(text_.size()) + " characters)";
    return chaperror;
  }

  int readfailed() {
    why_ = "the file cannot be read after line " + std::to_string(lineno_);
    return chaperror;
  }

  linesource lines() {
    return [this](std::string& l) { return nextline(l); };
  }

  void mark(int frame) {
    if (frame >= 0 && static_cast<std::size_t>(frame) < flags_.size()) flags_[frame] = 1;
  }

  // One frame number a line, the first integer on it.
  int numbers() {
    const linesource src = lines();
    for (;;) {
      int frame = 0, given = 0;
      const liststat st = listread(src, {&frame}, &given);
      if (st == liststat::end) return ioerror_ ? readfailed() : 0;
      if (st == liststat::bad) return fail("no frame number");
      if (given > 0) mark(frame);
    }
  }

  // One text value a line; the "<framenum>" values carry the frame numbers.
  int xml() {
    const linesource src = lines();
    for (;;) {
      std::string value;
      const liststat st = listread(src, {&value}, nullptr);
      if (st == liststat::end) return ioerror_ ? readfailed() : 0;
      if (st == liststat::bad) return fail("no readable value");
      if (!value.starts_with(framenumtag)) continue;
      std::string after = value.substr(framenumtag.size(), 10);
      after.resize(10, ' ');
      const std::size_t lt = after.rfind('<');
      if (lt == std::string::npos || lt == 0)
        return fail("no frame number of at most 9 digits closed by \"<\" after <framenum>");
      int frame = 0, given = 0;
      if (listread(std::string_view(after).substr(0, lt), {&frame}, &given) != liststat::ok ||
          given == 0)
        return fail("no frame number after <framenum>");
      mark(frame);
    }
  }

  file& unit_;
  zvector<uint8_t>& flags_;
  bool ioerror_ = false;
  int lineno_ = 0;    // lines read so far
  std::string text_;  // the line read last
  std::string why_;
};

}  // namespace

int readchapfile(file& unit, const std::string& name, zvector<uint8_t>& chapflags, std::string& detail) {
  if (!unit.open(name, openmode::read)) {
    // A special file (a device, a pipe) is not opened either.
    const int err = unit.error();
    detail = ", " + name + ": " + (err == EINVAL || err == 0 ? std::string("not a regular file") : openreason(err, "reading it"));
    return chapnoopen;
  }
  chapreader reader(unit, chapflags);
  const int code = reader.run();
  unit.close();
  if (code != 0) detail = ", " + name + ", " + reader.why();
  return code;
}

}  // namespace ostrel
