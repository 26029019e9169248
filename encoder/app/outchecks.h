// Output checks and per-frame side tables: four small steps of the encode set-up.
//   mkpaths      the output folder and the names of the scene-change list and the frame log
//   chkdisk      refuses an encode whose stream would not fit on the output's file system
//   setzones     spreads the zone list over a per-frame bitrate factor
//   fillpanscan  clamps the pan-scan offsets and carries them forward over unlisted frames
// and the sizing of the settings' per-frame side tables to the source (sizesidetables).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "encoder/core/records.h"
#include "encoder/app/settings.h"
#include "framesource/srcring.h"

namespace ostrel {

// `outdir` := the output name up to and including its last '/' (empty when it has none);
// `scdname` := the output name without its extension, then "_scd.txt";
// `flogname` := `outdir` then "framelog.txt" (the current folder when the output has no folder).
void mkpaths(encpaths& paths);

// Free bytes that the running user may write on the file system holding `folder`; false when
// the system cannot say.
bool diskfree(const std::string& folder, std::uint64_t& bytes);
using freespacefn = std::function<bool(const std::string& folder, std::uint64_t& bytes)>;

// Asks `query` for the free space of `outdir` (the current folder when empty). A failed query
// and a constant-quality encode are never refused. Otherwise `diskneed` := bitrate x duration / 8
// and rec.result := 540 when 1.01 x diskneed exceeds the free space; else rec.result is left.
void chkdisk(stagerec& rec, const encparams& p, encflags& f, const encpaths& paths,
             const freespacefn& query = diskfree);

// The chapter table and the pan-scan table cover frames 0..639999 as read; a longer source gets
// them grown (new frames unmarked, without pan-scan entries) so that every frame number it holds
// indexes them. Never shrinks them. Called once the source's frame count is known, before the
// chapter marks of the frame range are counted or added.
void sizesidetables(encsettings& s, int frames);

// zonefactor(f) := 1.0 over the encode range, then zone z (1..count) sets its factor from its
// start frame to the next zone's start (the last zone to `lastframe`); only frames inside both the
// encode range and the array are touched.
void setzones(const zonetab& zones, const encparams& p, framearray<float>& zonefactor);

// With pan-scan on: a width other than 720 and 704 switches it off; otherwise every offset is
// clamped (horizontal to +-width/2 x 16, vertical to +-4608 at 576 lines, +-3840 at 480, else 0)
// and a frame of the encode range without an entry takes the offsets of the frame before it.
void fillpanscan(encsettings& s, const encparams& p, encflags& f);

}  // namespace ostrel
