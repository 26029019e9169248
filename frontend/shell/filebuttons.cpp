#include "frontend/shell/filebuttons.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "frontend/preview/chapfiles.h"
#include "frontend/preview/lists.h"
#include "frontend/preview/psfiles.h"
#include "frontend/shell/applyini.h"
#include "frontend/shell/checkinput.h"
#include "frontend/shell/defaults.h"
#include "frontend/shell/entry.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/matfiles.h"
#include "frontend/shell/matrices.h"
#include "frontend/shell/openinput.h"
#include "frontend/shell/readini.h"
#include "frontend/shell/writeini.h"
#include "platform/filedialog.h"
#include "platform/files.h"
#include "platform/msgbox.h"

namespace ostrel {

namespace {

constexpr int ctl_input = 1110, ctl_output = 1111, ctl_log = 1112;
constexpr int ctl_goplen = 1154, ctl_gopupdown = 1155;
constexpr int ctl_mpeglevel = 1325;  // page 105

constexpr filechoice choices[] = {
    {1110, false, "input files  (*.d2v, *.avs)", "*.d2v;*.avs", "select input file", "input"},
    {1111, false, "output files (*.m2v)", "*.m2v", "select output file", "output"},
    {1112, false, "log files    (*.log)", "*.log", "select log file", "logfile"},
    {1113, false, "ini file     (*.ini)", "*.ini", "select ini file", "ini"},
    {1114, true, "ini file     (*.ini)", "*.ini", "save ini file", "ini"},
    {1504, false, "matrix file  (*.mtx, *.cqm)", "*.mtx;*.cqm", "import matrix file", "mtx"},
    {1505, true, "matrix file  (*.mtx)", "*.mtx", "export matrix file as mtx", "mtx"},
    {1506, true, "matrix file  (*.cqm)", "*.cqm", "export matrix file as cqm", "cqm"},
    {1612, false, "text file    (*.txt, *.eds_chpt)", "*.txt;*.eds_chpt", "import chapter file", "txt"},
    {1613, true, "text file    (*.txt)", "*.txt", "export chapter file", "txt"},
    {1816, false, "text file    (*.txt)", "*.txt", "import panscan file", "txt"},
    // The pan-scan export asks in an open-file dialog, as the imports do.
    {1817, false, "text file    (*.txt)", "*.txt", "export panscan file", "txt"},
};

// Buttons that write the chosen file: an existing one is only replaced after a "Yes".
bool writes(int id) { return id == 1114 || id == 1505 || id == 1506 || id == 1613 || id == 1817; }

void refresh(guirun& g) {
  if (g.routines && g.routines->refreshdlg) g.routines->refreshdlg(g);
}

void clearlists(guirun& g) {
  clearchapters(g);
  clearzones(g);
  clearpanscan(g);
}

// No input: the name, its key, the open flag and the button's caption go.
void forgetinput(guirun& g) {
  g.paths.inname.clear();
  g.seen[guikey::infile] = false;
  g.flags.inputopen = false;
  if (dialog* d = g.dlg.page(103)) d->settext(ctl_input, inputcaption);
}

// The GOP length that suits the input's rate: 12 at 23.976 Hz, 15 at 25 Hz; other rates keep it.
void goplenbyrate(guirun& g) {
  dialog* d = g.dlg.page(103);
  if (!d) return;
  const float fps = g.state.fps;
  int len = 0;
  if (std::fabs(fps - 23.976f) < 0.01f) len = 12;
  if (std::fabs(fps - 25.0f) < 0.01f) len = 15;
  if (len == 0) return;
  d->settext(ctl_goplen, std::to_string(len));
  d->setint(ctl_gopupdown, len);
}

// Button 1110: choose, check, classify and open the input.
void inputbutton(guirun& g) {
  const std::string remembered = g.paths.inname;
  g.paths.inname.clear();
  const std::optional<std::string> chosen = choosefile(g, *filechoicefor(ctl_input), dirname(remembered));
  if (!chosen) {
    g.paths.inname = remembered;
  } else if (const std::string toolong = longname("*INFILE", *chosen); !toolong.empty()) {
    // The encoder could not read it from the settings file: the input stays as it was, as after
    // a cancel.
    g.paths.inname = remembered;
    infomsg(g, " " + toolong + ", not chosen", false);
  } else if (g.flags.inexists = fileexists(*chosen); !g.flags.inexists) {
    // The earlier input goes as well: its frames no longer belong to the name the page shows.
    forgetinput(g);
    g.state.isavs = g.state.isd2v = false;
    infomsg(g, " input file not found", false);
  } else {
    g.paths.inname = *chosen;
    checkinput(g);
    const bool known = g.state.isavs || g.state.isd2v || !g.state.d2vok;
    g.seen[guikey::frames] = false;  // the new input is taken whole
    g.state.mpgloaded = false;       // its library is chosen by its own version
    if (g.state.isavs) infomsg(g, " AVS file opened", false);
    if (g.state.isd2v) infomsg(g, " D2V project file opened", false);
    if (g.state.isavs) openavs(g);
    if (g.state.isd2v && g.state.d2vok) opend2v(g);
    if (!known) {
      // Neither a script nor a project: nothing was opened, so no earlier input stays open
      // under this name.
      g.flags.inputopen = false;
      infomsg(g, " unknown input file type, choose a .avs or .d2v file", false);
    }
    if (!g.state.d2vsrcok) {
      forgetinput(g);
      clearlists(g);
      infomsg(g, " ERROR, invalid D2V project, " + missingsources(g.state), false);
    } else if (!g.state.d2vok) {
      forgetinput(g);
      clearlists(g);
      infomsg(g, " ERROR, invalid D2V project, DGIndex/DGDecode mismatch", false);
    } else if (!g.flags.inputopen) {
      forgetinput(g);
      clearlists(g);
    } else {
      g.seen[guikey::infile] = true;
      clearlists(g);
      if (dialog* s2 = g.dlg.page(105)) s2->settext(ctl_mpeglevel, "AUTO");
    }
    if (dialog* d = g.dlg.page(103)) {
      d->setenabled(ctl_output, true);
      d->setenabled(ctl_log, true);
    }
  }
  refresh(g);
  goplenbyrate(g);
}

// Whether the info line still tells a refusal of the name of `keyword`: the button's own of a name
// too long, or the settings file's write stopped by the name (after the encode button, with the
// words that followed it).
bool refusesname(const guirun& g, std::string_view keyword) {
  const std::string written = " QV.ini write aborted, ";
  const std::string refusals[] = {" " + toolongwords(keyword) + ", not chosen",
                                  written + "control character in the " + namewhat(keyword),
                                  written + toolongwords(keyword)};
  for (const std::string& r : refusals) {
    if (g.infotext == r || g.infotext.starts_with(r + ",")) return true;
  }
  return false;
}

// Buttons 1111 and 1112: a name the encoder writes; a cancel keeps the earlier one, and so does a
// name longer than the settings file takes. A name taken replaces a refusal of the one before on
// the info line, whether the button or the settings file's write refused it.
void namebutton(guirun& g, int id, std::string& name, int key) {
  const std::string remembered = name;
  name.clear();
  const std::optional<std::string> chosen = choosefile(g, *filechoicefor(id), dirname(remembered));
  if (!chosen) {
    name = remembered;
    return;
  }
  const std::string_view keyword = id == ctl_output ? "*OUTFILE" : "*LOGFILE";
  const std::string refusal = " " + toolongwords(keyword) + ", not chosen";
  if (!longname(keyword, *chosen).empty()) {
    name = remembered;
    infomsg(g, refusal, false);
    return;
  }
  // A name with a control character would be refused again by the next write.
  const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
  if (refusesname(g, keyword) && std::none_of(chosen->begin(), chosen->end(), control)) infomsg(g, "", false);
  name = *chosen;
  g.seen[key] = true;
  if (id == ctl_output) g.flags.outputset = true;
  refresh(g);
}

// The common steps of the other buttons: the name is blank while the dialog shows and stays
// blank after a cancel. True with the name set.
bool choose(guirun& g, int id, std::string& name, const std::string& folder) {
  name.clear();
  const std::optional<std::string> chosen = choosefile(g, *filechoicefor(id), folder);
  if (!chosen) return false;
  name = *chosen;
  return true;
}

// The import and export buttons of a preview list: the export button is the import's id + 1.
struct listfiles {
  int importid;
  int count;
  std::string& name;
  const char* empty;  // the export's text for an empty list, which shows no dialog
  void (*read)(guirun&);
  void (*write)(guirun&);
  bool refreshwrite;  // the pages are refreshed after an export too
};

void listbutton(guirun& g, int id, const listfiles& l) {
  const std::string folder = dirname(g.paths.userini);
  if (id == l.importid && choose(g, id, l.name, folder)) {
    l.read(g);
    refresh(g);
  } else if (id == l.importid + 1) {
    if (l.count < 1) {
      infomsg(g, l.empty, false);
    } else if (choose(g, id, l.name, folder)) {
      l.write(g);
      if (l.refreshwrite) refresh(g);
    }
  }
}

}  // namespace

const filechoice* filechoicefor(int id) {
  for (const filechoice& c : choices) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

std::string withdefext(const std::string& name, std::string_view defext) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
  if (last.empty() || last.find('.') != std::string_view::npos || defext.empty()) return name;
  return name + "." + std::string(defext.substr(0, 3));
}

std::optional<std::string> choosefile(guirun& g, const filechoice& c, const std::string& folder) {
  filedialogrequest r;
  r.save = c.save;
  r.filter = c.filter;
  r.patterns = c.patterns;
  r.title = c.title;
  r.folder = folder;
  std::optional<std::string> chosen = filedialog(r);
  if (!chosen || chosen->empty()) return std::nullopt;
  std::string name = withdefext(*chosen, c.defext);
  if (writes(c.id) && fileexists(name) &&
      msgbox(g.dlg.main.get(), name + " already exists, OVERWRITE ?", "QV message",
             mb_yesno | mb_iconwarning | mb_foreground) == idno) {
    return std::nullopt;
  }
  return name;
}

void loadsettings(guirun& g, int mode) {
  g.state.isavs = g.state.isd2v = false;
  g.flags.inputopen = false;
  setdefaults(g);
  loadini(g, mode);
  applyini(g);
  if (g.state.isavs) openavs(g);
  if (g.state.isd2v) opend2v(g);
  refresh(g);
}

void filebuttons(guirun& g, dialog& d, int id, dlgevent) {
  const int page = d.layout().id;
  guipaths& p = g.paths;
  if (page == 103) {
    switch (id) {
      case ctl_input: inputbutton(g); break;
      case ctl_output: namebutton(g, id, p.outname, guikey::outfile); break;
      case ctl_log: namebutton(g, id, p.logname, guikey::logfile); break;
      case 1113: {
        if (!choose(g, id, p.userini, dirname(p.userini))) break;
        // The chooser lets any typed name through: a file that is not there would reset every
        // control to its default, so it is refused and the controls stay as they are.
        if (!fileexists(p.userini)) {
          infomsg(g, " USER ini file not found, settings left as they were", false);
          break;
        }
        loadsettings(g, 2);
        break;
      }
      case 1114: {
        if (choose(g, id, p.userini, dirname(p.userini))) writeini(g, 2);
        break;
      }
      case 1115: loadsettings(g, 1); break;
      case 1116: writeini(g, 1); break;
      default: break;
    }
  } else if (page == 107) {
    // The chosen name stays as it is: the reader goes by its ending in any case.
    switch (id) {
      case 1504:
        if (choose(g, id, p.mtxname, p.mtxdir) && readmatrix(g)) {
          g.state.matrixno = 0;
          setmatrix(g);
          infomsg(g, " matrix file successfully read", false);
        }
        break;
      case 1505:
      case 1506:
        if (choose(g, id, p.mtxname, "") && (id == 1505 ? writemtx(g) : writecqm(g))) {
          infomsg(g, " matrix file successfully written", false);
        }
        break;
      default: break;
    }
  } else if (page == 108) {
    listbutton(g, id, {1612, g.chapters.count, p.chapname, " no chapters in list", readchapters, writechapters, false});
  } else if (page == 110) {
    listbutton(g, id,
               {1816, g.panscan.count, p.psname, " no panscan positions in list", readpanscan, writepanscan, true});
  }
}

}  // namespace ostrel
