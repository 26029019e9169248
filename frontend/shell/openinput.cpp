#include "frontend/shell/openinput.h"

#include <string>
#include <string_view>

#include "frontend/shell/entry.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/readini.h"
#include "frontend/shell/videoinfo.h"
#include "platform/files.h"

namespace ostrel {

namespace {

constexpr int ctl_input = 1110;
// The frame server's message is taken whole: the info line shows what fits of it, says that it
// is cut and shows it whole as its tooltip.
constexpr std::size_t avserrorlen = std::string::npos;

// Width, height and frame count of an import or open that succeeded.
void takesize(guirun& g, const srcvideo& v) {
  g.video.width = v.width;
  g.video.height = v.height;
  g.state.nframes = v.frames;
}

// The figures that follow from an opened video's size and rate. The rate's quotient is formed
// once in double precision; the rate and the length are kept in single precision.
void describe(guirun& g, const srcvideo& v) {
  guivideo& gv = g.video;
  gv.ysize = gv.width * gv.height;
  gv.yuy2size = 2 * gv.width * gv.height;
  gv.csize = gv.width * gv.height / 4;
  const double rate = static_cast<double>(v.ratenum) / static_cast<double>(v.rateden);
  g.state.fps = static_cast<float>(rate);
  g.state.duration = static_cast<float>(g.state.nframes / rate);
}

// What only a script sets: the plane pitches and the pixel layout.
void describescript(guirun& g, const srcvideo& v) {
  g.video.ypitch = g.video.width;
  g.video.cpitch = g.video.width / 2;
  g.video.colorspace = v.format;
  g.flags.isyuy2 = g.video.colorspace == 2;
}

// The refusal of the script frame server, with why where it tells: a server of an earlier
// interface than the one asked for (", the library's interface version 3 is older than the 4
// needed").
std::string notloaded() {
  const std::string why = avsrefusal();
  return "Avisynth.dll NOT loaded" + (why.empty() ? std::string() : ", " + why);
}

// Why a script did not open again, by the status of its import or check: the frame server's
// own message for a script error, else the text of the open's report.
std::string reopenfailure(const guirun& g, int status) {
  if (status == 1) return notloaded();
  if (status == 3) return g.paths.avserror;
  std::string_view text = openstatusmsg(status).text;
  while (!text.empty() && (text.front() == ',' || text.front() == ' ')) text.remove_prefix(1);
  return std::string(text);
}

void showfailure(guirun& g, int status) {
  const openmessage m = openstatusmsg(status);
  if (*m.text) infomsg(g, m.text, m.append);
}

// What the sources of the imported script lack, each after ", WARNING, ".
std::string scriptwarnings() {
  std::string text;
  for (const std::string& lacks : avswarnings()) text += ", WARNING, " + lacks;
  return text;
}

void neutralcaption(guirun& g) {
  if (dialog* d = g.dlg.page(103)) d->settext(ctl_input, inputcaption);
}

void showfigures(guirun& g) {
  showvideoinfo(g);
  showfilesize(g);
}

// The range inside the input, start at or before end; `encframes` follows.
void clamprange(guistate& s) {
  if (s.endframe >= s.nframes) s.endframe = s.nframes - 1;
  if (s.startframe >= s.endframe) s.startframe = s.endframe;
  s.encframes = s.endframe - s.startframe + 1;
}

void dvdwarnings(guirun& g) {
  if (g.routines && g.routines->checkdvdfps) g.routines->checkdvdfps(g);
}

// An open that succeeded: the input is open and described, its frame range set, the pages and
// the info line say so.
void opened(guirun& g, const srcvideo& v, const std::string& message) {
  g.flags.inputopen = true;
  g.seen[guikey::infile] = true;
  infomsg(g, message, true);
  describe(g, v);
  framerange(g);
  showfigures(g);
  dvdwarnings(g);
  g.video.curframe = 0;
}

}  // namespace

int checkvideo(const srcvideo& v, int base) {
  int status = 0;
  if (v.format == 0) status = base;
  if (v.width > maxwidth) status = base + 1;
  if (v.height > maxheight) status = base + 2;
  if (v.width > maxwidth && v.height > maxheight) status = base + 3;
  return status;
}

openmessage openstatusmsg(int status) {
  switch (status) {
    case 3: return {" error loading Avisynth script, ", false};
    case 4: return {" can't load video", false};
    case 5: return {" no YV12 or YUY2 color space", false};
    case 6:
    case 134: return {" width > 1920, not a valid MPEG2 resolution", false};
    case 7:
    case 135: return {" height > 1152, not a valid MPEG2 resolution", false};
    case 8:
    case 136: return {" width > 1920, height > 1152, not a valid MPEG2 resolution", false};
    case 128: return {", DGDecode.dll NOT loaded", true};
    case 130: return {", error initializing DGDecode, can't load load routines from dll", true};
    case 131: return {", error initializing DGDecode, can't open mpeg file", true};
    case 132: return {", error initializing DGDecode, mpeg file opened but can't read specifications", true};
    case 133: return {", error initializing DGDecode, no YV12 or YUY2 color space", true};
    default: return {"", false};
  }
}

void framerange(guirun& g) {
  guistate& s = g.state;
  if (!g.seen[guikey::frames]) {
    s.startframe = 0;
    s.endframe = s.nframes - 1;
  }
  clamprange(s);
}

void openavs(guirun& g) {
  framesrcdir(g.paths.progdir);
  avsfree();
  // The interface that tells what a script's sources lack, as the encoder asks for: a library
  // that does not offer it is refused here, as it would be at the encode.
  if (avsinit(g.video.avsmemmax) != 0) {
    infomsg(g, ", " + notloaded(), true);
    g.state.avsloaded = false;
    g.flags.inputopen = false;
    return;
  }
  infomsg(g, ", Avisynth.dll loaded", true);
  g.state.avsloaded = true;
  g.seen[guikey::infile] = false;

  srcvideo v;
  int status = avsimport(g.paths.inname, v, g.paths.avserror, avserrorlen);
  g.video.curframe = 0;
  g.state.d2vversion = 0;
  if (status == 0) {
    takesize(g, v);
    status = checkvideo(v, 5);
  }
  if (status == 0) {
    describescript(g, v);
    // A project source of the script over streams cut short says so as a project opened itself
    // does, in the source's words.
    opened(g, v, ", Avisynth successfully initialized" + scriptwarnings());
    return;
  }
  // The library stays loaded; the next open or the exit releases it.
  g.flags.inputopen = false;
  g.paths.inname.clear();
  g.state.isavs = false;
  g.seen[guikey::infile] = false;
  g.state.nframes = 0;
  showfigures(g);
  showfailure(g, status);
  if (status == 3) infomsg(g, g.paths.avserror, true);
  neutralcaption(g);
}

void opend2v(guirun& g) {
  if (!g.state.mpgloaded) {
    if (!fileexists(g.paths.dgdll)) {
      infomsg(g, ", DGDecode.dll NOT found in " + g.paths.progdir + "DGDecode", true);
      g.flags.inputopen = false;
      return;
    }
    if (mpgfree() != 0) infomsg(g, " ERROR unloading DGDecode.dll", false);
    if (mpgload(g.paths.dgdll) != 0) {
      // Where it cannot be loaded for the limit of open files, that follows, as the encoder says it.
      const std::string why = mpgerror();
      infomsg(g, ", DGDecode.dll NOT loaded" + (why.empty() ? std::string() : ", " + why), true);
      g.flags.inputopen = false;
      return;
    }
    infomsg(g, ", DGDecode.dll (project version " + std::to_string(g.state.d2vversion) + ") loaded", true);
    g.state.mpgloaded = true;
  }

  srcvideo v;
  int status = mpgopen(g.paths.inname, v);
  g.video.curframe = 0;
  if (status == 0) {
    takesize(g, v);
    g.video.colorspace = v.format;
    status = checkvideo(v, 133);
  }
  if (status == 0) {
    // Streams that hold fewer pictures than the project lists are served as far as they go; the
    // opening says so at once.
    std::string message = ", DGDecode successfully initialized";
    if (const std::string lacks = mpgwarning(); !lacks.empty()) message += ", WARNING, " + lacks;
    opened(g, v, message);
    return;
  }
  // The decoder's own reason, as the encoder gives it: which file, and what of it is wrong.
  const std::string why = status == 131 ? mpgerror() : std::string();
  g.flags.inputopen = false;
  g.paths.inname.clear();
  mpgfree();
  g.state.mpgloaded = false;
  g.state.isd2v = false;
  g.seen[guikey::infile] = false;
  g.state.nframes = 0;
  neutralcaption(g);
  showfailure(g, status);
  if (!why.empty()) infomsg(g, ", " + why, true);
  showfigures(g);
}

void reopenavs(guirun& g) {
  framesrcdir(g.paths.progdir);
  g.state.avsloaded = avsinit(g.video.avsmemmax) == 0;
  srcvideo v;
  int status = avsimport(g.paths.inname, v, g.paths.avserror, avserrorlen);
  if (status == 0) status = checkvideo(v, 5);
  if (status != 0) {
    // The report of how the encode ended stays; why the script no longer opens follows it. With
    // no input there is nothing to encode: the start button goes at once.
    g.flags.inputopen = false;
    showfigures(g);
    infomsg(g, ", error re-loading Avisynth script, " + reopenfailure(g, status), true);
    if (g.dlg.main) g.dlg.main->setenabled(ctl_encode, false);
    return;
  }
  takesize(g, v);
  describescript(g, v);
  describe(g, v);
  g.flags.inputopen = true;
  // The range the user set stays, as far as the script still reaches; with none set (the input
  // was closed meanwhile) the whole script.
  guistate& s = g.state;
  if (s.startframe < 0 || s.endframe < 0) {
    s.startframe = 0;
    s.endframe = s.nframes - 1;
  }
  clamprange(s);
  showfigures(g);
  // What the script's sources lack is told again, as at the opening: the encode's report before
  // it does not replace it.
  infomsg(g, ", Avisynth successfully re-initialized" + scriptwarnings(), true);
}

}  // namespace ostrel
