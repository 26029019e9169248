#include "encoder/app/cmdline.h"

#include <algorithm>
#include <string_view>

#include "common/listread.h"
#include "common/text.h"
#include "encoder/app/settings.h"
#include "encoder/bitstream/hdrvals.h"

namespace ostrel {

namespace {

enum class optkind {
  value,    // takes the next word into its slot
  value2,   // takes the next two words into its slot and the one after it
  ownword,  // stores its own word, as typed
  frames,   // "-frames": one word when it is "all", else two
  flag,     // sets a flag only
};

struct optdef {
  std::string_view word;
  optkind kind;
  int slot;  // for flags: which flag (1 -1pass, 2 -2pass, 3 -noini)
};

constexpr optdef options[] = {
    {"-i", optkind::value, os_input},
    {"-o", optkind::value, os_output},
    {"-b", optkind::value, os_bitrate},
    {"-maxbitrate", optkind::value, os_maxbitrate},
    {"-aspectratio", optkind::value, os_aspect},
    {"-gop", optkind::value2, os_goplen},
    {"-profile", optkind::value, os_profile},
    {"-scene", optkind::ownword, os_scene},
    {"-noscene", optkind::ownword, os_scene},
    {"-progressive", optkind::ownword, os_interlace},
    {"-interlaced", optkind::ownword, os_interlace},
    {"-dvsource", optkind::ownword, os_interlace},
    {"-nointerlaced", optkind::ownword, os_interlace},
    {"-ini", optkind::value, os_ini},
    {"-log", optkind::value, os_log},
    {"-tff", optkind::ownword, os_tff},
    {"-bff", optkind::ownword, os_bff},
    {"-matrix", optkind::value, os_matrix},
    {"-bias", optkind::value, os_bias},
    {"-dc_prec", optkind::value, os_dcprec},
    {"-frames", optkind::frames, os_first},
    {"-chapter", optkind::value, os_chapter},
    {"-cq", optkind::value, os_cq},
    {"-cq_maxbitrate", optkind::value, os_cqmax},
    {"-cq_pfactor", optkind::value, os_pfactor},
    {"-cq_bfactor", optkind::value, os_bfactor},
    {"-pulldown", optkind::ownword, os_pulldown},
    {"-closedgops", optkind::ownword, os_closedgops},
    {"-priority", optkind::value, os_priority},
    {"-smp", optkind::ownword, os_smp},
    {"-nosmp", optkind::ownword, os_nosmp},
    {"-silent", optkind::ownword, os_silent},
    {"-b3", optkind::ownword, os_b3},
    {"-wait", optkind::value, os_wait},
    {"-shutdown", optkind::ownword, os_shutdown},
    {"-lossless", optkind::ownword, os_lossless},
    {"-avsmemory", optkind::value, os_avsmemory},
    {"-filesize", optkind::value, os_filesize},
    {"-aq", optkind::value, os_aq},
    {"-intravlc", optkind::value, os_intravlc},
    {"-deadzone", optkind::value2, os_dzintra},
    {"-minbrfac", optkind::value, os_minbrfac},
    {"-db", optkind::value, os_db},
    {"-ll", optkind::value, os_ll},
    {"-1pass", optkind::flag, 1},
    {"-2pass", optkind::flag, 2},
    {"-noini", optkind::flag, 3},
};

constexpr int maxkbits = 2147483;  // kbit/s whose x 1000 still fits 32 bits

// The detail of an option that needs a value but ended the command line.
constexpr std::string_view novaluetext = ", no value given: the command line ends before it";

// The working-value side of applyargs: each numeric option reads the first number of its slot.
class argreader {
 public:
  argreader(stagerec& rec, const optslots& o) : rec_(rec), o_(o) {}

  // Reads the slot's first number into `v` (a null leaves it). False, with `code` stored, when
  // the slot holds no number of v's kind; when the line ended before its value word, the detail
  // says so.
  template <typename T>
  bool read(int slot, T& v, int code) {
    if (listread(o_.value(slot), {&v}) == liststat::ok) return true;
    rec_.result = code;
    if (o_.novalue[static_cast<std::size_t>(slot)]) rec_.detail = std::string(novaluetext);
    return false;
  }

  // A bitrate in kbit/s: a value must be there (a null would leave the bit/s value to be
  // multiplied again), within 0..`most` (or `nomax` where that means no maximum); the refusal
  // says `why` the range ends there.
  bool readkbits(int slot, int& bits, int code, int most = maxkbits, int nomax = 0, std::string_view why = {}) {
    int kb = 0, given = 0;
    const std::string range = "0.." + std::to_string(most);
    if (listread(o_.value(slot), {&kb}, &given) != liststat::ok || given == 0) {
      rec_.result = code;
      rec_.detail = ", " + o_.value(slot) + " is no whole number of kbit/s in " + range;
      return false;
    }
    if ((kb < 0 || kb > most) && !(nomax > 0 && kb == nomax)) {
      rec_.result = code;
      rec_.detail = ", " + std::to_string(kb) + " outside " + range + " kbit/s" + std::string(why);
      return false;
    }
    bits = kb * 1000;
    return true;
  }

  // A target size in kbytes of 1024 bytes: a value must be there, and 1 or more (a null, a blank
  // or missing value, or a size of 0 or less would leave the bitrate of the settings in force
  // without a word). The option as the line's last word is refused as a missing value word is
  // elsewhere (the second value of "-deadzone"): no value was given.
  bool readkbytes(int slot, int64_t& kbytes, int code) {
    int64_t kb = 0;
    int given = 0;
    if (!o_.given(slot) || listread(o_.value(slot), {&kb}, &given) != liststat::ok || given == 0) {
      rec_.result = code;
      if (o_.novalue[static_cast<std::size_t>(slot)]) {
        rec_.detail = std::string(novaluetext);
      } else {
        rec_.detail = ", " + (o_.given(slot) ? o_.value(slot) : std::string("a blank value")) + " is no whole number of kbytes";
      }
      return false;
    }
    if (kb < 1) {
      rec_.result = code;
      rec_.detail = ", " + std::to_string(kb) + " is below 1 kbyte, the smallest target size";
      return false;
    }
    kbytes = kb;
    return true;
  }

  // A frame number: never negative.
  bool readframe(int slot, int& frame, int code) {
    int v = frame;
    if (!read(slot, v, code)) return false;
    if (v < 0) {
      rec_.result = code;
      rec_.detail = ", " + std::to_string(v) + " is below frame 0";
      return false;
    }
    frame = v;
    return true;
  }

  std::string lower(int slot) const {
    std::string v = o_.value(slot);
    lowcase(v);
    return v;
  }

 private:
  stagerec& rec_;
  const optslots& o_;
};

}  // namespace

std::vector<std::string_view> optionwords() {
  std::vector<std::string_view> w;
  for (const optdef& d : options) w.push_back(d.word);
  return w;
}

void readargs(const std::vector<std::string>& words, optslots& o, encflags& f) {
  for (std::string& s : o.slot) s.clear();
  o.novalue.fill(false);
  f.argnoini = f.arg1pass = f.arg2pass = f.argallframes = f.argfilesize = false;
  f.inifound = false;
  f.hasinput = f.hasoutput = f.haslog = f.haschapfile = f.hasbitrate = f.hasmaxbitrate = false;
  f.cqmode = f.cqmaxmode = false;
  f.filesizekb = 0;
  const int n = static_cast<int>(words.size());
  o.nwords = n;

  // Word i into the slot, or blanks, noted as no value, when the line has no such word.
  auto take = [&](int slot, int i) {
    const auto k = static_cast<std::size_t>(slot);
    o.slot[k] = i < n ? words[static_cast<std::size_t>(i)] : std::string();
    o.novalue[k] = i >= n;
  };

  for (int i = 1; i < n; ++i) {
    std::string w = words[i];
    lowcase(w);
    const optdef* d = nullptr;
    for (const optdef& od : options) {
      if (w.substr(0, w.find_last_not_of(' ') + 1) == od.word) {
        d = &od;
        break;
      }
    }
    if (!d) continue;  // not an option word: ignored
    if (d->slot == os_filesize && d->kind == optkind::value) f.argfilesize = true;
    switch (d->kind) {
      case optkind::value: take(d->slot, ++i); break;
      case optkind::value2:
        take(d->slot, ++i);
        take(d->slot + 1, ++i);
        break;
      case optkind::ownword: o.slot[d->slot] = words[i]; break;
      case optkind::frames:
        take(os_first, ++i);
        lowcase(o.slot[os_first]);
        if (o.value(os_first) == "all") {
          f.argallframes = true;
        } else {
          take(os_last, ++i);
        }
        break;
      case optkind::flag:
        if (d->slot == 1) f.arg1pass = true;
        if (d->slot == 2) f.arg2pass = true;
        if (d->slot == 3) f.argnoini = true;
        break;
    }
  }
  // "-2pass" discards the constant-quality options, wherever it stood.
  if (f.arg2pass)
    for (int k = os_cq; k <= os_bfactor; ++k) o.slot[k].clear();
}

void applyargs(stagerec& rec, const optslots& o, encsettings& s, encparams& p, encflags& f,
               encpaths& paths, runctl& ctl, quantmats& q) {
  rec.result = 0;
  argreader rd(rec, o);
  auto given = [&](int slot) { return o.given(slot); };

  if (given(os_input)) {
    paths.inname = o.value(os_input);
    f.hasinput = true;
  }
  if (given(os_output)) {
    paths.outname = o.value(os_output);
    f.hasoutput = true;
  }
  if (given(os_log)) {
    paths.logname = o.value(os_log);
    f.haslog = true;
  }
  if (given(os_bitrate)) {
    if (!rd.readkbits(os_bitrate, p.bitrate, 512)) return;
    f.hasbitrate = true;
  }
  if (given(os_maxbitrate)) {
    // 0 only where nothing uses the maximum: the set-up refuses it once the mode is known.
    if (!rd.readkbits(os_maxbitrate, p.maxbitrate, 513, maxhdrbitrate / 1000, nomaxbitrate / 1000, maxratewhy)) return;
    f.hasmaxbitrate = true;
  }
  if (given(os_aspect)) {
    const std::string v = o.value(os_aspect);
    p.aspectcode = 3;
    if (v == "1:1") p.aspectcode = 1;
    if (v == "4:3" || v == "3:4") p.aspectcode = 2;
    if (v == "16:9" || v == "9:16") p.aspectcode = 3;
    if (v == "2.21:1" || v == "1:2.21" || v == "2:21") p.aspectcode = 4;
  }
  if (given(os_goplen)) {
    if (!rd.read(os_goplen, p.goplen, 521)) return;
    f.autogop = false;
    p.goplen = std::clamp(p.goplen, 1, 36);
  }
  if (given(os_b3)) p.maxbframes = 3;
  if (given(os_gopb)) {
    if (!rd.read(os_gopb, p.bframes, 522)) return;
    p.bframes = std::clamp(p.bframes, 0, p.maxbframes);
  }
  // A GOP holds at least one anchor.
  p.bframes = std::min(p.bframes, p.goplen - 1);
  if (given(os_profile)) {
    const std::string v = rd.lower(os_profile);
    p.profile = 2;
    if (v == "fast") p.profile = 1;
    if (v == "normal") p.profile = 2;
    if (v == "good") p.profile = 3;
    if (v == "best") p.profile = 4;
  }
  if (given(os_scene)) {
    const std::string v = rd.lower(os_scene);
    if (v == "-scene") f.noscd = false;
    if (v == "-noscene") f.noscd = true;
  }
  if (given(os_interlace)) {
    const std::string v = rd.lower(os_interlace);
    if (v == "-progressive" || v == "-nointerlaced") f.progressive = true;
    if (v == "-interlaced") f.interlaced = true;
    if (v == "-dvsource") f.dvsource = true;
  }
  if (f.dvsource) {
    f.interlaced = true;
    if (!s.has(inikey::tff) && !s.has(inikey::bff)) {
      f.topfirst = false;
      f.bottomfirst = true;
    }
  }
  if (f.interlaced) {
    f.progressive = false;
    f.progseq = false;  // a progressive sequence cannot carry interlaced pictures
  }
  if (given(os_tff)) {
    f.topfirst = true;
    f.bottomfirst = false;
  }
  if (given(os_bff)) {
    f.bottomfirst = true;
    f.topfirst = false;
  }
  if (given(os_matrix)) {
    const std::string v = rd.lower(os_matrix);
    p.matrixid = 1;
    if (v == matrixname(custommatrix)) p.matrixid = custommatrix;
    for (const matpair& m : builtinmats)
      if (v == m.name) p.matrixid = m.id;
  }
  if (given(os_bias)) {
    if (!rd.read(os_bias, p.bias, 514)) return;
    p.bias = std::clamp(p.bias, 0, 100);
  }
  if (given(os_dcprec)) {
    int bits = p.dcprec + 8;
    if (!rd.read(os_dcprec, bits, 515)) return;
    p.dcprec = std::clamp(bits, 8, 11) - 8;
  }
  if (given(os_first)) {
    if (f.argallframes) {
      p.firstframe = 0;
    } else if (!rd.readframe(os_first, p.firstframe, 516)) {
      return;
    }
  }
  if (given(os_last)) {
    if (f.argallframes) {
      p.lastframe = 999999;
    } else if (!rd.readframe(os_last, p.lastframe, 517)) {
      return;
    }
  }
  if (given(os_chapter)) {
    paths.chapname = o.value(os_chapter);
    f.haschapfile = true;
  }
  // The constant-quality quantisers, 1..31 as the settings' are, select one pass.
  auto constquality = [&](int slot, float& q, bool& mode, int code) {
    if (!rd.read(slot, q, code)) return false;
    q = std::clamp(q, 1.0f, 31.0f);
    p.passes = 1;
    mode = true;
    f.onepasscq = true;
    return true;
  };
  if (given(os_cq) && !constquality(os_cq, f.cqvalue, f.cqmode, 523)) return;
  if (given(os_cqmax) && !constquality(os_cqmax, f.cqmaxvalue, f.cqmaxmode, 524)) return;
  if (given(os_pfactor) && !rd.read(os_pfactor, f.pfactor, 525)) return;
  if (given(os_bfactor) && !rd.read(os_bfactor, f.bfactor, 526)) return;
  if (given(os_pulldown)) f.pulldown = true;
  if (given(os_closedgops)) f.closedgops = true;
  if (given(os_priority)) {
    const std::string v = rd.lower(os_priority);
    int step = 3;
    if (v == "idle") step = 1;
    if (v == "low") step = 2;
    if (v == "normal") step = 3;
    if (v == "high") step = 4;
    ctl.priorityclass = prioclass(step);
    ctl.prioritystep = step;  // the dialog shows the priority in force
  }
  if (given(os_smp)) f.smp = true;
  if (given(os_nosmp)) f.smp = false;
  if (given(os_wait)) {
    if (!rd.read(os_wait, p.waitsecs, 529)) return;
    p.waitsecs = std::clamp(p.waitsecs, 0, 99);
  }
  if (given(os_shutdown)) ctl.shutdown = true;
  if (given(os_lossless)) f.lossless = true;
  if (given(os_avsmemory)) {
    if (!rd.read(os_avsmemory, f.avsmemory, 530)) return;
    f.avsmemory = std::clamp(f.avsmemory, 0, 1024);
  }
  if (f.argfilesize) {
    if (!rd.readkbytes(os_filesize, f.filesizekb, 533)) return;
    f.hasbitrate = true;
  }
  if (given(os_aq)) {
    f.aqon = true;
    if (!rd.read(os_aq, p.aqstrength, 534)) return;
    p.aqstrength = std::clamp(p.aqstrength, 0, 4);
    if (p.aqstrength == 0) f.aqon = false;
  }
  if (given(os_intravlc)) {
    if (!rd.read(os_intravlc, p.intravlc, 535)) return;
    p.intravlc = std::clamp(p.intravlc, 0, 2);
    s.intravlc = p.intravlc;
  }
  if (given(os_dzintra)) {
    if (!rd.read(os_dzintra, p.dzintra, 536)) return;
    if (!rd.read(os_dzinter, p.dzinter, 537)) return;
    p.dzintra = std::clamp(p.dzintra, 0, 6);
    p.dzinter = std::clamp(p.dzinter, 0, 6);
    f.dzgiven = true;
  }
  if (given(os_minbrfac)) {
    if (!rd.read(os_minbrfac, f.minbrfactor, 538)) return;
    f.minbrfactor = std::clamp(f.minbrfactor, 0.5f, 2.0f);
  }
  // "-db" and "-ll" only consume their values: the temporary names are the set-up's choice, and
  // the end of the run deletes the database file by its name.

  choosematrix(q, p.matrixid, s.custintra, s.custinter);
}

}  // namespace ostrel
