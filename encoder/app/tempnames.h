// The temporary names of a run: the two-pass database "QV01.dbs" .. "QV08.dbs" and the lossless
// file "QV01.lls" .. "QV08.lls", each in its folder.
//
// Up to eight encodes share a folder, each taking the lowest free number. A name is free when no
// running encode holds the advisory lock on its file; a leftover of an ended encode that nobody
// holds is free again. The lock of a chosen name is held for the whole run (runfiles), so that
// no other encode takes or deletes the file meanwhile.
#pragma once

#include <string>

#include "platform/files.h"

namespace ostrel {

// The lowest-numbered candidate n = 1..8 in `dir` (empty or ending in '/') that nobody holds:
// dir + candidate(n). With `hold` the chosen file is created when missing (a leftover is kept)
// and its lock stays in `lock`; without, nothing is created or held. On the way every
// higher-numbered leftover that nobody holds is deleted, and so is the chosen one without `hold`.
// Empty when every candidate is held by another encode or refused by the system (a folder of
// that name, a folder that cannot be written).
std::string choosetempname(const std::string& dir, std::string (*candidate)(int), bool hold,
                           filelock& lock);

}  // namespace ostrel
