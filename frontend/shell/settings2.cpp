/*
 * Handles the Settings 2 page's control events. Combo boxes for level, colorimetry and intra VLC
 * table are matched against fixed entry tables, and the code found is stored in the state.
 * Switches are explained on the info line, and linked switches are kept consistent: silent mode
 * disables the preview, and PSNR ticks frame logging. The luminance gain disables the Matrix
 * page's adaptive matrix, and the three-B switch sets state.maxbframes and the Settings 1 B-frames
 * up-down's upper bound. Numeric edits work in two steps: s2edithint reads the text into the state
 * on focus, and s2editlost rereads, clamps and writes the value back.
 */
#include "frontend/shell/settings2.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.h"
#include "frontend/shell/editnum.h"
#include "frontend/shell/infoline.h"
#include "frontend/shell/openinput.h"
#include "frontend/shell/showini.h"

namespace ostrel {

namespace {

constexpr int s1page = 104, mtxpage = 107;
constexpr int ctl_minbrfac = 1305, ctl_bias = 1306, ctl_vbv = 1307, ctl_seqend = 1308, ctl_shutdown = 1309;
constexpr int ctl_preview = 1310, ctl_silent = 1311, ctl_lastiframe = 1312, ctl_scdfile = 1313;
constexpr int ctl_framelog = 1314, ctl_psnr = 1315, ctl_wait = 1316, ctl_progseq = 1317;
constexpr int ctl_gain = 1320, ctl_gainshow = 1321, ctl_masktop = 1322, ctl_maskbottom = 1323, ctl_shift = 1324;
constexpr int ctl_level = 1325, ctl_b3 = 1327, ctl_colour = 1328, ctl_intravlc = 1329;
constexpr int ctl_bframes = 1207, ctl_bspin = 1210;  // Settings 1
constexpr int ctl_adaptive = 1507;                   // Matrix page

// A combo box's text matched against its entries (trailing blanks do not count); the entry's
// code, or -1 when none matches.
template <std::size_t N>
int entrycode(const dialog& d, int id, const std::pair<std::string_view, int> (&entries)[N]) {
  // The text is held in a local string so that the trimmed view points at live storage.
  const std::string text = d.gettext(id);
  const std::string_view t = rtrim(text);
  for (const auto& [name, code] : entries) {
    // Matching is exact apart from trailing blanks: case and leading blanks count, and the first
    // matching entry wins.
    if (t == name) return code;
  }
  return -1;
}

void level(guirun& g, dialog& d) {
  static constexpr std::pair<std::string_view, int> levels[] = {{"AUTO", 0}, {"MP@ML", 1}, {"MP@H-14", 2}, {"MP@HL", 3}};
  guistate& s = g.state;
  // Text that matches no entry leaves mpeglevel unchanged, and the message then describes the
  // level that was kept.
  if (const int c = entrycode(d, ctl_level, levels); c >= 0) s.mpeglevel = c;
  static constexpr const char* texts[] = {
      " auto setting for level, depending on resolution",
      " level set to MP@ML, max. resolution 720x576",
      " level set to MP@H-14, max. resolution 1440x1152, NOT DVD_COMPLIANT",
      " level set to MP@HL, max. resolution 1920x1152, NOT DVD_COMPLIANT",
  };
  if (s.mpeglevel >= 0 && s.mpeglevel <= 3) infomsg(g, texts[s.mpeglevel], false);
  const int w = g.video.width;
  // Only the two fixed lower levels are checked against the width: 1920 wide at MP@H-14 or 800
  // wide at MP@ML gets the warning; AUTO and MP@HL never do.
  if ((w > 720 && s.mpeglevel == 1) || (w > 1440 && s.mpeglevel == 2)) {
    infomsg(g, ", WARNING, level incompatible with resolution", true);
  }
}

void colorimetry(guirun& g, dialog& d) {
  static constexpr std::pair<std::string_view, int> colours[] = {{"DEFAULT", 0},    {"BT.709", 1},    {"BT.470-2M", 4},
                                                                 {"BT.470-2BG", 5}, {"SMPTE170M", 6}, {"SMPTE240M", 7}};
  guistate& s = g.state;
  // The codes are not list positions: the entries map to 0, 1, 4, 5, 6 and 7, and the switch
  // describes only those values.
  if (const int c = entrycode(d, ctl_colour, colours); c >= 0) s.colour = c;
  switch (s.colour) {
    case 0:
      infomsg(g, " colorimetry not flagged, Sequence Display Extension header is not written", false);
      if (s.panscanon) infomsg(g, ", WARNING: colorimetry must be flagged using 4:3 panscan", true);
      break;
    case 1: infomsg(g, " stream flagged as ITU-R BT.709", false); break;
    case 4: infomsg(g, " stream flagged as ITU-R BT.470-2 System M", false); break;
    case 5: infomsg(g, " stream flagged as ITU-R BT.470-2 System B,G", false); break;
    case 6: infomsg(g, " stream flagged as SMPTE 170M", false); break;
    case 7: infomsg(g, " stream flagged as SMPTE 240M", false); break;
    default: break;
  }
}

void intravlc(guirun& g, dialog& d) {
  // AUTO stores 2, and the two tables store 0 and 1.
  static constexpr std::pair<std::string_view, int> tables[] = {{"AUTO", 2}, {"TABLE 14", 0}, {"TABLE 15", 1}};
  guistate& s = g.state;
  if (const int c = entrycode(d, ctl_intravlc, tables); c >= 0) s.intravlc = c;
  switch (s.intravlc) {
    case 0: infomsg(g, " Intra blocks will use Table 14 for Variable Length Coding", false); break;
    case 1: infomsg(g, " Intra blocks will use Table 15 for Variable Length Coding", false); break;
    case 2: infomsg(g, " Optimized Variable Length Coding for Intra blocks", false); break;
    default: break;
  }
}

// The luminance gain scales the matrices itself, so the adaptive matrix cannot run beside it.
void lumgain(guirun& g, dialog& d) {
  static constexpr const char* texts[] = {" no change on dark scenes", " mild matrix change on dark scenes",
                                          " moderate matrix change on dark scenes", " heavy matrix change on dark scenes",
                                          " hit dark scenes real hard..."};
  const int gain = d.getint(ctl_gain);
  d.settext(ctl_gainshow, inttext(gain));
  // Positions outside 0..4 leave the info line untouched, but the adaptive-matrix handling below
  // still runs for them.
  if (gain >= 0 && gain <= 4) infomsg(g, texts[gain], false);
  dialog* m = g.dlg.page(mtxpage);
  if (!m) return;
  // Gain 0 only re-enables the switch and does not re-check it. A positive gain clears and
  // disables the switch, adding a note only if it had been checked. A negative value leaves the
  // Matrix page alone.
  if (gain == 0) {
    m->setenabled(ctl_adaptive, true);
  } else if (gain > 0) {
    const bool was = m->checked(ctl_adaptive);
    m->setchecked(ctl_adaptive, false);
    m->setenabled(ctl_adaptive, false);
    if (was) infomsg(g, ", adaptive matrix disabled", true);
  }
}

void threeb(guirun& g, dialog& d) {
  guistate& s = g.state;
  const bool on = d.checked(ctl_b3);
  s.maxbframes = on ? 3 : 2;
  dialog* s1 = g.dlg.page(s1page);
  // Only the up-down's upper bound changes; its lower bound is read back and kept.
  if (s1) s1->setrange(ctl_bspin, s1->range(ctl_bspin).first, s.maxbframes);
  if (on) {
    infomsg(g, " allow 3 consecutive B-frames, NOT DVD-COMPLIANT !!", false);
    return;
  }
  infomsg(g, " allow 3 consecutive B-frames turned off", false);
  int b = 0;
  // A B-frames edit that holds exactly 3 is reset to "2"; its up-down position is not touched, and
  // unreadable text is left alone.
  if (s1 && editint(*s1, ctl_bframes, b) && b == 3) s1->settext(ctl_bframes, "2");
}

// An integer edit with an upper bound; a text that holds no integer keeps the value last accepted.
void capped(dialog& d, int id, int& v, int max) {
  editint(d, id, v);
  // Only an upper bound applies: a wait of 150 becomes 99 and a bias of 120 becomes 100, while a
  // negative number passes through.
  v = std::min(v, max);
  d.settext(id, inttext(v));
}

void biashint(guirun& g) {
  clearinfo(g);
  infomsg(g, " tweaks the compression curve, 0 = full VBR, 100 tends to CBR", false);
}

// A switch with one text for each state.
void onoff(guirun& g, const dialog& d, int id, const char* on, const char* off) { infomsg(g, d.checked(id) ? on : off, false); }

}  // namespace

void settings2page(guirun& g, dialog& d, int id, dlgevent) {
  guistate& s = g.state;
  switch (id) {
    case ctl_level: level(g, d); break;
    case ctl_colour: colorimetry(g, d); break;
    case ctl_intravlc: intravlc(g, d); break;
    case ctl_gain: lumgain(g, d); break;
    case ctl_b3: threeb(g, d); break;
    case ctl_progseq:
      onoff(g, d, id, " set the progressive flag in the sequence extension header",
            " clear the progressive flag in the sequence extension header");
      break;
    case ctl_silent:
      if (d.checked(id)) {
        // Silent mode forces the preview off and disables its box; leaving silent mode re-enables
        // the box without re-checking it.
        d.setchecked(ctl_preview, false);
        d.setenabled(ctl_preview, false);
        infomsg(g, " turns off the encoder GUI, background encode", false);
      } else {
        d.setenabled(ctl_preview, true);
        infomsg(g, " turns on the encoder GUI (default)", false);
      }
      break;
    case ctl_shutdown:
      onoff(g, d, id, " shutdown turned on, system will shutdown in 300 sec after encoding finishes",
            " shutdown turned off");
      break;
    case ctl_preview:
      onoff(g, d, id, " turns on the preview window in the encoder", " turns off the preview window in the encoder (default)");
      break;
    case ctl_psnr:
      if (d.checked(id)) {
        // Turning PSNR on ticks frame logging, and turning frame logging off clears PSNR, so these
        // two events never leave PSNR on without logging.
        d.setchecked(ctl_framelog, true);
        infomsg(g, " PSNR logging turned on, will be written in framelog.txt", false);
      } else {
        infomsg(g, " PSNR logging turned off", false);
      }
      break;
    case ctl_framelog:
      if (d.checked(id)) {
        infomsg(g, " frame logging turned on, file name: framelog.txt", false);
      } else {
        infomsg(g, " frame logging turned off", false);
        d.setchecked(ctl_psnr, false);
      }
      break;
    case ctl_scdfile:
      // The encoder names the list after the output: its name without the extension, "_scd.txt".
      onoff(g, d, id, " writing scene change detection file turned on, file name: outfile_scd.txt",
            " writing scene change detection file turned off");
      break;
    case ctl_seqend:
      onoff(g, d, id, " sequence end code turned on, an end of sequence header will be written",
            " sequence end code turned off, no end of sequence header will be written");
      break;
    case ctl_vbv: onoff(g, d, id, " VBV checking turned on", " VBV checking turned off, NOT DVD-COMPLIANT"); break;
    case ctl_lastiframe:
      onoff(g, d, id, " last I-frame turned on, last frame will be encoded as an I-frame", " last I-frame turned off");
      break;
    case ctl_wait:
      capped(d, id, s.waitsecs, 99);
      clearinfo(g);
      break;
    case ctl_bias:
      capped(d, id, s.bias, 100);
      biashint(g);
      break;
    default:
      break;
  }
  showini(g);
}

void s2editlost(guirun& g, dialog& d, int id, dlgevent) {
  guistate& s = g.state;
  // An even number of lines: a mask or shift by an odd count would split the fields.
  auto even = [](int v) { return v & ~1; };
  switch (id) {
    case ctl_minbrfac: {
      float f = s.minbrfac;
      editreal(d, id, f);
      // The negated tests also catch NaN, which becomes 2.0; 3 becomes 2.00 and 0.3 becomes 0.50.
      if (!(f < 2.0f)) f = 2.0f;
      if (!(f > 0.5f)) f = 0.5f;
      s.minbrfac = f;
      d.settext(id, realtext(f, 2));
      clearinfo(g);
      break;
    }
    case ctl_masktop:
    case ctl_maskbottom: {
      // No more lines than the tallest picture the encoder takes: it refuses a larger mask.
      int& v = id == ctl_masktop ? s.masktop : s.maskbottom;
      editint(d, id, v);
      // The value is clamped first and then rounded down to even, so 7 becomes 6.
      v = even(std::clamp(v, 0, maxheight));
      d.settext(id, inttext(v));
      break;
    }
    case ctl_shift:
      editint(d, id, s.lineshift);
      // Clearing the lowest bit rounds negative counts downward: -5 becomes -6, and 5 becomes 4.
      s.lineshift = even(std::clamp(s.lineshift, -maxheight, maxheight));
      d.settext(id, inttext(s.lineshift));
      break;
    default:
      break;
  }
  showini(g);
}

void s2edithint(guirun& g, dialog& d, int id, dlgevent) {
  guistate& s = g.state;
  switch (id) {
    case ctl_bias:
      biashint(g);
      break;
    case ctl_minbrfac:
      // On focus, each numeric edit's text is read into its state field, so the value shown
      // becomes the fallback for s2editlost; bias and minbrfac also show their hint.
      editreal(d, id, s.minbrfac);
      clearinfo(g);
      infomsg(g, " tweaks the minimum bitrate, values < 1.0 lower min bitrate, values > 1.0 raise min bitrate", false);
      break;
    case ctl_masktop: editint(d, id, s.masktop); clearinfo(g); break;
    case ctl_maskbottom: editint(d, id, s.maskbottom); clearinfo(g); break;
    case ctl_shift: editint(d, id, s.lineshift); clearinfo(g); break;
    default:
      break;
  }
}

}  // namespace ostrel
