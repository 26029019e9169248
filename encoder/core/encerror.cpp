/*
 * Turns an encoder error code into the text shown to the user. errmessage finds the code's fixed
 * message by a linear search of an unsorted table, and errtext builds on it. For most codes
 * errtext appends the caller's detail string, but for the disk-space code it appends the needed
 * byte count in a fixed-width field instead. A code with no table entry gives empty text from both
 * functions, so callers can test for an unknown code by checking for an empty result.
 */
#include "encoder/core/encerror.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace ostrel {

namespace {

// The table is grouped by where the error arises, not sorted by code, so lookup has to scan it in
// order. Each code appears once; if a code were repeated, only its first entry would ever be
// found. Codes 4 and 132 share the same text but remain distinct codes.
constexpr std::pair<int, std::string_view> g_messages[] = {
    // Frame source, passed on by the set-up.
    {1, "can't find Avisynth.dll"},
    {2, "can't load Avisynth CreateScriptEnvironment"},
    {3, "can't process AVS file, wait for Avisynth error message"},
    {4, "can't load movie"},
    {128, "can't find MPEG2 decoder"},
    {130, "can't import routines from DGDecode.dll"},
    {131, "can't open d2v file"},
    {132, "can't load movie"},
    // Picture and input checks of the set-up.
    {32, "width not a multiple of 16"},
    {33, "height not a multiple of 16"},
    {34, "width > 1920"},
    {35, "height > 1152"},
    {36, "width > 1920, height > 1152"},
    {37, "width < 32"},
    {38, "height < 32"},
    {39, "width < 32, height < 32"},
    {280, "incompatible input, use ConvertToYV12() or ConvertToYUY2()"},
    {282, "incompatible input <---> chroma format, 4:2:2 chroma needs YUY2, use ConvertToYUY2()"},
    {283, "chroma format 4:4:4 not yet implemented"},
    // Further set-up steps.
    {256, "input not complete, required input: input file, output file, maxbitrate"},
    {257, "input not complete, required input: input file, output file"},
    {258, "input not complete, required input: input file, output file, bitrate, maxbitrate"},
    {259, "can't find input file"},
    {260, "no avs or d2v input"},
    {261, "invalid MPEG2 framerate"},
    {262, "can't open m2v file"},
    {263, "can't open log file"},
    {264, "no MMX detected, aborting..."},
    {265, "can't process ini file"},
    {266, "can't open ini file"},
    {267, "no frames to encode"},
    {268, "can't open dbs file, invalid path?"},
    {269, "can't allocate memory"},
    {271, "can't open lossless file, invalid path?"},
    {272, "value out of range for the MPEG2 header, field: "},
    {363, "can't write to log file"},
    {518, "error processing chapter file"},
    {519, "error opening chapter file"},
    {520, "can't find chapter file"},
    {527, "error opening scd file"},
    {528, "error opening framelog file"},
    {540, "not enough disk space for output file, bytes needed: "},
    {600, "adaptive matrix flagged but can't find matrix.dll"},
    {601, "adaptive matrix flagged, matrix.dll found but can't load EXTMATRIX"},
    // Command-line values that cannot be read.
    {512, "can't process parameter -b"},
    {513, "can't process parameter -maxbitrate"},
    {514, "can't process parameter -bias"},
    {515, "can't process parameter -dc_prec"},
    {516, "can't process parameter -frames, can't read start frame"},
    {517, "can't process parameter -frames, can't read end frame"},
    {521, "can't process parameter -gop, can't read length"},
    {522, "can't process parameter -gop, can't read # B-frames"},
    {523, "can't process parameter -cq, can't read CQ value"},
    {524, "can't process parameter -cq_maxbitrate, can't read CQ value"},
    {525, "can't process parameter -cq_pfactor, can't read value"},
    {526, "can't process parameter -cq_bfactor, can't read value"},
    {529, "can't process parameter -wait, can't read value"},
    {530, "can't process parameter -avsmemory, can't read value"},
    {533, "can't process parameter -filesize, can't read value"},
    {534, "can't process parameter -aq, can't read value"},
    {535, "can't process parameter -intravlc, can't read value"},
    {536, "can't process parameter -deadzone, can't read intra value"},
    {537, "can't process parameter -deadzone, can't read inter value"},
    {538, "can't process parameter -minbrfac, can't read value"},
    // Encode stages.
    {6, "can't write to logfile"},
    {270, "can't re-allocate memory for bit buffer"},
    {700, "error during 1pass prediction stage"},
    {701, "can't start worker thread"},
};

// An integer right-aligned in `width` characters; asterisks when it does not fit.
std::string rightaligned(int64_t v, std::size_t width) {
  // Negative values keep their minus sign, and the sign counts toward the width.
  std::string s = std::to_string(v);
  // A number too wide for the field becomes a run of asterisks rather than being cut short, so a
  // wrong figure is never shown; for example, 1234 in width 3 gives "***".
  if (s.size() > width) return std::string(width, '*');
  // Spaces pad the number on the left; for example, 42 in width 5 gives "   42".
  return std::string(width - s.size(), ' ') + s;
}

}  // namespace

std::string_view errmessage(int code) {
  auto it = std::find_if(std::begin(g_messages), std::end(g_messages),
                         [code](const auto& m) { return m.first == code; });
  // A default-constructed string_view is empty, so an unknown code returns an empty message, and
  // errtext relies on that.
  return it == std::end(g_messages) ? std::string_view() : it->second;
}

std::string errtext(int code, std::string_view detail, int64_t diskneed) {
  std::string text(errmessage(code));
  // For an unknown code, both the detail and the byte count are dropped.
  if (text.empty()) return text;
  // The disk-space code ignores `detail`.
  if (code == err_diskspace) {
    // The message already ends in ": ", so for example 1500000 becomes nine spaces followed by the
    // seven digits, filling 16 characters.
    text += rightaligned(diskneed, 16);
  } else {
    text += detail;  // what went wrong beyond the message, with its own leading separator
  }
  return text;
}

}  // namespace ostrel
