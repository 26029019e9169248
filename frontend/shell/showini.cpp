#include "frontend/shell/showini.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "common/text.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/writeini.h"

namespace ostrel {

namespace {

constexpr int ctl_iniview = 1215;
constexpr std::size_t namecut = 127;  // characters of a name the view shows

// The view's order of the keywords; the lines that follow a keyword without one of their own
// (a section's) go with it. The interlace group keeps its own order.
constexpr std::string_view vieworder[] = {
    "*INFILE",      "*OUTFILE",     "*LOGFILE",     "*DBPATH",         "*LLPATH",      "*BITRATE",
    "*MAXBITRATE",  "*FRAMES",      "*PROFILE",     "*ASPECT",         "*AUTOGOP",     "*GOP",
    "*CQ_MAXBITRATE", "*CQ",        "*CQ_PFACTOR",  "*CQ_BFACTOR",     "*AQ",          "*DEADZONE",
    "*DC_PREC",     "*PROGRESSIVE", "*CHROMADOWNSAMPLE", "*NOSCD",     "*NOSMP",       "*NOVBV",
    "*CLOSEDGOPS",  "*1PASS",       "*NOSEQ_ENDCODE", "*SCDFILE",      "*FRAMELOG",    "*B3",
    "*BIAS",        "*MINBRFAC",    "*ADAPTIVEMATRIX", "*PULLDOWN",    "*LASTIFRAME",  "*PREVIEW",
    "*SILENT",      "*TIMECODE",    "*MASK_SHIFT",  "*AVSMEMORY",      "*LOSSLESS",    "*MPEGLEVEL",
    "*INTRAVLC",    "*MATRIX",      "*CUSTOMMATRIX", "*LUMGAIN",       "*COLOUR",      "*CPU",
    "*PRIORITY",    "*CHROMAFORMAT", "*WAIT",       "*SHUTDOWN",       "*CHAPTER",     "*ZONE",
    "*PANSCAN",
};

// The lines of the interlace group share the rank of its first line.
constexpr std::string_view interlace[] = {"*PROGRESSIVE", "*PROG_SEQ", "*INTERLACED", "*DVSOURCE", "*TFF", "*BFF"};

constexpr std::string_view names[] = {"*INFILE", "*OUTFILE", "*LOGFILE", "*DBPATH", "*LLPATH"};

// A line's keyword: its first word when it begins with '*'; empty for a section's own line.
std::string_view keyword(std::string_view line) {
  if (line.empty() || line.front() != '*') return {};
  return line.substr(0, std::min(line.find(' '), line.size()));
}

std::size_t rank(std::string_view key) {
  if (std::find(std::begin(interlace), std::end(interlace), key) != std::end(interlace)) key = "*PROGRESSIVE";
  const auto at = std::find(std::begin(vieworder), std::end(vieworder), key);
  return static_cast<std::size_t>(at - std::begin(vieworder));
}

bool controlchar(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

std::vector<std::string> iniviewitems(guirun& g, std::string& why) {
  std::vector<std::string> lines;
  why.clear();
  const inistop stop = iniviewlines(g, lines, why);

  // Each keyword line with the section lines that follow it.
  struct group {
    std::size_t rank;
    std::vector<std::string> lines;
  };
  std::vector<group> groups;
  for (std::string& l : lines) {
    const std::string_view key = keyword(l);
    if (!key.empty() || groups.empty()) {
      groups.push_back({rank(key), {}});
      if (std::find(std::begin(names), std::end(names), key) != std::end(names) && l.size() > keyfield + namecut) {
        l.resize(keyfield + namecut);
      }
    }
    groups.back().lines.push_back(std::move(l));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const group& a, const group& b) { return a.rank < b.rank; });

  // Cut short at the constant quantiser: only what comes before its line in the view's order.
  const std::size_t cqrank = rank("*CQ_MAXBITRATE");
  std::vector<std::string> items;
  for (group& gr : groups) {
    if (stop == inistop::cqvalue && gr.rank >= cqrank) break;
    for (std::string& l : gr.lines) {
      std::replace_if(l.begin(), l.end(), controlchar, ' ');
      items.emplace_back(rtrim(l));
    }
  }
  return items;
}

void showini(guirun& g) {
  std::string why;
  const std::vector<std::string> items = iniviewitems(g, why);
  for (int page : {104, 105, 106}) {
    dialog* d = g.dlg.page(page);
    if (!d) continue;
    d->clearitems(ctl_iniview);
    for (const std::string& item : items) d->additem(ctl_iniview, item);
  }
  if (!why.empty()) infomsg(g, why, false);
}

}  // namespace ostrel
