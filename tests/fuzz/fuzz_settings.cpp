// Fuzz target: the settings-file reader, on a settings file of the input's bytes.
#include <cstdint>
#include <fstream>
#include <string>

#include "encoder/app/settings.h"
#include "tests/support/testutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ostrel::tempdir dir;
  static ostrel::encsettings s;
  const std::string name = dir / "QV.ini";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ostrel::stagerec rec;
  ostrel::encflags f;
  ostrel::encpaths paths;
  paths.inifile = name;
  ostrel::readini(rec, s, f, paths);
  return 0;
}
