#include "common/version.h"

namespace ostrel {

namespace {

// Kept in the file even when nothing reads it at run time.
[[gnu::used]] const char marker[] = "OSTREL-FILEVERSION=" OSTREL_FILEVERSION;

}  // namespace

std::string_view versionmarker() { return marker; }

}  // namespace ostrel
