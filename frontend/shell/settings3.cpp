/*
 * Answers the Settings 3 page's controls. settings3page dispatches on the control id to helpers
 * that check and correct the time-code edits, describe the processor and priority choices on the
 * info line, clamp the frame server's memory, switch the lossless intermediate file, and ask for
 * or clear the intermediate folders. The helpers write into the shared guistate (state, video,
 * paths) and into the page's edits. Whatever the control, the call ends with showini, so the
 * settings view shows the values just stored.
 */
#include "frontend/shell/settings3.h"

#include <string>

#include "common/text.h"
#include "frontend/shell/editnum.h"
#include "frontend/shell/folders.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/showini.h"
#include "frontend/shell/videoinfo.h"
#include "platform/process.h"

namespace ostrel {

namespace {

constexpr int ctl_memory = 1424, ctl_clearpaths = 1425, ctl_lossless = 1426, ctl_llpath = 1427, ctl_dbpath = 1428;
constexpr int ctl_llsize = 1429;
constexpr int ctl_high = 1423;

constexpr int avsmemorymax = 1024;  // MB
constexpr int highnice = -5;        // the nice level of the encoder's high priority

// The part is found by control id, and the edit's text is read into a copy, so a refused entry
// leaves the stored part unchanged. Writing the field back at the end shows the value actually
// kept. For example, 75 typed in the minute edit becomes 59 with the correction note, while 30
// clears the info line.
void timecode(guirun& g, dialog& d, int id) {
  static constexpr struct {
    int id, max;
    int guistate::*field;
    const char* corrected;
  } parts[] = {
      {1401, 23, &guistate::tchour, " hour timecode corrected, set to the maximum: 23"},
      {1402, 59, &guistate::tcmin, " minute timecode corrected, set to the maximum: 59"},
      {1403, 59, &guistate::tcsec, " second timecode corrected, set to the maximum: 59"},
      {1404, 59, &guistate::tcframe, " frame timecode corrected, set to the maximum: 59"},
  };
  for (const auto& p : parts) {
    if (p.id != id) continue;
    int& field = g.state.*p.field;
    int v = field;
    // A negative part would reach the settings file as 0 unnoticed: it is not taken.
    if (editint(d, id, v) && v >= 0) field = v;
    if (field > p.max) {
      field = p.max;
      infomsg(g, p.corrected, false);
    } else {
      clearinfo(g);
    }
    d.settext(id, inttext(field));
  }
}

void processor(guirun& g, int id) {
  static constexpr const char* forced[] = {
      " auto detection of CPU extensions",       " CPU is forced to use MMX/ISSE extensions",
      " CPU is forced to use SSE2 extensions",   " CPU is forced to use SSE3 extensions",
      " CPU is forced to use SSSE3 extensions",
  };
  static constexpr const char* found[] = {
      ", CPU identified as MMX",
      ", CPU identified as MMX/SSE2",
      ", CPU identified as MMX/SSE2/SSE3",
      ", CPU identified as MMX/SSE2/SSE3/SSSE3",
      ", CPU identified as MMX/SSE2/SSE3/SSSE3/SSE4.1",
      ", CPU identified as MMX/SSE2/SSE3/SSSE3/SSE4.2",
  };
  // Radio ids 1414..1418 index the five texts in order. A detected level of 1..6 appends the
  // matching identification, and any other level adds nothing.
  infomsg(g, forced[id - 1414], false);
  const int level = g.state.cpuext;
  if (level >= 1 && level <= 6) infomsg(g, found[level - 1], true);
}

void priority(guirun& g, int id) {
  static constexpr const char* texts[] = {" priority set to idle (default)", " priority set to low",
                                          " priority set to normal", " priority set to high"};
  // Ids 1420..1423 select the four texts in order, so 1423 (ctl_high) is the only one that leads
  // to the privilege check.
  infomsg(g, texts[id - 1420], false);
  // The encoder asks for high priority and is refused without the privilege; it runs on at normal.
  if (id == ctl_high && !mayraisepriority(highnice)) {
    infomsg(g, ", WARNING, high priority needs privileges this user lacks, the encoder will run at normal", true);
  }
}

void memory(guirun& g, dialog& d) {
  int& mb = g.video.avsmemory;
  const std::string text = d.gettext(ctl_memory);
  // A blank edit means the default and is stored as 0.
  if (rtrim(text).empty()) {
    mb = 0;
    infomsg(g, " default Avisynth memory", false);
    return;
  }
  editint(text, mb);
  // For example, 2000 is stored as 1024 and the edit is rewritten. An entry of 0 or below empties
  // the edit and reports the default.
  if (mb > avsmemorymax) {
    mb = avsmemorymax;
    d.settext(ctl_memory, inttext(mb));
    infomsg(g, " 1024 MB is the maximum you can set here", false);
  } else if (mb >= 1) {
    infomsg(g, " Avisynth memory set", false);
  } else {
    d.settext(ctl_memory, "");
    infomsg(g, " default Avisynth memory", false);
  }
}

void lossless(guirun& g, dialog& d) {
  if (d.checked(ctl_lossless)) {
    g.state.lossless = true;
    infomsg(g, " Use a lossless intermediate file for the second pass (Avisynth input only),", false);
    infomsg(g, " WARNING, this will create a HUGE file.", true);
    // The estimated size is filled in only for Avisynth input.
    if (g.state.isavs) showllsize(g);
  } else {
    g.state.lossless = false;
    infomsg(g, " No lossless intermediate file", false);
    // Switching the option off also empties the size estimate.
    d.settext(ctl_llsize, "");
  }
}

// The picker reports success in ok and a reason in why. The info line then shows the chosen text,
// or the reason as " <reason>, not chosen", or the abort text when no reason was given.
void folder(guirun& g, void (*pick)(guirun&, bool&, std::string&), const char* asking, const char* chosen) {
  infomsg(g, asking, false);
  bool ok = false;
  std::string why;
  pick(g, ok, why);
  infomsg(g, ok ? std::string(chosen) : why.empty() ? " folder selection aborted..." : " " + why + ", not chosen",
          false);
}

}  // namespace

void settings3page(guirun& g, dialog& d, int id, dlgevent) {
  switch (id) {
    case 1401:
    case 1402:
    case 1403:
    case 1404:
      timecode(g, d, id);
      break;
    case 1414:
    case 1415:
    case 1416:
    case 1417:
    case 1418:
      processor(g, id);
      break;
    case 1420:
    case 1421:
    case 1422:
    case 1423:
      priority(g, id);
      break;
    case 1430: infomsg(g, " chroma output set to 420", false); break;
    case 1431: infomsg(g, " chroma output set to 422", false); break;
    case 1432: infomsg(g, " chroma output set to 444", false); break;
    case ctl_memory: memory(g, d); break;
    case ctl_lossless: lossless(g, d); break;
    case ctl_dbpath:
      folder(g, pickdbpath, " select folder for intermediate DBS file", " folder selected for intermediate DBS file");
      break;
    case ctl_llpath:
      folder(g, pickllpath, " select folder for intermediate lossless file",
             " folder selected for intermediate lossless file");
      break;
    case ctl_clearpaths:
      infomsg(g, " clear file paths for lossless and database", false);
      // The path labels go back to their not-set texts and the stored folders are emptied, so the
      // page and the settings view both lose the paths.
      d.settext(ctl_dbpath, "DB path (not set)");
      d.settext(ctl_llpath, "LL path (not set)");
      g.paths.dbdir.clear();
      g.paths.lldir.clear();
      break;
    default:
      break;
  }
  // This runs for every id, unknown ones included, so the three settings views always follow the
  // latest change.
  showini(g);
}

}  // namespace ostrel
