// The script environment and the library's one export.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framesource/servers/mediafile.h"
#include "framesource/servers/script/lang.h"
#include "framesource/servers/script/scriptapi.h"

namespace ostrel::script {

namespace {

class environment : public IScriptEnvironment {
 public:
  // A zero or negative value only reads the limit back; any positive value below 16 is raised to
  // 16, so 8 stores 16, and 0 returns 512 until a limit is first set.
  int SetMemoryMax(int mb) override {
    if (mb > 0) memmax_ = mb < 16 ? 16 : mb;
    return memmax_;
  }

  AVSValue Invoke(const char* name, const AVSValue args, const char* const*) override {
    // Cleared first, so a failed call leaves no warnings from an earlier Import.
    warnings_.clear();
    if (!name || std::strcmp(name, "Import") != 0)
      throw AvisynthError(std::string("there is no function named \"") + (name ? name : "") + "\"");
    if (args.ArraySize() != 1 || !args[0].IsString())
      throw AvisynthError("Import: the argument must be the script's file name");
    std::vector<std::string> warnings;
    AVSValue result = runscript(args[0].AsString(), functions_, &warnings);
    // Warnings are moved in only after runscript returns, so a throwing run keeps warnings_ empty.
    warnings_ = std::move(warnings);
    return result;
  }

  std::vector<std::string> GetWarnings() const override { return warnings_; }

  void BitBlt(uint8_t* dst, int dstpitch, const uint8_t* src, int srcpitch, int rowsize,
              int height) override {
    if (!dst || !src || rowsize <= 0) return;
    // Each row is copied at its own pitch in source and destination; a zero or negative height
    // copies nothing.
    for (int r = 0; r < height; ++r)
      std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dstpitch,
                  src + static_cast<std::ptrdiff_t>(r) * srcpitch, static_cast<std::size_t>(rowsize));
  }

 private:
  int memmax_ = 512;
  const std::vector<function> functions_ = builtins();
  std::vector<std::string> warnings_;  // the last Import's, when it succeeded
};

}  // namespace

}  // namespace ostrel::script

extern "C" __attribute__((visibility("default"))) ostrel::IScriptEnvironment*
CreateScriptEnvironment(int version) {
  // Versions outside 1 through script_interface get null.
  if (version < 1 || version > ostrel::script_interface) return nullptr;
  ostrel::quietmedia();
  // A failed construction returns null, so no exception leaves the C export.
  try {
    return new ostrel::script::environment;
  } catch (...) {
    return nullptr;
  }
}
