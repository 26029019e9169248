// Test helper: the run records and a settings file written at test time, read as the set-up reads
// it (settings-file reader, clamp step, command line).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "encoder/app/cmdline.h"
#include "encoder/core/quantmats.h"
#include "encoder/core/records.h"
#include "encoder/app/settings.h"

namespace ostrel::testing {

// A file in the test's own temporary folder, removed afterwards.
class tempfile {
 public:
  explicit tempfile(const std::string& name) {
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("ostrel_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + "_" + name);
  }
  ~tempfile() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  tempfile(const tempfile&) = delete;
  tempfile& operator=(const tempfile&) = delete;

  // Writes the lines, each ended by `eol`.
  void write(const std::vector<std::string>& lines, const std::string& eol = "\n") const {
    std::ofstream out(path_, std::ios::binary);
    for (const std::string& l : lines) out << l << eol;
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// Every record the settings steps touch, filled the way the set-up fills them.
struct runsettings {
  std::unique_ptr<encsettings> s = std::make_unique<encsettings>();
  encparams p;
  encflags f;
  encpaths paths;
  maskcfg mask;
  runctl ctl;
  quantmats q;
  optslots o;
  stagerec rec;

  runsettings() { ctl.simdlevel = 6; }  // a processor with every level

  // Command line (readargs), then settings file, clamps and command line applied, as the set-up
  // runs them. Stops after the first step that leaves a result; returns that result.
  int run(const std::vector<std::string>& lines, const std::vector<std::string>& args = {},
          const std::string& eol = "\n") {
    std::vector<std::string> words{"Ostrel_026.exe"};
    words.insert(words.end(), args.begin(), args.end());
    readargs(words, o, f);
    tempfile ini("QV.ini");
    ini.write(lines, eol);
    paths.inifile = ini.path();
    return runfile();
  }

  // The same with the settings file already named in paths.inifile.
  int runfile() {
    readini(rec, *s, f, paths);
    if (rec.result != 0) return rec.result;
    chkparams(*s, p, f, mask, ctl);
    applyargs(rec, o, *s, p, f, paths, ctl, q);
    return rec.result;
  }

  // Only the settings-file reader.
  int readonly(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    readargs({"Ostrel_026.exe"}, o, f);
    tempfile ini("QV.ini");
    ini.write(lines, eol);
    paths.inifile = ini.path();
    readini(rec, *s, f, paths);
    return rec.result;
  }
};

}  // namespace ostrel::testing
