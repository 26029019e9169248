/*
 * Reads integers and reals from edit texts, looking at no more than their first 80 characters, and
 * formats numbers left-aligned for edits. A failed read leaves the target unchanged.
 */
#include "frontend/shell/editnum.h"

#include <cstdint>

#include "common/edits.h"
#include "common/listread.h"
#include "platform/dialog.h"

namespace ostrel {

namespace {

constexpr std::size_t editlen = 80;  // characters of an edit's text that count

}  // namespace

bool editint(std::string_view text, int& v) {
  int32_t read = 0;
  if (!readsint(text.substr(0, editlen), read)) return false;
  v = read;
  return true;
}

bool editreal(std::string_view text, float& v) {
  float read = 0;
  if (!readsreal(text.substr(0, editlen), read)) return false;
  v = read;
  return true;
}

bool editint(const dialog& d, int id, int& v) { return editint(d.gettext(id), v); }
bool editreal(const dialog& d, int id, float& v) { return editreal(d.gettext(id), v); }

// Formats in eight columns, then drops the leading blanks; realtext uses twelve columns.
std::string inttext(int v) { return adjustl(fmti(v, 8)); }

std::string realtext(float v, int decimals) { return adjustl(fmtf(v, 12, decimals)); }

}  // namespace ostrel
