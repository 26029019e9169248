/*
 * Shared pieces for the user-file readers and writers: reports whose notes reach the info line in
 * order, a reader that checks a whole file before handing out lines, a padded number field, and a
 * write that replaces the whole file.
 */
#include "frontend/shell/userfiles.h"

#include <unistd.h>

#include <algorithm>

#include "common/text.h"
#include "frontend/shell/infoline.h"
#include "platform/files.h"
#include "platform/textfile.h"

namespace ostrel {

void shownotes(guirun& g, const filereport& r) {
  for (const infonote& n : r.notes) infomsg(g, n.text, n.append);
}

// State is reset first, so a failed load leaves no lines. The descriptor only proves that the name
// opens as a regular file, and it is closed before the bounded read.
textlines::status textlines::load(const std::string& name, std::size_t limit) {
  text_.clear();
  pos_ = 0;
  broken_ = false;
  if (!fileexists(name)) return status::missing;
  std::string text, why;
  const int fd = openregular(name, why);
  if (fd < 0) return status::unopened;
  ::close(fd);
  if (!readtextfile(name, limit, text, why)) return status::refused;
  return take(std::move(text));
}

textlines::status textlines::take(std::string text) {
  pos_ = 0;
  broken_ = false;
  // A CR counts only right before a line feed or as the file's last byte.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') continue;
    if (c == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
    // Any other control byte, including a lone CR in mid-text, refuses the whole file.
    if (binarybyte(c)) {
      text_.clear();
      return status::refused;
    }
  }
  text_ = std::move(text);
  return status::ok;
}

bool textlines::next(std::string& line, std::size_t cut) {
  if (broken_ || pos_ >= text_.size()) return false;
  std::size_t end = text_.find('\n', pos_);
  if (end == std::string::npos) end = text_.size();
  std::string_view l = std::string_view(text_).substr(pos_, end - pos_);
  // This moves past the line feed. After the last line pos_ reaches or passes the size, so the
  // next call returns false.
  pos_ = end + 1;
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  if (cut > 0) {
    l = l.substr(0, cut);
  } else if (trimlen(l) > linelen) {
    broken_ = true;
    return false;
  }
  line.assign(l);
  return true;
}

linesource textlines::source() {
  // The lambda captures this, so the textlines object must outlive the source.
  return [this](std::string& l) { return next(l); };
}

std::string numfield(int64_t v, int w) {
  const std::string s = std::to_string(v);
  // With w = 5, 42 gives "   42" and 123456 gives " 123456".
  if (s.size() >= static_cast<std::size_t>(w)) return " " + s;
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

filereport savewhole(const std::string& name, std::string_view bytes, std::string_view done,
                     std::string_view noopen, std::string_view nowrite) {
  filereport r;
  bool opened = false;
  std::string why;
  // A blank name fails without touching any file. The opened flag tells a failed creation from a
  // failed write.
  r.ok = !rtrim(name).empty() && replacefile(name, bytes, why, &opened);
  r.say(std::string(r.ok ? done : opened ? nowrite : noopen));
  return r;
}

}  // namespace ostrel
