#include "framesource/servers/d2v/containers.h"

#include <algorithm>
#include <cstring>

#include "framesource/servers/mediafile.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::d2v {

namespace {

// Transport stream packets that make a stream's start: no picture's bytes hold sync bytes in step
// with headers whose continuity counters count up over so many packets.
constexpr int tspackets = 16;
// Transport stream packet sizes: plain, with a 4-byte time code before each packet, with 16 bytes
// of error correction after it.
struct tsform {
  int size = 0, sync = 0;
  bool operator==(const tsform&) const = default;
};
constexpr tsform tsforms[] = {{188, 0}, {192, 4}, {204, 0}};
// Zero stuffing looked through before a start code at a stream's start, and how far into a file
// the first pack header of a program stream that begins with the rest of a pack is looked for.
constexpr int64_t zerostuffing = 64 << 10;
constexpr int64_t packsearch = 64 << 10;
// How far back from a file's start the last pack header of the program stream before it is looked
// for, and how many are tried (a pack start code can also be met in an audio packet's payload).
constexpr int64_t packback = 1 << 20;
constexpr int packtries = 8;
// How far a transport stream's video PID and its program association table are looked for.
constexpr int64_t pidsearch = 4 << 20;
constexpr int64_t patsearch = 1 << 20;
constexpr int nullpid = 0x1FFF;

bool startcode(const uint8_t* d, std::size_t n, std::size_t i) {
  return i + 3 <= n && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
}

// ---- transport stream packets ----

struct tspacket {
  int pid = 0, cc = 0;
  bool payload = false, unitstart = false, discontinuity = false;
  std::size_t payloadat = 0;  // the payload's offset in the packet (after the adaptation field)
};

// The header of the packet whose sync byte is h[0], `avail` bytes of it at hand (a whole packet's
// 188): false where it is no packet's header.
bool tsheader(const uint8_t* h, std::size_t avail, tspacket& p) {
  if (avail < 5 || h[0] != 0x47) return false;
  const int control = (h[3] >> 4) & 3;
  if (control == 0) return false;  // reserved
  p.pid = (h[1] & 0x1F) << 8 | h[2];
  p.cc = h[3] & 15;
  p.unitstart = (h[1] & 0x40) != 0;
  p.payload = (control & 1) != 0;
  p.discontinuity = false;
  p.payloadat = 4;
  if (control & 2) {
    const int length = h[4];
    // An adaptation field alone fills the packet; before a payload it leaves at least one byte.
    if (control == 2 ? length != 183 : length > 182) return false;
    p.discontinuity = length > 0 && (h[5] & 0x80) != 0;
    p.payloadat = 5 + static_cast<std::size_t>(length);
  }
  return true;
}

// The continuity counters of the packets seen, PID by PID: each packet with a payload counts one
// up from the last of its PID, or repeats it once (a duplicate packet), unless the adaptation field
// says the count starts afresh.
class counters {
 public:
  bool add(const tspacket& p) {
    if (!p.payload || p.pid == nullpid) return true;
    for (entry& e : seen_) {
      if (e.pid != p.pid) continue;
      if (p.discontinuity || p.cc == ((e.cc + 1) & 15)) {
        counted_ = counted_ || !p.discontinuity;
        e = {p.pid, p.cc, false};
        return true;
      }
      if (p.cc == e.cc && !e.repeated) {
        e.repeated = true;
        return true;
      }
      return false;
    }
    seen_.push_back({p.pid, p.cc, false});
    return true;
  }
  // Some PID's counter counted up.
  bool counted() const { return counted_; }

 private:
  struct entry {
    int pid, cc;
    bool repeated;
  };
  std::vector<entry> seen_;
  bool counted_ = false;
};

// The packets in step from joined offset `at` (where a packet begins, its sync byte `f.sync`
// further on): how many of the next `count` are valid packets whose counters go on from `cc`
// (added to it), stopping at the first that is not or at the end of the bytes. `whole` is set
// when every packet asked for was there and valid.
int tsrun(joinedview& v, int64_t at, const tsform& f, int count, counters& cc, bool& whole,
          std::vector<tspacket>* out = nullptr) {
  whole = false;
  if (at < 0) return 0;
  const std::vector<uint8_t> d = v.bytes(at, static_cast<std::size_t>(count) * static_cast<std::size_t>(f.size));
  int valid = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t p = static_cast<std::size_t>(i) * static_cast<std::size_t>(f.size);
    if (p + static_cast<std::size_t>(f.size) > d.size()) return valid;  // the bytes end first
    tspacket t;
    if (!tsheader(d.data() + p + static_cast<std::size_t>(f.sync), 188, t) || !cc.add(t)) return valid;
    if (out) out->push_back(t);
    ++valid;
  }
  whole = true;
  return valid;
}

// A transport stream's start at `at`: sixteen packets in step from a place within the first
// packet's length (the rest of a packet before it), counters counting up. The packet form and
// the offset of the first whole packet.
bool tsstart(joinedview& v, int64_t at, tsform& form, int64_t& first) {
  const std::vector<uint8_t> d = v.bytes(at, 205 + tspackets * 204);
  for (const tsform& f : tsforms)
    for (int phase = 0; phase < f.size; ++phase) {
      // The sync bytes first: most places fail at once.
      bool step = true;
      for (int i = 0; i < tspackets && step; ++i) {
        const std::size_t s = static_cast<std::size_t>(phase + f.sync + i * f.size);
        step = s < d.size() && d[s] == 0x47;
      }
      if (!step) continue;
      counters cc;
      bool whole = false;
      tsrun(v, at + phase, f, tspackets, cc, whole);
      if (whole && cc.counted()) {
        form = f;
        first = at + phase;
        return true;
      }
    }
  return false;
}

// What the packets in step from a place show of their program: the PID of the first video PES
// packet, whether a PID asked for begins one, and the association table.
struct tsprogram {
  int video = -1;                 // the first video PES packet's PID
  bool carries = false;           // the PID asked for begins a video PES packet
  std::vector<uint8_t> pat;       // the association table's identity and programs
};

// The program association table's transport_stream_id and program loop from a packet's payload
// that begins a section; empty where it is not one.
std::vector<uint8_t> patof(const uint8_t* payload, std::size_t n) {
  if (n < 1) return {};
  const std::size_t s = 1 + payload[0];  // after the pointer field
  if (s + 8 > n || payload[s] != 0) return {};
  const std::size_t length = static_cast<std::size_t>(payload[s + 1] & 15) << 8 | payload[s + 2];
  if (length < 9 || s + 3 + length > n) return {};
  // transport_stream_id, then the programs; the version and the CRC left out.
  std::vector<uint8_t> id(payload + s + 3, payload + s + 5);
  id.insert(id.end(), payload + s + 8, payload + s + 3 + length - 4);
  return id;
}

// Looks from `at` (a packet's start) on, over at most pidsearch bytes, for the first video PES
// packet's PID, for one of `pid` where it is not -1, and over patsearch bytes for the association
// table.
tsprogram tsprogramat(joinedview& v, int64_t at, const tsform& f, int pid = -1) {
  tsprogram out;
  std::vector<uint8_t> d;
  for (int64_t p = at; p < at + pidsearch && p + f.size <= v.size();) {
    constexpr int batch = 256;
    d = v.bytes(p, static_cast<std::size_t>(batch * f.size));
    std::size_t i = 0;
    for (; i + static_cast<std::size_t>(f.size) <= d.size(); i += static_cast<std::size_t>(f.size)) {
      const uint8_t* h = d.data() + i + f.sync;
      tspacket t;
      if (!tsheader(h, 188, t)) return out;  // out of step: no more to learn here
      if (!t.payload || !t.unitstart || t.payloadat >= 188) continue;
      const uint8_t* pl = h + t.payloadat;
      const std::size_t n = 188 - t.payloadat;
      if (t.pid == 0 && out.pat.empty()) {
        out.pat = patof(pl, n);
      } else if (n >= 4 && pl[0] == 0 && pl[1] == 0 && pl[2] == 1 && (pl[3] & 0xF0) == 0xE0) {
        if (out.video < 0) out.video = t.pid;
        out.carries = out.carries || t.pid == pid;
      }
      const bool found = pid < 0 ? out.video >= 0 : out.carries;
      if (found && (!out.pat.empty() || p + static_cast<int64_t>(i) >= at + patsearch)) return out;
    }
    if (d.size() < static_cast<std::size_t>(batch * f.size)) break;
    p += static_cast<int64_t>(i);
  }
  return out;
}

// ---- program stream structures ----

enum class psstep : uint8_t { structure, end, broken };

// The structure at joined offset `at`: a pack header (MPEG-2 or MPEG-1, every marker bit set), a
// system header, the program end code or a PES packet of any stream; its start code's last byte
// and its length, or `end` where the bytes end before it can be judged.
psstep psstructure(joinedview& v, int64_t at, uint8_t& id, int64_t& length) {
  uint8_t d[14] = {};
  const std::size_t n = v.read(at, sizeof d, d);
  const bool ends = at + static_cast<int64_t>(n) >= v.size();  // fewer bytes only where they end
  if (n < 4) return ends ? psstep::end : psstep::broken;
  if (!startcode(d, n, 0)) return psstep::broken;
  id = d[3];
  if (id == 0xBA) {
    if (n < 5) return ends ? psstep::end : psstep::broken;
    if ((d[4] & 0xC0) == 0x40) {  // MPEG-2
      if (n < 14) return ends ? psstep::end : psstep::broken;
      const bool markers = (d[4] & 4) && (d[6] & 4) && (d[8] & 4) && (d[9] & 1) && (d[12] & 3) == 3;
      length = 14 + (d[13] & 7);
      return markers ? psstep::structure : psstep::broken;
    }
    if ((d[4] & 0xF0) == 0x20) {  // MPEG-1
      if (n < 12) return ends ? psstep::end : psstep::broken;
      const bool markers = (d[4] & 1) && (d[6] & 1) && (d[8] & 1) && (d[9] & 0x80) && (d[11] & 1);
      length = 12;
      return markers ? psstep::structure : psstep::broken;
    }
    return psstep::broken;
  }
  if (id == 0xB9) {
    length = 4;
    return psstep::structure;
  }
  if (id >= 0xBB) {
    if (n < 6) return ends ? psstep::end : psstep::broken;
    length = 6 + (static_cast<int64_t>(d[4]) << 8 | d[5]);
    return psstep::structure;
  }
  return psstep::broken;
}

// Walks `count` structures from `at`, and on over the next pack header to the structure after it
// (so that a pack header's length is tried too; at most 64 structures): true where each is one, or
// the bytes end first.
bool pswalk(joinedview& v, int64_t at, int count) {
  bool afterpack = false, overpack = false;
  for (int i = 0; (i < count || !overpack) && i < 64 && at < v.size(); ++i) {
    uint8_t id = 0;
    int64_t length = 0;
    const psstep s = psstructure(v, at, id, length);
    if (s == psstep::end) return true;
    if (s == psstep::broken) return false;
    overpack = overpack || afterpack;
    afterpack = id == 0xBA;
    at += length;
  }
  return true;
}

// A program stream's start at `at`: after zero stuffing or the rest of a pack, a pack header,
// system header or PES packet and the two structures after it, each where the one before ends.
// (No video elementary stream holds their start codes; a transport stream's PES packets are cut
// into its packets, so that the next structure is not where the first one ends.)
bool psstart(joinedview& v, int64_t at) {
  const std::vector<uint8_t> d = v.bytes(at, static_cast<std::size_t>(packsearch + 4));
  // From one 0x01 byte to the next: a start code's last byte.
  for (const uint8_t* one = d.data() + std::min<std::size_t>(2, d.size());
       (one = static_cast<const uint8_t*>(std::memchr(one, 1, static_cast<std::size_t>(d.data() + d.size() - one))));
       ++one) {
    const std::size_t i = static_cast<std::size_t>(one - d.data()) - 2;
    if (i + 4 > d.size() || !startcode(d.data(), d.size(), i) || d[i + 3] < 0xBA) continue;
    if (pswalk(v, at + static_cast<int64_t>(i), 3)) return true;
  }
  return false;
}

// How a program stream before joined offset `b` meets it: it goes on into the bytes from `b`, it
// ends there (whole, or broken by stray bytes, as a recording stopped inside a pack ends), or
// nothing tells (no pack header before `b`).
enum class psjoin : uint8_t { unknown, goeson, ends };

// Walks the structures from the last pack header before `b` (not before `from`, the stream's
// start): the stream goes on where a structure spans `b` and the next two follow it (or the bytes
// end); it ends where a structure ends at `b`, or where the walk breaks before `b` or just after
// it.
psjoin psacross(joinedview& v, int64_t from, int64_t b) {
  int tries = 0;
  bool found = false;
  std::vector<uint8_t> d;
  int64_t chunk = 4 << 10;  // growing: a pack header is usually near
  for (int64_t hi = b; hi > from && hi > b - packback && tries < packtries; chunk *= 2) {
    const int64_t lo = std::max({from, b - packback, hi - chunk});
    d = v.bytes(lo, static_cast<std::size_t>(hi - lo + 3));
    for (std::size_t i = static_cast<std::size_t>(hi - lo); i-- > 0 && tries < packtries;) {
      if (!startcode(d.data(), d.size(), i) || i + 3 >= d.size() || d[i + 3] != 0xBA) continue;
      found = true;
      ++tries;
      int64_t at = lo + static_cast<int64_t>(i);
      psstep s = psstep::structure;
      while (at < b) {
        uint8_t id = 0;
        int64_t length = 0;
        s = psstructure(v, at, id, length);
        if (s != psstep::structure) break;
        at += length;
      }
      if (s == psstep::broken || (s == psstep::end && at < b)) continue;  // try the pack header before
      if (at == b) return psjoin::ends;
      return pswalk(v, at, 2) ? psjoin::goeson : psjoin::ends;
    }
    hi = lo;
  }
  return found ? psjoin::ends : psjoin::unknown;
}

// ---- elementary streams ----

// An elementary stream's start at `at`: zero bytes, then a sequence header with a picture size, an
// aspect ratio, a frame rate and its marker bit, and after it (and its matrices) the next start
// code: an extension, user data, a GOP header or a picture.
bool esstart(joinedview& v, int64_t at) {
  // Zero stuffing: whole windows of zeros are passed over, the last two kept for the start code.
  constexpr std::size_t window = 4096;
  std::vector<uint8_t> d = v.bytes(at, window);
  std::size_t z = 0;
  for (int64_t passed = 0;;) {
    while (z < d.size() && d[z] == 0) ++z;
    if (z < d.size() || d.size() < window || passed >= zerostuffing) break;
    at += static_cast<int64_t>(z - 2);
    passed += static_cast<int64_t>(z - 2);
    d = v.bytes(at, window);
    z = 0;
  }
  if (z < 2 || z + 10 > d.size() || d[z] != 1 || d[z + 1] != 0xB3) return false;
  const uint8_t* h = d.data() + z - 2;  // the sequence header's start code
  const std::size_t n = d.size() - (z - 2);
  const int width = h[4] << 4 | h[5] >> 4, height = (h[5] & 15) << 8 | h[6];
  const int aspect = h[7] >> 4, rate = h[7] & 15;
  if (width == 0 || height == 0 || aspect == 0 || aspect == 15 || rate < 1 || rate > 8 || !(h[10] & 0x20)) return false;
  std::size_t next = 12;
  if (h[11] & 2) {  // load_intra_quantiser_matrix: 64 bytes, the non-intra flag after them
    next += 64;
    if (next > n) return false;
    if (h[next - 1] & 1) next += 64;
  } else if (h[11] & 1) {
    next += 64;
  }
  while (next < n && h[next] == 0 && !(next + 2 < n && h[next + 1] == 0 && h[next + 2] == 1)) ++next;
  if (!startcode(h, n, next) || next + 3 >= n) return next + 3 >= n;  // the bytes end: no more to see
  const uint8_t code = h[next + 3];
  return code == 0xB5 || code == 0xB2 || code == 0xB8 || code == 0x00;
}

// ---- where a stream ends ----

// What is known of the stream being cut: where it begins, its container, and for a transport
// stream its packet form, its video PID and association table.
struct streamfacts {
  int64_t from = 0;
  int64_t first = 0;  // a transport stream's first whole packet
  container kind = container::unknown;
  bool formknown = false;
  tsform form;
  tsprogram program;
};

streamfacts factsof(joinedview& v, int64_t from, container kind) {
  streamfacts s;
  s.from = from;
  s.kind = kind;
  if (kind == container::ts && tsstart(v, from, s.form, s.first)) {
    s.formknown = true;
    s.program = tsprogramat(v, s.first, s.form);
  }
  return s;
}

// How a transport stream before joined offset `b` meets it.
struct tsjoin {
  enum : uint8_t { unknown, goeson, broken } how = unknown;
  tsform form;
  bool videoseen = false;  // the stream's video PID has a packet after `b`, its counter going on
  int64_t next = 0;        // the first packet at or after `b` in step
};

// The packets in step before `b` (the last of them may run on over `b`), and whether the packets
// in step after `b` go on with them: valid, their counters going on. The stream's own packets from
// its start give the step where they reach `b` unbroken; else sixteen packets in step before `b`.
tsjoin tsacross(joinedview& v, const streamfacts& s, int64_t b) {
  tsjoin j;
  auto judge = [&](const tsform& f, int64_t first, int count) {
    counters cc;
    bool whole = false;
    tsrun(v, first, f, count, cc, whole);
    if (!whole) return false;
    j.form = f;
    j.next = first + static_cast<int64_t>(count) * f.size;
    // The packets from the one that runs on over b.
    std::vector<tspacket> after;
    const int checked = tsrun(v, j.next, f, tspackets, cc, whole, &after);
    const bool bytesend = !whole && j.next + static_cast<int64_t>(checked + 1) * f.size > v.size();
    if (checked == 0 && bytesend)
      j.how = tsjoin::unknown;  // not one whole packet after b: nothing to judge
    else
      j.how = whole || bytesend ? tsjoin::goeson : tsjoin::broken;
    j.videoseen = s.program.video >= 0 && std::any_of(after.begin(), after.end(), [&s](const tspacket& t) {
                    return t.pid == s.program.video && t.payload;
                  });
    return true;
  };
  if (s.formknown && b > s.first) {
    const int64_t r = (b - s.first) % s.form.size;
    const int count = static_cast<int>(std::min<int64_t>(tspackets, (b - r - s.first) / s.form.size));
    if (count > 0 && judge(s.form, b - r - static_cast<int64_t>(count) * s.form.size, count)) return j;
  }
  for (const tsform& f : tsforms) {
    const int64_t lo = std::max(s.from, b - (tspackets + 1) * f.size);
    const std::vector<uint8_t> d = v.bytes(lo, static_cast<std::size_t>(b - lo));
    for (int r = 0; r < f.size; ++r) {
      // The packet at b - r is the first not wholly before b.
      const int64_t first = b - r - tspackets * f.size;
      if (first < s.from) continue;
      bool step = true;
      for (int i = 0; i < tspackets && step; ++i) {
        const int64_t sync = first + i * f.size + f.sync - lo;
        step = sync >= 0 && static_cast<std::size_t>(sync) < d.size() && d[static_cast<std::size_t>(sync)] == 0x47;
      }
      if (step && judge(f, first, tspackets)) return j;
    }
  }
  j.how = tsjoin::broken;  // the stream before does not end in step
  return j;
}

// The transport stream from `at` on (in step from `first`, of `form`) is another program than the
// stream's: its video comes on other PIDs, or its association table differs.
bool newprogram(joinedview& v, const streamfacts& s, int64_t first, const tsform& form) {
  if (s.program.video < 0 && s.program.pat.empty()) return false;
  const tsprogram own = tsprogramat(v, first, form, s.program.video);
  // Not the stream's video PID: another program where it has video of its own.
  if (s.program.video >= 0 && !own.carries && own.video >= 0) return true;
  return !own.pat.empty() && !s.program.pat.empty() && own.pat != s.program.pat;
}

// Whether the file whose first byte is at `b` begins a stream of its own after the stream `s`.
bool beginsstream(joinedview& v, const streamfacts& s, int64_t b) {
  if (b >= v.size()) return false;
  switch (s.kind) {
    case container::es: {
      // An elementary stream holds no pack start code, nor packets in step whose counters count.
      const container next = startat(v, b);
      return next == container::ps || next == container::ts;
    }
    case container::ps: {
      const psjoin j = psacross(v, s.from, b);
      if (j == psjoin::goeson || j == psjoin::unknown) return false;
      const container next = startat(v, b);
      return next == container::es || next == container::ts;
    }
    case container::ts: {
      const tsjoin j = tsacross(v, s, b);
      if (j.how == tsjoin::unknown) return false;
      if (j.how == tsjoin::goeson) return !j.videoseen && newprogram(v, s, j.next, j.form);
      tsform form;
      int64_t first = 0;
      if (tsstart(v, b, form, first)) return (s.formknown && !(form == s.form)) || newprogram(v, s, first, form);
      const container next = startat(v, b);
      return next == container::es || next == container::ps;
    }
    case container::unknown:
      break;
  }
  return false;
}

int streamend(joinedview& v, int first, container kind) {
  const streamfacts s = factsof(v, v.base(first), kind);
  for (int k = first + 1; k < v.end(); ++k)
    if (beginsstream(v, s, v.base(k))) return k;
  return v.end();
}

// Reads the joined bytes for libavformat's probe.
struct probesource {
  joinedview* view;
  int64_t pos;
};

int probeblock(void* opaque, uint8_t* buf, int n) {
  probesource& s = *static_cast<probesource*>(opaque);
  const std::size_t got = s.view->read(s.pos, static_cast<std::size_t>(n), buf);
  s.pos += static_cast<int64_t>(got);
  return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
}

int64_t probeseek(void* opaque, int64_t offset, int whence) {
  probesource& s = *static_cast<probesource*>(opaque);
  return avioseek(s.pos, s.view->size(), offset, whence);
}

}  // namespace

container kindof(const AVInputFormat* format) {
  const std::string f = format && format->name ? format->name : "";
  if (f == "mpegvideo" || f == "mpeg1video") return container::es;
  if (f == "mpeg" || f == "vob") return container::ps;
  if (f == "mpegts") return container::ts;
  return container::unknown;
}

container startat(joinedview& v, int64_t at) {
  // Packets in step whose counters count, and packs, are never a piece of another container's
  // bytes; a sequence header can be, in a packet's or a pack's payload: it is looked for last.
  tsform form;
  int64_t first = 0;
  if (tsstart(v, at, form, first)) return container::ts;
  if (psstart(v, at)) return container::ps;
  if (esstart(v, at)) return container::es;
  return container::unknown;
}

const AVInputFormat* probejoined(const std::vector<sourcefile>& files, int first, int end) {
  joinedview v(files, first, end);
  probesource src{&v, 0};
  constexpr int iobuffer = 1 << 15;
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(iobuffer));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, iobuffer, 0, &src, probeblock, nullptr, probeseek) : nullptr;
  if (!io) {
    av_free(buffer);
    return nullptr;
  }
  int score = 0;
  const AVInputFormat* format = probemedia(io, files[static_cast<std::size_t>(first)].name, score);
  av_freep(&io->buffer);
  avio_context_free(&io);
  return format;
}

bool findstreams(const std::vector<sourcefile>& files, std::vector<streamspan>& streams, std::string& error) {
  streams.clear();
  const int n = static_cast<int>(files.size());
  joinedview all(files);
  // The first stream's container is what its joined bytes probe as; where it ends depends on that
  // container, and the probe on where it ends: settled in a few rounds.
  int end = n;
  const AVInputFormat* format = probejoined(files, 0, end);
  for (int round = 0; round < 3 && kindof(format) != container::unknown; ++round) {
    const int e = streamend(all, 0, kindof(format));
    if (e == end) break;
    end = e;
    format = probejoined(files, 0, end);
  }
  const std::string& name = files.front().name;
  if (kindof(format) == container::unknown) {
    if (format)
      error = "\"" + name + "\" is no MPEG stream (" + format->name + ")";
    else if (n == 1)
      error = "\"" + name + "\" is no media file that can be read on its own";
    else
      error = "\"" + name + "\" and the files after it hold no media stream that can be read";
    return false;
  }
  streams.push_back({0, end, kindof(format), kindof(format) == container::es ? nullptr : format});
  for (int first = end; first < n;) {
    // The start that ended the stream before.
    container kind = startat(all, all.base(first));
    if (kind == container::unknown) kind = streams.back().kind;
    const AVInputFormat* demuxer = kind == container::ps   ? av_find_input_format("mpeg")
                                   : kind == container::ts ? av_find_input_format("mpegts")
                                                           : nullptr;
    const int last = streamend(all, first, kind);
    streams.push_back({first, last, kind, demuxer});
    first = last;
  }
  return true;
}

}  // namespace ostrel::d2v
