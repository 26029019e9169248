#include "framesource/servers/d2v/containers.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "framesource/servers/d2v/lastpicture.h"
#include "framesource/servers/d2v/streamunits.h"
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
// How far into a file an elementary stream begun inside its bytes is looked for its first sequence
// header (a GOP of high-rate video), and how far past it the bytes must still be its own.
constexpr int64_t esreach = 8 << 20;
constexpr int64_t esafter = 256 << 10;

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

// Whether the bytes from `at` to `end`, fewer than a packet's, can begin a packet in step whose
// counter goes on from `cc`: its sync byte, and as much of a valid header as they hold.
bool tspartial(joinedview& v, int64_t at, int64_t end, const tsform& f, counters& cc) {
  const int64_t n = end - at - f.sync;  // the bytes from its sync byte on
  if (n <= 0) return true;             // a time code, or part of one
  uint8_t h[6] = {};
  const std::size_t got = v.read(at + f.sync, static_cast<std::size_t>(std::min<int64_t>(n, 6)), h);
  if (got < 1 || h[0] != 0x47) return false;
  if (got < 4) return true;
  if (((h[3] >> 4) & 3) == 0) return false;  // reserved adaptation_field_control
  if (got < 6) return true;
  tspacket t;
  return tsheader(h, 188, t) && cc.add(t);
}

// The zero bytes from `at` on, counted up to `limit`.
int64_t zerorun(joinedview& v, int64_t at, int64_t limit) { return v.zeros(at, limit); }

// A transport stream's start at `at`: after zero stuffing (up to 64 KiB, as before an elementary
// or program stream), sixteen packets in step from a place within the first packet's length (the
// rest of a packet before it), counters counting up. The packet form and the offset of the first
// whole packet.
bool tsstart(joinedview& v, int64_t at, tsform& form, int64_t& first) {
  // No sync byte lies in the zeros: the first packet in step has its sync byte within a packet's
  // length after them (its time code, the only bytes of a packet before the sync byte, may hold
  // zeros).
  const int64_t zeros = zerorun(v, at, zerostuffing + 1);
  if (zeros > zerostuffing) return false;
  constexpr int64_t timecode = 4;
  const int64_t lo = at + std::max<int64_t>(0, zeros - timecode);
  const std::vector<uint8_t> d = v.bytes(lo, 205 + timecode + tspackets * 204);
  for (const tsform& f : tsforms)
    for (int phase = static_cast<int>(std::max<int64_t>(0, zeros - f.sync) - (lo - at)),
             last = phase + f.size; phase < last; ++phase) {
      // The sync bytes first: most places fail at once.
      bool step = true;
      for (int i = 0; i < tspackets && step; ++i) {
        const std::size_t s = static_cast<std::size_t>(phase + f.sync + i * f.size);
        step = s < d.size() && d[s] == 0x47;
      }
      if (!step) continue;
      counters cc;
      bool whole = false;
      tsrun(v, lo + phase, f, tspackets, cc, whole);
      if (whole && cc.counted()) {
        form = f;
        first = lo + phase;
        return true;
      }
    }
  return false;
}

// A program association table in force: its transport_stream_id, its version and its program
// loop (each program_number with its map PID).
struct patinfo {
  int tsid = -1, version = -1;
  std::vector<uint8_t> programs;
  bool known() const { return tsid >= 0; }
};

// The CRC of a section as the transport stream computes it; 0 over a whole section and its CRC.
uint32_t sectioncrc(const uint8_t* d, std::size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(d[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000 ? crc << 1 ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// The association table from a packet's payload that begins a section: unknown where it is not a
// whole table in force (table 0, current, its CRC right), so that damaged bytes never read as
// another table.
patinfo patof(const uint8_t* payload, std::size_t n) {
  if (n < 1) return {};
  const std::size_t s = 1 + payload[0];  // after the pointer field
  if (s + 8 > n || payload[s] != 0) return {};
  const std::size_t length = static_cast<std::size_t>(payload[s + 1] & 15) << 8 | payload[s + 2];
  if (length < 9 || s + 3 + length > n) return {};
  if (!(payload[s + 5] & 1) || sectioncrc(payload + s, 3 + length) != 0) return {};
  patinfo p;
  p.tsid = payload[s + 3] << 8 | payload[s + 4];
  p.version = payload[s + 5] >> 1 & 31;
  p.programs.assign(payload + s + 8, payload + s + 3 + length - 4);
  return p;
}

// Whether the association table after a join is another recording's than the table in force before
// it: another transport_stream_id, or other programs under the same version (a recording whose
// programs change raises the version).
bool otherrecording(const patinfo& before, const patinfo& after) {
  if (!before.known() || !after.known()) return false;
  if (before.tsid != after.tsid) return true;
  return before.programs != after.programs && before.version == after.version;
}

// What the packets in step from a place show of their program: the PID of the first video PES
// packet, whether a PID asked for begins one, and the association table.
struct tsprogram {
  int video = -1;        // the first video PES packet's PID
  bool carries = false;  // the PID asked for begins a video PES packet
  patinfo pat;           // the first association table
};

// The video PES packets and association tables of the packets in step from an anchor, as far as
// they have been read, so that a look from a later packet in step reuses what the looks before it
// read (a long run of null packets is read once, not once for each file in it).
class tsindex {
 public:
  // Looks from `at` (a packet's start, of form `f`) on, over at most pidsearch bytes, for the
  // first video PES packet's PID, for one of `pid` where it is not -1, and for the association
  // table (over patsearch bytes, or as far as the video was looked for); only at packets that
  // begin before `bound`.
  tsprogram program(joinedview& v, const tsform& f, int64_t at, int pid, int64_t bound = INT64_MAX) {
    const bool instep = f == form_ && at >= anchor_ && (at - anchor_) % f.size == 0;
    if (!instep || at > reached_ + pidsearch) reset(f, at);
    while (reached_ < at && !ended_) extend(v);
    if (reached_ < at) reset(f, at);  // out of step before `at`: read afresh from it
    const int64_t limit = std::min(at + pidsearch, bound);
    for (;;) {
      tsprogram out;
      int64_t foundat = -1;
      auto v0 = std::partition_point(video_.begin(), video_.end(), [at](const videoat& e) { return e.at < at; });
      for (auto e = v0; e != video_.end() && e->at < limit; ++e) {
        if (out.video < 0) out.video = e->pid;
        if (pid < 0 || e->pid == pid) {
          out.carries = e->pid == pid;
          foundat = e->at;
          break;
        }
      }
      const bool found = foundat >= 0;
      const bool done = ended_ || reached_ >= limit || (found && reached_ >= at + patsearch);
      const int64_t patlimit = found ? std::min(std::max(at + patsearch, foundat + 1), bound) : limit;
      auto p0 = std::partition_point(pats_.begin(), pats_.end(), [at](const patat& e) { return e.at < at; });
      if (p0 != pats_.end() && p0->at < patlimit) out.pat = p0->pat;
      if (done || (found && out.pat.known())) return out;
      extend(v);
    }
  }

 private:
  struct videoat {
    int64_t at;
    int pid;
  };
  struct patat {
    int64_t at;
    patinfo pat;
  };

  void reset(const tsform& f, int64_t at) {
    form_ = f;
    anchor_ = reached_ = at;
    ended_ = false;
    video_.clear();
    pats_.clear();
  }

  // Reads the next packets, up to where they end or go out of step.
  void extend(joinedview& v) {
    constexpr int batch = 256;
    const std::size_t size = static_cast<std::size_t>(form_.size);
    const std::vector<uint8_t> d = v.bytes(reached_, batch * size);
    std::size_t i = 0;
    for (; i + size <= d.size(); i += size) {
      const uint8_t* h = d.data() + i + form_.sync;
      tspacket t;
      if (!tsheader(h, 188, t)) {
        ended_ = true;  // out of step: no more to learn here
        break;
      }
      if (!t.payload || !t.unitstart || t.payloadat >= 188) continue;
      const uint8_t* pl = h + t.payloadat;
      const std::size_t n = 188 - t.payloadat;
      const int64_t at = reached_ + static_cast<int64_t>(i);
      if (t.pid == 0) {
        if (patinfo pat = patof(pl, n); pat.known()) pats_.push_back({at, std::move(pat)});
      } else if (n >= 4 && pl[0] == 0 && pl[1] == 0 && pl[2] == 1 && (pl[3] & 0xF0) == 0xE0) {
        video_.push_back({at, t.pid});
      }
    }
    reached_ += static_cast<int64_t>(i);
    if (d.size() < batch * size) ended_ = true;
  }

  tsform form_;
  int64_t anchor_ = -1, reached_ = -1;
  bool ended_ = true;
  std::vector<videoat> video_;
  std::vector<patat> pats_;
};

// The association table in force before the packet at `g` (of form `f`): the last one in the
// packets before it, walked back over at most patsearch bytes while they stay in step, and not
// before `start` (the stream's start: the packets before it are another stream's, whatever step
// they are in). Where the walk reaches the packets a walk before went over (from a packet in step
// before `g`), it takes what that walk found.
class patbefore {
 public:
  patinfo at(joinedview& v, const tsform& f, int64_t g, int64_t start) {
    const bool reuse = f == form_ && g >= from_ && (g - from_) % f.size == 0;
    const int64_t lo = std::max(g - patsearch, start);
    found_ = found_ && reuse && foundat_ >= lo;  // what the walk before found, while near enough
    int64_t p = g;
    bool stop = false;
    while (!stop && p - f.size >= std::max<int64_t>(lo, 0)) {
      if (reuse && p <= from_) break;  // over the packets the walk before went over
      constexpr int batch = 64;
      const int64_t first = std::max<int64_t>({p - batch * f.size, lo, reuse ? from_ : 0, 0});
      const int64_t count = (p - first) / f.size;
      if (count <= 0) break;
      const int64_t start = p - count * f.size;
      const std::vector<uint8_t> d = v.bytes(start, static_cast<std::size_t>(count * f.size));
      if (d.size() < static_cast<std::size_t>(count * f.size)) break;
      for (int64_t k = count; k-- > 0;) {
        const uint8_t* h = d.data() + k * f.size + f.sync;
        tspacket t;
        if (!tsheader(h, 188, t)) {
          stop = true;  // out of step: what lies before is not known
          found_ = false;
          break;
        }
        if (t.pid != 0 || !t.payload || !t.unitstart || t.payloadat >= 188) continue;
        if (patinfo pat = patof(h + t.payloadat, 188 - t.payloadat); pat.known()) {
          pat_ = std::move(pat);
          foundat_ = start + k * f.size;
          found_ = stop = true;
          break;
        }
      }
      p = start;
    }
    form_ = f;
    from_ = g;
    return found_ ? pat_ : patinfo{};
  }

 private:
  tsform form_;
  int64_t from_ = -1, foundat_ = -1;
  bool found_ = false;
  patinfo pat_;
};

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
// (so that a pack header's length is tried too; at most 64 structures): true where each is one.
// Where the bytes run out first (inside a structure, or one that runs past them), `runout` tells:
// a stream judged from before a place may end anywhere, but a stream's start is a structure
// followed by the next one where it should be, never bytes that simply run out (a stray start
// code of a PES packet in the last bytes of an elementary stream declares a length that does).
bool pswalk(joinedview& v, int64_t at, int count, bool runout) {
  bool afterpack = false, overpack = false;
  int whole = 0;
  for (int i = 0; (i < count || !overpack) && i < 64; ++i) {
    if (at >= v.size()) return runout || whole >= 2;  // the bytes end where a structure ends
    uint8_t id = 0;
    int64_t length = 0;
    const psstep s = psstructure(v, at, id, length);
    if (s == psstep::end) return runout;
    if (s == psstep::broken) return false;
    if (at + length > v.size()) return runout;
    overpack = overpack || afterpack;
    afterpack = id == 0xBA;
    at += length;
    ++whole;
  }
  return true;
}

// The longest of the first 64 structures walked from `at` (a pack header, system header or PES
// packet each): what the rest of one before `at` may be.
int64_t longeststructure(joinedview& v, int64_t at) {
  int64_t longest = 0;
  for (int i = 0; i < 64; ++i) {
    uint8_t id = 0;
    int64_t length = 0;
    if (psstructure(v, at, id, length) != psstep::structure) break;
    longest = std::max(longest, length);
    at += length;
  }
  return longest;
}

// A program stream's start at `at`: after zero stuffing or the rest of a pack, a pack header,
// system header or PES packet and the two structures after it, each where the one before ends.
// (No video elementary stream holds their start codes; a transport stream's PES packets are cut
// into its packets, so that the next structure is not where the first one ends.) `first`: where
// that first structure begins.
bool psstart(joinedview& v, int64_t at, int64_t& first) {
  // No start code lies in the zeros.
  const int64_t zeros = zerorun(v, at, packsearch + 4);
  if (zeros >= packsearch + 4) return false;
  const std::vector<uint8_t> d = v.bytes(at, static_cast<std::size_t>(packsearch + 4));
  bool found = false;
  eachstartcode(d, static_cast<std::size_t>(std::max<int64_t>(2, zeros) - 2), d.size(), [&](std::size_t i) {
    if (d[i + 3] < 0xBA || !pswalk(v, at + static_cast<int64_t>(i), 3, false)) return true;
    // The bytes before it are the rest of one structure (a whole one would walk itself): no
    // longer than the stream's structures are.
    const int64_t rest = static_cast<int64_t>(i) - zeros;
    found = rest <= 0 || rest < longeststructure(v, at + static_cast<int64_t>(i));
    if (found) first = at + static_cast<int64_t>(i);
    return false;
  });
  return found;
}

// Walks the structures from `at` while they begin before `b`: `at` ends at the first that does not
// (or at the one where the walk stopped), and the result says how the last step went.
psstep walkto(joinedview& v, int64_t& at, int64_t b) {
  psstep s = psstep::structure;
  while (at < b) {
    uint8_t id = 0;
    int64_t length = 0;
    s = psstructure(v, at, id, length);
    if (s != psstep::structure) break;
    at += length;
  }
  return s;
}

// How a program stream before joined offset `b` meets it: it goes on into the bytes from `b`, it
// ends there (whole, or broken by stray bytes, as a recording stopped inside a pack ends), or
// nothing tells (no pack header before `b`).
enum class psjoin : uint8_t { unknown, goeson, ends };

// The pack start codes in the bytes scanned so far, for the walks back from a join to the last pack
// headers before it: a look from a later join scans only the bytes the looks before it did not, so
// that a run of many small files without a pack header (junk after a program stream) is scanned
// once, not a megabyte back from each file.
class packindex {
 public:
  // The last `count` pack start codes at or after `lo` and before `b`, the last first.
  std::vector<int64_t> before(joinedview& v, int64_t lo, int64_t b, int count) {
    if (lo_ < 0 || hi_ < lo || b < lo_) {
      lo_ = hi_ = std::max(lo, b);
      packs_.clear();
    }
    if (lo > lo_) {  // what lies before `lo` is looked at no more
      packs_.erase(packs_.begin(), std::lower_bound(packs_.begin(), packs_.end(), lo));
      lo_ = lo;
    }
    if (b > hi_) {
      std::vector<int64_t> more = scan(v, hi_, b);
      packs_.insert(packs_.end(), more.begin(), more.end());
      hi_ = b;
    }
    for (int64_t chunk = 4 << 10;; chunk *= 2) {
      const auto end = std::lower_bound(packs_.begin(), packs_.end(), b);
      if (end - packs_.begin() >= count || lo_ <= lo) {
        std::vector<int64_t> out;
        for (auto p = end; p != packs_.begin() && static_cast<int>(out.size()) < count;) out.push_back(*--p);
        return out;
      }
      const int64_t from = std::max(lo, lo_ - chunk);
      std::vector<int64_t> more = scan(v, from, lo_);
      packs_.insert(packs_.begin(), more.begin(), more.end());
      lo_ = from;
    }
  }

 private:
  // The pack start codes at offsets in [from, to).
  static std::vector<int64_t> scan(joinedview& v, int64_t from, int64_t to) {
    std::vector<int64_t> out;
    const std::vector<uint8_t> d = v.bytes(from, static_cast<std::size_t>(to - from + 3));
    eachstartcode(d, 0, static_cast<std::size_t>(to - from), [&](std::size_t i) {
      if (d[i + 3] == 0xBA) out.push_back(from + static_cast<int64_t>(i));
      return true;
    });
    return out;
  }

  int64_t lo_ = -1, hi_ = -1;   // the bytes scanned
  std::vector<int64_t> packs_;  // the pack start codes in them, in order
};

// Walks the structures from the last pack header before `b` (not before `from`, the stream's
// start): the stream goes on where a structure spans `b` and the next two follow it (or the bytes
// end); it ends where a structure ends at `b`, or where the walk breaks before `b` or just after
// it. `chain`: a structure's start that a walk over an earlier join reached (-1 for none); the
// walk goes on from it where it is near, so that a run of many small structures is walked once,
// not again from its pack header for each file in it; it is set to the structure after `b` where
// the stream goes on. `packs`: the pack start codes the looks at earlier joins found.
psjoin psacross(joinedview& v, int64_t from, int64_t b, int64_t& chain, packindex& packs) {
  if (chain >= from && chain <= b && b - chain <= packback) {
    int64_t at = chain;
    if (walkto(v, at, b) == psstep::structure) {
      if (at == b) return psjoin::ends;
      if (pswalk(v, at, 2, true)) {
        chain = at;
        return psjoin::goeson;
      }
    }
    // Broken on the way: judged from the pack headers before `b`, as without a chain.
  }
  const std::vector<int64_t> tries = packs.before(v, std::max(from, b - packback), b, packtries);
  for (int64_t pack : tries) {
    int64_t at = pack;
    const psstep s = walkto(v, at, b);
    if (s == psstep::broken || (s == psstep::end && at < b)) continue;  // try the pack header before
    if (at == b) return psjoin::ends;
    if (!pswalk(v, at, 2, true)) return psjoin::ends;
    chain = at;
    return psjoin::goeson;
  }
  return tries.empty() ? psjoin::unknown : psjoin::ends;
}

// ---- elementary streams ----

// A sequence header whose start code is h[0], n bytes at hand: a picture size, an aspect ratio, a
// frame rate and its marker bit, and after it (and its matrices) the next start code: an extension,
// user data, a GOP header or a picture. Bytes that end first show no stream's start.
bool sequenceat(const uint8_t* h, std::size_t n) {
  if (n < 12 || !startcode(h, n, 0) || h[3] != 0xB3) return false;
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
  if (!startcode(h, n, next) || next + 3 >= n) return false;
  const uint8_t code = h[next + 3];
  return code == 0xB5 || code == 0xB2 || code == 0xB8 || code == 0x00;
}

// An elementary stream's start at `at`: zero bytes, then a sequence header (sequenceat), which
// begins at `first`.
bool esstart(joinedview& v, int64_t at, int64_t& first) {
  // Zero stuffing: whole windows of zeros are passed over, the last two kept for the start code,
  // until one holds another byte or more than zerostuffing bytes are passed.
  constexpr int64_t window = 4096;
  const int64_t zeros = zerorun(v, at, zerostuffing + 2 * window);
  int64_t passed = 0;
  while (passed < zerostuffing && zeros >= passed + window) passed += window - 2;
  const std::vector<uint8_t> d = v.bytes(at + passed, window);
  const std::size_t z = static_cast<std::size_t>(std::min<int64_t>(zeros - passed, static_cast<int64_t>(d.size())));
  if (z < 2 || z + 10 > d.size() || d[z] != 1 || d[z + 1] != 0xB3) return false;
  first = at + passed + static_cast<int64_t>(z) - 2;
  return sequenceat(d.data() + z - 2, d.size() - (z - 2));
}

// Where bytes an elementary stream begun inside them is judged by were scanned from a place on:
// the valid sequence headers met, and the first of a container's structures (a start code of a
// pack, system header or PES packet, or sixteen transport stream packets' sync bytes in step), where
// the scan stops. A look from a later place inside the bytes scanned goes on from them: the first
// structure after the earlier place is the first after the later one too, and the headers before
// the later place are passed over. So a run of small files is scanned once, not 8 MiB for each.
class esscan {
 public:
  // An elementary stream begun inside its bytes at `at` (a recording begun in the middle of a
  // picture or a GOP, after a stream of another container that does not go on into it): a sequence
  // header (sequenceat) at most esreach bytes on, and from `at` to esafter bytes past it only video
  // start codes (no pack, system header or PES packet, as every program or transport stream holds
  // within so many bytes) and no transport stream packets in step; those of another recording
  // after it do not count: where a file after the header begins a program or transport stream
  // (`begins`, given its first byte), the look ends there. The header's offset, else -1.
  int64_t inside(joinedview& v, int64_t at, const std::function<bool(int64_t)>& begins) {
    // Past the structure that stopped the scan, nothing scanned tells: scanned afresh.
    if (from_ < 0 || at < from_ || at > reached_ || (container_ >= 0 && at > container_)) reset(at);
    for (;;) {
      const auto h = std::lower_bound(headers_.begin(), headers_.end(), at);
      if (h != headers_.end() && *h < at + esreach) {
        const int64_t need = std::min(*h + esafter, v.size());
        if (container_ >= 0 && container_ < need) {
          if (cutfor_ != *h) {  // the files after the header, up to the structure's, looked at once
            cutfor_ = *h;
            cut_ = false;
            for (int k = v.fileat(*h) + 1; k <= v.fileat(container_) && !cut_; ++k) cut_ = begins(v.base(k));
          }
          return cut_ ? *h : -1;
        }
        if (reached_ >= need) return *h;
      } else if (container_ >= 0 || reached_ >= std::min(at + esreach, v.size())) {
        return -1;  // no header before the container's structure, or none within reach
      }
      extend(v);
    }
  }

 private:
  static constexpr int64_t chunk = 64 << 10;
  // Bytes read past a chunk: a header's (with its matrices and the next start code), and sixteen
  // packets' of the largest size.
  static constexpr std::size_t headerlook = 1024;
  static constexpr std::size_t overlap = 4096;

  void reset(int64_t at) {
    from_ = reached_ = at;
    container_ = cutfor_ = -1;
    headers_.clear();
  }

  // Scans the next chunk.
  void extend(joinedview& v) {
    const std::vector<uint8_t> d = v.bytes(reached_, static_cast<std::size_t>(chunk) + overlap);
    const std::size_t own = std::min<std::size_t>(d.size(), static_cast<std::size_t>(chunk));
    if (own == 0) {  // the bytes end (or cannot be read) here
      reached_ = v.size();
      return;
    }
    // The first sixteen sync bytes in step, of any packet size, whose packets' bytes are all there.
    std::size_t first = own;
    for (const tsform& f : tsforms) {
      const std::size_t span = static_cast<std::size_t>(tspackets) * static_cast<std::size_t>(f.size);
      for (std::size_t p = 0; p < first && p + span <= d.size(); ++p) {
        bool step = true;
        for (int i = 0; i < tspackets && step; ++i) step = d[p + static_cast<std::size_t>(i * f.size)] == 0x47;
        if (step) first = p;
      }
    }
    // The start codes before it: the first of a container's ends the scan there.
    eachstartcode(d, 0, std::min(first, own), [&](std::size_t i) {
      const uint8_t code = d[i + 3];
      if (code >= 0xB9) {
        first = i;
        return false;
      }
      if (code == 0xB3 && sequenceat(d.data() + i, std::min(d.size() - i, headerlook))) headers_.push_back(reached_ + static_cast<int64_t>(i));
      return true;
    });
    if (first < own) {
      container_ = reached_ + static_cast<int64_t>(first);
      reached_ = container_ + 1;
    } else {
      reached_ += static_cast<int64_t>(own);
    }
  }

  int64_t from_ = -1, reached_ = -1;  // the bytes scanned
  int64_t container_ = -1;            // the first container's structure scanned, where the scan stopped
  std::vector<int64_t> headers_;      // the valid sequence headers before it, in order
  // For the header at cutfor_, whether a file between it and that structure begins another stream.
  int64_t cutfor_ = -1;
  bool cut_ = false;
};

// ---- where a stream ends ----

// What the looks at the joins of every stream read, for the looks at later joins.
struct looks {
  esscan inside;
  packindex packs;
  trials known;
};

// What is known of the stream being cut: where it begins, its container, and for a transport
// stream its packet form, its video PID and association table.
struct streamfacts {
  looks* memo = nullptr;
  int64_t from = 0;
  int64_t first = 0;  // a transport stream's first whole packet
  container kind = container::unknown;
  bool formknown = false;
  tsform form;
  tsprogram program;
  // What the looks at earlier joins read, for the looks at the later ones.
  tsindex index;
  patbefore inforce;
  int64_t pschain = -1;
};

void factsof(joinedview& v, int64_t from, container kind, streamfacts& s) {
  s.from = from;
  s.kind = kind;
  if (kind == container::ts && tsstart(v, from, s.form, s.first)) {
    s.formknown = true;
    s.program = s.index.program(v, s.form, s.first, -1);
  }
}

// How a transport stream before joined offset `b` meets it.
struct tsjoin {
  enum : uint8_t { unknown, goeson, broken } how = unknown;
  tsform form;
  bool videoseen = false;  // the stream's video PID has a packet after `b`, its counter going on
  std::vector<int> goingon;  // the PIDs with packets before `b` and after it, their counters going on
  int64_t next = 0;        // the first packet at or after `b` in step
};

// The packets in step before `b` (the last of them may run on over `b`), and whether the packets
// in step after `b` go on with them: valid, their counters going on. The stream's own packets from
// its start give the step where they reach `b` unbroken; else sixteen packets in step before `b`.
// The packets after `b` judged are the file's own (those that end by `fileend`, up to sixteen): the
// packets of a file after it tell of the join at that file, not of this one. A file too small to
// end one packet is judged by the packets up to the first file after it that ends one (within
// sixteen packets: a packet's last bytes in several small files), else by the sixteen packets'
// bytes after `b`, whichever files hold them.
tsjoin tsacross(joinedview& v, const streamfacts& s, int64_t b, int64_t fileend) {
  tsjoin j;
  auto judge = [&](const tsform& f, int64_t first, int count) {
    counters cc;
    bool whole = false;
    std::vector<tspacket> before;
    tsrun(v, first, f, count, cc, whole, &before);
    if (!whole) return false;
    j.form = f;
    j.next = first + static_cast<int64_t>(count) * f.size;
    // The packets from the one that runs on over b.
    std::vector<tspacket> after;
    int own = static_cast<int>(std::clamp<int64_t>((fileend - j.next) / f.size, 0, tspackets));
    // Not one whole packet of the file's own: the packets up to the end of the first file after it
    // where a packet ends (a packet's last bytes in several small files are the packet's), else
    // judged by the bytes after it.
    for (int k = v.fileat(b) + 1; own == 0 && k < v.end(); ++k) {
      const int64_t e = v.base(k + 1);
      if (e - j.next > tspackets * f.size) break;
      if (e > fileend && (e - j.next) % f.size == 0) own = static_cast<int>((e - j.next) / f.size);
    }
    const bool byfile = own > 0;  // the file's own packets (or those of the small files after it)
    if (own == 0) own = tspackets;
    const int checked = tsrun(v, j.next, f, own, cc, whole, &after);
    // A packet the file begins but does not end must begin as a packet in step does: the rest of
    // another stream's packet after a recording cut off inside one would put its bytes there.
    const int64_t partial = j.next + static_cast<int64_t>(own) * f.size;
    if (whole && byfile && partial < fileend && fileend - partial < f.size && !tspartial(v, partial, fileend, f, cc))
      whole = false;
    const bool bytesend = !whole && j.next + static_cast<int64_t>(checked + 1) * f.size > v.size();
    if (checked == 0 && bytesend)
      j.how = tsjoin::unknown;  // not one whole packet after b: nothing to judge
    else
      j.how = whole || bytesend ? tsjoin::goeson : tsjoin::broken;
    j.videoseen = s.program.video >= 0 && std::any_of(after.begin(), after.end(), [&s](const tspacket& t) {
                    return t.pid == s.program.video && t.payload;
                  });
    if (j.how == tsjoin::goeson)
      for (const tspacket& t : after)
        if (t.payload && std::find(j.goingon.begin(), j.goingon.end(), t.pid) == j.goingon.end() &&
            std::any_of(before.begin(), before.end(), [&t](const tspacket& e) { return e.pid == t.pid && e.payload; }))
          j.goingon.push_back(t.pid);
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

// The transport stream from a join on (in step from `first`, of `form`) is another recording than
// the stream's: its video comes on other PIDs (unless `videogoeson`: the stream's video PID has a
// packet just after the join, its counter going on; or its video's PID is one of `goingon`, whose
// packets go on across the join, as a second video PID of the stream does), or its first
// association table is another recording's than the table in force before the join (`before`, in
// step of `beforeform`: the first packet not wholly before the join; -1 where the packets before
// it are not in step), looked for in the stream's own packets. Only packets that begin before
// `bound` are looked at: where the packets after the join go on from the stream's, only the
// file's own (a table or video after it tells of a later join, not of this one).
bool newprogram(joinedview& v, streamfacts& s, int64_t before, const tsform& beforeform, int64_t first,
                const tsform& form, bool videogoeson, const std::vector<int>& goingon, int64_t bound = INT64_MAX) {
  if (s.program.video < 0 && !s.program.pat.known()) return false;
  const tsprogram own = s.index.program(v, form, first, s.program.video, bound);
  // Not the stream's video PID: another program where it has video of its own.
  if (!videogoeson && s.program.video >= 0 && !own.carries && own.video >= 0 &&
      std::find(goingon.begin(), goingon.end(), own.video) == goingon.end())
    return true;
  if (!own.pat.known()) return false;
  patinfo inforce = before >= 0 ? s.inforce.at(v, beforeform, before, s.from) : patinfo{};
  if (!inforce.known()) inforce = s.program.pat;  // none near: the stream's first
  return otherrecording(inforce, own.pat);
}

// Where the stream before a file may end, the file's own bytes and those of the files after it
// taken as its: the end of the file that holds `b`, and of each file after it that ends at or
// before `limit` (the next stream's first whole structure), so that a packet, a pack or a picture
// whose last bytes lie in several small files goes on into all of them. Only ends within a
// structure's length of `b` (the longest pack, a few packets) are of use.
std::vector<int64_t> tailends(joinedview& v, int64_t b, int64_t limit) {
  constexpr int64_t reach = 128 << 10;
  constexpr std::size_t most = 4096;
  std::vector<int64_t> out;
  for (int k = v.fileat(b); k < v.end() && out.size() < most; ++k) {
    const int64_t e = v.base(k + 1);
    if (!out.empty() && (e > limit || e > b + reach)) break;
    if (e > b && (out.empty() || e > out.back())) out.push_back(e);
  }
  if (out.empty()) out.push_back(std::max(b, v.size()));
  return out;
}

// Whether the elementary stream from `from` to joined offset `b` goes on into the bytes of b's
// file, which ends at ends[0] (the later ends: files after it before the next stream's start). It
// does not where it ends with its end code, nor where the file's start codes cannot follow the
// stream's as its syntax orders them (esfollows: a start code no video stream holds, an extension
// after a slice, slices out of their order). Otherwise the decoder tells, by the stream's last
// picture (the last that begins before `b`; the trial decodes kept in `known`):
// - where it is whole with every byte up to the next stream's start, the files are the stream's
//   (its last bytes in small files of their own);
// - where it is whole without the file, the file goes on with it unless it cuts it, and zero
//   bytes are stuffing between streams;
// - where it is cut without the file, the file goes on with it where the picture is whole with
//   the file, or with the small files after it but the last (the rest of the next stream's pack or
//   packet), or, where the stream stops inside it (a cut-off recording), where the file's bytes
//   can be the picture's rest: zero bytes, or bytes whose start codes go on with its slices, none
//   of them ending the picture;
// - where it cannot tell (no I picture near enough, a field picture), the file goes on unless it is
//   all zero bytes.
bool esgoeson(joinedview& v, int64_t from, int64_t b, const std::vector<int64_t>& ends, trials& known) {
  const int64_t to = ends.front();
  if (b < 4) return false;
  uint8_t end[4] = {};
  if (v.read(b - 4, 4, end) == 4 && startcode(end, 4, 0) && end[3] == 0xB7) return false;
  const bool zeros = zerorun(v, b, to - b) == to - b;
  if (!zeros) {
    if (!esfollows(v, from, b, to, false, &known)) return false;
    if (lastpicture(v, from, b, ends.back(), &known) == wholeness::whole) return true;
  }
  switch (lastpicture(v, from, b, b, &known)) {
    case wholeness::whole:
      return !zeros && lastpicture(v, from, b, to, &known) != wholeness::cut;
    case wholeness::cut:
      if (zeros) return true;
      for (const int64_t e : {to, ends.size() >= 2 ? ends[ends.size() - 2] : to})
        if (lastpicture(v, from, b, e, &known) == wholeness::whole) return true;
      return esfollows(v, from, b, to, true, &known);
    case wholeness::unknown:
      break;
  }
  return !zeros;
}

// What the bytes from `at` begin, where a program or transport stream before them does not go on
// into them: a stream's real start (startof), else an elementary stream begun inside its bytes
// (its first structure the sequence header found).
streamstart startafter(joinedview& v, int64_t at, looks& memo) {
  streamstart next = startof(v, at);
  if (next.kind != container::unknown) return next;
  // A file after it that begins a program or transport stream after the elementary stream.
  auto begins = [&v, &memo, at](int64_t c) {
    const streamstart after = startof(v, c);
    return (after.kind == container::ps || after.kind == container::ts) &&
           (after.first < v.base(v.fileat(c) + 1) || !esgoeson(v, at, c, tailends(v, c, after.first), memo.known));
  };
  if (const int64_t header = memo.inside.inside(v, at, begins); header >= 0) next = {container::es, header};
  return next;
}

// Whether the program or transport stream `s` before joined offset `b` goes on into b's file: its
// structures end at one of `ends` (b's file's end, or that of a file after it before the next
// stream's start; see tailends): a program stream whose structures, walked from
// a pack header before `b`, end there; a transport stream whose packets in step (`j`, from the
// first not wholly before `b`), valid and their counters counting on, do.
bool goeson(joinedview& v, streamfacts& s, int64_t b, const std::vector<int64_t>& ends, const tsjoin* j) {
  switch (s.kind) {
    case container::ps:
      for (int64_t pack : s.memo->packs.before(v, std::max(s.from, b - packback), b, packtries)) {
        int64_t at = pack;
        for (const int64_t e : ends) {
          if (walkto(v, at, e) != psstep::structure) break;
          if (at == e) return true;
        }
      }
      return false;
    case container::ts: {
      if (!j || j->next <= 0 || j->next > b) return false;
      const int64_t size = j->form.size;
      // The counters of the packets before, counting on.
      counters cc;
      bool whole = false;
      const int64_t before = std::min<int64_t>(tspackets, (j->next - s.from) / size);
      tsrun(v, j->next - before * size, j->form, static_cast<int>(before), cc, whole);
      // Walked from one end where packets end to the next, a batch of packets at a time.
      int64_t at = j->next;
      for (const int64_t e : ends) {
        if ((e - at) % size != 0) continue;
        while (at < e) {
          const int count = static_cast<int>(std::min<int64_t>((e - at) / size, 256));
          at += tsrun(v, at, j->form, count, cc, whole) * size;
          if (!whole) return false;
        }
        return true;
      }
      return false;
    }
    case container::es:
    case container::unknown:
      break;
  }
  return false;
}

// Whether the bytes from `b` to `to` can go on from the video payload of a packet or PES packet cut
// off, whose payload begins at `payload` (before `b`): its start codes, from where the payload's
// own set the stream (inside a picture's slices where they set nothing), follow as the video's
// syntax orders them. The recording's own last bytes may end a picture and begin the one it was
// cut off inside; a pack's or a PES packet's start code, an extension after a slice or slices out
// of their order are the next recording's (the rest of its pack or packet).
bool picturegoeson(joinedview& v, int64_t payload, int64_t b, int64_t to) {
  const int64_t from = std::min(payload, b);
  const std::vector<uint8_t> d = v.bytes(from, static_cast<std::size_t>(to - from));
  if (static_cast<int64_t>(d.size()) != to - from) return false;
  return syntaxfollows(d, static_cast<std::size_t>(b - from), esstate::slice, false, 175, false);
}

// The length of the header of the PES packet at `at` (its start code's first byte), MPEG-2 or
// MPEG-1; 6 where it cannot be read.
int64_t pesheader(joinedview& v, int64_t at) {
  uint8_t h[32] = {};
  const std::size_t n = v.read(at, sizeof h, h);
  if (n < 9) return 6;
  if ((h[6] & 0xC0) == 0x80) return 9 + h[8];  // MPEG-2: the header's own length
  std::size_t i = 6;                            // MPEG-1: stuffing, buffer size, time stamps
  while (i < n && h[i] == 0xFF) ++i;
  if (i < n && (h[i] & 0xC0) == 0x40) i += 2;
  if (i < n) i += (h[i] & 0xF0) == 0x20 ? 5 : (h[i] & 0xF0) == 0x30 ? 10 : 1;
  return static_cast<int64_t>(i);
}

// Whether the bytes of a packet's or PES packet's video payload at `at` (led by a PES packet's
// header where `header`) up to `to` can go on from the video before it (see picturegoeson), the
// bytes from `b` on not the stream's own. Those before b's file and the header itself tell
// nothing: true where no payload byte is in hand.
bool payloadgoeson(joinedview& v, int64_t at, bool header, int64_t b, int64_t to) {
  if (header) {
    if (at + 9 > to) return true;
    at += pesheader(v, at);
  }
  return at >= to || picturegoeson(v, at, std::max(b, at), to);
}

// A stream's video demuxed for a trial decode: the payload bytes of its packets or PES packets
// joined (PES headers left out), and how many of them lie before joined offset `b` (the stream's
// own bytes; those after it are the bytes judged).
struct videobytes {
  explicit videobytes(int64_t b) : b_(b) {}
  void add(joinedview& v, int64_t from, int64_t to) {
    if (from >= to) return;
    if (!ownset_ && to > b_) {
      own = bytes.size() + static_cast<std::size_t>(std::max<int64_t>(0, b_ - from));
      ownset_ = true;
    }
    const std::vector<uint8_t> d = v.bytes(from, static_cast<std::size_t>(to - from));
    bytes.insert(bytes.end(), d.begin(), d.end());
  }
  std::vector<uint8_t> bytes;
  std::size_t own = 0;

 private:
  int64_t b_;
  bool ownset_ = false;
};

// How far before the packet or structure a recording stops inside its video is demuxed for the
// trial decode: a GOP of high-rate video.
constexpr int64_t videoback = 8 << 20;

// Whether the bytes from `b` to `to` hold a start code that may end a picture (a picture, a
// sequence or GOP header, the end code), its 01 byte after `b`: only then does a trial decode tell.
bool endsapicture(joinedview& v, int64_t b, int64_t to) {
  const int64_t from = std::max<int64_t>(0, b - 3);
  const std::vector<uint8_t> d = v.bytes(from, static_cast<std::size_t>(to - from));
  bool found = false;
  eachstartcode(d, 0, d.size(), [&](std::size_t i) {
    const uint8_t k = d[i + 3];
    found = from + static_cast<int64_t>(i) + 2 >= b && (k == 0x00 || k == 0xB3 || k == 0xB8 || k == 0xB7);
    return !found;
  });
  return found;
}

// Whether the picture that the bytes of PID `pid` from `b` to `last` end, in the transport stream
// of packets in step `f` that stops inside the packet at `cut`, is whole with them (not `cut` by
// endedpicture). The video is demuxed from the packets in step before, as far back as videoback.
bool tsendswhole(joinedview& v, const tsform& f, int pid, int64_t from, int64_t cut, int64_t b, int64_t last) {
  int64_t first = cut;
  const int64_t lo = std::max(from, cut - videoback);
  uint8_t sync = 0;
  while (first - f.size >= lo && v.read(first - f.size + f.sync, 1, &sync) == 1 && sync == 0x47) first -= f.size;
  videobytes video(b);
  for (int64_t p = first; p < last; p += f.size) {
    const int64_t at = p + f.sync, stop = std::min(at + 188, last);
    uint8_t h[188] = {};
    const std::size_t n = v.read(at, static_cast<std::size_t>(std::max<int64_t>(0, stop - at)), h);
    tspacket t;
    if (n < 5 || !tsheader(h, n, t) || t.pid != pid || !t.payload) continue;
    int64_t payload = at + static_cast<int64_t>(t.payloadat);
    if (t.unitstart) payload += pesheader(v, payload);
    video.add(v, payload, stop);
  }
  return endedpicture(video.bytes, video.own) != wholeness::cut;
}

// The same for a program stream that stops inside the PES packet of video stream `id` at `cut`:
// its PES packets are demuxed from a pack header before, whose structures run on to it.
bool psendswhole(joinedview& v, uint8_t id, int64_t from, int64_t cut, int64_t b, int64_t last) {
  const int64_t lo = std::max(from, cut - videoback);
  const std::vector<uint8_t> d = v.bytes(lo, static_cast<std::size_t>(cut - lo));
  int tries = 0;
  bool whole = true;
  eachstartcode(d, 0, d.size(), [&](std::size_t i) {
    if (d[i + 3] != 0xBA) return true;
    videobytes video(b);
    int64_t at = lo + static_cast<int64_t>(i), length = 0;
    uint8_t k = 0;
    while (at < cut && psstructure(v, at, k, length) == psstep::structure) {
      if (k == id) video.add(v, at + pesheader(v, at), at + length);
      at += length;
    }
    if (at != cut) return ++tries < packtries;  // a pack start code in a payload: the next one
    if (cut + 9 <= last) video.add(v, cut + pesheader(v, cut), last);
    whole = endedpicture(video.bytes, video.own) != wholeness::cut;
    return false;
  });
  return whole;
}

// Whether a program or transport stream `s` before `b` is a recording cut off inside its last
// packet or structure, whose last bytes are b's file and the small files after it up to one of
// `ends`: the packets in step (a program stream's structures) from the one that spans `b` go on to
// one that runs past that end, and the next stream's first structure begins with the file after
// ends.back() (the files between are its own: the rest of a pack or packet, the bytes of a picture
// before its sequence header). A demuxer reading the bytes joined would take them into that
// packet; where it carries video, they go on from its payload as the video's syntax orders them
// (picturegoeson: the rest of another recording's pack, holding a PES packet's start code, is
// that recording's).
bool cutoff(joinedview& v, streamfacts& s, int64_t b, const std::vector<int64_t>& ends, const streamstart& next,
            const tsjoin* j) {
  const int64_t far = ends.back();
  if (far >= v.size() || v.fileat(next.first) != v.fileat(far)) return false;
  // The recording's last bytes run to the latest of `ends` where it can stop; the files after that
  // up to the next stream's first structure are that stream's (the rest of its first pack or
  // packet, or the bytes of a picture before its sequence header).
  if (s.kind == container::ts) {
    if (!j || j->next <= 0 || j->next > b) return false;
    const tsform& f = j->form;
    // The packets in step from the first not wholly before b (one that runs on over b, or begins
    // at b: then its counters go on from those of the packets before), whole and valid, their
    // counters going on: the recording may stop inside the one after them.
    counters before;
    bool whole = false;
    if (j->next == b) {
      const int count = static_cast<int>(std::min<int64_t>(tspackets, (b - s.from) / f.size));
      if (tsrun(v, b - count * f.size, f, count, before, whole) != count) return false;
    }
    counters all = before;
    const int64_t valid = tsrun(v, j->next, f, static_cast<int>((far - j->next) / f.size), all, whole);
    auto stopsat = [&](int64_t last) {
      const int64_t n = (last - j->next) / f.size, cut = j->next + n * f.size;
      if (cut == last || n > valid) return false;
      if (cut >= b) {
        // That one begun as a packet in step.
        counters cc = before;
        bool ok = false;
        tsrun(v, j->next, f, static_cast<int>(n), cc, ok);
        if (!tspartial(v, cut, last, f, cc)) return false;
        if (cut + f.sync + 6 > last) return true;  // in step as far as its bytes go
      }
      uint8_t h[6] = {};
      tspacket t;
      if (v.read(cut + f.sync, 6, h) != 6 || !tsheader(h, 188, t)) return false;
      if (t.pid != s.program.video) return true;
      // The bytes go on with its video as the syntax orders them; where they end a picture, it must
      // be whole with them (the rest of another recording's packet cuts it).
      return payloadgoeson(v, cut + f.sync + static_cast<int64_t>(t.payloadat), t.unitstart, b, last) &&
             (!endsapicture(v, b, last) || tsendswhole(v, f, t.pid, s.from, cut, b, last));
    };
    return std::any_of(ends.rbegin(), ends.rend(), stopsat);
  }
  if (s.kind != container::ps) return false;
  for (int64_t pack : s.memo->packs.before(v, std::max(s.from, b - packback), b, packtries)) {
    // The structure that spans b.
    int64_t at = pack, start = pack, length = 0;
    uint8_t id = 0;
    psstep step = psstep::structure;
    while (at <= b && (step = psstructure(v, at, id, length)) == psstep::structure) {
      start = at;
      at += length;
    }
    if (step == psstep::broken && at <= b) continue;  // try the pack header before
    if (start >= b) return false;
    // The structures from it on, up to the last end (each where it begins, and its start code's
    // last byte); `at` where the whole ones end.
    std::vector<std::pair<int64_t, uint8_t>> structures = {{start, id}};
    while (at < far && psstructure(v, at, id, length) == psstep::structure) {
      structures.emplace_back(at, id);
      at += length;
    }
    auto stopsat = [&](int64_t last) {
      // The last structure that begins before `last` must run past it.
      const auto after = std::upper_bound(structures.begin(), structures.end(), last,
                                          [](int64_t e, const std::pair<int64_t, uint8_t>& x) { return e <= x.first; });
      const int64_t end = after == structures.end() ? at : after->first;
      if (end <= last) return false;
      const auto [begin, kind] = *std::prev(after);
      if (kind < 0xE0 || kind > 0xEF) return true;
      return payloadgoeson(v, begin, true, b, last) &&
             (!endsapicture(v, b, last) || psendswhole(v, kind, s.from, begin, b, last));
    };
    return std::any_of(ends.rbegin(), ends.rend(), stopsat);
  }
  return false;
}

// Whether the bytes from `b`, a file's start, up to `next`'s first whole structure are the next
// stream's own (zero stuffing, the rest of a pack or packet, the bytes of a picture before its
// sequence header) and so b's file begins it: not where the stream before goes on into b's file
// (for an elementary stream, whose bytes cannot tell, only where that structure lies in a later
// file: a recording begun inside a pack or packet as one file begins there), also where the
// stream's last pack, packet or picture ends in a file after it. Bytes are the start of a
// container only where they are that container's: an elementary stream's last bytes in files of
// their own, or a program or transport stream's last pack or packet's rest, stay their stream's.
bool startshere(joinedview& v, streamfacts& s, int64_t b, const streamstart& next, const tsjoin* j = nullptr) {
  const std::vector<int64_t> ends = tailends(v, b, next.first);
  if (s.kind == container::es) return next.own() < ends.front() || !esgoeson(v, s.from, b, ends, s.memo->known);
  return !goeson(v, s, b, ends, j) && !cutoff(v, s, b, ends, next, j);
}

// Whether the file whose first byte is at `b` begins a stream of its own after the stream `s`.
bool beginsstream(joinedview& v, streamfacts& s, int64_t b) {
  if (b >= v.size()) return false;
  switch (s.kind) {
    case container::es: {
      // An elementary stream holds no pack start code, nor packets in step whose counters count.
      const streamstart next = startof(v, b);
      return (next.kind == container::ps || next.kind == container::ts) && startshere(v, s, b, next);
    }
    case container::ps: {
      const psjoin j = psacross(v, s.from, b, s.pschain, s.memo->packs);
      if (j == psjoin::goeson || j == psjoin::unknown) return false;
      const streamstart next = startafter(v, b, *s.memo);
      return (next.kind == container::es || next.kind == container::ts) && startshere(v, s, b, next);
    }
    case container::ts: {
      const int64_t fileend = v.base(v.fileat(b) + 1);
      const tsjoin j = tsacross(v, s, b, fileend);
      if (j.how == tsjoin::unknown) return false;
      if (j.how == tsjoin::goeson) {
        // A file whose packets go on from the stream's is that stream's, whatever comes after it.
        return newprogram(v, s, j.next, j.form, j.next, j.form, j.videoseen, j.goingon, fileend);
      }
      tsform form;
      int64_t first = 0;
      const int64_t before = j.next > 0 ? j.next : -1;  // the packets before `b` in step, where they are
      if (tsstart(v, b, form, first))
        return startshere(v, s, b, {container::ts, first}, &j) &&
               ((s.formknown && !(form == s.form)) || newprogram(v, s, before, j.form, first, form, false, {}));
      const streamstart next = startafter(v, b, *s.memo);
      return (next.kind == container::es || next.kind == container::ps) && startshere(v, s, b, next, &j);
    }
    case container::unknown:
      break;
  }
  return false;
}

int streamend(joinedview& v, int first, container kind, looks& memo) {
  streamfacts s;
  s.memo = &memo;
  factsof(v, v.base(first), kind, s);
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

streamstart startof(joinedview& v, int64_t at) {
  // Packets in step whose counters count, and packs, are never a piece of another container's
  // bytes; a sequence header can be, in a packet's or a pack's payload: it is looked for last.
  streamstart out;
  tsform form;
  if (tsstart(v, at, form, out.first)) {
    out.kind = container::ts;
    out.lead = form.sync;
  } else if (psstart(v, at, out.first)) {
    out.kind = container::ps;
    out.lead = 2;
  } else if (esstart(v, at, out.first)) {
    out.kind = container::es;
    out.lead = 2;
  }
  return out;
}

container startat(joinedview& v, int64_t at) { return startof(v, at).kind; }

const AVInputFormat* probejoined(const std::vector<sourcefile>& files, int first, int end, filewant* nofile) {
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
  if (nofile && !*nofile) *nofile = v.nofile();
  return format;
}

bool findstreams(const std::vector<sourcefile>& files, std::vector<streamspan>& streams, std::string& error,
                 filewant* nofile) {
  streams.clear();
  const int n = static_cast<int>(files.size());
  joinedview all(files);
  looks memo;
  // The files are read one at a time: the probe's reads take the descriptor the other looks hold.
  filewant want;
  auto probe = [&](int end) {
    all.letgo();
    return probejoined(files, 0, end, &want);
  };
  // Bytes missing for want of descriptors tell nothing of the files: no stream is judged by them.
  auto wanting = [&] {
    if (!want) want = all.nofile();
    if (!want) return false;
    error = "cannot read \"" + files[static_cast<std::size_t>(want.file)].name + "\": " + std::strerror(want.err);
    if (nofile) *nofile = want;
    streams.clear();
    return true;
  };
  // The first stream's container is what its joined bytes probe as; where it ends depends on that
  // container, and the probe on where it ends: settled in a few rounds.
  int end = n;
  const AVInputFormat* format = probe(end);
  for (int round = 0; round < 3 && kindof(format) != container::unknown; ++round) {
    const int e = streamend(all, 0, kindof(format), memo);
    if (e == end) break;
    end = e;
    format = probe(end);
  }
  if (wanting()) return false;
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
    container kind = streams.back().kind == container::es ? startat(all, all.base(first)) : startafter(all, all.base(first), memo).kind;
    if (kind == container::unknown) kind = streams.back().kind;
    const AVInputFormat* demuxer = kind == container::ps   ? av_find_input_format("mpeg")
                                   : kind == container::ts ? av_find_input_format("mpegts")
                                                           : nullptr;
    const int last = streamend(all, first, kind, memo);
    streams.push_back({first, last, kind, demuxer});
    first = last;
  }
  for (streamspan& s : streams) {
    tsform form;
    int64_t packet = 0;
    if (s.kind == container::ts && tsstart(all, all.base(s.first), form, packet)) {
      s.skip = packet - all.base(s.first);
      s.packetsize = form.size;
    }
  }
  return !wanting();
}

}  // namespace ostrel::d2v
