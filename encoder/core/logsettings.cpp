/*
 * Turns the run's parameters and flags into the lines of the log's settings block and writes them
 * to the log. It also builds the note given when one-pass VBR is refused for a short source.
 * settingslines only builds text; logsettings writes it.
 */
#include "encoder/core/logsettings.h"

#include "common/edits.h"
#include "common/text.h"
#include "encoder/core/matrixtab.h"

namespace ostrel {

namespace {

const char* yesno(bool b) { return b ? "yes" : "no"; }

// Picks the text of a 1-based code from a list; null outside it.
template <std::size_t N>
const char* bycode(const char* const (&names)[N], int code) {
  // Codes start at 1, so code c reads names[c - 1]; 0, negative codes and codes past N give null,
  // and every caller then leaves its line out.
  return code >= 1 && code <= static_cast<int>(N) ? names[code - 1] : nullptr;
}

}  // namespace

std::vector<std::string> settingslines(const encparams& p, const encflags& f,
                                       const encpaths& paths, int intravlcmode, int simdlevel,
                                       int prioritystep) {
  std::vector<std::string> out;
  // label: 23 characters, so that every value starts in column 24.
  auto line = [&out](std::string_view label, std::string_view value) {
    std::string l(label);
    // Pads the label with blanks to 23 characters; every label used here is shorter, so none is
    // cut.
    l.resize(23, ' ');
    out.push_back(l + std::string(rtrim(value)));
  };
  // The number is padded to width w and passed through adjustl; line then trims trailing blanks
  // from the value.
  auto num = [](int64_t v, int w) { return adjustl(fmti(v, w)); };
  const bool onepass = p.passes == 1;

  static const char* const levels[] = {"MP@ML", "MP@H-14", "MP@HL"};
  // Only levels 1..3 get a line, so the automatic code 0 writes nothing.
  if (const char* v = bycode(levels, p.mpeglevel)) line("MPEG profile@level:", v);
  line("input:", paths.inname);
  line("output:", paths.outname);
  out.insert(out.end(), {"", "              --------------------", "              | encoder settings |",
                         "              --------------------", ""});
  // Codes 2 and 3 both read NORMAL, and 4 reads BEST.
  static const char* const profiles[] = {"FAST", "NORMAL", "NORMAL", "BEST"};
  if (const char* v = bycode(profiles, p.profile)) line("profile:", v);
  line("frames:", std::to_string(p.firstframe) + " - " + std::to_string(p.lastframe));
  line("framerate:", adjustl(fmtf(f.fps, 8, 3)));
  static const char* const aspects[] = {"1:1", "4:3", "16:9", "2.21:1"};
  if (const char* v = bycode(aspects, p.aspectcode)) line("aspect ratio:", v);
  if (f.chroma420) line("chroma format:", "4:2:0");
  if (f.chroma422) line("chroma format:", "4:2:2");
  if (f.chroma444) line("chroma format:", "4:4:4");
  if (p.passes == 2 || f.vbr1p) {
    // Bitrates are held in bit/s and shown in whole Kb/s: 5000000 gives 5000, and 5999999 gives
    // 5999 after integer division.
    line("bitrate Kb/s:", num(p.bitrate / 1000, 8));
  } else {
    line("bitrate:", "NA");
  }
  if (onepass && f.cqmode) {
    line("max. bitrate:", "NA");
  } else {
    line("max. bitrate Kb/s:", num(p.maxbitrate / 1000, 8));
  }
  if (onepass) line("pass:", f.vbr1p ? "1 (VBR)" : "1 (Constant Quant)");
  if (onepass && f.cqmode) line("constant Q:", adjustl(fmtf(f.cqvalue, 8, 3)));
  if (onepass && f.cqmaxmode) line("constant Q:", adjustl(fmtf(f.cqmaxvalue, 8, 3)));
  line("pulldown:", f.pulldown ? "yes, 23.976 --> 29.97" : "no");
  line("closed gops:", yesno(f.closedgops));
  // A disabled VBV check wins over every mode, and the size goes through int64 so that bytes times
  // 8 cannot overflow.
  if (f.novbv) {
    line("VBV check:", "no");
  } else if (onepass && f.cqmode) {
    line("VBV check:", "NA");
  } else {
    line("VBV check:", "yes");
    line("VBV size (bits):", num(int64_t{p.vbvbytes} * 8, 12));
  }
  line("scene change det:", yesno(!f.noscd));
  const char* lace = f.interlaced ? "yes" : f.progressive ? "no" : "auto";
  // The top-first and bottom-first flags each add their own line, so two lines appear if both are
  // set and none if neither is.
  if (f.topfirst) line("interlaced:", std::string(lace) + ", TFF");
  if (f.bottomfirst) line("interlaced:", std::string(lace) + ", BFF");
  line("goplen,B-pic:",
       f.autogop ? "AUTO " + fmti(p.autogoplen, 2) : adjustl(fmti(p.goplen, 2) + fmti(p.bframes, 2)));
  // dcprec holds the precision minus 8: 0..3 show 8..11, and 3 carries the warning.
  line("dc_precision:", p.dcprec == 3 ? "11 <--- NOT DVD COMPLIANT" : std::to_string(p.dcprec + 8));
  line("intraVLC:", intravlcmode == 2 ? "auto" : std::to_string(intravlcmode));
  line("scan method:", f.interlaced ? "alt" : f.progressive ? "zigzag" : "auto");
  line("bias:", num(p.bias, 8));
  line("chapter frames:", num(p.chapters, 8));
  line("time code:", adjustl(fmti(p.tchours, 3) + fmti(p.tcminutes, 3) + fmti(p.tcseconds, 3) +
                             fmti(p.tcframes, 3)));
  static const char* const cpus[] = {"MMX", "SSE2", "SSE3", "SSSE3", "SSE4 (4.1)", "SSE4 (4.2)"};
  // Levels 1..6 index the list; 0 and any other code write no line.
  if (const char* v = bycode(cpus, simdlevel)) line("CPU:", v);
  static const char* const priorities[] = {"idle", "low", "normal", "high"};
  // Takes the priority step last set, 1..4; the value 0 (none chosen) writes no line.
  if (const char* v = bycode(priorities, prioritystep)) line("priority:", v);
  line("SMP active:", yesno(f.smp));
  const std::string_view name = matrixname(p.matrixid);
  // An unknown matrix id gives an empty name, and no matrix line is written.
  if (!name.empty()) {
    std::string v(name);
    upcase(v);
    if (f.adaptmat || p.lumgain > 0) v += ", adaptive";
    line("matrix:", v);
  }
  line("luminance gain:", p.lumgain > 0 ? "yes, level" + fmti(p.lumgain, 2) : "no");
  line("adaptive quantization:", f.aqon ? "yes, strength" + fmti(p.aqstrength, 2) : "no");
  // If no deadzone was given, the line reads "auto"; if it was given with both values 0, it reads
  // "off".
  if (!f.dzgiven) {
    line("deadzone quantization:", "auto");
  } else if (p.dzintra == 0 && p.dzinter == 0) {
    line("deadzone quantization:", "off");
  } else {
    line("deadzone quantization:", "yes, values" + fmti(p.dzintra, 4) + fmti(p.dzinter, 4));
  }
  if (f.lossless) out.emplace_back("using intermediate lossless file");
  return out;
}

bool logsettings(encrun& run, int intravlcmode, int simdlevel) {
  file& log = run.files[encunit::log];
  for (const std::string& l :
       settingslines(run.params, run.flags, run.paths, intravlcmode, simdlevel,
                     run.job.priorityclass.load())) {
    // Stops at the first failed write and reports false; lines written before it stay in the log.
    if (!log.writeline(l)) return false;
  }
  return true;
}

std::string vbr1pshorttext(const encparams& ep, const encflags& ef) {
  // With 600 frames and two passes this reads "...these 600 frames are encoded in two passes"; a
  // one-pass run names the constant-quality mode it falls back to instead.
  return "one-pass VBR needs 1000 frames or more: these " + std::to_string(ep.nframes) + " frames are encoded " +
         (ep.passes == 2 ? "in two passes" : ef.cqmaxmode ? "at constant quality with a maximum bitrate"
                                                           : "at constant quality");
}

}  // namespace ostrel
