// The clamp step: the settings as the settings file left them become the working parameters.
#include <algorithm>
#include <string>

#include "encoder/app/settings.h"

namespace ostrel {

namespace {

// The level names of the log.
const char* levelname(int level) {
  // Indexed by the level numbers 0..6 that the processor level uses, so entry k names level k.
  static const char* const names[] = {"none", "MMX", "SSE2", "SSE3", "SSSE3", "SSE4 (4.1)",
                                      "SSE4 (4.2)"};
  // Any level outside 0..6 is logged as "?" rather than indexing past the table.
  return level >= 0 && level <= 6 ? names[level] : "?";
}

}  // namespace

// Copies the constant-quality value and sets its mode only when the settings file gave the key;
// without it the value falls back to 4.0 and the mode flags are left as they were, so a mode set
// earlier stays set.
void cqsettings(const encsettings& s, encflags& f) {
  if (s.has(inikey::cq)) {
    f.cqvalue = s.cq;
    f.cqmode = true;
  } else {
    f.cqvalue = 4.0f;
  }
  if (s.has(inikey::cqmaxbitrate)) {
    f.cqmaxvalue = s.cqmax;
    f.cqmaxmode = true;
  }
}

// Runs in a fixed order: the clamps are written back into the settings first, so every later copy
// into the parameters and flags sees the bounded values.
void chkparams(encsettings& s, encparams& p, encflags& f, maskcfg& mask, runctl& ctl) {
  // 1. Rate-control passes.
  s.passes = (s.has(inikey::cq) || s.has(inikey::cqmaxbitrate) || f.cqmode || f.cqmaxmode) ? 1 : 2;

  // 2. Clamps, written back into the settings.
  s.dcbits = std::clamp(s.dcbits, 8, 11);
  s.cq = std::clamp(s.cq, 1.0f, 31.0f);
  s.cqmax = std::clamp(s.cqmax, 1.0f, 31.0f);
  s.autogoplen = std::clamp(s.autogoplen, 8, 18);
  s.goplen = std::clamp(s.goplen, 1, 36);
  const int maxb = s.b3 ? 3 : 2;
  s.bframes = std::clamp(s.bframes, 0, maxb);
  // The maximum caps the bitrate and then 50 is the floor: bitrate 8000 with maximum 5000 gives
  // 5000; a maximum of 30 gives 50.
  s.bitrate = std::max(std::min(s.bitrate, s.maxbitrate), 50);  // 50 wins over a smaller maximum
  s.minbrfac = std::clamp(s.minbrfac, 0.5f, 2.0f);
  s.bias = std::clamp(s.bias, 0, 100);
  s.timecode[0] = std::clamp(s.timecode[0], 0, 23);
  for (int k = 1; k < 4; ++k) s.timecode[k] = std::clamp(s.timecode[k], 0, 59);
  s.waitsecs = std::clamp(s.waitsecs, 0, 100);
  s.lumgain = std::clamp(s.lumgain, 0, 4);
  s.aqstrength = std::clamp(s.aqstrength, 0, 4);
  s.colour = std::clamp(s.colour, 0, 7);
  // Colour values 2 and 3 fall back to 0.
  if (s.colour == 2 || s.colour == 3) s.colour = 0;
  s.intravlc = std::clamp(s.intravlc, 0, 2);
  s.chromadown = std::clamp(s.chromadown, 0, 1);
  s.roundmul = std::clamp(s.roundmul, 0, 96);
  s.roundadd = std::clamp(s.roundadd, 0, 64);
  s.dzintra = std::clamp(s.dzintra, 0, 6);
  s.dzinter = std::clamp(s.dzinter, 0, 6);

  // 3. Processor override: a lower level than the processor offers is taken; a higher one would
  // run instructions the processor lacks, so the detected level stays and the log says so.
  ctl.cpunote.clear();
  // Only levels 1..5 are taken as an override; 0, 6 and anything else leave the detected level and
  // write no note.
  if (s.cpu >= 1 && s.cpu <= 5) {
    if (s.cpu <= ctl.simdlevel) {
      ctl.simdlevel = s.cpu;
    } else {
      ctl.cpunote = std::string(" *** WARNING, *CPU ") + levelname(s.cpu) +
                    " not supported by this processor, using " + levelname(ctl.simdlevel);
    }
  }

  // 4. Psycho-visual weighting.
  if (s.psyoff) f.psytrend = f.psyluma = f.psydark = false;

  // 5. Constant quality.
  if (s.passes == 1) {
    cqsettings(s, f);
    // When both constant-quality keys are present, the key's present flag is cleared as well, so
    // later has(inikey::cq) checks answer false.
    if (f.cqmode && f.cqmaxmode) {  // constant quality with maximum bitrate wins
      f.cqmode = false;
      s.present[static_cast<int>(inikey::cq)] = false;
    }
  } else {
    f.cqvalue = 4.0f;
  }

  // 6. Into the encoder parameters.
  p.bitrate = s.bitrate * 1000;  // both fit: the reader refuses larger maxima
  p.maxbitrate = s.maxbitrate * 1000;
  p.goplen = s.goplen;
  // A GOP keeps at least one anchor: GOP length 3 with 3 B frames gives 2; length 1 gives 0.
  p.bframes = std::min(s.goplen - 1, s.bframes);
  p.maxbframes = maxb;
  // The clamped 8..11 bits become 0..3.
  p.dcprec = s.dcbits - 8;
  // Waiting is only kept for a dialog run; any other run starts at once.
  p.waitsecs = ctl.dialogrun ? s.waitsecs : 0;
  p.firstframe = s.startframe;
  p.lastframe = s.endframe;
  p.aspectcode = s.aspect;
  p.profile = s.profile;
  p.passes = s.passes;
  p.bias = s.bias;
  p.matrixid = s.matrixid;
  p.tchours = s.timecode[0];
  p.tcminutes = s.timecode[1];
  p.tcseconds = s.timecode[2];
  p.tcframes = s.timecode[3];
  p.intravlc = s.intravlc;
  p.lumgain = s.lumgain;
  p.aqstrength = s.aqstrength;
  p.roundmul = s.roundmul;
  p.roundadd = s.roundadd;
  p.dzintra = s.dzintra;
  p.dzinter = s.dzinter;
  p.autogoplen = s.autogoplen;

  // 7. Flags and values into the encoder flags.
  f.dvsource = s.dvsource;
  if (s.dvsource) {
    f.interlaced = true;
    if (s.has(inikey::tff) || s.has(inikey::bff)) {
      f.topfirst = s.topfirst;
      f.bottomfirst = s.bottomfirst;
    } else {  // DV is bottom field first
      f.topfirst = false;
      f.bottomfirst = true;
    }
  } else {
    f.interlaced = s.interlaced;
    f.topfirst = s.topfirst;
    f.bottomfirst = s.bottomfirst;
  }
  // An interlaced or DV source always turns progressive off.
  f.progressive = f.interlaced ? false : s.progressive;
  // A luminance gain above 0 turns adaptive matrices off, and adaptive quantisation needs a
  // strength above 0.
  f.adaptmat = s.lumgain > 0 ? false : s.adaptmat;
  f.aqon = s.aqstrength > 0 ? s.aqon : false;
  f.scdfile = s.noscd ? false : s.scdfile;
  // Pan-scan with colour 0 selects colour 5; any other colour is kept.
  f.colour = (s.panscan && s.colour == 0) ? 5 : s.colour;
  // The "-1pass" argument forces one-pass VBR, and one-pass VBR in turn turns one-pass constant
  // quality off.
  f.vbr1p = f.arg1pass ? true : s.vbr1p;
  f.onepasscq = f.vbr1p ? false : s.constq;
  // The P and B factors apply only in a constant-quality mode; otherwise both stay neutral at 1.0.
  if (f.cqmode || f.cqmaxmode) {
    f.pfactor = s.pfactor;
    f.bfactor = s.bfactor;
  } else {
    f.pfactor = f.bfactor = 1.0f;
  }
  f.chroma420 = s.chromaformat == 0;
  f.chroma422 = s.chromaformat == 1;
  f.chroma444 = s.chromaformat == 2;
  f.minbrfactor = s.minbrfac;
  f.chromadown = s.chromadown;
  f.avsmemory = s.avsmemory;
  f.psdispwidth = s.psdispwidth;
  f.psdispheight = s.psdispheight;
  f.closedgops = s.closedgops;
  f.autogop = s.autogop;
  f.noscd = s.noscd;
  f.novbv = s.novbv;
  f.seqendcode = s.seqendcode;
  f.maskon = s.maskon;
  f.smp = s.smp;
  f.flogon = s.flogon;
  f.psnr = s.psnr;
  f.smpdecode = s.smpdecode;
  f.lossless = s.lossless;
  f.panscan = s.panscan;
  f.pulldown = s.pulldown;
  f.lastiframe = s.lastiframe;
  f.preview = s.preview;
  f.p2check = s.p2check;
  f.nocountdown = s.nocountdown;

  // 8. Other copies.
  ctl.shutdown = s.shutdown;
  s.zones.count = s.zonecount;
  f.dzgiven = s.dzgiven;
  mask.top = s.maskshift[0];
  mask.bottom = s.maskshift[1];
  mask.shift = s.maskshift[2];
  // Only the low byte of each mask value is kept as the fill byte.
  for (int k = 0; k < 3; ++k) mask.fill[k] = static_cast<uint8_t>(s.maskvalue[k] & 0xFF);

  // 9. Process priority.
  if (s.priority >= 1 && s.priority <= 4) {
    ctl.priorityclass = prioclass(s.priority);
    ctl.prioritystep = s.priority;
  }

  // 10. Field order, last.
  if (f.progressive) {
    f.topfirst = true;
    f.bottomfirst = false;
    f.progseq = s.progseq;
  } else {
    f.progseq = false;
  }
  if (s.has(inikey::tff)) {
    f.topfirst = true;
    f.bottomfirst = false;
  }
  if (s.has(inikey::bff)) {
    f.bottomfirst = true;
    f.topfirst = false;
  }
}

}  // namespace ostrel
