#include "encoder/app/setupenc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/mpegcodes.h"
#include "common/text.h"
#include "encoder/app/chapfile.h"
#include "encoder/app/cmdline.h"
#include "encoder/app/cpulevel.h"
#include "encoder/core/encerror.h"
#include "encoder/core/gopthreads.h"
#include "encoder/app/inputkind.h"
#include "encoder/core/logsettings.h"
#include "encoder/app/progressdlg.h"
#include "encoder/app/settexts.h"
#include "encoder/app/tempnames.h"
#include "encoder/bitstream/bits.h"
#include "encoder/bitstream/hdrvals.h"
#include "encoder/app/logopening.h"
#include "framesource/framesrc.h"
#include "kernels/simdcfg.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/openfiles.h"
#include "platform/process.h"
#include "platform/workpool.h"

namespace ostrel {

namespace {

// Controls of dialog 101 that the set-up writes.
enum : int {
  ctl_inname = 1011,
  ctl_bitrate = 1033,
  ctl_pulldown = 1079,
  ctl_picsize = 1080,
  ctl_lossless = 1084,
};

// An integer right-aligned in `width` columns; asterisks when it does not fit.
std::string rjust(long long v, std::size_t width) {
  std::string s = std::to_string(v);
  return s.size() > width ? std::string(width, '*') : std::string(width - s.size(), ' ') + s;
}

// A folder name as the temporary names need it: with its trailing '/'.
std::string withslash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Why no temporary name of a folder could be taken: the folder is missing, no file can be made
// in it (`err`, the system's reason for the last name tried; a want of descriptors with what making
// one needs and the limit, after a colon), or every one of the eight names is held by a running
// encode.
std::string tempnamedetail(const std::string& dir, int err) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir.empty() ? std::string(".") : dir, ec))
    return ", there is no folder " + dir;
  if (wantofdescriptors(err)) return ", no temporary file can be made in " + dir + ": " + openreason(err, "making one");
  if (err != 0) return ", no temporary file can be made in " + dir + " (" + std::strerror(err) + ")";
  return ", all eight temporary names in " + dir + " are in use by other encodes";
}

// ", <name>: <why it could not be opened>", the detail of a file that did not open.
std::string openeddetail(const std::string& name, int err) {
  return ", " + (name.empty() ? std::string("\"\"") : name) + ": " + openfailure(name, err);
}

// Whether two names reach the same file: the same identity when both are regular files, else the
// same path once links and dots are resolved (a file that does not exist yet). A device or pipe
// named twice (/dev/null) is no conflict.
bool samefile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  fileid x, y;
  const bool rx = regularid(a, x), ry = regularid(b, y);
  if (rx && ry) return x == y;
  if ((!rx && fileexists(a)) || (!ry && fileexists(b))) return false;
  std::error_code e1, e2;
  const std::filesystem::path ca = std::filesystem::weakly_canonical(a, e1);
  const std::filesystem::path cb = std::filesystem::weakly_canonical(b, e2);
  return !e1 && !e2 && ca == cb;
}

constexpr std::string_view usedtext = " is a file that the encode reads or writes";
constexpr std::string_view programtext = " is one of the program's files";
constexpr std::string_view programdirtext = "the program's folder and is kept for the program";
constexpr std::string_view decoderdirtext = "the program's decoder folder and is kept for the program";
constexpr std::string_view temptext = " is a name kept for temporary files";
constexpr std::string_view busytext = " is being written by another encode";
constexpr std::string_view pipetext = " cannot be written at any position (a pipe?)";

// The program's own files in its folder: the frame servers, the adaptive-matrix library and the
// program itself, whether this run loads them or not.
constexpr const char* ownfiles[] = {"avisynth.dll", "DGDecode.dll", "matrix.dll", "Ostrel_026.exe"};

// The folder of the project decoder's versioned libraries, in the program's folder.
constexpr const char* decoderfolder = "DGDecode";

// Whether the file `p` (in the program's folder) is a program or a library: an executable file,
// or a name that a program or library has (".exe", ".dll", ".so", ".so.1").
bool programorlibrary(const std::filesystem::path& p) {
  const std::string n = p.filename().string();
  if (n.ends_with(".exe") || n.ends_with(".dll") || n.ends_with(".so") || n.find(".so.") != std::string::npos)
    return true;
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Whether `p` is `folder` or lies inside it (both absolute and without links).
bool within(const std::filesystem::path& p, const std::filesystem::path& folder) {
  const std::filesystem::path rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// What a name is to the program's folder: none of its; one of the program's files (an existing
// program, library or link of that folder, or anything in its decoder folder); or a name still
// free there that is kept for the program (one that looks like a program or a library in the
// program's folder, or any name in its decoder folder).
enum class progplace { none, file, newinfolder, newindecoder };

// The files the run writes, each with the code that refuses it, the lock it is held by while the
// run goes, and what it is to the run.
struct writtenfile {
  const std::string& name;  // empty when the run does not write it
  int code;
  filelock& lock;
  const char* what;
};

class setupsteps {
 public:
  setupsteps(encrun& run, stagerec& rec, const setuphooks& hooks)
      : r_(run), rec_(rec), hooks_(hooks), p_(run.params), f_(run.flags), paths_(run.paths),
        s_(run.settings) {}
  setupsteps(const setupsteps&) = delete;
  setupsteps& operator=(const setupsteps&) = delete;
  // A set-up that ends before the new stream took its place, by a failure, a stop or an
  // exception, undoes what it did to the files it was to write.
  ~setupsteps() {
    if (!placed_) undo();
  }

  int run();

 private:
  dialog* dlg() const { return r_.job.dialogrun ? r_.job.dlg.get() : nullptr; }

  int settings();
  int requiredinputs();
  int input();
  int picturechecks();
  bool finalprogseq() const;
  int matrixlibrary();
  int sizes();
  int modes();
  int maximumused();
  int framerate();
  std::vector<writtenfile> writtenfiles();
  int lockwritten();
  void tempfolders();
  int tempfiles();
  std::vector<fileid> usedids() const;
  progplace programfile(const std::string& name, bool made) const;
  bool tempname(const std::string& name) const;
  int outputchecks();
  bool stoppending() const;
  int newstream();
  int placestream();
  void undo();
  int openlog();
  int logs();
  int lists();
  void slotsandbuffer();
  void forcedquantisers();
  int headers();
  void showpriority();
  void dialogtexts();

  encrun& r_;
  stagerec& rec_;
  const setuphooks& hooks_;
  encparams& p_;
  encflags& f_;
  encpaths& paths_;
  encsettings& s_;
  srcvideo video_;
  filelock newout_;       // the new stream made beside an old output, until it takes its place
  bool inplace_ = false;  // the old output itself takes the new stream, emptied when it takes over
  bool placed_ = false;   // the new stream has taken the output's place: nothing to undo
  // What the frame log and the scene-change list held before lists() wrote them, while the
  // stream's last step may still fail, so that they can be given it back.
  std::string oldflog_, oldscd_;
  bool keptflog_ = false, keptscd_ = false;
};

int setupsteps::run() {
  r_.mem = encmem{};  // no per-run arrays until the memory step has laid them out
  if (int code = settings()) return code;
  // The files to write are held from here on, so that another encode is refused whatever stage
  // this one is in.
  if (int code = lockwritten()) return code;
  if (p_.lastframe < p_.firstframe) return 267;
  if (int code = requiredinputs()) return code;
  setcodingtables(r_.mats);
  if (int code = input()) return code;
  if (int code = picturechecks()) return code;
  setsimdlevel(r_.ctl.simdlevel);
  setframesize(p_.width, p_.height);
  setintraround(p_.roundmul, p_.roundadd);
  if (int code = matrixlibrary()) return code;
  if (f_.haschapfile) {
    if (!fileexists(paths_.chapname)) {
      rec_.detail = openeddetail(paths_.chapname, errno);
      return 520;
    }
    if (int code = readchapfile(r_.files[encunit::chapter], paths_.chapname, s_.chapflags, rec_.detail))
      return code;
  }
  if (int code = sizes()) return code;
  if (int code = modes()) return code;
  if (int code = maximumused()) return code;
  chkdisk(rec_, p_, f_, paths_, hooks_.freespace ? hooks_.freespace : freespacefn(diskfree));
  if (rec_.result != 0) return rec_.result;
  f_.sizefactor = 0.75f;
  const float b = static_cast<float>(p_.bitrate) / static_cast<float>(p_.mbcount);
  p_.brclass = b < 648.0f ? 1 : b < 950.0f ? 2 : b < 1265.0f ? 3 : b < 2161.0f ? 4 : b < 3087.0f ? 5 : 6;
  if (int code = tempfiles()) return code;
  // With the temporary files open, so that none of the files written can be one of them.
  if (int code = outputchecks()) return code;
  if (int code = logs()) return code;
  setrecips(r_.mats);
  slotsandbuffer();
  encalloc(rec_, r_.mem, p_, f_, r_.mask, hooks_.memory);
  if (rec_.result != 0) return rec_.result;
  setzones(s_.zones, p_, r_.mem.zonefactor);
  fillpanscan(s_, p_, f_);
  forcedquantisers();
  if (int code = headers()) return code;
  // The log's opening lines: a log that takes no write fails here, before the old output goes.
  if (f_.haslog && !logopening(r_)) {
    rec_.detail = openeddetail(paths_.logname, r_.files[encunit::log].error());
    return 363;
  }
  // A stop asked for during the set-up (a slow project, say) ends the run before the output, the
  // frame log or the scene-change list is touched.
  if (stoppending()) return -1;
  // The new stream is opened before the lists are written, beside the old output, which it
  // replaces in one step only after them: a failure of any step leaves the old output, and one
  // before the lists leaves the lists, as they were.
  if (int code = newstream()) return code;
  if (int code = lists()) return code;
  if (int code = placestream()) return code;
  placed_ = true;
  r_.cadence.reset();
  dialogtexts();
  return 0;
}

// Processor level, settings-file name, settings file, clamps, command line, paths, priority.
int setupsteps::settings() {
  runctl& ctl = r_.ctl;
  ctl.dialogrun = r_.job.dialogrun;
  ctl.proccount = r_.job.nprocs;
  cpulevel(rec_, ctl.simdlevel);
  if (rec_.result != 0) return rec_.result;

  static const optslots none;  // a run without a command line
  const optslots& o = r_.opts ? *r_.opts : none;
  ininame(o, r_.exepath, paths_, f_);
  framesrcdir(paths_.progdir);  // both frame servers come from the program's folder

  readini(rec_, s_, f_, paths_);
  if (rec_.result != 0) return rec_.result;
  chkparams(s_, p_, f_, r_.mask, ctl);
  r_.job.shutdown.store(ctl.shutdown);
  showpriority();

  applyargs(rec_, o, s_, p_, f_, paths_, ctl, r_.mats);
  r_.job.shutdown.store(ctl.shutdown);
  if (rec_.result != 0) return rec_.result;
  if (dialog* d = dlg()) {
    for (const dlgtext& t : settingstexts(p_, f_, s_, paths_, r_.mask, r_.job.nprocs))
      d->settext(t.first, t.second);
  }
  showpriority();

  mkpaths(paths_);
  if (ctl.priorityclass != 0) {
    setprocpriority(ctl.priorityclass);  // best effort: raising it may be refused
    r_.job.priorityclass.store(ctl.prioritystep);
  }
  return 0;
}

// The priority step of the settings in force on the dialog's up-down and its edit box.
void setupsteps::showpriority() {
  dialog* d = dlg();
  const int step = r_.ctl.prioritystep;
  if (!d || step < 1 || step > 4) return;
  d->setint(ctl_prioritystep, step);
  d->settext(ctl_priorityname, prioword(step));
}

// Required inputs, by the rate-control mode; the message's detail names those missing.
int setupsteps::requiredinputs() {
  const struct {
    bool given;
    const char* what;
  } need[] = {{f_.hasinput, "input file"},
              {f_.hasoutput, "output file"},
              {f_.hasbitrate || f_.cqmaxmode || f_.cqmode, "bitrate"},
              {f_.hasmaxbitrate || (f_.cqmode && !f_.cqmaxmode), "maxbitrate"}};
  std::string missing;
  for (const auto& n : need) {
    if (!n.given) missing += (missing.empty() ? "" : ", ") + std::string(n.what);
  }
  if (missing.empty()) return 0;
  rec_.detail = "; missing: " + missing;
  return f_.cqmaxmode ? 256 : f_.cqmode ? 257 : 258;
}

// The input file, its kind, and its opening through the frame source.
int setupsteps::input() {
  if (!fileexists(paths_.inname)) {
    rec_.detail = openeddetail(paths_.inname, errno);
    return 259;
  }
  inputkind(f_, paths_);
  if (!f_.avsinput && !f_.d2vinput) return 260;
  video_ = srcvideo{};
  if (f_.d2vinput) {
    if (int st = mpgload("DGDecode.dll")) {
      // A library that cannot be loaded for the limit of open files says so.
      if (const std::string why = mpgerror(); !why.empty()) rec_.detail = ", " + why;
      return st;
    }
    if (int st = mpgopen(paths_.inname, video_)) {
      if (const std::string why = mpgerror(); !why.empty()) rec_.detail = ", " + why;
      return st;
    }
    // Streams cut short since the project was made: the frames they hold are encoded, and the
    // end of the run says how many the project lists.
    if (std::string lacks = mpgwarning(); !lacks.empty()) f_.endnotes.push_back(endnote{true, std::move(lacks)});
  } else {
    if (int st = avsinit(f_.avsmemory)) {
      // A server of an earlier interface says so after the refusal's words.
      if (const std::string why = avsrefusal(); !why.empty()) rec_.detail = ", " + why;
      return st;
    }
    std::string message;
    const int st = avsimport(paths_.inname, video_, message, textlen);
    paths_.detail = message;
    const std::string_view said = rtrim(message);
    // Code 3 shows the frame server's message on its own; the others add it after theirs.
    rec_.detail = st == err_avsscript || said.empty() ? std::string(said) : ", " + std::string(said);
    if (st != 0) return st;
    // A project source of the script over streams cut short: told at the end as for a project
    // opened itself, in the source's words.
    for (std::string& lacks : avswarnings()) f_.endnotes.push_back(endnote{true, std::move(lacks)});
  }
  p_.width = video_.width;
  p_.height = video_.height;
  p_.srcframes = video_.frames;
  f_.srcformat = video_.format;
  return 0;
}

// progressive_sequence as the headers will carry it, before the frame-rate step: pulldown, which
// turns it off, stays on only at 23.976 Hz (frame-rate code 1).
bool setupsteps::finalprogseq() const {
  int code = 0;
  fpscode(static_cast<int>(video_.ratenum), static_cast<int>(video_.rateden), code);
  return progressivesequence(f_.progressive, f_.progseq, f_.pulldown && code == 1);
}

// Each failing check stores its code and the checks go on, so the last failing one decides.
int setupsteps::picturechecks() {
  int code = 0;
  p_.dispheight = p_.height;
  if (p_.width % 16 != 0) code = 32;
  if (p_.height == 1080) {
    p_.height = 1088;  // the 8 extra lines keep the mask colour
  } else if (p_.height % 16 != 0) {
    code = 33;
  } else if (!finalprogseq() && p_.height % 32 != 0) {
    // A frame picture of an interlaced sequence is 2 x ceil(height / 32) macroblock rows high,
    // so a height that is an odd number of rows is coded with one more row, which keeps the mask
    // colour like the lines below a 1080-line picture.
    p_.height += 16;
  }
  const bool wide = p_.width > 1920, tall = p_.height > 1152;
  if (wide) code = 34;
  if (tall) code = 35;
  if (wide && tall) code = 36;
  // The motion search's half-pel rings of a picture one macroblock wide or high would read
  // outside the plane.
  const bool narrow = p_.width < 32, low = p_.dispheight < 32;
  if (narrow) code = 37;
  if (low) code = 38;
  if (narrow && low) code = 39;
  if (f_.srcformat == 0) code = 280;
  if (f_.chroma422 && f_.srcformat != 2) code = 282;
  if (f_.chroma444) return 283;
  return code;
}

// The adaptive-matrix library, loaded by its absolute path in the program's folder only.
int setupsteps::matrixlibrary() {
  if (!f_.adaptmat) return 0;
  paths_.matrixlib = "matrix.dll";
  matrixlib& m = r_.adaptmat;
  m.extmatrix = nullptr;
  if (!m.lib.load(paths_.progdir, paths_.matrixlib)) return 600;
  m.extmatrix = m.lib.function<extmatrixfn>("EXTMATRIX");
  return m.extmatrix ? 0 : 601;
}

// Sizes, frame range, MPEG level, chapter marks and the dialog's picture texts.
int setupsteps::sizes() {
  p_.cwidth = p_.width / 2;
  p_.cheight = p_.height / 2;
  p_.mbcols = p_.width / 16;
  p_.mbrows = p_.height / 16;
  p_.lumasize = p_.width * p_.height;
  p_.chromasize = f_.chroma444 ? p_.lumasize : f_.chroma422 ? p_.lumasize / 2 : p_.lumasize / 4;
  p_.mbcount = p_.lumasize / 256;
  p_.lumastride = p_.width;
  p_.chromastride = p_.width / 2;
  p_.maxblockx = p_.width - 16;
  p_.maxblocky = p_.height - 16;
  f_.cwidth16 = p_.width / 2 / 16 * 16;
  f_.cheight16 = p_.height / 2 / 16 * 16;
  p_.firstframe = std::max(0, std::min(p_.firstframe, p_.srcframes - 1));
  p_.lastframe = std::min(p_.lastframe, p_.srcframes - 1);
  p_.nframes = p_.lastframe - p_.firstframe + 1;
  if (p_.nframes <= 0) return 267;
  // The per-frame side tables reach the last frame to encode (not every frame of the source,
  // which a generated clip may count in billions) before any mark beyond the list range is set.
  sizesidetables(s_, p_.lastframe + 1);
  const int asked = s_.mpeglevel;
  if (p_.width > 1440) {
    p_.mpeglevel = 3;
  } else if (p_.width <= 720 && p_.height <= 576) {
    p_.mpeglevel = asked == 2 ? 2 : asked == 3 ? 3 : 1;
  } else {
    p_.mpeglevel = asked == 3 ? 3 : 2;
  }

  auto countmarks = [&] {
    return static_cast<int>(std::count_if(s_.chapflags.begin() + p_.firstframe,
                                          s_.chapflags.begin() + p_.lastframe + 1,
                                          [](uint8_t c) { return c != 0; }));
  };
  p_.chapters = countmarks();
  if (dialog* d = dlg()) {
    if (f_.preview) {
      d->setchecked(ctl_previewon, true);
      d->setchecked(ctl_previewoff, false);
    }
    if (r_.job.shutdown.load()) d->setchecked(ctl_poweroff, true);
    d->settext(ctl_picsize, std::to_string(p_.width) + "x" + std::to_string(p_.dispheight));
  }
  r_.job.previewon.store(f_.preview);
  if (f_.lastiframe) {
    s_.chapflags[static_cast<std::size_t>(p_.lastframe)] = 1;
    p_.chapters = countmarks();
  }
  return 0;
}

// A maximum bitrate of 0 kbit/s, which the front-end writes for a maximum left at 0 in constant
// quality: there nothing uses the maximum (the header declares the level's largest bitrate, as
// without one). Every other mode writes it into the stream header and holds its GOPs to it, so
// the mode known, 0 is refused there, as the command line's or the settings file's value.
int setupsteps::maximumused() {
  if (p_.maxbitrate != 0 || (f_.onepasscq && !f_.cqmaxmode && !f_.vbr1p)) return 0;
  const std::string why = " is no maximum this mode can keep: it goes into the stream header and the rate control "
                          "(0 is taken only by constant quality, ";
  if (r_.opts && r_.opts->given(os_maxbitrate)) {
    rec_.detail = ", 0 kbit/s" + why + "-cq)";
    return 513;
  }
  rec_.detail = ", line " + std::to_string(s_.maxbitrateline) + ": *MAXBITRATE 0" + why + "*CQ)";
  return 265;
}

// Short encodes, mode corrections, frame rate, duration and the bitrate of a target size.
int setupsteps::modes() {
  if (p_.nframes < 4) {
    p_.passes = 1;
    f_.onepasscq = true;
    cqsettings(s_, f_);
  }
  if (f_.onepasscq || f_.d2vinput) f_.lossless = false;
  if (p_.nframes < 1000 && f_.vbr1p) {
    f_.vbr1p = false;
    f_.vbr1pshort = true;  // the information line and the log say so
  }
  if (f_.vbr1p) {
    p_.passes = 1;
    f_.lossless = false;
  }
  if (int code = framerate()) return code;

  f_.duration = p_.nframes / f_.fps;
  if (f_.filesizekb > 0) {
    const float bytes = static_cast<float>(f_.filesizekb) * 8192.0f;
    const float secs = static_cast<float>(p_.nframes / f_.fps);
    // roundhalf takes values below 2^30 (1073741760 is the largest float below it); a rate that
    // large is cut to the maximum bitrate anyway.
    const float rate = std::min(bytes / secs, 1073741760.0f);
    p_.bitrate = std::min(roundhalf(rate), p_.maxbitrate);
    const long long floor =
        std::llround(static_cast<double>(p_.width) * p_.height * f_.fps) / 32;
    p_.bitrate = static_cast<int>(std::max<long long>(p_.bitrate, floor));
  }
  return 0;
}

int setupsteps::framerate() {
  int code = 0;
  f_.fps = fpscode(static_cast<int>(video_.ratenum), static_cast<int>(video_.rateden), code);
  p_.frameratecode = code;
  if (code == 0) return 261;
  if (code != 1) f_.pulldown = false;
  f_.videoformat = code == 3 ? 1 : code == 4 ? 2 : 5;
  if (!s_.has(inikey::autogop) && code == 1) p_.autogoplen = 12;
  return 0;
}

// The files the run writes, in the order of their checks.
std::vector<writtenfile> setupsteps::writtenfiles() {
  static const std::string none;
  runfiles& files = r_.files;
  return {
      {paths_.outname, 262, files.outlock, "the output"},
      {f_.haslog ? paths_.logname : none, 263, files.loglock, "the log"},
      {f_.scdfile ? paths_.scdname : none, 527, files.scdlock, "the scene-change list"},
      {f_.flogon ? paths_.flogname : none, 528, files.floglock, "the frame log"},
  };
}

// Takes the lock of every file the run writes, without changing any: a missing file is made
// (empty, and removed again when the run leaves it so). One that another encode holds is refused.
// A name of the temporary files is left to the checks, which refuse it once the temporary names
// are chosen; so is a file that this run already holds under another of its names, a device, a
// pipe, a folder and a name in a missing folder.
int setupsteps::lockwritten() {
  tempfolders();
  const std::vector<writtenfile> written = writtenfiles();
  for (const writtenfile& w : written) {
    if (w.name.empty() || tempname(w.name)) continue;
    if (w.lock.take(w.name, true) != filelock::status::busy) continue;
    const bool own = std::any_of(written.begin(), written.end(),
                                 [&w](const writtenfile& o) { return o.lock.holds(w.name); });
    if (own) continue;
    rec_.detail = ", " + w.name + std::string(busytext);
    return w.code;
  }
  return 0;
}

// The folders of the temporary files: *DBPATH and *LLPATH, else the program's folder.
void setupsteps::tempfolders() {
  paths_.dbsdir = s_.has(inikey::dbpath) && !paths_.dbsdir.empty() ? withslash(paths_.dbsdir)
                                                                     : paths_.progdir;
  paths_.llsdir = s_.has(inikey::llpath) && !paths_.llsdir.empty() ? withslash(paths_.llsdir)
                                                                     : paths_.progdir;
}

// The temporary names and the temporary binary files.
int setupsteps::tempfiles() {
  tempfolders();
  runfiles& files = r_.files;
  paths_.dbsname = choosetempname(paths_.dbsdir, dbscandidate, p_.passes == 2, files.dbslock);
  paths_.llsname = choosetempname(paths_.llsdir, llscandidate, f_.lossless, files.llslock);
  if (paths_.dbsname.empty()) {
    rec_.detail = tempnamedetail(paths_.dbsdir, files.dbslock.error());
    return 268;
  }
  if (paths_.llsname.empty() && f_.lossless) {
    rec_.detail = tempnamedetail(paths_.llsdir, files.llslock.error());
    return 271;
  }
  file& dbs = files[encunit::dbs];
  if (p_.passes == 2 && !dbs.open(paths_.dbsname, openmode::directnew, 8192)) {
    rec_.detail = openeddetail(paths_.dbsname, dbs.error());
    return 268;
  }
  file& lls = files[encunit::lossless];
  if (f_.lossless && !lls.open(paths_.llsname, openmode::directnew, 65536)) {
    rec_.detail = openeddetail(paths_.llsname, lls.error());
    return 271;
  }
  return 0;
}

// The identities of the files the run reads or writes: the settings file, the input, the chapter
// file, every file open now (the media files and streams the frame server reads, the run's own
// temporary files; not the locks of the files still to be written), every file mapped (the
// program, the frame servers and libraries it loaded) and the program's own files in its folder.
std::vector<fileid> setupsteps::usedids() const {
  const runfiles& files = r_.files;
  std::vector<int> locks;
  for (const filelock* l : {&files.outlock, &files.loglock, &files.scdlock, &files.floglock}) {
    if (l->held()) locks.push_back(l->descriptor());
  }
  std::vector<fileid> ids = openregularids(locks);
  const std::vector<fileid> mapped = mappedregularids();
  ids.insert(ids.end(), mapped.begin(), mapped.end());
  std::vector<std::string> names{paths_.inifile, paths_.inname, paths_.chapname, r_.exepath};
  for (const char* own : ownfiles) names.push_back(paths_.progdir + own);
  for (const std::string& name : names) {
    fileid id;
    if (!name.empty() && regularid(name, id)) ids.push_back(id);
  }
  return ids;
}

// Whether `name` is one of what the program's folder holds of the program: its programs and
// libraries, its links, the folder of the project decoder's libraries and all in it; by any name
// or link that reaches it. A name that reaches no file yet (or only the empty one that this run's
// lock made, `made`) but would be one of them is a new name kept for the program.
progplace setupsteps::programfile(const std::string& name, bool made) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::weakly_canonical(paths_.progdir.empty() ? std::string(".") : paths_.progdir, ec);
  if (!dir.has_filename()) dir = dir.parent_path();  // without the trailing '/', as a parent path is
  if (ec || !fs::is_directory(dir, ec)) return progplace::none;
  std::vector<std::string> links;
  const fs::path at = followlinks(name, &links);
  const bool isnew = made || !fs::exists(at, ec);
  if (within(at, dir / decoderfolder)) return isnew ? progplace::newindecoder : progplace::file;
  for (const std::string& l : links) {
    if (fs::path(l).parent_path() == dir) return progplace::file;  // a link the program's folder holds
  }
  if (at.parent_path() == dir && programorlibrary(at)) return isnew ? progplace::newinfolder : progplace::file;
  // Another name (a hard link) of one of them.
  fileid id;
  if (!regularid(name, id)) return progplace::none;
  auto same = [&id](const fs::path& p) {
    fileid other;
    return regularid(p.string(), other) && other == id;
  };
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (programorlibrary(e.path()) && same(e.path())) return progplace::file;
  }
  int left = 10000;  // the decoder folder holds a few libraries; a bound all the same
  for (auto it = fs::recursive_directory_iterator(dir / decoderfolder, ec);
       !ec && it != fs::recursive_directory_iterator() && left-- > 0; it.increment(ec)) {
    if (same(it->path())) return progplace::file;
  }
  return progplace::none;
}

// Why `name` is refused as a program's file (empty when it is not one): an existing file is one of
// the program's files; a new name lies in the program's folder or its decoder folder, or a link
// leads there, and is kept for the program.
std::string programwhy(const std::string& name, progplace place) {
  if (place == progplace::none) return std::string();
  if (place == progplace::file) return std::string(programtext);
  const std::string where(place == progplace::newindecoder ? decoderdirtext : programdirtext);
  std::vector<std::string> links;
  const std::string at = followlinks(name, &links);
  return links.empty() ? " lies in " + where : " leads to " + at + ", which lies in " + where;
}

// Whether `name` reaches one of the temporary-name candidates (QV01.dbs .. QV08.lls) of the
// folders of the database and the lossless file: every encode's set-up deletes those it finds
// unheld, so none of them may hold a file that outlives the run.
bool setupsteps::tempname(const std::string& name) const {
  const std::string at = followlinks(name);
  for (const std::string* dir : {&paths_.dbsdir, &paths_.llsdir}) {
    for (int n = 1; n <= 8; ++n) {
      if (followlinks(*dir + dbscandidate(n)) == at || followlinks(*dir + llscandidate(n)) == at) return true;
    }
  }
  return false;
}

// Why the output cannot take a stream written by record number (empty when it can).
std::string kindwhy(const std::string& name) {
  switch (outputkind(name)) {
    case outkind::folder: return ": " + openfailure(name, EISDIR);
    case outkind::pipe: return std::string(pipetext);
    case outkind::positioned: break;
  }
  return std::string();
}

// The files the run writes (the output, the log, the scene-change list, the frame log, which goes
// to "framelog.txt" in the output's folder) must be none of the files it reads and none of one
// another, none of the program's files and no name kept for the temporary files, and the output
// no folder nor pipe: each is refused with its own code before any of them is opened, the first
// refusal deciding. A log that passed its own checks and is none of the files refused is then
// opened, so that it gets the set-up's error as it gets every later one.
int setupsteps::outputchecks() {
  const std::vector<writtenfile> written = writtenfiles();
  // The other written files each is held against: the output against all, the lists against the
  // log and the scene-change list, so that each pair is refused once, by its code.
  const std::vector<std::size_t> others[] = {{1, 2, 3}, {}, {1}, {1, 2}};
  constexpr std::size_t logrow = 1;
  const std::vector<fileid> ids = usedids();
  int code = 0;
  bool logclear = true;
  for (std::size_t k = 0; k < written.size(); ++k) {
    const writtenfile& w = written[k];
    if (w.name.empty()) continue;
    fileid id;
    std::string why;
    bool withlog = k == logrow;
    if (regularid(w.name, id) && std::find(ids.begin(), ids.end(), id) != ids.end()) why = std::string(usedtext);
    for (const std::size_t o : others[k]) {
      if (why.empty() && samefile(w.name, written[o].name)) {
        why = std::string(usedtext) + " (as " + written[o].what + " " + written[o].name + ")";
        withlog = withlog || o == logrow;
      }
    }
    if (why.empty()) why = programwhy(w.name, programfile(w.name, w.lock.created()));
    if (why.empty() && tempname(w.name)) why = std::string(temptext);
    if (why.empty() && k == 0) why = kindwhy(w.name);
    if (why.empty()) continue;
    logclear = logclear && !withlog;
    if (code == 0) {
      rec_.detail = ", " + w.name + why;
      code = w.code;
    }
  }
  if (code != 0 && logclear) openlog();  // a log that cannot be opened gets nothing: the refusal stands
  return code;
}

// Whether a stop was asked for during the set-up: a signal taken by the dialog's signal thread, or
// one still waiting (a silent run takes its signals after the set-up).
bool setupsteps::stoppending() const { return r_.job.stopsignal.load() != 0 || stopsignalpending() != 0; }

// The new stream, opened before the lists are written so that nothing of it can fail after them.
// Where there was no old output it is the file that the output's lock made. An old output (a
// regular file, or a link to one: an encode always writes a new stream) stays untouched here:
// the new stream is a new file beside it, which takes its name in one step once the lists are
// written (placestream), so that the name never goes free for another encode; where no file can
// be made beside it or its name cannot be given to another file, the old output itself is opened,
// to be emptied only then. A device is written as it is; a name that cannot be opened, or that
// cannot be written at any position (a pipe), is refused.
int setupsteps::newstream() {
  const filelock& lock = r_.files.outlock;
  const std::string& name = paths_.outname;
  std::string at = name;
  openmode mode = openmode::directnew;
  inplace_ = false;
  fileid old;
  if (!lock.created() && regularid(name, old)) {
    if (replaceablename(name) && makebeside(name, newout_)) {
      at = newout_.name();
    } else {
      inplace_ = true;
      mode = openmode::direct;
    }
  }
  // The stream is written by record number, so the output must take writes at any offset.
  file& out = r_.files[encunit::stream];
  if (!out.open(at, mode, m2vrecbytes)) {
    rec_.detail = openeddetail(name, out.error());
    return 262;
  }
  if (!out.seekable()) {
    rec_.detail = ", " + name + std::string(pipetext);
    return 262;
  }
  return 0;
}

// The new stream takes the old output's place: the file made beside it is renamed over it (its
// lock then holds the output, and the old output's lock goes), or the old output opened in its
// place is emptied. Where the system refuses the rename, whatever its reason (a file mounted over
// the old output, say), the old output itself takes the stream as one whose name cannot be given
// to another file does, and the file made beside it goes. The last step of the set-up that can
// fail.
int setupsteps::placestream() {
  file& out = r_.files[encunit::stream];
  if (inplace_) {
    if (out.truncate()) return 0;
    rec_.detail = openeddetail(paths_.outname, out.error());
    return 262;
  }
  if (!newout_.held()) return 0;  // the file the lock made, or a device
  if (hooks_.replacing) hooks_.replacing();
  if (newout_.renameheld(paths_.outname)) {
    out.renamed(paths_.outname);
    r_.files.outlock = std::move(newout_);
    return 0;
  }
  const int renamefailure = newout_.error();
  newout_.release();
  if (out.open(paths_.outname, openmode::direct, m2vrecbytes) && out.seekable() && out.truncate()) return 0;
  rec_.detail = ", " + paths_.outname + ": the new stream could not be renamed over it (" +
                std::strerror(renamefailure) + "), and it cannot be written in place (" +
                openfailure(paths_.outname, out.error()) + ")";
  return 262;
}

// After a failure, a stop or an exception once the lists were written or the new stream opened:
// the lists get back what they held, the stream is closed, and a file made beside the old output
// is removed again (the file the output's lock made goes at the end of the run).
void setupsteps::undo() {
  if (keptflog_) r_.files[encunit::framelog].putback(oldflog_);  // nothing more to do if it fails
  if (keptscd_) r_.files[encunit::scdlist].putback(oldscd_);
  r_.files[encunit::stream].close();
  newout_.release();
  inplace_ = false;
}

// The log, when the run has one, opened with its separator: 0, or the code of its failure (the
// caller gives the detail).
int setupsteps::openlog() {
  if (!f_.haslog) return 0;
  file& log = r_.files[encunit::log];
  // A log that the set-up's lock made is a new one.
  const bool existed = !r_.files.loglock.created() && fileexists(paths_.logname);
  if (!log.open(paths_.logname, openmode::append)) return 263;
  // A log that was there gets a separator; a *CPU level the processor lacks was replaced by the
  // detected one: say so.
  const std::string rule(50, '=');
  const bool separated =
      !existed || (log.writeline("") && log.writeline("") && log.writeline(rule) && log.writeline(rule));
  return separated && (r_.ctl.cpunote.empty() || log.writeline(r_.ctl.cpunote)) ? 0 : 363;
}

// The log with its separator; the scene-change list and the frame log are opened as they are
// (lists() writes them once nothing but the stream's last step can fail any more).
int setupsteps::logs() {
  runfiles& files = r_.files;
  if (int code = openlog()) {
    rec_.detail = openeddetail(paths_.logname, files[encunit::log].error());
    return code;
  }
  file& scd = files[encunit::scdlist];
  if (f_.scdfile && !scd.open(paths_.scdname, openmode::rewrite)) {
    rec_.detail = openeddetail(paths_.scdname, scd.error());
    return 527;
  }
  file& flog = files[encunit::framelog];
  if (f_.flogon && !flog.open(paths_.flogname, openmode::rewrite)) {
    rec_.detail = openeddetail(paths_.flogname, flog.error());
    return 528;
  }
  return 0;
}

// The scene-change list and the frame log are written from the start: the frame log's two header
// lines over the old frame log's start, which then ends after them, and the scene-change list
// emptied. The header goes first, being the write that can fail (a full disk). While the stream's
// last step may still fail, what both held is kept first, for undo() to give it back (a list that
// cannot be read back is written all the same).
int setupsteps::lists() {
  runfiles& files = r_.files;
  const bool undoable = newout_.held() || inplace_;
  keptflog_ = undoable && f_.flogon && files[encunit::framelog].contents(oldflog_);
  keptscd_ = undoable && f_.scdfile && files[encunit::scdlist].contents(oldscd_);
  if (f_.flogon) {
    file& flog = files[encunit::framelog];
    const std::string header =
        f_.psnr ? " frame  type  length  enc.type  %   scantype  intraVLC  PSNR(Y)   avg. PSNR\n" + std::string(75, '-')
                : " frame  type  length  enc.type  %   scantype  intraVLC\n" + std::string(54, '-');
    if (!flog.writeline(header) || !flog.truncatehere()) {
      rec_.detail = openeddetail(paths_.flogname, flog.error());
      return 528;
    }
  }
  file& scd = files[encunit::scdlist];
  if (f_.scdfile && !scd.truncate()) {
    rec_.detail = openeddetail(paths_.scdname, scd.error());
    return 527;
  }
  return 0;
}

// Decoder-buffer size, GOP length and slot counts.
void setupsteps::slotsandbuffer() {
  int bits;
  if (s_.vbvgiven) {
    bits = s_.vbvsize / 16384 * 16384;
  } else {
    bits = p_.mpeglevel == 1 ? 1835008 : p_.mpeglevel == 2 ? 7340032 : 9781248;
  }
  p_.vbvbytes = bits / 8;
  const int g = f_.autogop ? p_.autogoplen : p_.goplen;
  if (3 * g >= p_.nframes) f_.smp = false;
  p_.ctxslots = g + 1;
  // The threads that code pictures in the threaded loops: the loop's own (the anchors) and a
  // picture worker for every further processor this process may use, together no more than a
  // GOP's context slots; each codes in a prediction and residual set of its own.
  p_.worksets = f_.smp ? std::min(usablecores(), std::min(p_.ctxslots, gopthreads::maxpictures)) : 1;
  // A third GOP of ring slots only where the reader reads ahead; otherwise its pages would only
  // be cleared and never read.
  p_.ringslots = readsahead(p_, f_) ? 3 * g : 2 * g;
}

// The forced-quantiser tables from the I, P and B lists, a later entry over an earlier one.
void setupsteps::forcedquantisers() {
  framearray<int8_t>* tables[3] = {&r_.mem.forcedqi, &r_.mem.forcedqp, &r_.mem.forcedqb};
  for (int t = 0; t < 3; ++t) {
    const qforcelist& l = s_.qlists[static_cast<std::size_t>(t)];
    for (int k = 0; k < std::min(l.count, qforcemax); ++k) {
      const qforce& e = l.e[static_cast<std::size_t>(k)];
      const int from = std::max(e.first, p_.firstframe), to = std::min(e.last, p_.lastframe);
      for (int fr = from; fr <= to; ++fr) (*tables[t])[fr] = static_cast<int8_t>(e.q);
    }
  }
}

// The time-code start and the header values; a value that its field cannot carry is refused.
int setupsteps::headers() {
  const int rate = f_.pulldown ? 30 : static_cast<int>(std::lround(f_.fps));
  const long long start =
      ((static_cast<long long>(p_.tchours) * 60 + p_.tcminutes) * 60 + p_.tcseconds) * rate +
      p_.tcframes;
  p_.tcstart = static_cast<int>(std::min<long long>(start, INT32_MAX));
  sethdrvals(r_.hdr, p_, f_);
  const std::string_view bad = hdrbadfield(r_.hdr);
  if (!bad.empty()) {
    rec_.detail = std::string(bad);
    return err_headerfield;
  }
  if (!matrixfits(r_.mats.intra) || !matrixfits(r_.mats.inter)) {
    rec_.detail = "quantiser matrix";
    return err_headerfield;
  }
  return 0;
}

// The set-up's own texts of dialog 101 (dialog run only).
void setupsteps::dialogtexts() {
  dialog* d = dlg();
  if (!d) return;
  const int words = r_.opts ? r_.opts->nwords : 1;
  std::string info = words > 1 ? (f_.inifound ? " input using arguments and ini file"
                                              : " input using arguments")
                               : " input using ini file";
  info += ",  allocated memory by Ostrel:" + rjust(p_.memmb, 6) + " MB";
  if (f_.avsinput && f_.avsmemory >= 0)
    info += ",  Avisynth memory setting:" + rjust(f_.avsmemory, 4) + " MB";
  if (f_.vbr1pshort) info += ", " + vbr1pshorttext(p_, f_);
  d->settext(ctl_infoline, info);
  d->settext(ctl_pulldown, f_.pulldown ? "yes" : "no");
  d->settext(ctl_lossless, f_.lossless ? "yes" : "no");
  d->settext(ctl_bitrate, p_.passes == 1 && !f_.vbr1p ? "NA" : std::to_string(p_.bitrate / 1000));
  std::string in = paths_.inname;
  if (f_.srcformat == 1) in += "   (4:2:0)";
  if (f_.srcformat == 2) in += "   (4:2:2)";
  d->settext(ctl_inname, in);
}

}  // namespace

void setupenc(encrun& run, stagerec& rec, const setuphooks& hooks) {
  rec.result = 0;
  rec.detail.clear();
  try {
    rec.result = setupsteps(run, rec, hooks).run();
  } catch (const std::bad_alloc&) {
    // Any allocation of the set-up that the memory step did not plan (a frame server's, a table's)
    rec.result = 269;
    rec.detail = ", out of memory while setting up the encode";
  } catch (const std::length_error&) {
    rec.result = 269;
    rec.detail = ", a table of the encode would be larger than memory can hold";
  }
}

}  // namespace ostrel
