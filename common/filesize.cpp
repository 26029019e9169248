/*
 * Gives a named file's size, taking a negative size from filebytes as 0.
 */
#include "common/filesize.h"

#include <string>

#include "common/text.h"
#include "platform/files.h"

namespace ostrel {

int64_t filesize(std::string_view name) {
  std::string_view n = rtrim(name);
  if (!n.empty() && n.back() == '\0') n.remove_suffix(1);
  int64_t size = filebytes(std::string(n));
  return size < 0 ? 0 : size;
}

}  // namespace ostrel
