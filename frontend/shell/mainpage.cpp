/*
 * Handles the Main page's controls. mainpage answers its buttons, radios and checks: it writes a
 * notice on the info line and enables, checks or fills controls on this page and on the Settings 1
 * and Settings 2 pages. maineditlost reads a number edit back when it loses focus and keeps the
 * rates and the frame range consistent, and maineditgot empties the shown info line when one of
 * those edits gets focus. Other pages are looked up on each call, and every use of one is skipped
 * while that page is absent.
 */
#include "frontend/shell/mainpage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "frontend/shell/defaults.h"
#include "frontend/shell/editnum.h"
#include "frontend/shell/environ.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/presets.h"
#include "frontend/shell/videoinfo.h"
#include "platform/files.h"

namespace ostrel {

namespace {

constexpr int ctl_reset = 1101, ctl_dvd = 1102, ctl_bd = 1103;
constexpr int ctl_encinfo = 1104, ctl_avsinfo = 1105, ctl_dginfo = 1106;
constexpr int ctl_byrate = 1120, ctl_bylength = 1121;
constexpr int ctl_filekb = 1122, ctl_avgrate = 1123, ctl_maxrate = 1124;
constexpr int ctl_allframes = 1125, ctl_startframe = 1126, ctl_endframe = 1127;
constexpr int ctl_smp = 1150, ctl_pulldown = 1151, ctl_scd = 1152, ctl_autogop = 1153;
constexpr int ctl_autogoplen = 1154, ctl_autogopspin = 1155, ctl_closedgops = 1156, ctl_onepass = 1157;

// Controls of the other pages that the Main page drives.
constexpr int s1page = 104, s2page = 105;
// Settings 1 radios; pulldown walks the ids 1201 to 1204 in order, so 1203 is included although it
// has no name here.
constexpr int ctl_autodetect = 1201, ctl_progressive = 1202, ctl_dvsource = 1204, ctl_tff = 1205;
constexpr int ctl_bframes = 1207, ctl_goplen = 1208, ctl_gopspin = 1209, ctl_bspin = 1210;
constexpr int ctl_cq = 1211;
constexpr int ctl_colour = 1328, ctl_bias = 1306;

// The four parts of a file version joined by ".".
std::string versiontext(const std::array<int32_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

// Buttons 1133-1136 select aspects 1-4 from the table; 1137 selects the pan-scan aspect 5, which
// also forces the BT.470-2BG colorimetry (colour 5) and turns pan-scan on.
void aspectchoice(guirun& g, int id) {
  struct choice {
    int id, aspect;
    const char* text;
    const char* reset;  // what the colorimetry's reset after the pan-scan aspect appends
  };
  static constexpr choice choices[] = {
      {1133, 1, " aspect ratio set to 1:1, NOT DVD-COMPLIANT !!", ",  colorimetry reset to default"},
      {1134, 2, " aspect ratio set to 4:3", ",  colorimetry reset to default"},
      {1135, 3, " aspect ratio set to 16:9", ",  colorimetry reset to default"},
      {1136, 4, " aspect ratio set to 2.21:1, NOT DVD-COMPLIANT !!", "  colorimetry reset to default"},
  };
  guistate& s = g.state;
  dialog* s2 = g.dlg.page(s2page);
  // Pan-scan returns early, so it never takes the colorimetry reset below even when chosen twice.
  if (id == 1137) {
    infomsg(g, " aspect ratio set to 4:3 panscan, colorimetry set to BT.470-2BG", false);
    s.aspect = 5;
    if (s2) s2->settext(ctl_colour, "BT.470-2BG");
    s.colour = 5;
    s.panscanon = true;
    return;
  }
  for (const choice& c : choices) {
    if (c.id != id) continue;
    infomsg(g, c.text, false);
    // The colorimetry is reset only when leaving the pan-scan aspect, and only then does its
    // notice get appended; moving between aspects 1-4 keeps the chosen colorimetry. An id missing
    // from the table changes nothing.
    if (s.aspect == 5) {
      if (s2) s2->settext(ctl_colour, "DEFAULT");
      s.colour = 0;
      infomsg(g, c.reset, true);
    }
    s.aspect = c.aspect;
    s.panscanon = false;
  }
}

// Pulldown forces progressive frames: on checks the progressive radio and disables the four
// interlacing radios. Off enables them again and checks auto-detect and top field first. The first
// notice replaces the line and the next two append to it.
void pulldown(guirun& g, bool on) {
  if (dialog* s1 = g.dlg.page(s1page)) {
    s1->setchecked(on ? ctl_progressive : ctl_autodetect, true);
    for (int r = ctl_autodetect; r <= ctl_dvsource; ++r) s1->setenabled(r, !on);
    if (!on) s1->setchecked(ctl_tff, true);
  }
  if (on) {
    infomsg(g, " pulldown turned on, set flags for 23.976 --> 29.97 fps, interlaced is disabled", false);
    infomsg(g, ", if your source is interlaced please de-interlace it first", true);
    infomsg(g, ", if input rate is not equal to 23.976, setting is ignored", true);
  } else {
    infomsg(g, " pulldown turned off, interlacing options set to default", false);
  }
}

// Autogop and the fixed GOP settings exclude each other: the autogop length edit and spin here are
// enabled exactly when Settings 1's GOP length, B-frame count and their spins are disabled.
void autogop(guirun& g, dialog& d, bool on) {
  infomsg(g, on ? " autogop turned on, variable B frames" : " autogop turned off, you can change GOP settings in Settings 1 tab",
          false);
  d.setenabled(ctl_autogoplen, on);
  d.setenabled(ctl_autogopspin, on);
  if (dialog* s1 = g.dlg.page(s1page)) {
    for (int c : {ctl_goplen, ctl_bframes, ctl_gopspin, ctl_bspin}) s1->setenabled(c, !on);
  }
}

// The spin's value is copied into its edit and judged: up to 14 suits every rate, 15 suits all but
// pulldown, and from 16 on only 29.97 NTSC, so 15 gives the second notice.
void autogoplen(guirun& g, dialog& d) {
  const int len = d.getint(ctl_autogopspin);
  d.settext(ctl_autogoplen, inttext(len));
  infomsg(g,
          len <= 14   ? " GOP length valid for PAL, NTSC and pulldown"
          : len == 15 ? " GOP length valid for PAL, 29.97 NTSC, not for pulldown"
                      : " GOP length only valid for 29.97 NTSC",
          false);
}

// Turning one-pass off only enables Constant Quantization again. Turning it on unchecks and
// disables it, selects the rate mode with average and maximum editable and the file length not,
// and enables the bias control on Settings 2.
void onepass(guirun& g, dialog& d, bool on) {
  dialog* s1 = g.dlg.page(s1page);
  if (!on) {
    if (s1) s1->setenabled(ctl_cq, true);
    infomsg(g, " 1 pass Variable BitRate turned off", false);
    return;
  }
  // Read before the uncheck below, so the appended notice reports only a Constant Quantization
  // that was really on.
  const bool cqwas = s1 && s1->checked(ctl_cq);
  if (s1) {
    s1->setchecked(ctl_cq, false);
    s1->setenabled(ctl_cq, false);
  }
  d.setenabled(ctl_byrate, true);
  d.setchecked(ctl_byrate, true);
  d.setenabled(ctl_bylength, true);
  d.setenabled(ctl_filekb, false);
  d.setenabled(ctl_avgrate, true);
  d.setenabled(ctl_maxrate, true);
  if (dialog* s2 = g.dlg.page(s2page)) s2->setenabled(ctl_bias, true);
  infomsg(g, " 1 pass Variable BitRate turned on", false);
  if (cqwas) infomsg(g, ", Constant Quantization turned off", true);
}

// A version lookup that returns nonzero counts as failed; either result is appended to the "found"
// notice.
void encoderinfo(guirun& g) {
  const std::string& exe = g.paths.encpath;
  if (!fileexists(exe)) {
    infomsg(g, " QV encoder: " + exe + " NOT found", false);
    return;
  }
  infomsg(g, " Ostrel found: " + exe, false);
  std::array<int32_t, 4> v{};
  if (fileversion(exe, v) != 0) {
    infomsg(g, ", no file version information available", true);
  } else {
    infomsg(g, ", file version: " + versiontext(v), true);
  }
}

// When findavisynth reports no frame server, nothing is written here; the version and creation
// date are appended to the line as it stands.
void avisynthinfo(guirun& g) {
  bool found = false;
  findavisynth(g, found);
  if (!found) return;
  const std::string& dll = g.paths.avsdll;
  if (!fileexists(dll)) {
    infomsg(g, " Avisynth.dll NOT found in " + dll, false);
    return;
  }
  std::array<int32_t, 4> v{};
  if (fileversion(dll, v) != 0) {
    infomsg(g, ", no file version information available", true);
  } else {
    infomsg(g, ", file version: " + versiontext(v) + ", creation date: " + g.paths.avsdate, true);
  }
}

// The decoder libraries found, each version at its own column: 6 at column 3, the two-digit
// versions four columns apart after it.
void decoderinfo(guirun& g) {
  static constexpr struct {
    int version;
    const char* file;
  } libs[] = {{6, "DGDecode06.dll"},  {10, "DGDecode10.dll"}, {11, "DGDecode11.dll"}, {12, "DGDecode12.dll"},
              {13, "DGDecode13.dll"}, {15, "DGDecode15.dll"}, {16, "DGDecode16.dll"}};
  // Only the first dgdirlen characters of the folder are used; a negative length counts as 0.
  const std::string dir = g.paths.dgdir.substr(0, static_cast<std::size_t>(std::max(g.video.dgdirlen, 0)));
  // A blank buffer in which each version found is written at its column; next starts at index 2.
  std::string found(120, ' ');
  std::size_t next = 2;  // the next free column, from 0
  bool any = false;
  for (const auto& lib : libs) {
    if (!fileexists(dir + lib.file)) continue;
    any = true;
    // The table is ascending with 6 first, so 6 always takes index 2 and moves next to 5. Each
    // two-digit version fills next and next+1, then next advances by 4. Example with 6, 10 and 12:
    // "6" at 2, "10" at 5-6, "12" at 9-10, next 13, and "  6  10  12  " is shown.
    if (lib.version == 6) {
      found[2] = '6';
      next = 5;
    } else {
      found.replace(next, 2, std::to_string(lib.version));
      next += 4;
    }
  }
  if (!any) {
    infomsg(g, " DGDecode NOT found", false);
    return;
  }
  infomsg(g, " DGDecode decoder found, valid project versions: " + found.substr(0, next), false);
}

}  // namespace

// Acts on the control id alone. The rate and length radios do nothing unless their control is now
// checked.
void mainpage(guirun& g, dialog& d, int id, dlgevent) {
  guistate& s = g.state;
  switch (id) {
    case ctl_byrate:
      if (!d.checked(id)) break;
      infomsg(g, " please set average and maximum bitrate", false);
      d.setenabled(ctl_filekb, false);
      d.setenabled(ctl_avgrate, true);
      d.setenabled(ctl_maxrate, true);
      break;
    case ctl_bylength:
      if (!d.checked(id)) break;
      infomsg(g, " please set file length and maximum bitrate", false);
      d.setenabled(ctl_filekb, true);
      d.setenabled(ctl_avgrate, false);
      d.setenabled(ctl_maxrate, true);
      break;
    // With no input nframes is 0, so the range becomes 0 to -1 with 0 frames. The size displays
    // are refreshed before the notice, so the notice replaces whatever they write.
    case ctl_allframes:
      s.startframe = 0;
      s.endframe = s.nframes - 1;
      s.encframes = s.nframes;
      d.settext(ctl_startframe, inttext(s.startframe));
      d.settext(ctl_endframe, inttext(s.endframe));
      showvideoinfo(g);
      showfilesize(g);
      showllsize(g);
      infomsg(g, " frame range set to all frames in video", false);
      break;
    // The profile and dc-precision choices only report here.
    case 1130: infomsg(g, " fastest encode, lowest quality but still pretty good :)", false); break;
    case 1131: infomsg(g, " normal speed encode, normal quality", false); break;
    case 1132: infomsg(g, " slowest encode, highest quality", false); break;
    case 1140: infomsg(g, " dc precision 8 set, recommended for low bitrate", false); break;
    case 1141: infomsg(g, " dc precision 9 set, recommended for normal bitrate", false); break;
    case 1142: infomsg(g, " dc precision 10 set, recommended for high bitrate", false); break;
    case 1143: infomsg(g, " dc precision 11 set, NOT DVD-COMPLIANT !!", false); break;
    case 1133:
    case 1134:
    case 1135:
    case 1136:
    case 1137:
      aspectchoice(g, id);
      break;
    case ctl_smp:
      infomsg(g, d.checked(id) ? " SMP (Symmetric MultiProcessing) turned on" : " SMP (Symmetric MultiProcessing) turned off",
              false);
      // The processor count found at start-up is appended to either notice.
      infomsg(g, "   (nr. of processors detected: " + std::to_string(g.video.nproc) + ")", true);
      break;
    case ctl_pulldown: pulldown(g, d.checked(id)); break;
    case ctl_scd:
      infomsg(g, d.checked(id) ? " scene change detection turned on, new closed GOP on every scene change"
                               : " scene change detection turned off",
              false);
      break;
    case ctl_autogop: autogop(g, d, d.checked(id)); break;
    case ctl_autogopspin: autogoplen(g, d); break;
    case ctl_closedgops:
      infomsg(g, d.checked(id) ? " closedgops turned on, every GOP will be closed" : " closedgops turned off", false);
      break;
    case ctl_onepass: onepass(g, d, d.checked(id)); break;
    case ctl_reset:
      setdefaults(g);
      infomsg(g, " all values reset to default", false);
      break;
    // The notice is written first, so whatever makedvd or checkdvdfps writes to the line comes
    // after it or replaces it.
    case ctl_dvd:
      infomsg(g, " possible non-DVD compliant settings fixed", false);
      makedvd(g);
      checkdvdfps(g);
      break;
    case ctl_bd:
      infomsg(g, " possible non-BD compliant settings fixed", false);
      makebd(g);
      checkdvdfps(g);
      break;
    case ctl_encinfo: encoderinfo(g); break;
    case ctl_avsinfo: avisynthinfo(g); break;
    case ctl_dginfo: decoderinfo(g); break;
    default: break;
  }
}

namespace {

// Nearest integer, halves away from zero; beyond what an int holds, its end.
int nearest(float x) {
  // The negated test also catches NaN, which gives INT32_MIN. The 2e9 bound lies below INT32_MAX,
  // so lround's result always fits; 2.5 gives 3 and -2.5 gives -3.
  if (!(std::fabs(x) < 2.0e9f)) return x > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int>(std::lround(x));
}

// Turns a typed file length into the average rate: kbytes times 8.192 over the range's seconds.
// Example: 1000 kbytes, 250 frames at 25 fps is 10 s, so k 8192 and an average of 819. With the
// maximum at 500, the average becomes 500 and the length 500 * 10 / 8.192 = 610.35, kept as 610.
void filelength(guirun& g, dialog& d) {
  guistate& s = g.state;
  editint(d, ctl_filekb, s.filekb);
  s.filekb = std::max(s.filekb, 1);
  d.settext(ctl_filekb, inttext(s.filekb));
  // Without an input there is no length to spread the file over: the rates stay as they are.
  const float secs = s.fps > 0 ? static_cast<float>(s.encframes) / s.fps : 0.0f;
  // The negated test also stops on a NaN length.
  if (!(secs > 0)) return;
  const int k = nearest(static_cast<float>(s.filekb) * 8.192f);
  s.avgrate = nearest(static_cast<float>(k) / secs);
  // The maximum is read from its edit here, so the cap uses the value as typed, not the last
  // stored one.
  editint(d, ctl_maxrate, s.maxrate);
  if (s.avgrate > s.maxrate) {
    s.avgrate = s.maxrate;
    const float kb = static_cast<float>(s.maxrate) * secs / 8.192f;
    // Truncated toward zero, unlike nearest, so the length never promises more than the maximum
    // rate allows.
    s.filekb = std::fabs(kb) < 2.0e9f ? static_cast<int>(kb) : INT32_MAX;
    d.settext(ctl_filekb, inttext(s.filekb));
  }
  d.settext(ctl_avgrate, inttext(s.avgrate));
}

}  // namespace

// Runs when a number edit loses focus: reads the typed value through editint, writes it back as
// stored, and keeps maximum rate at least the average, start within 0 to end, and end within start
// to the last frame.
void maineditlost(guirun& g, dialog& d, int id, dlgevent) {
  guistate& s = g.state;
  switch (id) {
    case ctl_filekb:
      filelength(g, d);
      break;
    case ctl_avgrate:
      editint(d, ctl_avgrate, s.avgrate);
      d.settext(ctl_avgrate, inttext(s.avgrate));
      editint(d, ctl_maxrate, s.maxrate);
      // Typing an average above the maximum raises the maximum; 6000 against 5000 makes both 6000.
      s.maxrate = std::max(s.maxrate, s.avgrate);
      d.settext(ctl_maxrate, inttext(s.maxrate));
      showfilesize(g);
      break;
    case ctl_maxrate: {
      editint(d, ctl_avgrate, s.avgrate);
      editint(d, ctl_maxrate, s.maxrate);
      d.settext(ctl_maxrate, inttext(s.maxrate));
      // A maximum typed below the average lowers the average to it.
      const bool lowered = s.avgrate > s.maxrate;
      s.avgrate = std::min(s.avgrate, s.maxrate);
      d.settext(ctl_avgrate, inttext(s.avgrate));
      // The file length follows a lowered average, as it follows a typed one.
      if (lowered) showfilesize(g);
      break;
    }
    case ctl_startframe:
      editint(d, ctl_startframe, s.startframe);
      editint(d, ctl_endframe, s.endframe);
      // The end is read too, so the clamp uses the typed end; start 500 with end 300 gives start
      // 300 and one frame, and a negative start gives 0.
      s.startframe = std::min(std::max(s.startframe, 0), s.endframe);
      s.encframes = s.endframe - s.startframe + 1;
      d.settext(ctl_startframe, inttext(s.startframe));
      showvideoinfo(g);
      showfilesize(g);
      showllsize(g);
      break;
    case ctl_endframe: {
      editint(d, ctl_startframe, s.startframe);
      // The end is clamped to the last frame first and to the start last, so it is never below the
      // start. With no input and start 0 this gives end 0 and one frame.
      int end = s.endframe;
      editint(d, ctl_endframe, end);
      end = std::min(end, s.nframes - 1);
      end = std::max(end, s.startframe);
      s.endframe = end;
      s.encframes = s.endframe - s.startframe + 1;
      d.settext(ctl_endframe, inttext(s.endframe));
      showvideoinfo(g);
      showfilesize(g);
      showllsize(g);
      break;
    }
    default:
      break;
  }
}

// Empties only the shown line; its text stays, so a later append shows it again.
void maineditgot(guirun& g, dialog&, int id, dlgevent) {
  switch (id) {
    case ctl_filekb:
    case ctl_avgrate:
    case ctl_maxrate:
    case ctl_startframe:
    case ctl_endframe:
      clearinfo(g);
      break;
    default:
      break;
  }
}

}  // namespace ostrel
