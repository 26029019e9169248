#include "frontend/preview/scan.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/edits.h"
#include "frontend/preview/image.h"
#include "frontend/preview/listboxes.h"
#include "frontend/preview/navigate.h"
#include "frontend/shell/guistate.h"
#include "frontend/shell/infoline.h"
#include "framesource/framesrc.h"
#include "kernels/frameops.h"
#include "kernels/simdcfg.h"
#include "platform/clock.h"

namespace ostrel {

namespace {

constexpr int page = 108;
constexpr int ctl_scan = 1617;
constexpr int ctl_list = 1604;
constexpr int ctl_frame = 1603;
constexpr int ctl_slider = 1611;

// The Chapters page's controls that a scan locks, in the order it locks and frees them. The scan
// button and the chapter list box stay enabled.
constexpr int lockedctls[] = {1612, 1613, 1614, 1615, 1616, 1601, 1602, 1606,
                              1608, 1610, 1605, 1607, 1609, 1603, 1611};

constexpr const char* idlecaption = "create SCD chapter list";
constexpr const char* runcaption = "stop scanning";

// A score from this on is a cut.
constexpr int cutscore = 16;

int nint(float x) { return static_cast<int>(std::lround(x)); }

// The larger of two values over the smaller, in single precision; 1 when they are equal. A zero
// divisor gives infinity, which passes no "below" test.
float ratio(int64_t a, int64_t b) {
  if (a == b) return 1.0f;
  return static_cast<float>(std::max(a, b)) / static_cast<float>(std::min(a, b));
}

std::size_t lumasize(const scdinput& in) { return static_cast<std::size_t>(in.width) * in.height; }
std::size_t chromasize(const scdinput& in) { return lumasize(in) / 4; }

void copyplanes(scdplanes& p, const scdinput& in) {
  std::memcpy(p.prevy.data(), p.cury.data(), lumasize(in));
  std::memcpy(p.prevu.data(), p.curu.data(), chromasize(in));
  std::memcpy(p.prevv.data(), p.curv.data(), chromasize(in));
}

// The opened input through the frame source, by input kind, with the source's status.
int sourcefetch(const scdinput& in, int n, scdplanes& p) {
  if (in.isd2v) return mpggetframe(n, p.cury.data(), p.curu.data(), p.curv.data());
  if (in.isavs && in.colorspace == 2) {
    const int status = avsgetpacked(n, 2 * in.width * in.height, p.packed.data());
    if (status == 0 || status == mpgdamaged) yuy2to420(p.packed.data(), p.cury.data(), p.curu.data(), p.curv.data());
    return status;
  }
  if (in.isavs) return avsgetframe(n, in.width, in.width / 2, p.cury.data(), p.curu.data(), p.curv.data(), in.height);
  return mpgnothing;
}

// Whether a fetch gave a picture to scan; counts the frames that were damaged or not delivered.
bool scannable(scdscan& s, int status) {
  if (status == mpgdamaged) ++s.damaged;
  if (picturefetched(status)) return true;
  ++s.unread;
  return false;
}

void setlocked(dialog& d, bool on) {
  for (int id : lockedctls) d.setenabled(id, on);
}

// The thread: frame 0 as the first previous frame, then every further frame against the one
// before, until the last frame or a stop request. A frame the input cannot deliver is left out:
// its planes hold nothing of it (at best an older frame, edited by the render of a cut), so the
// next frame delivered is compared with the last one, and a cut found then starts at that one.
void scdthread(scdscan& s, dialog* d, msgqueue& q) {
  const scdinput& in = s.input;
  scdplanes& p = s.planes;
  s.work = scdwork{};
  const std::size_t mbs = static_cast<std::size_t>(in.width / 16) * static_cast<std::size_t>(in.height / 16);
  s.work.mbsums.assign(mbs, 0);
  s.work.prevmbsums.assign(mbs, 0);
  s.found.clear();
  s.damaged = 0;
  s.unread = 0;

  // The frame the next one is compared with (-1: none yet).
  int last = -1;
  s.frame.store(0);
  s.endstatus.store(s.fetch(in, 0, p));
  if (scannable(s, s.endstatus.load())) {
    copyplanes(p, in);
    last = 0;
  }
  for (int n = 1; n < in.frames; ++n) {
    if (s.keepgoing.load() == 0) break;
    s.frame.store(n);
    s.endstatus.store(s.fetch(in, n, p));
    const bool scan = scannable(s, s.endstatus.load());
    const int pos = nint(static_cast<float>(in.sliderrange) * static_cast<float>(n) / static_cast<float>(in.frames));
    if (pos > s.work.lastpos && d) {
      d->setint(ctl_slider, pos);
      d->settext(ctl_frame, adjustl(fmti(n, 8)));
      s.work.lastpos = pos;
    }
    if (!scan) continue;
    const bool cut = last >= 0 && scdframe(s.work, in, p);
    // The next frame is compared with this one as it was fetched, before a render edits it.
    copyplanes(p, in);
    const int before = last;
    last = n;
    if (cut) {
      if (s.found.size() < static_cast<std::size_t>(chaplist::capacity)) s.found.push_back(before);
      if (s.show) {
        s.show(n, p);
        s.shown.store(n);
      }
    }
  }
  s.done.store(true);
  q.post(message{});
}

// The preview after a scan: the last frame the scan reached, drawn as the scan read it, and named
// by the three pages; a frame it could not read leaves the picture it showed, and the pages name
// the frame of that picture. Returns what the info line adds after the scan's result: why the
// frame is damaged, or that it could not be read.
std::string takepreview(guirun& g) {
  scdscan& s = g.scan;
  scdplanes& p = s.planes;
  const int reached = s.frame.load();
  const int status = s.endstatus.load();
  std::string note;
  int cur = reached;
  if (picturefetched(status)) {
    // The previous planes hold the last frame read as it was fetched; a render of a cut may have
    // edited the current ones.
    std::memcpy(p.cury.data(), p.prevy.data(), lumasize(s.input));
    std::memcpy(p.curu.data(), p.prevu.data(), chromasize(s.input));
    std::memcpy(p.curv.data(), p.prevv.data(), chromasize(s.input));
    if (s.show) s.show(reached, p);
    s.shown = reached;
    if (status == mpgdamaged) note = ", " + damagedinfo(g, reached);
  } else {
    const int stays = s.shown.load();
    note = ", " + unreadnote(reached, stays);
    if (stays >= 0) cur = stays;
  }
  g.video.curframe = cur;
  const int pos = sliderpos(cur, s.input.frames, s.input.sliderrange);
  for (int id : {108, 109, 110}) {
    if (dialog* d = g.dlg.page(id)) {
      d->settext(id == 110 ? 1811 : ctl_frame, adjustl(fmti(cur, 8)));
      d->setint(ctl_slider, pos);
    }
  }
  return note;
}

// Restores the page after a scan and moves the chapters found into the chapter list; returns the
// preview's note (takepreview).
std::string takeresult(guirun& g) {
  scdscan& s = g.scan;
  s.thread.waitfor(scdwaitms);  // it has left its loop and returns at once
  s.thread.close();
  chaplist& c = g.chapters;
  c.count = static_cast<int>(s.found.size());
  std::copy(s.found.begin(), s.found.end(), c.frame.begin());
  fillchapterbox(g);
  return takepreview(g);
}

void restorepage(guirun& g) {
  if (dialog* d = g.dlg.page(page)) {
    d->settext(ctl_scan, idlecaption);
    setlocked(*d, true);
  }
}

// The end of a stopped scan, after its thread has ended.
void endstopped(guirun& g) {
  infomsg(g, " done...   ", true);
  sysclock().sleep(100);
  restorepage(g);
  const std::string note = takeresult(g);
  infomsg(g, " scanning interrupted, found scene changes put into chapter list", true);
  if (!note.empty()) infomsg(g, note, true);
  g.state.scanning = false;
}

// What the info line adds after a scan of frames that were damaged or could not be read.
std::string unsoundnote(const scdscan& s) {
  std::string note;
  if (const int n = s.damaged.load(); n > 0) note += ", damaged frames scanned as decoded: " + std::to_string(n);
  if (const int n = s.unread.load(); n > 0) note += ", frames that could not be read left out: " + std::to_string(n);
  return note;
}

// The end of a scan that went through every frame.
void endcompleted(guirun& g) {
  const std::string preview = takeresult(g);
  infomsg(g, g.chapters.count > 0 ? " scene change chapters put into list" : " no scene change found", false);
  if (const std::string note = unsoundnote(g.scan); !note.empty()) infomsg(g, note, true);
  if (!preview.empty()) infomsg(g, preview, true);
  g.state.scanning = false;
  restorepage(g);
  if (g.dlg.main) g.dlg.main->setenabled(ctl_encode, g.scan.startbutton);
}

void startscan(guirun& g) {
  // The page offers the scan only for an opened input of at least one frame.
  if (!g.flags.inputopen || g.state.nframes < 1 || g.video.width < 16 || g.video.height < 16) return;
  scdscan& s = g.scan;
  dialog* d = g.dlg.page(page);
  clearchapters(g);
  if (d) {
    d->settext(ctl_scan, runcaption);
    setlocked(*d, false);
  }
  g.state.scanning = true;
  s.keepgoing = 1;

  scdinput& in = s.input;
  in.width = g.video.width;
  in.height = g.video.height;
  in.frames = g.state.nframes;
  in.isavs = g.state.isavs;
  in.isd2v = g.state.isd2v;
  in.colorspace = g.video.colorspace;
  in.cpuext = g.state.cpuext;
  in.sliderrange = g.video.sliderrange;
  const std::size_t luma = lumasize(in);
  // Fresh planes for every scan: a frame that cannot be fetched is compared as zeros, never as
  // what an earlier input left.
  s.planes.cury = zvector<uint8_t>(luma);
  s.planes.prevy = zvector<uint8_t>(luma);
  for (auto* c : {&s.planes.curu, &s.planes.curv, &s.planes.prevu, &s.planes.prevv}) *c = zvector<uint8_t>(luma / 4);
  s.planes.packed = zvector<uint8_t>(in.colorspace == 2 ? 2 * luma : 0);
  if (!s.fetch) s.fetch = sourcefetch;
  if (!s.show) {
    // The cut shown as the preview shows frames; the preview image is the scan's while it runs.
    s.show = [&g, d](int n, scdplanes& p) {
      renderframe(g, n, p.cury.data(), p.curu.data(), p.curv.data(), false);
      if (d) paintpreview(g, *d);
    };
  }
  // The kernels' frame size is set here, before the thread exists, so that the thread only reads it.
  setframesize(in.width, in.height);

  s.startbutton = g.dlg.main ? g.dlg.main->enabled(ctl_encode) : true;
  s.done = false;
  s.stopping = false;
  s.frame = g.video.curframe;
  s.shown = g.bmp.frame.load();  // the picture the page shows until the scan shows a cut
  msgqueue& q = g.queue;
  s.thread = workthread::create([&s, d, &q] { scdthread(s, d, q); });
  if (!s.thread) {
    g.state.scanning = false;
    restorepage(g);
    infomsg(g, " scene change detection scan could not be started", false);
    return;
  }
  s.thread.resume();
}

void stopscan(guirun& g) {
  scdscan& s = g.scan;
  s.keepgoing = 0;
  s.stopping = true;
  infomsg(g, " waiting for codec...", false);
  // A thread that does not end in time (inside the frame server) is left to end at its next
  // frame; the page stays locked until the handover of its end.
  if (s.thread.waitfor(scdwaitms)) endstopped(g);
}

}  // namespace

bool scdframe(scdwork& w, const scdinput& in, const scdplanes& p) {
  const int luma = static_cast<int>(lumasize(in));
  const int chroma = static_cast<int>(chromasize(in));
  const int sy = sadbuf(p.cury.data(), p.prevy.data(), luma);
  const int su = sadbuf(p.curu.data(), p.prevu.data(), chroma);
  const int sv = sadbuf(p.curv.data(), p.prevv.data(), chroma);

  w.slot = w.slot % 4 + 1;
  w.fill = std::min(w.fill + 1, 4);
  const std::size_t slot = static_cast<std::size_t>(w.slot - 1);
  std::swap(w.mbsums, w.prevmbsums);

  // Every whole macroblock of the picture, row by row.
  const auto stat = in.cpuext == 1 ? mbfieldstatmmx : mbfieldstat;
  const std::size_t mbs = w.mbsums.size();
  int32_t a = 0;
  int64_t b = 0;
  int64_t dsum = 0;
  int32_t out[9];
  std::size_t k = 0;
  for (int y = 0; y + 16 <= in.height; y += 16) {
    for (int x = 0; x + 16 <= in.width; x += 16, ++k) {
      stat(p.cury.data(), p.prevy.data(), x, y, out);
      w.mbsums[k] = out[6];
      a += out[6];
      b += out[8];
      dsum += std::abs(w.prevmbsums[k] - w.mbsums[k]) >> 8;
    }
  }
  const int64_t c = mbs > 0 ? nint(static_cast<float>(dsum) / static_cast<float>(mbs)) + 24 : 24;

  // How far the difference of the frame before stands out from its two neighbours, per plane in
  // the order V, Y, U.
  const int32_t v[3] = {luma > 0 ? sy / luma : 0, chroma > 0 ? 4 * su / chroma : 0, chroma > 0 ? 4 * sv / chroma : 0};
  float sum = 0.0f;
  for (int plane : {2, 0, 1}) {
    auto& h = w.history[static_cast<std::size_t>(plane)];
    const int32_t p2 = std::max(h[0], 1), p1 = std::max(h[1], 1), cur = std::max(v[plane], 1);
    const float t1 = static_cast<float>(std::abs(p1 - p2)) / static_cast<float>(p2);
    const float t2 = static_cast<float>(std::abs(p1 - cur)) / static_cast<float>(cur);
    sum += t1;
    sum += t2;
    h = {p1, cur};
  }
  int score = nint(sum);

  w.ringa[slot] = a;
  int64_t total = 0;
  for (int64_t x : w.ringa) total += x;
  const float r1 = ratio(total / w.fill, a);
  w.ringb[slot] = b;
  total = 0;
  for (int64_t x : w.ringb) total += x;
  const int64_t meanb = total / w.fill;
  const float r2 = meanb == 0 ? 1.0f : ratio(meanb, b);
  total = 0;
  for (int64_t x : w.ringc) total += x;
  w.ringc[slot] = c;
  const float r3 = ratio(total / w.fill, c);

  if (r1 < 1.1f && r2 < 1.2f && w.prevsteady) score = 0;
  if (r1 < 1.005f && w.prevratioc < 1.3f) score = 0;
  if (w.scanned < 3) score = 0;
  if (w.prevcut) score = 0;

  w.prevratioc = r3;
  w.prevsteady = r3 < 1.7f;
  ++w.scanned;
  w.prevcut = score >= cutscore;
  return w.prevcut;
}

void scdtoggle(guirun& g) {
  dialog* d = g.dlg.page(page);
  const std::string caption = d ? d->gettext(ctl_scan).substr(0, 80) : std::string();
  if (caption.compare(0, 4, "stop") == 0) {
    if (g.state.scanning && !g.scan.stopping) stopscan(g);
  } else if (!g.state.scanning) {
    startscan(g);
  }
}

void scdhandover(guirun& g) {
  scdscan& s = g.scan;
  if (!g.state.scanning || !s.done.load()) return;
  if (s.stopping) {
    endstopped(g);
  } else {
    endcompleted(g);
  }
}

void scdquit(guirun& g) {
  scdscan& s = g.scan;
  if (!g.state.scanning) return;
  s.keepgoing = 0;
  s.stopping = true;
  if (s.thread.waitfor(scdwaitms)) {
    s.thread.close();
    g.state.scanning = false;
    return;
  }
  // The thread is still inside the frame source: leave the source to the end of the process.
  g.state.avsloaded = false;
  g.state.mpgloaded = false;
}

}  // namespace ostrel
