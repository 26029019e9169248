// The size of a named file.
#pragma once

#include <cstdint>
#include <string_view>

namespace ostrel {

// Size in bytes of the file `name` (trailing blanks and a final NUL are not part of the name);
// 0 when there is no such file.
int64_t filesize(std::string_view name);

}  // namespace ostrel
