// The steps of the set-up that find the settings file ("QV.ini"), read it into the settings record
// (`encsettings`, encoder/core/encsettings.h) and turn it into the working records:
//   ininame  -> readini  -> chkparams  -> (command line, cmdline.h)
//
// All of them run on the set-up's thread before any worker thread exists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "encoder/core/encsettings.h"
#include "encoder/core/records.h"
#include "platform/process.h"

namespace ostrel {

struct optslots;

// Process priority classes of the four steps; the platform layer maps them onto the host's
// scheduling (setprocpriority).
inline constexpr int prioidle = pclass_idle;
inline constexpr int priolow = pclass_belownormal;
inline constexpr int prionormal = pclass_normal;
inline constexpr int priohigh = pclass_abovenormal;  // above normal (never the high class)

// Priority step 1..4 of the dialog's up-down 1024 and its word for edit box 1022.
int prioclass(int step);          // 0 for steps outside 1..4
const char* prioword(int step);   // "idle", "low", "normal", "high"; "" outside 1..4

// The settings-file name: the "-ini" value when given, else "QV.ini" in the program's folder
// (`progdir`, with its trailing '/'). The run-kind probe uses the same name.
std::string settingspath(const optslots& o, const std::string& progdir);

// Records the program's folder from the running program's path and fixes the settings-file name;
// "-ini" also sets `inifound`. File names keep their case.
void ininame(const optslots& o, const std::string& exepath, encpaths& paths, encflags& f);

// Reads the settings file `paths.inifile` into `s` (defaults first, then every accepted line) and
// the names and flags it carries into `paths` and `f`. rec.result: 0 when read or not read at all
// (no file, "-noini"), 266 when the file cannot be opened (for want of descriptors, rec.detail
// gives the numbers), 265 when a line cannot be read or holds
// a value that would reach beyond a table or a field (rec.detail then says which).
void readini(stagerec& rec, encsettings& s, encflags& f, encpaths& paths);

// The keywords readini knows, in its matching order.
std::vector<std::string_view> inikeywords();

// Clamps the settings, decides the rate-control mode and copies them into the working records.
// Cannot fail.
void chkparams(encsettings& s, encparams& p, encflags& f, maskcfg& mask, runctl& ctl);

// The constant-quality values of the settings file: *CQ gives `cqvalue` and constant-quality
// mode (else `cqvalue` is 4.0), *CQ_MAXBITRATE gives `cqmaxvalue` and that mode.
void cqsettings(const encsettings& s, encflags& f);

}  // namespace ostrel
