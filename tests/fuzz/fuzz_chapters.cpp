// Fuzz target: the encoder's chapter-file reader, on a chapter file of the input's bytes, with the
// detail of its error (the line and the reason).
#include <cstdint>
#include <fstream>
#include <string>

#include "encoder/app/chapfile.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostrel::tempdir dir;
  static ostrel::zvector<uint8_t> flags(640000);
  const std::string name = dir / "chapters.txt";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ostrel::file unit;
  std::string detail;
  const int code = ostrel::readchapfile(unit, name, flags, detail);
  // A refusal always says where and why; a success says nothing.
  if ((code != 0) == detail.empty()) __builtin_trap();
  return 0;
}
