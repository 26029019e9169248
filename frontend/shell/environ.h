// The front-end's bearings: the processor level, the program folder with the names built from
// it, the frame server's library, the version built into a program, and two path helpers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "frontend/shell/guistate.h"

namespace ostrel {

// The processor's feature words of identification leaf 1 (ECX, EDX).
struct cpufeatures {
  uint32_t ecx = 0, edx = 0;
};
using cpuprobe = std::function<cpufeatures()>;

// The probe of this processor (cpuidinfo of the kernels).
cpufeatures probecpu();

// The kernels' level 0..6 from the feature words: MMX with integer SSE 1, SSE2 2; with SSE3 the
// level follows ECX alone: 3, SSSE3 4, SSE4.1 5, SSE4.2 6, each later test overriding the earlier.
int cpufeaturelevel(const cpufeatures& f);

// Stores the level in cpuext and hands it to the kernels; at level 0 replaces the info line with
// " no MMX detected, aborting...", waits 5 seconds and posts the quit message (exit code 0).
void cpucheck(guirun& g, const cpuprobe& probe = probecpu);

// Builds the program folder (the folder of `exepath`, normally the running program's file) and
// the names built from it, sets iniexists, and deletes a "DGDecode.dll" left in the folder by an
// interrupted encoder launch (a copy of one of the versioned libraries of the "DGDecode/" folder). The settings file is "QV.ini" in the program folder while that
// folder is writable, else "QV.ini" in the user's configuration folder ($XDG_CONFIG_HOME, or
// ~/.config, + "Pavlune/").
void setpaths(guirun& g, const std::string& exepath);

// Whether `dll` (the program folder's "DGDecode.dll") is a copy of one of the versioned decoder
// libraries in `dgdir`, as the encoder launch makes it, rather than the folder's own library.
bool launchcopy(const std::string& dll, const std::string& dgdir);

// The frame server's installation: our own "avisynth.dll" in the program folder. Reports its
// folder, or that it is missing, on the info line, and refreshes avsdate when it exists.
void findavisynth(guirun& g, bool& found);

// The creation date of a file (its modification date where the file system keeps none) in local
// time as "dd-mm-yyyy", day and month blank-padded; 10 blanks when the file is missing.
std::string filedate(const std::string& name);

// The version built into one of our programs or libraries (see common/version.h), read from the
// file without running or loading it: major, minor, build, revision. 0 when found; otherwise the system's error code of
// reading the file, or -1 for a file that carries no version; the four numbers are then 0.
int fileversion(const std::string& name, std::array<int32_t, 4>& version);

// The path up to and including its last '/'; empty when it has none.
std::string dirname(std::string_view path);

// The path shortened to at most 40 characters (as common/text.h counts them, a byte that is no
// UTF-8 one character): longer ones become their first 5 characters, "..." and their last 32.
std::string shortpath(std::string_view path);

}  // namespace ostrel
