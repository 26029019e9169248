#include "encoder/app/setupenc.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <vector>
#include <string>

#include "common/mpegcodes.h"
#include "common/text.h"
#include "encoder/app/chapfile.h"
#include "encoder/app/cpulevel.h"
#include "encoder/app/encerror.h"
#include "encoder/app/gopthreads.h"
#include "encoder/app/inputkind.h"
#include "encoder/app/progressdlg.h"
#include "encoder/app/settexts.h"
#include "encoder/app/tempnames.h"
#include "encoder/bitstream/bits.h"
#include "framesource/framesrc.h"
#include "kernels/simdcfg.h"
#include "platform/files.h"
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

// Why no temporary name of a folder could be taken: the folder is missing, or every one of the
// eight names is held by a running encode (or is no file that could be replaced).
std::string tempnamedetail(const std::string& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir.empty() ? std::string(".") : dir, ec))
    return ", there is no folder " + dir;
  return ", all eight temporary names in " + dir + " are in use by other encodes";
}

class setupsteps {
 public:
  setupsteps(encrun& run, stagerec& rec, const setuphooks& hooks)
      : r_(run), rec_(rec), hooks_(hooks), p_(run.params), f_(run.flags), paths_(run.paths),
        s_(run.settings) {}

  int run();

 private:
  dialog* dlg() const { return r_.job.dialogrun ? r_.job.dlg.get() : nullptr; }

  int settings();
  int input();
  int picturechecks();
  bool finalprogseq() const;
  int matrixlibrary();
  int sizes();
  int modes();
  int framerate();
  int tempfiles();
  bool sameasoutput() const;
  int stream();
  int logs();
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
};

int setupsteps::run() {
  r_.mem = encmem{};  // no per-run arrays until the memory step has laid them out
  if (int code = settings()) return code;
  if (p_.lastframe < p_.firstframe) return 267;
  // Required inputs, by the rate-control mode.
  if (f_.cqmaxmode) {
    if (!(f_.hasinput && f_.hasoutput && f_.hasmaxbitrate)) return 256;
  } else if (f_.cqmode) {
    if (!(f_.hasinput && f_.hasoutput)) return 257;
  } else if (!(f_.hasinput && f_.hasoutput && f_.hasbitrate && f_.hasmaxbitrate)) {
    return 258;
  }
  setcodingtables(r_.mats);
  if (int code = input()) return code;
  if (int code = picturechecks()) return code;
  setsimdlevel(r_.ctl.simdlevel);
  setframesize(p_.width, p_.height);
  setintraround(p_.roundmul, p_.roundadd);
  if (int code = matrixlibrary()) return code;
  if (f_.haschapfile) {
    if (!fileexists(paths_.chapname)) return 520;
    if (int code = readchapfile(r_.files[encunit::chapter], paths_.chapname, s_.chapflags)) {
      rec_.detail = ", " + paths_.chapname;  // a special file (a device, a pipe) is not opened
      return code;
    }
  }
  if (int code = sizes()) return code;
  if (int code = modes()) return code;
  if (!hooks_.unbuiltmodes) {
    if (const char* mode = unbuiltmode(p_, f_)) {
      rec_.detail = mode;
      return err_unbuiltmode;
    }
  }
  chkdisk(rec_, p_, f_, paths_, hooks_.freespace ? hooks_.freespace : freespacefn(diskfree));
  if (rec_.result != 0) return rec_.result;
  f_.sizefactor = 0.75f;
  const float b = static_cast<float>(p_.bitrate) / static_cast<float>(p_.mbcount);
  p_.brclass = b < 648.0f ? 1 : b < 950.0f ? 2 : b < 1265.0f ? 3 : b < 2161.0f ? 4 : b < 3087.0f ? 5 : 6;
  if (int code = tempfiles()) return code;
  if (int code = logs()) return code;
  setrecips(r_.mats);
  slotsandbuffer();
  encalloc(rec_, r_.mem, p_, f_, r_.mask, hooks_.memory);
  if (rec_.result != 0) return rec_.result;
  setzones(s_.zones, p_, r_.mem.zonefactor);
  fillpanscan(s_, p_, f_);
  forcedquantisers();
  if (int code = headers()) return code;
  // The old stream goes only now that no check of the set-up can fail any more.
  if (int code = stream()) return code;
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

// The input file, its kind, and its opening through the frame source.
int setupsteps::input() {
  if (!fileexists(paths_.inname)) return 259;
  inputkind(f_, paths_);
  if (!f_.avsinput && !f_.d2vinput) return 260;
  video_ = srcvideo{};
  if (f_.d2vinput) {
    if (int st = mpgload("DGDecode.dll")) return st;
    if (int st = mpgopen(paths_.inname, video_)) {
      if (const std::string why = mpgerror(); !why.empty()) rec_.detail = ", " + why;
      return st;
    }
  } else {
    if (int st = avsinit(f_.avsmemory)) return st;
    std::string message;
    const int st = avsimport(paths_.inname, video_, message, textlen);
    paths_.detail = message;
    const std::string_view said = rtrim(message);
    // Code 3 shows the frame server's message on its own; the others add it after theirs.
    rec_.detail = st == err_avsscript || said.empty() ? std::string(said) : ", " + std::string(said);
    if (st != 0) return st;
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

// Short encodes, mode corrections, frame rate, duration and the bitrate of a target size.
int setupsteps::modes() {
  if (p_.nframes < 4) {
    p_.passes = 1;
    f_.onepasscq = true;
    cqsettings(s_, f_);
  }
  if (f_.onepasscq || f_.d2vinput) f_.lossless = false;
  if (p_.nframes < 1000) f_.vbr1p = false;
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

// The temporary names and the temporary binary files.
int setupsteps::tempfiles() {
  paths_.dbsdir = s_.has(inikey::dbpath) && !paths_.dbsdir.empty() ? withslash(paths_.dbsdir)
                                                                     : paths_.progdir;
  paths_.llsdir = s_.has(inikey::llpath) && !paths_.llsdir.empty() ? withslash(paths_.llsdir)
                                                                     : paths_.progdir;
  runfiles& files = r_.files;
  paths_.dbsname = choosetempname(paths_.dbsdir, dbscandidate, p_.passes == 2, files.dbslock);
  paths_.llsname = choosetempname(paths_.llsdir, llscandidate, f_.lossless, files.llslock);
  if (paths_.dbsname.empty()) {
    rec_.detail = tempnamedetail(paths_.dbsdir);
    return 268;
  }
  if (paths_.llsname.empty() && f_.lossless) {
    rec_.detail = tempnamedetail(paths_.llsdir);
    return 271;
  }
  if (p_.passes == 2 && !files[encunit::dbs].open(paths_.dbsname, openmode::directnew, 8192))
    return 268;
  if (f_.lossless && !files[encunit::lossless].open(paths_.llsname, openmode::directnew, 65536))
    return 271;
  return 0;
}

// Whether the output is a file that the run reads or writes as something else: the settings
// file, the input, the chapter file, or any file open now (the media files and streams the frame
// server reads, the log, the lists, the temporary files). Compared by identity, so that no other
// name or link of the same file slips through. A device or pipe is no such file.
bool setupsteps::sameasoutput() const {
  fileid out;
  if (!regularid(paths_.outname, out)) return false;
  std::vector<fileid> used = openregularids();
  for (const std::string* name : {&paths_.inifile, &paths_.inname, &paths_.chapname}) {
    fileid id;
    if (!name->empty() && regularid(*name, id)) used.push_back(id);
  }
  return std::find(used.begin(), used.end(), out) != used.end();
}

// The old output and the new stream.
int setupsteps::stream() {
  if (sameasoutput()) {
    rec_.detail = ", " + paths_.outname + " is a file that the encode reads or writes";
    return 262;
  }
  // An encode always writes a new stream. Only a regular file is removed: a device or pipe named
  // as the output is never unlinked (it is written as it is where it can be, or refused below).
  f_.outexists = fileexists(paths_.outname);
  if (f_.outexists) {
    removeregular(paths_.outname);
    f_.outexists = fileexists(paths_.outname);
  }
  // The stream is written by record number, so the output must take writes at any offset.
  file& out = r_.files[encunit::stream];
  if (!out.open(paths_.outname, openmode::directnew, m2vrecbytes)) return 262;
  if (!out.seekable()) {
    out.close();
    rec_.detail = ", " + paths_.outname + " cannot be written at any position (a pipe?)";
    return 262;
  }
  return 0;
}

// The log with its separator, the scene-change list and the frame log with its header.
int setupsteps::logs() {
  runfiles& files = r_.files;
  if (f_.haslog) {
    file& log = files[encunit::log];
    const bool existed = fileexists(paths_.logname);
    if (!log.open(paths_.logname, openmode::append)) return 263;
    if (existed) {
      const std::string rule(50, '=');
      if (!log.writeline("") || !log.writeline("") || !log.writeline(rule) || !log.writeline(rule))
        return 363;
    }
    // A *CPU level the processor lacks was replaced by the detected one: say so.
    if (!r_.ctl.cpunote.empty() && !log.writeline(r_.ctl.cpunote)) return 363;
  }
  if (f_.scdfile && !files[encunit::scdlist].open(paths_.scdname, openmode::create)) return 527;
  if (f_.flogon) {
    file& flog = files[encunit::framelog];
    if (!flog.open(paths_.flogname, openmode::create)) return 528;
    const bool ok =
        f_.psnr ? flog.writeline(" frame  type  length  enc.type  %   scantype  intraVLC  PSNR(Y)   avg. PSNR") &&
                      flog.writeline(std::string(75, '-'))
                : flog.writeline(" frame  type  length  enc.type  %   scantype  intraVLC") &&
                      flog.writeline(std::string(54, '-'));
    if (!ok) return 528;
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
  p_.ringslots = f_.smp ? 3 * g : 2 * g;
  p_.ctxslots = g + 1;
  // The threads that code pictures in the threaded loops: the loop's own (the anchors) and a
  // picture worker for every further processor this process may use, together no more than a
  // GOP's context slots; each codes in a prediction and residual set of its own.
  p_.worksets = f_.smp ? std::min(usablecores(), std::min(p_.ctxslots, gopthreads::maxpictures)) : 1;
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

const char* unbuiltmode(const encparams&, const encflags&) {
  return nullptr;
}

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
