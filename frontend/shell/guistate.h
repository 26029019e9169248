// The front-end's state: the records that live for the whole run and that the dialogs do not
// hold themselves, the lists, the dialog records, and the info line.
//
// Every routine of the front-end reads and writes these records directly on the user-interface
// thread. The one exception is the scene-change scan thread, which while `scanning` is set alone
// uses the frame source, with planes and a working record of its own (`scdscan`); `scanning`
// itself is therefore atomic.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/preview/lists.h"
#include "frontend/preview/navigate.h"
#include "frontend/preview/scan.h"
#include "frontend/shell/matrices.h"
#include "platform/dialog.h"
#include "platform/msgqueue.h"

namespace ostrel {

// Settings values, the input's description and the run flags.
struct guistate {
  int startframe = 0, endframe = 0;  // frame range to encode, 0-based; -1 not set
  int encframes = 0;                 // endframe - startframe + 1
  int nframes = 0;                   // frame count of the opened input
  int avgrate = 0, maxrate = 0;      // kbit/s
  int filekb = 0;                    // wanted file length in kbytes
  int profile = 0;                   // "*PROFILE": 1 fast, 2 normal, 4 best
  int aspect = 0;                    // 1 "1:1", 2 "4:3", 3 "16:9", 4 "2.21:1", 5 "4:3" pan-scan
  int cpuext = 0;                    // processor extension level found at start-up, 0..6
  int priority = 0;
  int goplen = 0, gopbframes = 0;
  int matrixno = 0;                  // 0 custom, 1-18 built-in, 99 MPEG standard
  int bias = 0;
  int maxbframes = 0;
  int cpuforce = 0;
  int dcprec = 0;
  int tchour = 0, tcmin = 0, tcsec = 0, tcframe = 0;
  int waitsecs = 0;
  int chapsel = 0;
  int d2vversion = 0;
  int autogopmax = 0;
  int masktop = 0, maskbottom = 0, lineshift = 0;
  int zonesel = 0;
  int pssel = 0;
  int lumgain = 0;
  int mpeglevel = 0;
  int colour = 0;
  int aqlevel = 0;
  int chromafmt = 0;
  int intravlc = 0;
  int chromads = 0;
  int dzintra = 0, dznonintra = 0;
  float cqvalue = 0, cqmaxq = 0;
  float fps = 0, duration = 0;
  float cqpfac = 0, cqbfac = 0;
  float minbrfac = 0;
  bool isavs = false, isd2v = false, d2vok = false, d2vsrcok = false;
  // Why checkinput could not read the project, where that is the limit of open files; else empty.
  std::string d2vunread;
  bool avsloaded = false, mpgloaded = false;
  std::atomic<bool> scanning{false};  // the scene-change scan thread runs
  bool smp = false;
  bool isfilm = false;
  bool deferpreview = false;          // refresh the preview at the next mouse click
  bool lossless = false;
  bool panscanon = false;
  bool psnr = false;
};

// Settings-file key codes 1..128 (slot 0 unused): which keys the last settings file held.
using keyseen = std::array<bool, 129>;

// The opened video and the preview's working values.
struct guivideo {
  int progdirlen = 0, dgdirlen = 0;
  int width = 0, height = 0;
  int ysize = 0, yuy2size = 0, csize = 0;
  int ypitch = 0, cpitch = 0;
  int pswidth = 0, psheight = 0;
  int psoffset = 0;
  int colorspace = 0;  // 1 planar 4:2:0, 2 interleaved 4:2:2
  int curframe = 0;
  int step10 = 0, step100 = 0;
  int sliderrange = 0;
  int aqmax = 0, lgmax = 0;
  int avsmemory = 0, avsmemmax = 0;
  int nproc = 0;       // processors found at start-up
};

struct guiflags {
  bool iniexists = false;   // the program's settings file existed when the paths were built
  bool inexists = false;    // the input named by the settings file just read exists
  bool inputopen = false;   // an input is open and usable
  bool outputset = false;   // an output name is set
  bool iniwritten = false;  // the last settings-file write succeeded
  bool isyuy2 = false;      // the opened script delivers interleaved 4:2:2 frames
};

// Folders end in '/'; every name is a full path as the system takes it.
struct guipaths {
  std::string progdir;  // the program folder
  std::string encpath;  // the encoder program
  std::string dgdir;    // the versioned decoder libraries
  std::string mtxdir;   // start folder of the matrix file choosers
  std::string dgdll;
  std::string dbdir, lldir;
  std::string avserror;
  std::string avsdll;   // the frame server's library
  std::string avsdate;  // its creation date, "dd-mm-yyyy" with blank-padded day and month
  std::string inname, outname, logname;
  std::string defini;   // the settings file the front-end reads and writes
  std::string userini;
  std::string chapname, mtxname, psname;
};

// The Matrix page's pairs (frontend/shell/matrices.h): the custom pair, from program start the
// default intra matrix and flat 16, and the pair the cells show.
struct guimatrix {
  matrix64 custintra = defaultintra;
  matrix64 custnonintra = widen(isointer);
  matrix64 curintra{}, curnonintra{};
};

// The dialog records: the main dialog 101 and its eight pages 103..110.
inline constexpr int maindlgid = 101;
inline constexpr int firstpageid = 103;
inline constexpr int npages = 8;

struct guidlg {
  std::unique_ptr<dialog> main;
  std::array<std::unique_ptr<dialog>, npages> pages;
  dialog* page(int id) const {
    return id >= firstpageid && id < firstpageid + npages ? pages[id - firstpageid].get() : nullptr;
  }
  dialog* byid(int id) const { return id == maindlgid ? main.get() : page(id); }
};

// Controls of the main dialog.
inline constexpr int ctl_tabs = 1001;
inline constexpr int ctl_about = 1002;
inline constexpr int ctl_encode = 1003;
inline constexpr int ctl_exit = 1004;
inline constexpr int ctl_infoline = 1005;

inline constexpr std::size_t infolinelen = 200;

struct guiroutines;
struct encoderrun;

// Everything of one run of the front-end.
struct guirun {
  const guiroutines* routines = nullptr;  // the routines the entry runs with
  guistate state;
  keyseen seen{};
  guivideo video;
  guiflags flags;
  guipaths paths;
  guimatrix matrix;
  guidlg dlg;
  std::string infoline = std::string(infolinelen, ' ');  // blank-padded to 200 characters (UTF-8)
  std::string infotext;  // the line's whole text (line feeds as blanks), of which `infoline` shows the start
  chaplist chapters;
  zonelist zones;
  panscanlist panscan;
  guiframe frame;  // the preview's frame buffers
  guibmp bmp;      // the preview image
  scdscan scan;  // the scene-change scan
  msgqueue queue;  // the user-interface thread's
  std::shared_ptr<encoderrun> encoder;  // the encoder while it runs (frontend/shell/launch.h)
};

// The start values the entry stores before the main dialog shows, apart from the processor count.
void startvalues(guirun& g);

}  // namespace ostrel
