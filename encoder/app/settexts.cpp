/*
 * Builds the texts of the progress dialog's settings group from the working parameters, flags,
 * settings, paths and mask, as (control id, text) pairs in the order they are set. Every text goes
 * through `adjustl` in the `set` helper. A value outside a lookup table's range gets no entry, and
 * where several flags apply to one control the later entry replaces the earlier. "NA" marks a
 * value that does not apply to the chosen rate mode.
 */
#include "encoder/app/settexts.h"

#include "common/edits.h"

namespace ostrel {

namespace {

const char* yesno(bool b) { return b ? "yes" : "no"; }

}  // namespace

std::vector<dlgtext> settingstexts(const encparams& p, const encflags& f, const encsettings& s,
                                   const encpaths& paths, const maskcfg& mask, int proccount) {
  std::vector<dlgtext> t;
  auto set = [&t](int id, std::string text) { t.emplace_back(id, adjustl(text)); };
  // A one-pass constant-quality run, for which the maximum bitrate and the VBV row show "NA" (VBV
  // still shows "no" when it is switched off).
  const bool cqrun = p.passes == 1 && f.cqmode;

  set(1011, paths.inname);
  set(1012, paths.outname);
  set(1033, p.passes == 1 && !f.vbr1p ? "NA" : std::to_string(p.bitrate / 1000));
  set(1032, cqrun ? "NA" : std::to_string(p.maxbitrate / 1000));
  // Profiles 2 and 3 both read "normal"; a profile outside 1..4 leaves control 1034 unset.
  static const char* const profiles[] = {"fast", "normal", "normal", "best"};
  if (p.profile >= 1 && p.profile <= 4) set(1034, profiles[p.profile - 1]);
  static const char* const aspects[] = {"1:1", "4:3", "16:9", "2.21:1"};
  if (p.aspectcode >= 1 && p.aspectcode <= 4) set(1035, aspects[p.aspectcode - 1]);
  std::string gop = f.autogop ? "auto" : adjustl(fmti(p.goplen, 2)) + "-" + fmti(p.bframes, 1);
  if (f.closedgops) gop += ", closed";
  set(1036, gop);
  set(1037, yesno(!f.noscd));
  set(1038, f.novbv ? "no" : cqrun ? "NA" : "yes");
  set(1040, f.adaptmat || p.lumgain > 0 ? std::string("adaptive") : std::string(matrixname(p.matrixid)));
  set(1041, std::to_string(p.dcprec + 8));
  set(1042, f.progressive ? "no" : f.interlaced ? "yes" : "auto");
  // With both flags set, the later entry wins and the control shows "BFF".
  if (f.topfirst) set(1039, "TFF");
  if (f.bottomfirst) set(1039, "BFF");
  set(1079, yesno(f.pulldown));
  set(1069, f.aqon ? std::to_string(p.aqstrength) : "no");
  set(1081, p.lumgain > 0 ? std::to_string(p.lumgain) : "no");
  set(1043, f.dzgiven ? fmti(p.dzintra, 3) + fmti(p.dzinter, 3) : "auto");
  set(1068, f.cqmode || f.cqmaxmode || f.vbr1p ? "NA" : std::to_string(p.bias));
  set(1070, yesno(f.haslog));
  set(1071, yesno(f.flogon));
  set(1072, yesno(f.scdfile));
  // Later entries win, so 4:4:4 beats 4:2:2, which beats 4:2:0.
  if (f.chroma420) set(1049, "4:2:0");
  if (f.chroma422) set(1049, "4:2:2");
  if (f.chroma444) set(1049, "4:4:4");
  set(1050, f.onepasscq ? fmtf(f.cqmaxmode ? f.cqmaxvalue : f.cqvalue, 8, 3) : "NA");
  // P factor from column 1, B factor in columns 9 to 14.
  if (f.onepasscq) {
    std::string pf = adjustl(fmtf(f.pfactor, 6, 3));
    pf.resize(8, ' ');
    set(1051, pf + fmtf(f.bfactor, 6, 3));
  } else {
    set(1051, "NA");
  }
  static const char* const vlcs[] = {"0  (table 14)", "1  (table 15)", "auto"};
  // An intra VLC setting outside 0..2 leaves control 1052 unset.
  if (s.intravlc >= 0 && s.intravlc <= 2) set(1052, vlcs[s.intravlc]);
  // Only when all three mask values are zero does the row read "no".
  if (mask.top == 0 && mask.bottom == 0 && mask.shift == 0) {
    set(1077, "no");
  } else {
    set(1077, "T" + std::to_string(mask.top) + "B" + std::to_string(mask.bottom) + "S" +
                  std::to_string(mask.shift));
  }
  set(1078, f.smp ? "yes,  proc = " + fmti(proccount, 1) : std::string("no"));
  set(1084, yesno(f.lossless));
  return t;
}

}  // namespace ostrel
