// Reading a ".d2v" project file, the text index written by the MPEG-2 indexing tool.
//
// Line 1 ends with the two-digit format version; line 2 gives the count of source files, one
// name per following line; then come the settings lines ("Key=value ...") and the per-GOP data
// lines up to the end marker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::d2v {

// Format versions that a project library exists for.
bool knownversion(int version);

struct project {
  int version = 0;
  std::vector<std::string> files;  // absolute, or relative to the working folder
  uint32_t ratenum = 0;            // from Frame_Rate; 0 when the line is missing
  uint32_t rateden = 0;
  int clipleft = 0, clipright = 0, cliptop = 0, clipbottom = 0;  // Clipping
  int fieldop = 0;                 // Field_Operation (not acted on)
  int gops = 0;                    // data lines read
  int pictures = 0;                // picture entries in the data lines
};

// Reads the project at `path`. `onlyversion` 0 accepts every known version, else only that one.
// False with the reason in `error`.
bool readproject(const std::string& path, int onlyversion, project& p, std::string& error);

// The frame rate of a Frame_Rate value: the fraction in parentheses when present, else the
// rate x 1000 (with the usual NTSC rates made exact).
bool parserate(const std::string& value, uint32_t& num, uint32_t& den);

}  // namespace ostrel::d2v
