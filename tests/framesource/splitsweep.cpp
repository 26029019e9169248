// splitsweep: splits sound MPEG streams into the files of ".d2v" projects at every size in a range
// and checks each project through the project decoder against libavcodec's decode of the whole
// stream (the files joined): the same number of frames, every frame status 0 and the same
// picture. A split of a sound stream must never read differently from the joined file, whatever
// byte the pieces end at and however small they are.
//
//   splitsweep [-f] [-v] [-j jobs] [-L folder] source.ext... -- case...
//
// A case is one of
//   front:A-B[/S]     the first file holds bytes 0..s-1, the second the rest, for s = A, A+S, .. B
//   middle:A-B[/S]    three files, the middle one of s bytes, starting at a few places (seeds)
//   end:A-B[/S]       the last file holds the stream's last s bytes
//   random:N:SEEDS    N files cut at random places, one project per seed 1..SEEDS; some pieces
//                     of 1 to 100 bytes
//   equal:N           N files of (nearly) equal size, named without an extension
// With -f every frame is compared; otherwise the frame count, every frame's status and the
// pictures of a spread of frames (the decoder reads the whole stream to give any of them). The
// opening must not warn.
//
// Edit cases change the bytes of an elementary stream, one project of one file each, every frame
// compared:
//   lastgop[:K]       the stream cut after each picture but the last of each of its last K GOPs
//                     (1 without K): a sound stream, every frame the cut stream's own decode
//   lostanchor        each P picture that is not the last anchor of its GOP, outside the last GOP,
//                     lost with the B pictures decoded after it: some frame is reported damaged,
//                     and every frame that is not is the intact stream's
//   lostfield         each field picture of a stream of field pictures in closed GOPs lost: its
//                     frame is reported damaged ("the other field"), every frame of the other GOPs
//                     is sound, and every frame not reported damaged is the intact stream's
//   seqbit            each sequence header but the last with a bit of its
//                     horizontal_size flipped (the value 16), its marker bit intact: a damaged
//                     header that the next one undoes. Exactly the frames whose pictures lie from
//                     it up to the next header are reported damaged, and the B pictures shown ahead
//                     of the I picture after that header in an open GOP; every other frame is sound
//                     and the intact stream's. Those whose own pictures lie under the header say
//                     "the sequence header over the picture at byte" and carry the picture shown
//                     just before the first of them. The same bit flipped in that header and every
//                     one after it, from the third header on, is a change of size: the opening is
//                     refused ("changes the picture size from WxH to W'xH'"). Flipped with the
//                     header's marker bit cleared the header is not taken: every frame sound and the
//                     intact stream's. The first header flipped, the others as they are, is damage
//                     too: the stream's size is theirs, the same frames are reported damaged, and
//                     each carries the picture of the I picture after the second header (the
//                     decoder gives none of them); so also where the first header's marker bit is
//                     cleared, flipped or not ("its marker bit is clear": the decoder takes no
//                     header before the second); flipped in the first two only, the size changes
//                     at the third, and so it does with the second's marker bit cleared too, or
//                     with that bit cleared and every header after the second flipped (the second,
//                     which the decoder does not take, says the first's size again: no lost bit)
//   secondi           the stream with each two GOPs after each other made one (the second's GOP
//                     header taken out, its temporal references counted on from the first's
//                     pictures): GOPs with a second I picture. As it is, every frame is sound and
//                     its own decode; then each P picture lost in turn as in lostanchor. Where the
//                     lost one is the anchor just before a second I picture, the B pictures shown
//                     ahead of that I picture are reported damaged (predicted from what stands in
//                     for it), and the P picture after them is not, nor the I picture where those B
//                     pictures come first
//
//   onebyte:N         N pictures spread over the stream (their start codes found in its bytes),
//                     each cut into three files so that a file of one byte holds each byte of
//                     the picture's start code in turn, and the byte after it
//
// Damage cases change a few bytes of a source, one place at a time, inside a slice about P% through
// it (PLACES, a list of numbers as for the join cases; 40 and 90 without), and split the same
// damaged bytes into files at many places: every cut around the damage, the damage in a small last
// or middle file, a tiny last file, 6 files cut at random (SEEDS projects; 3 without). Each
// project must give what the one-file project of the damaged bytes gives: the same opening, frame
// count and warning, and every frame the same status, the same picture and the same message once
// the file names and byte offsets in it are set aside.
//   damage:stray[:SEEDS[:PLACES]]  six bytes "00 00 01 E0 FF FF" written over a slice
//   damage:noise[:SEEDS[:PLACES]]  300 bytes of noise written from inside a slice on
//   damage:lost[:SEEDS[:PLACES]]   a packet lost: a transport packet, a program stream's pack, or
//                                  188 bytes from inside a slice of an elementary stream
//
// Join cases make a project of every two sources, one file each, changed at their join, checked
// against the two files' own decodes one after the other, less what the second cannot decode on
// its own (the leading B pictures of an open GOP, which libavcodec leaves out; its pictures before
// its first sequence header, and the B pictures before its first anchor). Where the second is an
// elementary stream begun at a sequence header ahead of P pictures, its frames shown before its
// first I picture (decoded from a grey picture) must be reported damaged, and are compared too. A
// second file that holds no sequence header, or an elementary stream that begins elsewhere than at
// a sequence header after another elementary stream (its continuation), is left out. Each takes a
// list of numbers n: items A, A-B or A-B/S, separated by commas.
//   join:zeros:LIST   the second begins with n zero bytes
//   join:from:LIST    the second begins at its own byte n (a recording begun inside a packet, a
//                     pack or a picture, wherever n falls)
//   join:gop:LIST     the second begins at its n-th GOP (1 the first): an elementary stream at the
//                     GOP's first header, a transport or program stream at the packet or pack
//                     that holds it
//   join:pic:LIST     the second begins at its n-th picture in coding order (1 the first), as for
//                     gop: a stream begun mid-GOP
//   join:seq:LIST     the second, an elementary stream, begins at a copy of its first sequence
//                     header (with its extensions) put before its n-th picture: a sequence header
//                     inside a GOP
//   join:tail:LIST    the first, a transport or program stream, followed by the first n bytes of
//                     its own first packet or pack header
//
// Chain cases make projects of two to five recordings, each cut into files, and check them against
// each recording's own decode (its files joined), one after the other, less what the join cases
// leave out of a second stream (see makechain and beginat). A recording's token is a begin token
// and an end token, each optional:
//   begin  "s" its start, "gN" its N-th GOP, "pN" its N-th picture, "iN" inside its N-th picture,
//          "fN" its byte N, "rN" its byte N with the rest of the pack or packet that holds it a
//          file of its own (a program or transport stream); an elementary stream's "w" its first
//          sequence header's width bit flipped, "n" its first I picture cut out (see beginat)
//   end    none: it runs to its source's end; "cN" its last N bytes cut off; "kN" cut off N bytes
//          past the start code of its last picture's first slice; "z" (an elementary stream) it
//          stops after its last picture whose last byte is a zero byte of its own last slice (see
//          endat). A recording cut off must give libavcodec's decode of its bytes, the frames that
//          decode gives with errors concealed reported damaged with its pictures (see cutoffref)
//   join:last:LIST[:BEGINS[:FIRSTS]]  each source's last n bytes a file of their own (0: one file;
//                             an item "89+11" its last 100 bytes in files of 89 and 11 bytes,
//                             "187-189+1-3" each such pair), then every other source begun at each
//                             token of BEGINS ("s,i5" without); the first at each token of FIRSTS
//                             ("s" without; "c1,k100,z"; a token led by a source's number is that
//                             source's alone: "5,7c1"; so for code, nopat and pes)
//   join:code:LIST[:BEGINS[:FIRSTS]]  as last, the first cut n bytes into its last picture's start
//                             code (0 to 4: the body ending in "00 00" at 2, in the whole code at
//                             4), the rest of its last picture the next file
//   join:head:LIST[:BEGINS[:FIRSTS]]  as last, the second's first n bytes a file of their own and
//                             the first in one file
//   join:nopat:LIST[:BEGINS]  a transport stream cut n packets after the first video PES packet
//                             after its last program association table (at the packet and 100
//                             bytes into it): its last file holds no table; then every other source
//   join:pes:LIST[:BEGINS]    a transport or program stream cut n bytes before the start code of a
//                             video PES packet (its second, one halfway, its last); then every other
//   join:random:LIST          a project of 3 to 5 recordings for each seed n, each cut at random
//                             bytes, the later ones begun at a start, a GOP, a picture or inside
//   join:mix:LIST             a project of 2 to 5 recordings for each seed n, the later ones begun
//                             at any token, half of them ended at one, each cut at random bytes,
//                             half with their last bytes in one to three small files
//   join:list:R,R...          one project of the recordings R: a source's number (0 the first
//                             given), a token, and its cuts each after a "/" ("3,6p6/1000",
//                             "0c1,1r50", "5/77168/77257,0")
//
//   splitsweep --fields out.m2v FRAMES GOP B [i]   writes a stream of field pictures (closed GOPs
//                     of GOP frames, B frames between anchors; with i, I frames of two I fields) for
//                     the lostfield case
// Prints one line per failing project ("FAIL", its name, " -- ", its fault; with -v, "ok" and the
// name of each sound one too) and a summary; exits 1 when a project failed. A project's name says
// what makes it (case, sources, tokens, cuts), so that two runs over the same streams compare line
// by line (sweepcompare.sh). -L FOLDER loads the project decoder from another program folder (a
// build of an earlier commit) in place of this build's.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "framesource/framesrc.h"
#include "tests/framesource/fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

using namespace ostrel;

std::vector<char> readbytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool writebytes(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// With -v every project sound is named too ("ok", its name).
bool verbose = false;

// One failing project's line: "FAIL", its name, " -- " and its fault. The name says all that makes
// the project (case, sources, begins, cuts) and nothing of the run (no temporary folder), so that the
// lines of two runs over the same streams compare project by project (sweepcompare.sh).
void failline(const std::string& name, const std::string& fault) {
  std::printf("FAIL %s --%s%s\n", name.c_str(), !fault.empty() && fault[0] == ' ' ? "" : " ", fault.c_str());
  std::fflush(stdout);
}

// A source: its bytes and the reference decode, hashed per frame.
struct source {
  std::string path, ext;
  std::vector<char> bytes;
  std::vector<test::picture> frames;
};

struct sweepcase {
  std::string text;
  std::vector<std::vector<std::size_t>> cuts;  // one list of cut offsets per project
  bool noext = false;
};

// Cut lists for a case over a stream's bytes.
bool makecase(const std::string& text, const std::vector<char>& d, sweepcase& c) {
  const std::size_t size = d.size();
  c.text = text;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string kind = text.substr(0, colon), arg = text.substr(colon + 1);
  if (kind == "front" || kind == "middle" || kind == "end") {
    unsigned long a = 0, b = 0, step = 1;
    if (std::sscanf(arg.c_str(), "%lu-%lu/%lu", &a, &b, &step) < 2 || a < 1 || b < a || step < 1) return false;
    for (std::size_t s = a; s <= b && s + 2 < size; s += step) {
      if (kind == "front") c.cuts.push_back({s});
      if (kind == "end") c.cuts.push_back({size - s});
      if (kind == "middle")
        for (const std::size_t at : {size / 3 + s * 7 % 1013, size / 2, size * 2 / 3 + 101})
          if (at + s < size) c.cuts.push_back({at, at + s});
    }
    return true;
  }
  if (kind == "random") {
    unsigned long n = 0, seeds = 0;
    if (std::sscanf(arg.c_str(), "%lu:%lu", &n, &seeds) != 2 || n < 2) return false;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
      std::mt19937 rng(seed);
      std::vector<std::size_t> cuts;
      while (cuts.size() + 1 < n) {
        std::size_t at = rng() % size;
        // A quarter of the cuts right after another: pieces of 1 to 100 bytes.
        if (!cuts.empty() && rng() % 4 == 0) at = std::min(size - 1, cuts.back() + 1 + rng() % 100);
        if (at > 0) cuts.push_back(at);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
      }
      c.cuts.push_back(cuts);
    }
    return true;
  }
  if (kind == "onebyte") {
    const unsigned long n = std::strtoul(arg.c_str(), nullptr, 10);
    std::vector<std::size_t> pictures;
    for (std::size_t i = 1; i + 4 < size; ++i)
      if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0) pictures.push_back(i);
    if (n < 1 || pictures.size() < 2) return false;
    // The second picture (the first after its GOP's I picture), then the rest spread evenly.
    for (unsigned long k = 0; k < n && k < pictures.size(); ++k) {
      const std::size_t at = pictures[n == 1 ? 1 : 1 + k * (pictures.size() - 2) / (n - 1)];
      for (std::size_t i = 0; i <= 4; ++i)
        if (at + i + 1 < size) c.cuts.push_back({at + i, at + i + 1});
    }
    return true;
  }
  if (kind == "equal") {
    const unsigned long n = std::strtoul(arg.c_str(), nullptr, 10);
    if (n < 2 || n > 1000) return false;
    std::vector<std::size_t> cuts;
    for (std::size_t k = 1; k < n; ++k) cuts.push_back(size * k / n);
    c.cuts.push_back(cuts);
    c.noext = true;
    return true;
  }
  return false;
}

// A project of `files` opened and checked against `ref`: the same number of frames, every frame
// status 0 and the same picture, no warning at the opening. Empty when it reads so. With `expect`,
// what each frame must be: 's' so, 'd' reported damaged with the same picture, 'x' reported
// damaged whatever its picture.
std::string checkproject(const std::vector<std::string>& files, const std::vector<test::picture>& ref, bool full,
                         const std::string& dir, const std::vector<char>* expect = nullptr) {
  const std::string project = dir + "/sweep.d2v";
  // Listing the pictures the files hold, as an indexing tool lists them: one per frame.
  test::writed2v(project, files, 16, "25000 (25/1)", "0,0,0,0", static_cast<int>(ref.size()));
  std::string fault;
  if (mpgload("DGDecode.dll") != 0) return "cannot load the project decoder";
  srcvideo v;
  if (const int st = mpgopen(project, v); st != 0) {
    fault = "open " + std::to_string(st) + ": " + mpgerror();
  } else if (v.frames != static_cast<int>(ref.size())) {
    fault = std::to_string(v.frames) + " frames, the reference decode has " + std::to_string(ref.size());
    // Whether the project says so: its frames that are not served as sound.
    const std::size_t luma = static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
    std::vector<uint8_t> planes(luma * 2);
    int unsound = 0;
    for (int k = 0; k < v.frames; ++k)
      unsound += mpggetframe(k, planes.data(), planes.data() + luma, planes.data() + luma * 3 / 2, mpgout422) != 0;
    fault += " (" + std::to_string(unsound) + " of them not sound)";
    mpgclose();
  } else if (const std::string w = mpgwarning(); !w.empty()) {
    fault = "the opening warns: " + w;
  }
  if (fault.empty()) {
    const test::picture& f0 = ref.front();
    std::vector<uint8_t> y(f0.y.size()), u(f0.u.size()), w(f0.v.size());
    const int n = v.frames;
    const mpgout out = f0.chroma == 422 ? mpgout422 : mpgout420;
    int bad = 0;
    for (int k = 0; k < n && bad < 3; ++k) {
      const int st = mpggetframe(k, y.data(), u.data(), w.data(), out);
      const bool compare = full || k % 7 == 0 || k == n - 1;
      const test::picture& r = ref[static_cast<std::size_t>(k)];
      const char e = expect ? (*expect)[static_cast<std::size_t>(k)] : 's';
      if (e != 's') {
        if (st != 5) {
          fault += " frame " + std::to_string(k) + " status " + std::to_string(st) + ", not reported damaged" +
                   (st ? " (" + mpgerror() + ")" : std::string()) + ";";
          ++bad;
        } else if (e == 'd' && compare && !(y == r.y && u == r.u && w == r.v)) {
          fault += " frame " + std::to_string(k) + " reported damaged, but not the decoder's picture;";
          ++bad;
        }
      } else if (st != 0) {
        fault += " frame " + std::to_string(k) + " status " + std::to_string(st) + " (" + mpgerror() + ");";
        ++bad;
      } else if (compare && !(y == r.y && u == r.u && w == r.v)) {
        fault += " frame " + std::to_string(k) + " differs;";
        ++bad;
      }
    }
    mpgclose();
  }
  mpgfree();
  std::remove(project.c_str());
  return fault;
}

// One project: the pieces written, opened, checked. Empty when it reads as the whole stream.
std::string checkone(const source& s, const std::vector<std::size_t>& cuts, bool noext, bool full,
                     const std::string& dir) {
  std::vector<std::string> files;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(s.bytes.size());
  for (const std::size_t to : ends) {
    char name[32];
    std::snprintf(name, sizeof name, "p%04zu", files.size());
    files.push_back(dir + "/" + name + (noext ? "" : s.ext));
    if (!writebytes(files.back(), s.bytes.data() + from, to - from)) return "cannot write the pieces";
    from = to;
  }
  const std::string fault = checkproject(files, s.frames, full, dir);
  for (const std::string& f : files) std::remove(f.c_str());
  return fault;
}

std::string describe(const std::vector<std::size_t>& cuts, std::size_t size) {
  std::string t;
  std::size_t from = 0;
  for (std::size_t k = 0; k <= cuts.size(); ++k) {
    const std::size_t to = k < cuts.size() ? cuts[k] : size;
    if (cuts.size() > 8 && k > 3 && k + 3 < cuts.size()) {
      if (k == 4) t += " ...";
      from = to;
      continue;
    }
    t += " " + std::to_string(from) + "+" + std::to_string(to - from);
    from = to;
  }
  return t;
}

// A frame of an elementary stream in decoding order: its pictures (two for a frame of field
// pictures), its GOP and where it is shown.
struct codedframe {
  std::size_t at = 0, end = 0;  // its first picture's start code; where the next picture's headers begin
  int gop = 0;                  // GOP headers before it
  int tref = 0;
  int type = 0;                 // 1 I, 2 P, 3 B
  int fields = 0;               // field pictures, 0 for a frame picture
  int display = 0;
};

bool startcodeat(const std::vector<char>& d, std::size_t i) {
  return i + 3 < d.size() && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
}

// The frames of an elementary stream, with display numbers as a decoder gives them (an anchor is
// shown when the next one comes, a B picture at once), and where each field picture begins.
std::vector<codedframe> framesof(const std::vector<char>& d, std::vector<std::size_t>& fieldstarts) {
  std::vector<codedframe> out;
  int gops = 0;
  bool pairing = false;  // the last frame holds one field picture so far
  for (std::size_t i = 0; i + 8 < d.size(); ++i) {
    if (!startcodeat(d, i)) continue;
    const uint8_t code = static_cast<uint8_t>(d[i + 3]);
    if ((code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) && !out.empty() && out.back().end == 0 &&
        !(code == 0x00 && pairing))
      out.back().end = i;
    if (code == 0xB8) ++gops;
    if (code == 0x00) {
      const int tref = (static_cast<uint8_t>(d[i + 4]) << 2) | (static_cast<uint8_t>(d[i + 5]) >> 6);
      if (!pairing) out.push_back({i, 0, gops, tref, (static_cast<uint8_t>(d[i + 5]) >> 3) & 7, 0, 0});
      pairing = false;
    }
    if (code == 0xB5 && (static_cast<uint8_t>(d[i + 4]) >> 4) == 8 && !out.empty() &&
        (static_cast<uint8_t>(d[i + 6]) & 3) != 3) {
      fieldstarts.push_back(0);
      for (std::size_t k = i; k-- > 0;)
        if (startcodeat(d, k) && d[k + 3] == 0) {
          fieldstarts.back() = k;
          break;
        }
      pairing = ++out.back().fields == 1;
    }
  }
  if (!out.empty() && out.back().end == 0) out.back().end = d.size();
  int shown = 0, held = -1;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (out[k].type == 3) {
      out[k].display = shown++;
      continue;
    }
    if (held >= 0) out[static_cast<std::size_t>(held)].display = shown++;
    held = static_cast<int>(k);
  }
  if (held >= 0) out[static_cast<std::size_t>(held)].display = shown;
  return out;
}

// One edited stream and what its project must give.
struct editproject {
  std::string what;
  std::vector<char> bytes;
  std::vector<const test::picture*> ref;  // frame n's picture wherever it is not reported damaged
  std::vector<test::picture> own;         // the edited stream's own decode, where `ref` is that
  std::vector<bool> sound;                // frames that must not be reported damaged
  int lone = -1;                          // a frame that must be reported a field without its other field
  bool damage = false;                    // some frame must be reported damaged
  std::vector<bool> hurt;                 // frames that must be reported damaged (none where empty)
  std::vector<const test::picture*> standin;  // the picture a frame reported damaged must carry, where set
  std::string why;                        // what the message of each frame with a stand-in says
  std::string refusal;                    // what the opening's refusal says, where it must be refused
};

std::string checkedit(const editproject& e, const std::string& dir) {
  const std::string stream = dir + "/edit.m2v", project = dir + "/edit.d2v";
  if (!writebytes(stream, e.bytes.data(), e.bytes.size())) return "cannot write the stream";
  test::writed2v(project, {stream});
  if (mpgload("DGDecode.dll") != 0) return "cannot load the project decoder";
  std::string fault;
  srcvideo v;
  const int opened = mpgopen(project, v);
  if (!e.refusal.empty()) {
    // A refusal: nothing else of the project is looked at.
    if (opened == 0)
      fault = "opens with " + std::to_string(v.frames) + " frames, not refused";
    else if (mpgerror().find(e.refusal) == std::string::npos)
      fault = "refused, but not for \"" + e.refusal + "\": " + mpgerror();
    if (opened == 0) mpgclose();
    mpgfree();
    std::remove(stream.c_str());
    std::remove(project.c_str());
    return fault;
  }
  if (opened != 0) {
    fault = "open " + std::to_string(opened) + ": " + mpgerror();
  } else if (v.frames != static_cast<int>(e.ref.size())) {
    fault = std::to_string(v.frames) + " frames, not " + std::to_string(e.ref.size());
  } else if (!mpgwarning().empty()) {
    fault = "the opening warns: " + mpgwarning();
  }
  int damaged = 0, bad = 0;
  for (int n = 0; fault.empty() && n < v.frames && bad < 3; ++n) {
    const test::picture& r = *e.ref[static_cast<std::size_t>(n)];
    std::vector<uint8_t> y(r.y.size()), u(r.u.size()), w(r.v.size());
    const int st = mpggetframe(n, y.data(), u.data(), w.data());
    const std::string why = mpgerror();
    damaged += st == 5;
    const std::size_t k = static_cast<std::size_t>(n);
    const test::picture* standin = k < e.standin.size() ? e.standin[k] : nullptr;
    std::string wrong;
    if (st != 0 && st != 5)
      wrong = "status " + std::to_string(st);
    else if (st == 5 && e.sound[k])
      wrong = "reported damaged";
    else if (st == 0 && k < e.hurt.size() && e.hurt[k])
      wrong = "not reported damaged";
    else if (st == 5 && standin && !(y == standin->y && u == standin->u && w == standin->v))
      wrong = "reported damaged without the picture of the frame before the damage";
    else if (st == 5 && standin && why.find(e.why) == std::string::npos)
      wrong = "reported damaged, but not for \"" + e.why + "\"";
    else if (st == 0 && !(y == r.y && u == r.u && w == r.v))
      wrong = "differs, not reported damaged";
    else if (n == e.lone && (st != 5 || why.find("the other field of") == std::string::npos))
      wrong = "not reported as a lone field";
    if (!wrong.empty()) {
      fault += " frame " + std::to_string(n) + " " + wrong + (why.empty() ? "" : " (" + why + ")") + ";";
      ++bad;
    }
  }
  if (fault.empty() && e.damage && damaged == 0) fault = "no frame reported damaged";
  mpgclose();
  mpgfree();
  std::remove(stream.c_str());
  std::remove(project.c_str());
  return fault;
}

bool editkind(const std::string& text) {
  return text.rfind("lastgop", 0) == 0 || text == "lostanchor" || text == "lostfield" || text == "seqbit" ||
         text == "secondi";
}

// Where the start codes of one value lie in an elementary stream's bytes.
std::vector<std::size_t> codesof(const std::vector<char>& d, uint8_t code) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 < d.size(); ++i)
    if (startcodeat(d, i) && static_cast<uint8_t>(d[i + 3]) == code) at.push_back(i);
  return at;
}

// The stream with each two GOPs after each other made one, whose second I picture begins what was
// the second GOP: that GOP's header taken out and its temporal references counted on from the
// first's pictures (a last GOP without a partner stays as it is).
std::vector<char> mergegops(const std::vector<char>& d) {
  std::vector<std::size_t> fieldstarts;
  const std::vector<codedframe> frames = framesof(d, fieldstarts);
  const std::vector<std::size_t> gops = codesof(d, 0xB8);
  std::vector<char> out = d;
  std::vector<int> pictures(gops.size() + 1, 0);  // per GOP, by the GOP headers before it
  for (const codedframe& c : frames) ++pictures[static_cast<std::size_t>(c.gop)];
  for (const codedframe& c : frames) {
    if (c.gop < 2 || c.gop % 2 != 0) continue;
    const int t = c.tref + pictures[static_cast<std::size_t>(c.gop) - 1];
    out[c.at + 4] = static_cast<char>(t >> 2);
    out[c.at + 5] = static_cast<char>((static_cast<uint8_t>(out[c.at + 5]) & 0x3F) | (t & 3) << 6);
  }
  for (std::size_t g = gops.size(); g-- > 0;)
    if (g % 2 == 1) out.erase(out.begin() + static_cast<std::ptrdiff_t>(gops[g]), out.begin() + static_cast<std::ptrdiff_t>(gops[g] + 8));
  return out;
}

// The projects of an edit case over an elementary stream.
bool makeedits(const std::string& text, const source& s, std::vector<editproject>& out) {
  std::vector<std::size_t> fieldstarts;
  const std::vector<codedframe> frames = framesof(s.bytes, fieldstarts);
  // Every frame shown once, as the intact stream's decode has them.
  std::vector<int> shown;
  for (const codedframe& c : frames) shown.push_back(c.display);
  std::sort(shown.begin(), shown.end());
  for (std::size_t n = 0; n < shown.size(); ++n)
    if (shown[n] != static_cast<int>(n)) return false;
  if (shown.size() != s.frames.size()) return false;
  const int lastgop = frames.back().gop;
  auto intact = [&s](int n) { return &s.frames[static_cast<std::size_t>(n)]; };
  if (text.rfind("lastgop", 0) == 0) {
    const int gops = text.size() > 8 && text[7] == ':' ? std::atoi(text.c_str() + 8) : 1;
    if (gops < 1 || (text.size() > 7 && text[7] != ':')) return false;
    for (std::size_t k = 1; k < frames.size(); ++k) {
      if (frames[k].gop <= lastgop - gops || frames[k].gop != frames[k - 1].gop) continue;
      editproject e;
      e.what = "cut at byte " + std::to_string(frames[k].at);
      e.bytes.assign(s.bytes.begin(), s.bytes.begin() + static_cast<std::ptrdiff_t>(frames[k].at));
      out.push_back(std::move(e));
    }
    return true;
  }
  if (text == "seqbit") {
    const std::vector<std::size_t> seqs = codesof(s.bytes, 0xB3), gops = codesof(s.bytes, 0xB8);
    if (seqs.size() < 3) return false;
    const uint8_t* first = reinterpret_cast<const uint8_t*>(s.bytes.data() + seqs.front());
    const int width = (first[4] << 4) | (first[5] >> 4), height = ((first[5] & 15) << 8) | first[6];
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A bit of horizontal_size (the value 16): its byte lies wholly in the 12 bits.
    auto flip = [](std::vector<char>& d, std::size_t seq) { d[seq + 4] = static_cast<char>(d[seq + 4] ^ 0x01); };
    for (std::size_t h = 0; h + 1 < seqs.size(); ++h) {
      const std::size_t from = seqs[h], to = seqs[h + 1];
      // The damage: every frame whose picture lies from the header up to the next; those shown
      // first after it are given the picture shown last before them (after the first header, the
      // picture of the I picture the next header begins, for the decoder gives none before it).
      std::vector<bool> hurt(s.frames.size(), false), under(s.frames.size(), false);
      int firstshown = static_cast<int>(s.frames.size());
      std::size_t next = frames.size();  // the first frame after the next header
      for (std::size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].at > from && frames[k].at < to) {
          under[static_cast<std::size_t>(frames[k].display)] = true;
          firstshown = std::min(firstshown, frames[k].display);
        }
        if (frames[k].at > to && next == frames.size()) next = k;
      }
      // The next header begins a GOP at an I picture: the B pictures shown ahead of that I picture
      // in an open GOP are predicted from the damaged range's last anchor.
      const auto gop = std::find_if(gops.begin(), gops.end(), [to](std::size_t g) { return g > to; });
      if ((firstshown == 0) != (h == 0) || next == frames.size() || frames[next].type != 1 || gop == gops.end() ||
          *gop > frames[next].at)
        return false;
      const bool closed = (static_cast<uint8_t>(s.bytes[*gop + 7]) & 0x40) != 0;
      for (std::size_t k = next + 1; !closed && k < frames.size() && frames[k].type == 3; ++k)
        if (frames[k].display < frames[next].display) hurt[static_cast<std::size_t>(frames[k].display)] = true;
      editproject e;
      e.what = "the width bit flipped in the sequence header at byte " + std::to_string(from);
      e.bytes = s.bytes;
      flip(e.bytes, from);
      e.why = "the sequence header over the picture at byte";
      for (std::size_t n = 0; n < s.frames.size(); ++n) {
        e.ref.push_back(intact(static_cast<int>(n)));
        e.hurt.push_back(hurt[n] || under[n]);
        e.sound.push_back(!e.hurt.back());
        if (h == 0)
          e.standin.push_back(e.hurt.back() ? intact(frames[next].display) : nullptr);
        else
          e.standin.push_back(under[n] ? intact(firstshown - 1) : nullptr);
      }
      out.push_back(e);
      if (h == 0) {
        // The first header's marker bit cleared, its width as it is or flipped: the decoder takes
        // no header before the second and gives nothing before it, the same frames as above.
        for (const bool flipped : {false, true}) {
          editproject untaken = e;
          untaken.what = std::string(flipped ? "the width bit flipped and " : "") +
                         "the marker bit cleared in the first sequence header";
          untaken.bytes = s.bytes;
          if (flipped) flip(untaken.bytes, from);
          untaken.bytes[from + 10] = static_cast<char>(untaken.bytes[from + 10] & ~0x20);
          untaken.why = "is damaged: its marker bit is clear";
          out.push_back(std::move(untaken));
        }
        // The first two flipped: the second keeps the first's size, which the third changes.
        editproject kept;
        kept.what = "the width bit flipped in the first two sequence headers";
        kept.bytes = s.bytes;
        flip(kept.bytes, seqs[0]);
        flip(kept.bytes, seqs[1]);
        kept.refusal = "changes the picture size from " + std::to_string(width ^ 16) + "x" + std::to_string(height) +
                       " to " + size;
        out.push_back(kept);
        // The second header's marker bit cleared, the headers after it flipped: the second, which
        // the decoder does not take, says the first's size again, which is no lost bit: the third
        // changes it. The first two flipped, the second's marker bit cleared: a change at the third.
        editproject restated = kept;
        restated.what = "the marker bit cleared in the second sequence header, the width bit flipped in every one "
                        "after it";
        restated.bytes = s.bytes;
        for (std::size_t k = 2; k < seqs.size(); ++k) flip(restated.bytes, seqs[k]);
        restated.bytes[seqs[1] + 10] = static_cast<char>(restated.bytes[seqs[1] + 10] & ~0x20);
        restated.refusal = "changes the picture size from " + size + " to " + std::to_string(width ^ 16) + "x" +
                           std::to_string(height);
        out.push_back(std::move(restated));
        kept.what += ", the second's marker bit cleared";
        kept.bytes[seqs[1] + 10] = static_cast<char>(kept.bytes[seqs[1] + 10] & ~0x20);
        out.push_back(std::move(kept));
        continue;
      }
      // The same bit flipped in every header from there on: the size changes (from the second
      // header on, the first header's size is the one the others undo: its damage, as above).
      editproject change;
      change.what = "the width bit flipped in every sequence header from byte " + std::to_string(from);
      change.bytes = s.bytes;
      for (std::size_t k = h; k < seqs.size(); ++k) flip(change.bytes, seqs[k]);
      change.refusal = "changes the picture size from " + size + " to " + std::to_string(width ^ 16) + "x" +
                       std::to_string(height);
      if (h > 1) out.push_back(std::move(change));
      // With the header's marker bit cleared the decoder does not take the header at all.
      editproject marker;
      marker.what = "the width bit flipped and the marker bit cleared in the sequence header at byte " +
                    std::to_string(from);
      marker.bytes = s.bytes;
      flip(marker.bytes, from);
      marker.bytes[from + 10] = static_cast<char>(marker.bytes[from + 10] & ~0x20);
      for (std::size_t n = 0; n < s.frames.size(); ++n) {
        marker.ref.push_back(intact(static_cast<int>(n)));
        marker.sound.push_back(true);
      }
      out.push_back(std::move(marker));
    }
    return true;
  }
  if (text == "lostanchor" || text == "secondi") {
    // secondi: the stream is one of GOPs with a second I picture (see mergegops), sound as it is.
    if (text == "secondi") {
      if (std::none_of(frames.begin() + 1, frames.end(), [&frames](const codedframe& c) {
            return c.type == 1 && c.gop == frames.front().gop;
          }))
        return false;
      editproject e;
      e.what = "GOPs with a second I picture";
      e.bytes = s.bytes;
      for (std::size_t n = 0; n < s.frames.size(); ++n) {
        e.ref.push_back(intact(static_cast<int>(n)));
        e.sound.push_back(true);
      }
      out.push_back(std::move(e));
    }
    for (std::size_t k = 0; k < frames.size(); ++k) {
      // A P picture followed in its GOP by another anchor.
      if (frames[k].type != 2 || frames[k].gop == lastgop) continue;
      std::size_t j = k + 1;
      while (j < frames.size() && frames[j].type == 3 && frames[j].gop == frames[k].gop) ++j;
      if (j == frames.size() || frames[j].gop != frames[k].gop) continue;
      editproject e;
      e.what = "lost the P picture at byte " + std::to_string(frames[k].at) + " and " + std::to_string(j - k - 1) +
               " B pictures";
      e.bytes = s.bytes;
      e.bytes.erase(e.bytes.begin() + static_cast<std::ptrdiff_t>(frames[k].at),
                    e.bytes.begin() + static_cast<std::ptrdiff_t>(frames[j - 1].end));
      // The frames shown from the first one lost on are the intact stream's that many frames on;
      // those of the GOPs before are sound.
      const int lost = static_cast<int>(j - k), from = frames[k].display - lost + 1;
      int gopfirst = from;
      for (const codedframe& c : frames)
        if (c.gop == frames[k].gop) gopfirst = std::min(gopfirst, c.display);
      for (int n = 0; n + lost < static_cast<int>(s.frames.size()); ++n) {
        e.ref.push_back(intact(n < from ? n : n + lost));
        e.sound.push_back(n < gopfirst);
      }
      // The anchor after the lost ones a GOP's second I picture: the B pictures shown ahead of it
      // are predicted from what stands in for the lost anchor; the P picture after them is not, nor
      // the I picture itself where those B pictures come first (without them it is the frame
      // shown after the gap, which tells of the loss).
      if (frames[j].type == 1) {
        e.hurt.assign(e.ref.size(), false);
        std::size_t i = j + 1;
        for (; i < frames.size() && frames[i].type == 3 && frames[i].gop == frames[j].gop; ++i)
          if (frames[i].display < frames[j].display) e.hurt[static_cast<std::size_t>(frames[i].display - lost)] = true;
        if (i > j + 1) e.sound[static_cast<std::size_t>(frames[j].display - lost)] = true;
        if (i < frames.size() && frames[i].type == 2 && frames[i].gop == frames[j].gop)
          e.sound[static_cast<std::size_t>(frames[i].display - lost)] = true;
        e.what += " before a second I picture";
      }
      e.damage = true;
      out.push_back(std::move(e));
    }
    return true;
  }
  if (text == "lostfield") {
    if (fieldstarts.size() != 2 * frames.size()) return false;
    for (std::size_t f = 0; f < fieldstarts.size(); ++f) {
      const codedframe& fr = frames[f / 2];
      editproject e;
      e.what = "lost the field picture at byte " + std::to_string(fieldstarts[f]);
      e.bytes = s.bytes;
      const std::size_t end = f % 2 ? fr.end : fieldstarts[f + 1];
      e.bytes.erase(e.bytes.begin() + static_cast<std::ptrdiff_t>(fieldstarts[f]), e.bytes.begin() + static_cast<std::ptrdiff_t>(end));
      // Closed GOPs: the frames of the others are shown apart from its own.
      int first = static_cast<int>(s.frames.size()), last = -1;
      for (const codedframe& c : frames)
        if (c.gop == fr.gop) {
          first = std::min(first, c.display);
          last = std::max(last, c.display);
        }
      for (int n = 0; n < static_cast<int>(s.frames.size()); ++n) {
        e.ref.push_back(intact(n));
        e.sound.push_back(n < first || n > last);
      }
      e.lone = fr.display;
      out.push_back(std::move(e));
    }
    return true;
  }
  return false;
}

// Runs an edit case over a source; the failed projects' count, or -1 for a case that does not fit.
int runedits(const std::string& text, const source& intact, int& projects) {
  const test::tempdir tmp;
  source merged;
  if (text == "secondi") {
    merged.path = intact.path;
    merged.bytes = mergegops(intact.bytes);
    const std::string path = tmp.file("merged.m2v");
    if (!writebytes(path, merged.bytes.data(), merged.bytes.size())) return -1;
    merged.frames = test::decodeall(path);
    std::remove(path.c_str());
    if (merged.frames.empty()) return -1;
  }
  const source& s = text == "secondi" ? merged : intact;
  std::vector<editproject> edits;
  if (!makeedits(text, s, edits)) return -1;
  int failed = 0;
  for (editproject& e : edits) {
    if (e.ref.empty()) {
      // Sound: the edited stream's own decode.
      const std::string path = tmp.file("cut.m2v");
      if (!writebytes(path, e.bytes.data(), e.bytes.size())) return -1;
      e.own = test::decodeall(path);
      for (const test::picture& p : e.own) e.ref.push_back(&p);
      e.sound.assign(e.ref.size(), true);
    }
    const std::string fault = checkedit(e, tmp.path());
    if (!fault.empty()) {
      ++failed;
      failline(s.path + " " + text + ": " + e.what, fault);
    }
  }
  projects += static_cast<int>(edits.size());
  return failed;
}

}  // namespace

// Shares `count` projects out among `jobs` processes, each in a folder of its own; `one(k, dir)`
// checks project k and returns its fault (empty when sound), `name(k)` names it. The failures.
// Each job notes in its folder the project it is checking and its failures so far, so that where
// a job dies (a crash in the decoder) that project and the ones it did not reach are named too.
int sweep(std::size_t count, int jobs, const std::function<std::string(std::size_t, const std::string&)>& one,
          const std::function<std::string(std::size_t)>& name) {
  std::vector<pid_t> pids;
  const test::tempdir tmp;
  int failed = 0;
  for (int j = 0; j < jobs; ++j) {
    const pid_t pid = jobs == 1 ? 0 : fork();
    if (pid < 0) return static_cast<int>(count);
    if (pid > 0) {
      pids.push_back(pid);
      continue;
    }
    const std::string dir = tmp.file("j" + std::to_string(j));
    mkdir(dir.c_str(), 0700);
    int bad = 0;
    for (std::size_t k = static_cast<std::size_t>(j); k < count; k += static_cast<std::size_t>(jobs)) {
      if (jobs > 1) {
        std::FILE* at = std::fopen((dir + "/at").c_str(), "w");
        const bool noted = at && std::fprintf(at, "%zu %d\n", k, bad) > 0;
        if (at && std::fclose(at) != 0) _exit(1);
        if (!noted) _exit(1);
      }
      const std::string fault = one(k, dir);
      if (!fault.empty()) {
        ++bad;
        failline(name(k), fault);
      } else if (verbose) {
        std::printf("ok %s\n", name(k).c_str());
        std::fflush(stdout);
      }
    }
    if (jobs == 1) return bad;
    std::fflush(stdout);
    // The count in a file of the job's folder: an exit status holds no more than 255.
    std::FILE* f = std::fopen((dir + "/failed").c_str(), "w");
    const bool told = f && std::fprintf(f, "%d\n", bad) > 0;
    if (f && std::fclose(f) != 0) _exit(1);
    _exit(told ? 0 : 1);
  }
  for (std::size_t j = 0; j < pids.size(); ++j) {
    int st = 0;
    waitpid(pids[j], &st, 0);
    int bad = -1;
    if (std::FILE* f = std::fopen(tmp.file("j" + std::to_string(j) + "/failed").c_str(), "r")) {
      if (std::fscanf(f, "%d", &bad) != 1) bad = -1;
      std::fclose(f);
    }
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0 && bad >= 0) {
      failed += bad;
      continue;
    }
    // A job that died or could not tell: the project it was checking failed, and so did every one
    // after it that it had, each named; those before it count as it found them.
    std::size_t at = j;
    int before = 0;
    if (std::FILE* f = std::fopen(tmp.file("j" + std::to_string(j) + "/at").c_str(), "r")) {
      if (std::fscanf(f, "%zu %d", &at, &before) != 2) {
        at = j;
        before = 0;
      }
      std::fclose(f);
    }
    const std::string how = WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st))
                                            : "exit status " + std::to_string(WEXITSTATUS(st));
    failed += before;
    for (std::size_t k = at; k < count; k += pids.size()) {
      failline(name(k), k == at ? " its job died checking it (" + how + ")" : " not checked: its job died");
      ++failed;
    }
  }
  return failed;
}

// The container of a source from its first bytes: a transport stream's packet size (188, 192 or
// 204), else 1 for a program stream, 0 for an elementary stream.
int packetsof(const std::vector<char>& d) {
  for (const int size : {188, 192, 204}) {
    const std::size_t sync = size == 192 ? 4 : 0;
    if (d.size() > sync + 3 * static_cast<std::size_t>(size) && d[sync] == 0x47 && d[sync + static_cast<std::size_t>(size)] == 0x47 &&
        d[sync + 2 * static_cast<std::size_t>(size)] == 0x47)
      return size;
  }
  return d.size() > 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && static_cast<uint8_t>(d[3]) == 0xBA ? 1 : 0;
}

// A list of numbers: items "A", "A-B" or "A-B/S" separated by commas.
bool numbers(const std::string& text, std::vector<std::size_t>& out) {
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string item = text.substr(from, comma - from);
    unsigned long lo = 0, hi = 0, step = 1;
    const int got = std::sscanf(item.c_str(), "%lu-%lu/%lu", &lo, &hi, &step);
    if (got < 1) return false;
    if (got == 1) hi = lo;
    if (hi < lo || step < 1 || (hi - lo) / step > 1000000) return false;
    for (std::size_t n = lo; n <= hi; n += step) out.push_back(n);
    from = comma + 1;
  }
  return !out.empty();
}

// Where the start codes of a kind lie in a stream's bytes (in a container, those that its packets
// do not cut apart).
std::vector<std::size_t> startcodes(const std::vector<char>& d, bool (*kind)(uint8_t)) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 4 < d.size(); ++i)
    if (startcodeat(d, i) && kind(static_cast<uint8_t>(d[i + 3]))) at.push_back(i);
  return at;
}
bool picturecode(uint8_t c) { return c == 0x00; }
bool slicecode(uint8_t c) { return c >= 0x01 && c <= 0xAF; }
bool sequencecode(uint8_t c) { return c == 0xB3; }

// The first byte of the packet or pack that holds byte `at` of a stream of `packets` (see
// packetsof), or `at` itself in an elementary stream.
std::size_t packetstart(const std::vector<char>& d, int packets, std::size_t at) {
  if (packets >= 188) return at / static_cast<std::size_t>(packets) * static_cast<std::size_t>(packets);
  if (packets == 1)
    for (std::size_t k = at + 1; k-- > 0;)
      if (startcodeat(d, k) && static_cast<uint8_t>(d[k + 3]) == 0xBA) return k;
  return at;
}

// Where a stream's GOPs begin: the sequence header right before a GOP header, else the GOP header.
std::vector<std::size_t> gopstarts(const std::vector<char>& d) {
  std::vector<std::size_t> out;
  std::size_t seq = std::string::npos;
  bool picture = true;  // a picture since the last sequence header
  for (std::size_t i = 0; i + 4 < d.size(); ++i) {
    if (!startcodeat(d, i)) continue;
    const uint8_t c = static_cast<uint8_t>(d[i + 3]);
    if (c == 0xB3) {
      seq = i;
      picture = false;
    } else if (c == 0x00) {
      picture = true;
    } else if (c == 0xB8) {
      out.push_back(!picture && seq != std::string::npos ? seq : i);
    }
  }
  return out;
}

// A stream's first sequence header with its extensions: from its start code to the next start
// code that is neither an extension nor user data.
std::vector<char> sequenceheader(const std::vector<char>& d) {
  for (std::size_t i = 0; i + 4 < d.size(); ++i) {
    if (!startcodeat(d, i) || static_cast<uint8_t>(d[i + 3]) != 0xB3) continue;
    std::size_t end = i + 4;
    while (end + 4 < d.size() &&
           !(startcodeat(d, end) && static_cast<uint8_t>(d[end + 3]) != 0xB5 && static_cast<uint8_t>(d[end + 3]) != 0xB2))
      ++end;
    return {d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(end)};
  }
  return {};
}

// How many frames of an elementary stream that begins at a sequence header ahead of P pictures (a
// stream begun mid-GOP) are shown before its first I picture: libavcodec decodes those P pictures,
// and the B pictures after the first of them, from a grey picture in place of the anchor the
// stream does not hold (it cannot decode the B pictures before them), and so the B pictures ahead
// of the first I picture, predicted from the last of them. A project serves them all, reported
// damaged. 0 where the stream's first anchor is an I picture.
std::size_t shownbeforefirsti(const std::vector<char>& d) {
  bool sequence = false;
  int anchors = 0, itref = -1;
  std::size_t shown = 0;
  for (std::size_t i = 0; i + 6 < d.size(); ++i) {
    if (!startcodeat(d, i)) continue;
    const uint8_t c = static_cast<uint8_t>(d[i + 3]);
    sequence = sequence || c == 0xB3;
    if (c != 0x00 || !sequence) continue;
    const int type = (static_cast<uint8_t>(d[i + 5]) >> 3) & 7;
    const int tref = (static_cast<uint8_t>(d[i + 4]) << 2) | (static_cast<uint8_t>(d[i + 5]) >> 6);
    if (itref >= 0) {
      // The B pictures after the first I picture shown ahead of it.
      if (type != 3 || tref > itref) break;
      ++shown;
    } else if (type == 1) {
      if (anchors == 0) return 0;
      itref = tref;
    } else if (type == 2 || anchors > 0) {
      anchors += type == 2;
      ++shown;
    }
  }
  return shown;
}

// A join case: every ordered pair of sources (a, b) as a project of two files, changed at the join
// for each n of the list, each checked against the files' own decodes one after the other (see the
// first comment). `at` is where b's bytes begin.
struct joinproject {
  std::size_t a = 0, b = 0, n = 0, at = 0;
};

bool makejoin(const std::string& text, const std::vector<source>& s, std::string& kind,
              std::vector<joinproject>& out) {
  const std::size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
  if (c1 == std::string::npos || c2 == std::string::npos) return false;
  kind = text.substr(c1 + 1, c2 - c1 - 1);
  std::vector<std::size_t> list;
  if (!numbers(text.substr(c2 + 1), list)) return false;
  if (kind != "zeros" && kind != "from" && kind != "gop" && kind != "pic" && kind != "seq" && kind != "tail")
    return false;
  for (std::size_t b = 0; b < s.size(); ++b) {
    const int pb = packetsof(s[b].bytes);
    const std::vector<std::size_t> gops = gopstarts(s[b].bytes), pictures = startcodes(s[b].bytes, picturecode),
                                   sequences = startcodes(s[b].bytes, sequencecode);
    for (std::size_t a = 0; a < s.size(); ++a) {
      if (a == b) continue;
      const int pa = packetsof(s[a].bytes);
      for (const std::size_t n : list) {
        std::size_t at = 0;
        if (kind == "tail" && (pa == 0 || n >= static_cast<std::size_t>(pa >= 188 ? pa : 14))) continue;
        if (kind == "from") {
          if (n + 1 >= s[b].bytes.size()) continue;
          at = n;
        }
        if (kind == "gop") {
          if (n < 1 || n > gops.size()) continue;
          at = packetstart(s[b].bytes, pb, gops[n - 1]);
        }
        if (kind == "pic" || kind == "seq") {
          if (n < 1 || n > pictures.size() || (kind == "seq" && (pb != 0 || n < 2))) continue;
          at = packetstart(s[b].bytes, pb, pictures[n - 1]);
        }
        // A second file that holds no sequence header from where it begins is no stream of its own;
        // an elementary stream after another elementary stream is that stream's continuation
        // wherever it begins (nothing in the bytes tells a join from a split at a GOP), not a
        // stream of its own: only a run of zeros before a stream that begins whole is checked.
        if (kind == "from" || kind == "gop" || kind == "pic" || kind == "seq") {
          if (std::none_of(sequences.begin(), sequences.end(), [at](std::size_t q) { return q >= at; })) continue;
          if (pa == 0 && pb == 0) continue;
        }
        out.push_back({a, b, n, at});
      }
    }
  }
  return true;
}

std::string checkjoin(const std::vector<source>& s, const std::string& kind, const joinproject& j, bool full,
                      const std::string& dir) {
  const source& sa = s[j.a];
  const source& sb = s[j.b];
  std::vector<char> a = sa.bytes, b;
  if (kind == "zeros") b.assign(j.n, 0);
  if (kind == "seq") b = sequenceheader(sb.bytes);
  b.insert(b.end(), sb.bytes.begin() + static_cast<std::ptrdiff_t>(j.at), sb.bytes.end());
  if (kind == "tail") a.insert(a.end(), sa.bytes.begin(), sa.bytes.begin() + static_cast<std::ptrdiff_t>(j.n));
  const std::vector<std::string> files = {dir + "/a" + sa.ext, dir + "/b" + sb.ext};
  if (!writebytes(files[0], a.data(), a.size()) || !writebytes(files[1], b.data(), b.size())) return "cannot write the files";
  // What libavcodec gives for each file on its own, one after the other.
  std::vector<test::picture> ref = kind == "tail" && j.n ? test::decodeall(files[0]) : sa.frames;
  std::vector<test::picture> second = sb.frames;
  // A zero run holds no picture: what follows it is b as it is (libavformat's probe does not look
  // past tens of kilobytes of zeros for a transport stream).
  std::size_t hurt = 0;
  if (kind != "tail" && kind != "zeros" && b != sb.bytes) {
    // An elementary stream's pictures before its first sequence header are left out: its
    // reference decode begins there (libavcodec, told the picture size by the probe, would decode
    // some of them).
    const std::vector<std::size_t> sequences =
        packetsof(sb.bytes) == 0 ? startcodes(b, sequencecode) : std::vector<std::size_t>{};
    const std::size_t start = sequences.empty() ? 0 : sequences.front();
    if (start == 0) {
      second = test::decodeall(files[1]);
    } else {
      const std::string from = dir + "/start" + sb.ext;
      if (!writebytes(from, b.data() + start, b.size() - start)) return "cannot write the files";
      second = test::decodeall(from);
      std::remove(from.c_str());
    }
    // An elementary stream begun ahead of P pictures: its frames shown before its first I picture
    // are reported damaged; libavcodec's grey stand-in is no picture of it.
    hurt = packetsof(sb.bytes) == 0 ? shownbeforefirsti(b) : 0;
    if (hurt > 0) second.erase(std::remove_if(second.begin(), second.end(), test::greystandin), second.end());
  }
  std::vector<char> expect(ref.size(), 's');
  expect.resize(ref.size() + std::min(hurt, second.size()), 'd');
  expect.resize(ref.size() + second.size(), 's');
  ref.insert(ref.end(), second.begin(), second.end());
  const std::string fault = ref.empty() ? std::string("libavcodec decodes nothing of the files")
                                        : checkproject(files, ref, full, dir, &expect);
  for (const std::string& f : files) std::remove(f.c_str());
  return fault;
}

// Chain cases: projects of two to five recordings, each a source begun somewhere and cut into files
// anywhere, checked against each recording's own decode (its files joined), one after the other.
// A recording after the first begins where a begin token says (see beginat); one that begins
// elsewhere than at its start holds a sequence header from there on, an elementary stream after an
// elementary stream begins at its start (anywhere else it is the first one's continuation), and
// no recording follows one of its own source (two recordings of one program are one stream). A
// recording may also end before its source does, where an end token says (see endat): a recording
// cut off inside its last picture, as one stopped mid-picture ends.
struct recording {
  std::size_t src = 0;
  std::size_t at = 0;             // where its bytes begin in the source
  std::vector<std::size_t> cuts;  // where its files end, counted in its own bytes
  std::string begun;              // the begin token
  std::string ended;              // the end token, empty where it runs to its source's end
};

struct chainproject {
  std::vector<recording> recs;
  std::string what;  // the case's number that made it
};

// Where a recording of `s` begins for a begin token: "s" its start, "gN" its N-th GOP and "pN" its
// N-th picture in coding order (at the packet or pack that holds them), "iN" 37 bytes into its
// N-th picture (inside a packet, a pack or the picture), "fN" its byte N; an elementary stream at
// its start with its first sequence header's horizontal_size changed in its bit of value 16 ("w",
// the next header undoes it), or with its first GOP header and I picture cut out ("n", a stream of
// P pictures without B pictures: its P pictures come first, after a sequence header without a GOP
// header); "rN" (a program or transport stream) its byte N as "fN", the rest of the pack or packet
// that holds it a file of its own (see restof). npos where it has no such place, or holds no
// sequence header from there on.
std::size_t beginat(const source& s, const std::string& token) {
  if (token == "s") return 0;
  if (token == "w" || token == "n") {
    if (packetsof(s.bytes) != 0 || codesof(s.bytes, 0xB3).size() < 2 || codesof(s.bytes, 0xB8).empty())
      return std::string::npos;
    const std::vector<std::size_t> pictures = codesof(s.bytes, 0x00);
    auto type = [&](std::size_t k) { return static_cast<uint8_t>(s.bytes[pictures[k] + 5]) >> 3 & 7; };
    if (token == "n" &&
        (pictures.size() < 3 || type(0) != 1 || type(1) != 2 || codesof(s.bytes, 0xB8).front() > pictures[0]))
      return std::string::npos;
    for (std::size_t k = 0; token == "n" && k < pictures.size(); ++k)
      if (type(k) == 3) return std::string::npos;
    return 0;
  }
  if (token.size() < 2) return std::string::npos;
  const char kind = token[0];
  const std::size_t n = std::strtoul(token.c_str() + 1, nullptr, 10);
  const std::vector<char>& d = s.bytes;
  const int packets = packetsof(d);
  std::size_t at = std::string::npos;
  if (kind == 'f') at = n;
  if (kind == 'r' && packets != 0 && n > 0) at = n;
  if (kind == 'g') {
    const std::vector<std::size_t> gops = gopstarts(d);
    if (n >= 1 && n <= gops.size()) at = packetstart(d, packets, gops[n - 1]);
  }
  if (kind == 'p' || kind == 'i') {
    const std::vector<std::size_t> pictures = startcodes(d, picturecode);
    if (n >= 1 && n <= pictures.size())
      at = kind == 'p' ? packetstart(d, packets, pictures[n - 1]) : pictures[n - 1] + 37;
  }
  if (at == std::string::npos || at + 1 >= d.size()) return std::string::npos;
  const std::vector<std::size_t> sequences = startcodes(d, sequencecode);
  if (at > 0 && std::none_of(sequences.begin(), sequences.end(), [at](std::size_t q) { return q >= at; }))
    return std::string::npos;
  return at;
}

std::vector<char> recordingbytes(const std::vector<source>& s, const recording& r);

// Whether recording `r`, begun inside a pack or packet whose rest is a file of its own ("rN"),
// after `prev`, cut off inside its last picture, is a pair that nothing in the bytes tells apart
// from `prev` going on into that rest: after a transport stream, the rest is what the cut packet
// lacks (the two make one packet, and what lies past it is less than a next packet's time code and
// sync byte), or it is shorter and holds no start code but slices' (which may go on with the cut
// picture); after another stream it holds no start code but slices'. A demuxer
// reading the bytes joined takes it into the cut packet, and the project decoder reads it as
// `prev`'s; the recordings decoded apart read it as `r`'s.
bool ambiguousrest(const std::vector<source>& s, const recording& prev, const recording& r) {
  if (prev.ended.empty() || r.begun.empty() || r.begun[0] != 'r' || r.cuts.empty()) return false;
  const std::vector<char> bytes = recordingbytes(s, r);
  const std::size_t rest = std::min(r.cuts.front(), bytes.size());
  if (const int size = packetsof(s[prev.src].bytes); size >= 188) {
    const std::size_t cut = recordingbytes(s, prev).size() % static_cast<std::size_t>(size);
    // The bytes of a packet before its sync byte: an M2TS packet's time code.
    const std::size_t whole = static_cast<std::size_t>(size), lead = size == 192 ? 4 : 0;
    if (cut == 0 || cut + rest > whole + lead) return false;
    // The two make one packet, and what lies past it holds no sync byte to tell.
    if (cut + rest >= whole) return true;
  }
  for (std::size_t i = 0; i + 3 < rest; ++i)
    if (startcodeat(bytes, i) && !slicecode(static_cast<uint8_t>(bytes[i + 3]))) return false;
  return true;
}

// Whether recording `r` of `s` may follow recording `prev` (see the first comment of the chain cases).
bool mayfollow(const std::vector<source>& s, const recording& prev, const recording& r) {
  if (r.src == prev.src || ambiguousrest(s, prev, r)) return false;
  const bool es = packetsof(s[prev.src].bytes) == 0 && packetsof(s[r.src].bytes) == 0;
  // An edited elementary stream after an elementary stream is that stream's continuation; so is an
  // elementary stream after one cut off (a stream that lost the pictures after the cut).
  if (es && (r.begun == "w" || r.begun == "n" || !prev.ended.empty())) return false;
  return r.at == 0 || !es;
}

// A transport stream's packets: where the sync byte of packet k lies is k * size + lead.
struct tspackets {
  std::size_t size = 0, lead = 0, count = 0;
  int pid(const std::vector<char>& d, std::size_t k) const {
    const std::size_t p = k * size + lead;
    return (static_cast<uint8_t>(d[p + 1]) & 0x1F) << 8 | static_cast<uint8_t>(d[p + 2]);
  }
  // Where the PES packet that packet k begins lies (its start code), npos where it begins none of
  // the video.
  std::size_t videopes(const std::vector<char>& d, std::size_t k) const {
    const std::size_t p = k * size + lead;
    if (!(static_cast<uint8_t>(d[p + 1]) & 0x40)) return std::string::npos;
    const uint8_t afc = static_cast<uint8_t>(d[p + 3]) >> 4 & 3;
    const std::size_t payload = p + 4 + (afc & 2 ? 1 + static_cast<uint8_t>(d[p + 4]) : 0);
    if (!(afc & 1) || payload + 4 > p + 188 || !startcodeat(d, payload) ||
        (static_cast<uint8_t>(d[payload + 3]) & 0xF0) != 0xE0)
      return std::string::npos;
    return payload;
  }
};

tspackets packetsofts(const std::vector<char>& d) {
  tspackets t;
  const int size = packetsof(d);
  if (size < 188) return t;
  t.size = static_cast<std::size_t>(size);
  t.lead = size == 192 ? 4 : 0;
  t.count = d.size() / t.size;
  return t;
}

// Where a container's video PES packets begin (their start codes): in a transport stream those that
// a packet begins, in a program stream every video PES start code.
std::vector<std::size_t> videopesstarts(const std::vector<char>& d) {
  std::vector<std::size_t> out;
  const tspackets t = packetsofts(d);
  if (t.size) {
    for (std::size_t k = 0; k < t.count; ++k)
      if (const std::size_t at = t.videopes(d, k); at != std::string::npos) out.push_back(at);
  } else if (packetsof(d) == 1) {
    for (std::size_t i = 0; i + 4 < d.size(); ++i)
      if (startcodeat(d, i) && (static_cast<uint8_t>(d[i + 3]) & 0xF0) == 0xE0) out.push_back(i);
  }
  return out;
}

// The last picture start code whole in the first `size` bytes of `d` (in a container, one that its
// packets do not cut apart), also one that ends at the last byte; npos where there is none.
std::size_t lastpicturecode(const std::vector<char>& d, std::size_t size) {
  size = std::min(size, d.size());
  for (std::size_t i = size; i-- > 0;)
    if (i + 4 <= size && d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0) return i;
  return std::string::npos;
}

// The first slice start code whole in bytes from..size-1 of `d`, npos where there is none.
std::size_t firstslicecode(const std::vector<char>& d, std::size_t from, std::size_t size) {
  for (std::size_t i = from; i + 4 <= std::min(size, d.size()); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && slicecode(static_cast<uint8_t>(d[i + 3]))) return i;
  return std::string::npos;
}

// Where a recording whose bytes (from where it begins) are `d` ends for an end token: "" where its
// source ends; "cN" N bytes before that (a recording cut off: inside its last picture, or for a
// container that ends in other packets, inside a packet of them); "kN" N bytes past the start code
// of its last picture's first slice (cut off inside its last picture, whatever follows it); "z" (an
// elementary stream) where its last picture whose last byte is a zero byte ends (the bytes up to
// the next picture, sequence header, GOP header or end code): a recording stopped after that
// picture, whose last byte is a zero of its own last slice, no stuffing. npos where the token does
// not fit.
std::size_t endat(const std::vector<char>& d, int packets, const std::string& token) {
  const std::size_t npos = std::string::npos;
  if (token.empty()) return d.size();
  if (token == "z") {
    if (packets != 0) return npos;
    std::size_t end = npos;
    for (const std::size_t p : codesof(d, 0x00)) {
      std::size_t e = p + 4;
      while (e < d.size() && !(startcodeat(d, e) && (d[e + 3] == 0 || static_cast<uint8_t>(d[e + 3]) == 0xB3 ||
                                                      static_cast<uint8_t>(d[e + 3]) == 0xB8 ||
                                                      static_cast<uint8_t>(d[e + 3]) == 0xB7)))
        ++e;
      e = std::min(e, d.size());
      if (d[e - 1] == 0) end = e;
    }
    return end;
  }
  if (token.size() < 2 || (token[0] != 'c' && token[0] != 'k')) return npos;
  const std::size_t n = std::strtoul(token.c_str() + 1, nullptr, 10);
  std::size_t end = npos;
  if (token[0] == 'c' && n >= 1 && n < d.size()) end = d.size() - n;
  if (token[0] == 'k') {
    const std::size_t slice = firstslicecode(d, lastpicturecode(d, d.size()), d.size());
    if (slice != npos && slice + n < d.size()) end = slice + n;
  }
  return end;
}

// The rest of the pack or packet of a program or transport stream `d` that holds its byte `at`:
// the bytes from `at` up to the next pack header or packet. 0 where there is none.
std::size_t restof(const std::vector<char>& d, std::size_t at) {
  const int packets = packetsof(d);
  std::size_t next = d.size();
  if (packets >= 188) {
    const std::size_t size = static_cast<std::size_t>(packets);
    next = (at / size + 1) * size;
  } else if (packets == 1) {
    next = at + 1;
    while (next < d.size() && !(startcodeat(d, next) && static_cast<uint8_t>(d[next + 3]) == 0xBA)) ++next;
  } else {
    return 0;
  }
  return next < d.size() ? next - at : 0;
}

// A recording's token: a begin token (see beginat; "s" where the token begins with its end token)
// and an end token (see endat): "s", "i5", "c1", "sk40", "z". False where it is neither. A stream
// whose first sequence header or first I picture the sweep changed ("w", "n") runs to its end.
bool splittoken(const std::string& t, std::string& begin, std::string& end) {
  std::size_t k = 0;
  if (!t.empty() && std::strchr("swn", t[0])) {
    k = 1;
  } else if (!t.empty() && std::strchr("gpifr", t[0])) {
    for (k = 1; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]));) ++k;
    if (k == 1) return false;
  }
  begin = k == 0 ? "s" : t.substr(0, k);
  end = t.substr(k);
  if (end.empty() || end == "z") return end.empty() || begin == "s";
  if ((end[0] != 'c' && end[0] != 'k') || end.size() < 2 || begin == "w" || begin == "n") return false;
  return std::all_of(end.begin() + 1, end.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Cuts of a source's first recording (its bytes `d`, as it ends) for a chain case and an item of
// its list (none where the item does not fit it):
//   last   its last n bytes a file of their own (n 0: it is one file); an item "a+b+c" its last
//          a+b+c bytes in files of a, b and c bytes
//   code   cut n bytes into the start code of its last picture (0 to 4: the body ending before it,
//          in "00", "00 00", "00 00 01" or the whole code), the rest of the picture on in the next
//   nopat  a transport stream cut n packets after the first packet after its last program
//          association table to begin a PES packet of the video, and 100 bytes into that packet:
//          its last file holds no table
//   pes    n bytes before the start code of its second video PES packet, of the one halfway
//          through and of its last (a transport or program stream)
std::vector<std::vector<std::size_t>> firstcuts(const std::string& kind, const std::vector<char>& d,
                                                const std::vector<std::size_t>& item) {
  std::vector<std::vector<std::size_t>> out;
  const std::size_t n = item.front();
  if (kind == "last") {
    if (item.size() == 1 && n == 0) return {{}};
    std::size_t total = 0;
    for (const std::size_t t : item) total += t;
    if (std::find(item.begin(), item.end(), 0) != item.end() || total >= d.size()) return out;
    std::vector<std::size_t> cuts = {d.size() - total};
    for (std::size_t k = 0; k + 1 < item.size(); ++k) cuts.push_back(cuts.back() + item[k]);
    out.push_back(cuts);
  } else if (item.size() > 1) {
    return out;
  } else if (kind == "code") {
    const std::size_t picture = lastpicturecode(d, d.size());
    if (picture != std::string::npos && picture + n > 0 && picture + n < d.size()) out.push_back({picture + n});
  } else if (kind == "nopat") {
    const tspackets t = packetsofts(d);
    if (!t.size) return out;
    std::size_t lastpat = t.count;
    for (std::size_t k = 0; k < t.count; ++k)
      if (t.pid(d, k) == 0) lastpat = k;
    if (lastpat == t.count) return out;
    std::size_t base = lastpat + 1;
    while (base < t.count && t.videopes(d, base) == std::string::npos) ++base;
    const std::size_t k = base + n;
    if (k + 1 >= t.count) return out;
    out.push_back({k * t.size});
    out.push_back({k * t.size + 100});
  } else if (kind == "pes") {
    const std::vector<std::size_t> pes = videopesstarts(d);
    if (pes.size() < 3) return out;
    for (const std::size_t at : {pes[1], pes[pes.size() / 2], pes.back()})
      if (at > n) out.push_back({at - n});
  }
  return out;
}

// The bytes of a recording: its source's from where it begins, edited where its begin token says
// (see beginat), up to where its end token says (see endat).
std::vector<char> recordingbytes(const std::vector<source>& s, const recording& r) {
  const std::vector<char>& d = s[r.src].bytes;
  std::vector<char> out(d.begin() + static_cast<std::ptrdiff_t>(r.at), d.end());
  if (r.begun == "w") out[codesof(d, 0xB3).front() + 4] ^= 0x01;
  if (r.begun == "n") {
    const std::vector<std::size_t> pictures = codesof(d, 0x00);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(codesof(d, 0xB8).front()),
              out.begin() + static_cast<std::ptrdiff_t>(pictures[1]));
  }
  if (const std::size_t end = endat(out, packetsof(d), r.ended); end != std::string::npos) out.resize(end);
  return out;
}

bool chainkind(const std::string& text) {
  for (const char* k :
       {"join:last:", "join:code:", "join:head:", "join:nopat:", "join:pes:", "join:random:", "join:mix:", "join:list:"})
    if (text.rfind(k, 0) == 0) return true;
  return false;
}

// The items of a chain case's list: numbers as for the join cases ("A", "A-B", "A-B/S", separated
// by commas), each item of join:last also a "+"-joined run of such terms, one item for each choice
// of one number from each ("89+11", "187-189+1-3": a tail in several files).
bool chainitems(const std::string& text, bool runs, std::vector<std::vector<std::size_t>>& out) {
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::vector<std::vector<std::size_t>> made = {{}};
    const std::string item = text.substr(from, comma - from) + "+";
    for (std::size_t f = 0, plus; (plus = item.find('+', f)) != std::string::npos; f = plus + 1) {
      std::vector<std::size_t> terms;
      if ((!runs && f > 0) || !numbers(item.substr(f, plus - f), terms)) return false;
      std::vector<std::vector<std::size_t>> longer;
      for (const std::vector<std::size_t>& m : made)
        for (const std::size_t t : terms) {
          longer.push_back(m);
          longer.back().push_back(t);
        }
      made = std::move(longer);
      if (made.size() > 1000000) return false;
    }
    out.insert(out.end(), made.begin(), made.end());
    from = comma + 1;
  }
  return !out.empty();
}

// A recording's own decode and what each of its frames must be (see checkproject), by source,
// first byte and begin token; kept by each job of a sweep.
struct recordingexpect {
  std::vector<test::picture> frames;
  std::vector<char> expect;
};
using decodecache = std::map<std::tuple<std::size_t, std::size_t, std::string>, recordingexpect>;
// How many recordings' decodes a cache keeps (each holds every picture): the cases that make a
// recording anew for each project (random begins and ends) would otherwise fill the memory. A
// reference into a cache holds only until the next recording is looked up.
constexpr std::size_t keptdecodes = 48;

// What a recording that ends before its source (an end token) must give, found where the case is
// made (before the jobs fork, which share the decodes kept; one dropped is made again in the job):
// libavcodec's decode of its bytes, the frames it gives with errors concealed (the picture it was
// cut off inside) reported damaged ('d') with its pictures. Where libavcodec gives no frame for its
// last picture in coding order (cut off inside its header, or a few bytes into a slice: libavcodec
// drops the picture), the project decoder, which serves a frame for every picture the stream
// holds, serves that one reported damaged with the nearest picture it has ('x'): shown before the
// last anchor where it is a B picture, else last. Any other count, or a last picture whose type is
// cut off, is not as this oracle knows libavcodec's decode of the cut bytes: the recording is left
// out (no frames).
std::map<std::tuple<std::size_t, std::size_t, std::string>, recordingexpect> cutoffs;

const recordingexpect& cutoffref(const std::vector<source>& s, const recording& r) {
  const auto key = std::make_tuple(r.src, r.at, r.begun + "/" + r.ended);
  if (const auto f = cutoffs.find(key); f != cutoffs.end()) return f->second;
  if (cutoffs.size() >= keptdecodes) cutoffs.clear();
  recordingexpect& ref = cutoffs[key];
  const source& src = s[r.src];
  std::vector<char> bytes = recordingbytes(s, r);
  // An elementary stream's pictures before its first sequence header are left out, as for any
  // recording begun inside (see recordingref).
  if (const std::vector<std::size_t> sequences = startcodes(bytes, sequencecode);
      packetsof(src.bytes) == 0 && !sequences.empty())
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sequences.front()));
  // A decode dropped from the cache is made again in a job: each process its own file.
  static const test::tempdir tmp;
  const std::string path = tmp.file("cut" + std::to_string(getpid()) + src.ext);
  if (!writebytes(path, bytes.data(), bytes.size())) return ref;
  std::vector<test::picture> frames = test::decodeall(path);
  const std::size_t pictures = static_cast<std::size_t>(std::max(0, test::codedpictures({path})));
  std::remove(path.c_str());
  const std::size_t last = lastpicturecode(bytes, bytes.size());
  if (frames.empty() || last == std::string::npos || last + 6 > bytes.size())
    return ref;
  std::vector<char> expect(frames.size(), 's');
  for (std::size_t k = 0; k < frames.size(); ++k)
    if (frames[k].concealed) expect[k] = 'd';
  if (pictures == frames.size() + 1) {
    // The last picture's type from its header, where every picture's start code lies whole in the
    // bytes (none cut apart by a packet header, as one may be in a container).
    std::size_t codes = 0;
    for (std::size_t i = lastpicturecode(bytes, bytes.size()); i != std::string::npos; i = lastpicturecode(bytes, i + 3))
      ++codes;
    if (codes != pictures) return ref;
    const bool b = (static_cast<uint8_t>(bytes[last + 5]) >> 3 & 7) == 3;
    const std::size_t at = b ? frames.size() - 1 : frames.size();
    frames.insert(frames.begin() + static_cast<std::ptrdiff_t>(at), frames[at == 0 ? 0 : at - 1]);
    expect.insert(expect.begin() + static_cast<std::ptrdiff_t>(at), 'x');
  } else if (pictures != frames.size()) {
    return ref;
  }
  ref.frames = std::move(frames);
  ref.expect = std::move(expect);
  return ref;
}

// A recording of source `src` for a token (see splittoken): where it begins and ends; false where
// the token does not fit the source. A recording begun with "rN" gets its first cut: the rest of
// the pack or packet it begins inside is a file of its own.
bool makerecording(const std::vector<source>& s, std::size_t src, const std::string& token, recording& r) {
  r = recording{};
  r.src = src;
  if (!splittoken(token, r.begun, r.ended)) return false;
  r.at = beginat(s[src], r.begun);
  if (r.at == std::string::npos) return false;
  if (!r.ended.empty()) {
    const std::string ended = r.ended;
    r.ended.clear();
    const std::vector<char> whole = recordingbytes(s, r);
    r.ended = ended;
    if (endat(whole, packetsof(s[src].bytes), ended) == std::string::npos) return false;
    if (cutoffref(s, r).frames.empty()) return false;
  }
  if (r.begun[0] == 'r') {
    const std::size_t rest = restof(s[src].bytes, r.at);
    if (rest == 0 || rest >= recordingbytes(s, r).size()) return false;
    r.cuts.push_back(rest);
  }
  return true;
}

// The chain projects of a case.
//   join:last:LIST[:BEGINS[:FIRSTS]]  every source's last n bytes a file of their own (or its last
//                             bytes in several files: items "89+11"; n 0 one file), then every
//                             other source begun at each token of BEGINS (a list "s,i5,g2"; "s,i5"
//                             without); the first begun and ended at each token of FIRSTS (a list
//                             "s,c1,k40,z"; "s" without; so for code, nopat and pes)
//   join:code:LIST[:BEGINS[:FIRSTS]]  as last, the first cut n bytes into its last picture's start
//                             code
//   join:head:LIST[:BEGINS[:FIRSTS]]  as last, the second's first n bytes a file of their own
//   join:nopat:LIST[:BEGINS]  a transport stream whose last file holds no program association table
//                             (see firstcuts), then every other source so
//   join:pes:LIST[:BEGINS]    a transport or program stream cut n bytes before a video PES
//                             packet's start, then every other source so
//   join:random:LIST          one project for each seed n of the list: 3 to 5 recordings, each of
//                             1 to 4 files cut at random bytes (some a few bytes before a
//                             recording's end), the later ones begun at their start, a GOP, a
//                             picture or inside a packet, pack or picture
//   join:mix:LIST             one project for each seed n of the list: 2 to 5 recordings, the later
//                             ones begun at their start, a GOP, a picture, inside a picture, at a
//                             byte or at a byte whose pack's or packet's rest is a file of its own;
//                             half of them cut off (some bytes short, inside their last picture's
//                             slices, or after a picture that ends in a zero byte); each cut at up
//                             to three random bytes, half with their last bytes in one to three
//                             small files (shorter than a packet, or about a packet or pack long)
//   join:list:R,R...          one project of the recordings R, each a source's number, a token
//                             (see splittoken; "s" without) and its cuts after "/" each
// A begin token of kind `k` ('g' a GOP, 'p' or 'i' a picture) at one of `src`'s drawn at random.
std::string randomat(std::mt19937& rng, const source& src, char k) {
  const std::size_t n = k == 'g' ? gopstarts(src.bytes).size() : startcodes(src.bytes, picturecode).size();
  return k + std::to_string(1 + rng() % std::max<std::size_t>(1, n));
}

bool makechain(const std::string& text, const std::vector<source>& s, std::vector<chainproject>& out) {
  const std::size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
  if (c1 == std::string::npos || c2 == std::string::npos) return false;
  const std::string kind = text.substr(c1 + 1, c2 - c1 - 1);
  const std::size_t c3 = text.find(':', c2 + 1);
  std::vector<std::vector<std::size_t>> items;
  if (kind != "list" &&
      !chainitems(text.substr(c2 + 1, c3 == std::string::npos ? std::string::npos : c3 - c2 - 1), kind == "last", items))
    return false;
  if (kind == "list") {
    // Recordings separated by commas, each a source's number (0 the first given), a token ("s"
    // without) and its cuts, each after a "/": "3,6p6/1000,4g2", "0c1/239000,1r50".
    chainproject p;
    p.what = text.substr(c2 + 1);
    const std::string spec = text.substr(c2 + 1) + ",";
    for (std::size_t from = 0, comma; (comma = spec.find(',', from)) != std::string::npos; from = comma + 1) {
      const std::string item = spec.substr(from, comma - from);
      recording r;
      char* end = nullptr;
      const std::size_t src = std::strtoul(item.c_str(), &end, 10);
      if (end == item.c_str() || src >= s.size()) return false;
      const std::string rest = end;
      const std::size_t slash = std::min(rest.find('/'), rest.size());
      if (!makerecording(s, src, slash == 0 ? "s" : rest.substr(0, slash), r)) return false;
      const std::size_t size = recordingbytes(s, r).size();
      for (std::size_t k = slash; k < rest.size(); k = rest.find('/', k + 1)) {
        r.cuts.push_back(std::strtoul(rest.c_str() + k + 1, nullptr, 10));
        if (r.cuts.back() == 0 || r.cuts.back() >= size) return false;
        if (rest.find('/', k + 1) == std::string::npos) break;
      }
      std::sort(r.cuts.begin(), r.cuts.end());
      r.cuts.erase(std::unique(r.cuts.begin(), r.cuts.end()), r.cuts.end());
      p.recs.push_back(std::move(r));
    }
    out.push_back(std::move(p));
    return true;
  }
  if (kind == "mix") {
    for (const std::vector<std::size_t>& item : items) {
      const std::size_t seed = item.front();
      std::mt19937 rng(static_cast<unsigned>(seed));
      chainproject p;
      p.what = std::to_string(seed);
      const std::size_t count = 2 + rng() % 4;
      for (int tries = 0; p.recs.size() < count && tries < 400; ++tries) {
        const std::size_t src = rng() % s.size();
        const std::size_t size = s[src].bytes.size();
        std::string token = "s";
        if (!p.recs.empty()) {
          static const char kinds[] = {'s', 'g', 'p', 'i', 'f', 'r'};
          const char k = kinds[rng() % 6];
          if (k == 'f' || k == 'r')
            token = k + std::to_string(1 + rng() % (size - 2));
          else if (k != 's')
            token = randomat(rng, s[src], k);
        }
        // Half the recordings cut off: some bytes short of their end, inside their last picture's
        // first slice, or after a picture that ends in a zero byte of its own.
        switch (rng() % 6) {
          case 0: token += "c" + std::to_string(1 + rng() % 3000); break;
          case 1: token += "c" + std::to_string(1 + rng() % 200); break;
          case 2: token += "k" + std::to_string(1 + rng() % 400); break;
          case 3: if (token == "s" && packetsof(s[src].bytes) == 0) token += "z"; break;
          default: break;
        }
        recording r;
        if (!makerecording(s, src, token, r)) continue;
        if (!p.recs.empty() && !mayfollow(s, p.recs.back(), r)) continue;
        const std::size_t bytes = recordingbytes(s, r).size();
        if (bytes < 8) continue;
        // Cuts anywhere, and for half the recordings their last bytes in one to three small
        // files: each shorter than a packet, or around a packet's or a pack's size.
        for (std::size_t n = rng() % 4; n > 0; --n) r.cuts.push_back(1 + rng() % (bytes - 1));
        if (rng() % 2 == 0) {
          std::size_t end = bytes;
          for (std::size_t n = 1 + rng() % 3; n > 0 && end > 1; --n) {
            static const std::size_t around[] = {1,   2,   4,   11,  89,  100,  187,  188,  189,
                                                 191, 192, 193, 203, 204, 205, 2047, 2048, 2049};
            const std::size_t piece = rng() % 2 ? 1 + rng() % 200 : around[rng() % std::size(around)];
            if (piece >= end) break;
            end -= piece;
            r.cuts.push_back(end);
          }
        }
        std::sort(r.cuts.begin(), r.cuts.end());
        r.cuts.erase(std::unique(r.cuts.begin(), r.cuts.end()), r.cuts.end());
        p.recs.push_back(std::move(r));
      }
      if (p.recs.size() == count) out.push_back(std::move(p));
    }
    return true;
  }
  if (kind == "random") {
    for (const std::vector<std::size_t>& item : items) {
      const std::size_t seed = item.front();
      std::mt19937 rng(static_cast<unsigned>(seed));
      chainproject p;
      p.what = std::to_string(seed);
      const std::size_t count = 3 + rng() % 3;
      for (int tries = 0; p.recs.size() < count && tries < 200; ++tries) {
        recording r;
        r.src = rng() % s.size();
        if (!p.recs.empty()) {
          static const char kinds[] = {'s', 'g', 'p', 'i'};
          const char k = kinds[rng() % 4];
          r.begun = k == 's' ? "s" : randomat(rng, s[r.src], k);
          r.at = beginat(s[r.src], r.begun);
          if (r.at == std::string::npos || !mayfollow(s, p.recs.back(), r)) continue;
        } else {
          r.begun = "s";
        }
        const std::size_t size = s[r.src].bytes.size() - r.at, files = 1 + rng() % 4;
        while (r.cuts.size() + 1 < files) {
          std::size_t at = 1 + rng() % (size - 1);
          // A third of the recordings' last files small: 1 byte to a few packets.
          if (r.cuts.empty() && rng() % 3 == 0) at = size - 1 - rng() % std::min<std::size_t>(size - 1, 600);
          r.cuts.push_back(at);
          std::sort(r.cuts.begin(), r.cuts.end());
          r.cuts.erase(std::unique(r.cuts.begin(), r.cuts.end()), r.cuts.end());
        }
        p.recs.push_back(std::move(r));
      }
      if (p.recs.size() == count) out.push_back(std::move(p));
    }
    return true;
  }
  if (kind != "last" && kind != "code" && kind != "nopat" && kind != "pes" && kind != "head") return false;
  auto tokens = [](const std::string& list) {
    std::vector<std::string> t;
    const std::string all = list + ",";
    for (std::size_t from = 0, comma; (comma = all.find(',', from)) != std::string::npos; from = comma + 1)
      t.push_back(all.substr(from, comma - from));
    return t;
  };
  const std::size_t c4 = c3 == std::string::npos ? c3 : text.find(':', c3 + 1);
  const std::vector<std::string> begins =
      c3 == std::string::npos ? std::vector<std::string>{"s", "i5"}
                              : tokens(text.substr(c3 + 1, c4 == std::string::npos ? std::string::npos : c4 - c3 - 1));
  const std::vector<std::string> firsts = c4 == std::string::npos ? std::vector<std::string>{"s"} : tokens(text.substr(c4 + 1));
  for (const std::string& t : begins) {
    std::string b, e;
    if (!splittoken(t, b, e)) return false;
  }
  for (const std::string& token : firsts)
    for (std::size_t a = 0; a < s.size(); ++a) {
      // A token that begins with a source's number is that source's alone.
      char* after = nullptr;
      const std::size_t only = std::strtoul(token.c_str(), &after, 10);
      const std::string first = after == token.c_str() ? token : std::string(after).empty() ? "s" : std::string(after);
      if (after != token.c_str() && only != a) continue;
      recording head;
      std::string headbegin, headend;
      if (!splittoken(first, headbegin, headend)) return false;
      if (headbegin != "s" && headbegin != "w" && headbegin != "n") return false;
      if (!makerecording(s, a, first, head) || head.at != 0) continue;
      const std::vector<char> bytes = recordingbytes(s, head);
      for (std::size_t b = 0; b < s.size(); ++b)
        for (const std::string& begin : begins) {
          recording second;
          if (!makerecording(s, b, begin, second) || !mayfollow(s, head, second)) continue;
          const std::size_t secondsize = recordingbytes(s, second).size();
          for (const std::vector<std::size_t>& item : items) {
            const std::size_t n = item.front();
            // head: the second's first n bytes a file of their own, the first in one file.
            if (kind == "head" && (n < 1 || n >= secondsize || !second.cuts.empty())) continue;
            std::string what;
            for (const std::size_t t : item) what += (what.empty() ? "" : "+") + std::to_string(t);
            for (std::vector<std::size_t>& cuts :
                 kind == "head" ? std::vector<std::vector<std::size_t>>{{}} : firstcuts(kind, bytes, item)) {
              chainproject p;
              p.what = what + ":" + begin + (token == "s" ? "" : ":" + token);
              p.recs.push_back(head);
              p.recs.back().cuts = std::move(cuts);
              p.recs.push_back(second);
              if (kind == "head") p.recs.back().cuts = {n};
              out.push_back(std::move(p));
            }
          }
        }
    }
  return true;
}

std::string describechain(const std::vector<source>& s, const chainproject& p) {
  std::string t;
  for (const recording& r : p.recs) {
    if (!t.empty()) t += " +";
    t += " " + s[r.src].path;
    const std::size_t size = recordingbytes(s, r).size();
    if (r.begun != "s") t += " from " + r.begun + " (byte " + std::to_string(r.at) + ")";
    if (!r.ended.empty()) t += " to " + r.ended + " (byte " + std::to_string(r.at + size) + ")";
    t += " [" + describe(r.cuts, size).substr(1) + "]";
  }
  return t;
}

// What libavcodec gives for a recording's bytes on their own, every frame sound: an elementary
// stream begun elsewhere than at its start from its first sequence header (where the ones the sweep
// makes begin a GOP at an I picture), as the join cases take it. A first header's width bit
// flipped ("w"): the intact stream's frames, those whose pictures lie before the second sequence
// header reported damaged, and the B pictures shown ahead of the I picture after it in an open GOP
// (as the seqbit case has a middle header). Without its first I picture ("n"): libavcodec's decode
// less the grey picture it shows for the missing reference ahead of the first P picture, the P
// pictures before the first I picture reported damaged with libavcodec's pictures. A recording
// that ends before its source (an end token): see cutoffref.
const recordingexpect& recordingref(const std::vector<source>& s, const recording& r, decodecache& cache,
                                    const std::string& dir) {
  const auto key = std::make_tuple(r.src, r.at, r.begun + "/" + r.ended);
  if (const auto f = cache.find(key); f != cache.end()) return f->second;
  if (cache.size() >= keptdecodes) cache.clear();
  recordingexpect& ref = cache[key];
  const source& src = s[r.src];
  if (!r.ended.empty()) {
    ref = cutoffref(s, r);
    return ref;
  }
  if (r.at == 0 && r.begun != "n") {
    ref.frames = src.frames;
    ref.expect.assign(ref.frames.size(), 's');
    if (r.begun == "w") {
      std::vector<std::size_t> fieldstarts;
      const std::vector<codedframe> frames = framesof(src.bytes, fieldstarts);
      const std::vector<std::size_t> seqs = codesof(src.bytes, 0xB3), gops = codesof(src.bytes, 0xB8);
      const std::size_t to = seqs[1];
      std::size_t next = frames.size();
      for (std::size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].at < to && static_cast<std::size_t>(frames[k].display) < ref.expect.size())
          ref.expect[static_cast<std::size_t>(frames[k].display)] = 'x';
        if (frames[k].at > to && next == frames.size()) next = k;
      }
      const auto gop = std::find_if(gops.begin(), gops.end(), [to](std::size_t g) { return g > to; });
      const bool closed = gop == gops.end() || (static_cast<uint8_t>(src.bytes[*gop + 7]) & 0x40) != 0;
      for (std::size_t k = next + 1; !closed && next < frames.size() && k < frames.size() && frames[k].type == 3; ++k)
        if (frames[k].display < frames[next].display) ref.expect[static_cast<std::size_t>(frames[k].display)] = 'x';
    }
    return ref;
  }
  std::vector<char> bytes = recordingbytes(s, r);
  // An elementary stream's pictures before its first sequence header are left out (the container
  // is the source's: a recording begun inside a pack or packet does not show it).
  if (const std::vector<std::size_t> sequences = startcodes(bytes, sequencecode);
      packetsof(src.bytes) == 0 && !sequences.empty())
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(sequences.front()));
  const std::string path = dir + "/ref" + src.ext;
  if (writebytes(path, bytes.data(), bytes.size())) ref.frames = test::decodeall(path);
  std::remove(path.c_str());
  ref.expect.assign(ref.frames.size(), 's');
  if (r.begun == "n" && !ref.frames.empty()) {
    // The grey picture first: one frame more than the stream has pictures.
    const bool grey = test::greystandin(ref.frames.front());
    const std::vector<std::size_t> pictures = codesof(bytes, 0x00);
    std::size_t before = 0;  // the P pictures before the first I picture
    while (before < pictures.size() && (static_cast<uint8_t>(bytes[pictures[before] + 5]) >> 3 & 7) != 1) ++before;
    if (!grey || ref.frames.size() != pictures.size() + 1) {
      ref.frames.clear();  // not as this oracle knows libavcodec's decode of it
      return ref;
    }
    ref.frames.erase(ref.frames.begin());
    ref.expect.assign(ref.frames.size(), 's');
    std::fill(ref.expect.begin(), ref.expect.begin() + static_cast<std::ptrdiff_t>(before), 'd');
  }
  return ref;
}

std::string checkchain(const std::vector<source>& s, const chainproject& p, decodecache& cache,
                       const std::string& dir) {
  std::vector<std::string> files;
  std::vector<test::picture> ref;
  std::vector<char> expect;
  std::string counts;  // each recording's frames, for the report
  for (std::size_t i = 0; i < p.recs.size(); ++i) {
    const recording& r = p.recs[i];
    const source& src = s[r.src];
    const std::vector<char> bytes = recordingbytes(s, r);
    std::vector<std::size_t> ends = r.cuts;
    ends.push_back(bytes.size());
    std::size_t from = 0;
    for (const std::size_t to : ends) {
      files.push_back(dir + "/r" + std::to_string(i) + "p" + std::to_string(files.size()) + src.ext);
      if (!writebytes(files.back(), bytes.data() + from, to - from)) return "cannot write the files";
      from = to;
    }
    const recordingexpect& own = recordingref(s, r, cache, dir);
    if (own.frames.empty()) return "libavcodec decodes nothing of recording " + std::to_string(i + 1);
    ref.insert(ref.end(), own.frames.begin(), own.frames.end());
    expect.insert(expect.end(), own.expect.begin(), own.expect.end());
    counts += (counts.empty() ? "" : "+") + std::to_string(own.frames.size());
  }
  std::string fault = checkproject(files, ref, true, dir, &expect);
  if (!fault.empty()) fault += " (the recordings' frames: " + counts + ")";
  for (const std::string& f : files) std::remove(f.c_str());
  return fault;
}

// What a project gives: its opening, frame count and warning, and each frame's status, picture and
// message, the messages with the file names and byte offsets in them set aside (a split names
// other files and counts bytes from each file's start).
struct projectread {
  std::string opening, warning;
  int frames = 0;
  std::vector<int> status;
  std::vector<std::string> why;
  std::vector<std::vector<uint8_t>> pictures;  // the planes one after the other
};

std::string normalised(const std::string& text) {
  static const std::regex names("\"[^\"]*\""), offsets("byte [0-9]+");
  return std::regex_replace(std::regex_replace(text, names, "\"\""), offsets, "byte #");
}

projectread readproject(const std::vector<std::string>& files, int pictures, int chroma, const std::string& dir) {
  projectread r;
  const std::string project = dir + "/damaged.d2v";
  test::writed2v(project, files, 16, "25000 (25/1)", "0,0,0,0", pictures);
  if (mpgload("DGDecode.dll") != 0) {
    r.opening = "cannot load the project decoder";
    return r;
  }
  srcvideo v;
  if (const int st = mpgopen(project, v); st != 0) {
    r.opening = "open " + std::to_string(st) + ": " + normalised(mpgerror());
  } else {
    r.frames = v.frames;
    r.warning = normalised(mpgwarning());
    const std::size_t luma = static_cast<std::size_t>(v.width) * static_cast<std::size_t>(v.height);
    const std::size_t chromasize = chroma == 422 ? luma / 2 : luma / 4;
    for (int k = 0; k < v.frames; ++k) {
      std::vector<uint8_t> planes(luma + 2 * chromasize, 0);
      const int st = mpggetframe(k, planes.data(), planes.data() + luma, planes.data() + luma + chromasize,
                                 chroma == 422 ? mpgout422 : mpgout420);
      r.status.push_back(st);
      r.why.push_back(st != 0 ? normalised(mpgerror()) : std::string());
      r.pictures.push_back(std::move(planes));
    }
    mpgclose();
  }
  mpgfree();
  std::remove(project.c_str());
  return r;
}

// How a split project reads differently from the one-file project; empty when it reads the same.
std::string differences(const projectread& one, const projectread& split) {
  if (split.opening != one.opening) return " opens \"" + split.opening + "\", one file \"" + one.opening + "\"";
  if (split.frames != one.frames)
    return " " + std::to_string(split.frames) + " frames, one file " + std::to_string(one.frames);
  std::string t;
  if (split.warning != one.warning) t = " warns \"" + split.warning + "\", one file \"" + one.warning + "\";";
  int bad = 0;
  for (std::size_t k = 0; k < one.status.size() && bad < 3; ++k) {
    const std::string n = " frame " + std::to_string(k);
    if (split.status[k] != one.status[k])
      t += n + " status " + std::to_string(split.status[k]) + (split.why[k].empty() ? "" : " (" + split.why[k] + ")") +
           ", one file " + std::to_string(one.status[k]) + (one.why[k].empty() ? "" : " (" + one.why[k] + ")") + ";";
    else if (split.why[k] != one.why[k])
      t += n + " \"" + split.why[k] + "\", one file \"" + one.why[k] + "\";";
    else if (split.pictures[k] != one.pictures[k])
      t += n + " differs (status " + std::to_string(one.status[k]) + ");";
    else
      continue;
    ++bad;
  }
  return t;
}

// A source damaged at one place, and the damaged bytes' span (empty where bytes were lost: `from`
// is where the bytes after the loss begin).
struct damagedstream {
  std::string what;
  std::vector<char> bytes;
  std::size_t from = 0, to = 0;
};

// The damaged streams of a damage case over a source: one about 40% through it, one about 90%,
// each inside a slice that runs on 60 bytes and more (in a transport stream, one whose bytes 20
// to 26 lie in one packet's payload).
bool makedamage(const std::string& kind, const source& s, const std::vector<std::size_t>& places,
                std::vector<damagedstream>& out) {
  const std::vector<char>& d = s.bytes;
  const int packets = packetsof(d);
  const std::vector<std::size_t> slices = startcodes(d, slicecode);
  for (const std::size_t percent : places) {
    std::size_t x = std::string::npos;
    for (const std::size_t at : slices) {
      if (at < d.size() * percent / 100 || at + 400 > d.size()) continue;
      bool fits = true;
      for (std::size_t i = at + 3; fits && i < at + 60; ++i) fits = !startcodeat(d, i);
      if (fits && packets >= 188) {
        const std::size_t size = static_cast<std::size_t>(packets), payloadend = size == 204 ? 188 : size;
        fits = at / size == (at + 26) / size && (at + 26) % size < payloadend;
      }
      if (fits) {
        x = at;
        break;
      }
    }
    if (x == std::string::npos) continue;  // no slice that fits from there on
    damagedstream e;
    e.bytes = d;
    const std::size_t p = x + 20;
    if (kind == "stray") {
      const char stray[6] = {0, 0, 1, static_cast<char>(0xE0), static_cast<char>(0xFF), static_cast<char>(0xFF)};
      std::copy(std::begin(stray), std::end(stray), e.bytes.begin() + static_cast<std::ptrdiff_t>(p));
      e.from = p;
      e.to = p + 6;
    } else if (kind == "noise") {
      std::mt19937 rng(static_cast<unsigned>(x));
      for (std::size_t i = p; i < p + 300; ++i) e.bytes[i] = static_cast<char>(rng() & 0xFF);
      e.from = p;
      e.to = p + 300;
    } else if (kind == "lost") {
      std::size_t a = p, b = p + 188;
      if (packets >= 188) {
        a = packetstart(d, packets, p);
        b = a + static_cast<std::size_t>(packets);
      } else if (packets == 1) {
        a = packetstart(d, packets, p);
        for (b = p; b < d.size() && !(startcodeat(d, b) && static_cast<uint8_t>(d[b + 3]) == 0xBA);) ++b;
      }
      e.bytes.erase(e.bytes.begin() + static_cast<std::ptrdiff_t>(a), e.bytes.begin() + static_cast<std::ptrdiff_t>(b));
      e.from = e.to = a;
    } else {
      return false;
    }
    e.what = kind + " at byte " + std::to_string(e.from) +
             (kind == "lost" ? " (" + std::to_string(d.size() - e.bytes.size()) + " bytes)" : "");
    out.push_back(std::move(e));
  }
  return !out.empty();
}

// Where a damaged stream of `size` bytes is split: every cut from 8 bytes before to 8 after each
// end of the damage and through it every 37 bytes; the damage in a small last file and in a small
// middle file; a tiny last file; `seeds` projects of 6 files cut at random, one cut within 64 bytes
// before the damage.
std::vector<std::vector<std::size_t>> damagecuts(std::size_t size, std::size_t from, std::size_t to, unsigned seeds) {
  std::vector<std::vector<std::size_t>> out;
  auto add = [&](std::vector<std::size_t> cuts) {
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // An offset before the stream's start has wrapped round: beyond its end too.
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [size](std::size_t c) { return c == 0 || c >= size; }), cuts.end());
    if (!cuts.empty() && std::find(out.begin(), out.end(), cuts) == out.end()) out.push_back(cuts);
  };
  for (std::size_t d = 0; d <= 16; ++d) {
    add({from - 8 + d});
    add({to - 8 + d});
  }
  for (std::size_t k = from + 37; k < to; k += 37) add({k});
  for (const std::size_t k : {16, 64, 188, 512, 2048, 8192}) {
    add({from - k});
    add({from - k, to + k});
  }
  for (const std::size_t k : {1, 2, 5, 100}) add({from - 8, size - k});
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> cuts = {from - 1 - rng() % 64};
    while (cuts.size() < 5) cuts.push_back(1 + rng() % (size - 1));
    add(cuts);
  }
  return out;
}

// Runs a damage case over a source; the failed projects' count, or -1 for a case that does not fit.
int rundamage(const std::string& text, const source& s, int jobs, int& projects) {
  const std::size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
  const std::string kind = text.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
  const std::size_t c3 = c2 == std::string::npos ? c2 : text.find(':', c2 + 1);
  const unsigned seeds = c2 == std::string::npos ? 3 : static_cast<unsigned>(std::strtoul(text.c_str() + c2 + 1, nullptr, 10));
  std::vector<std::size_t> places;
  if (c3 == std::string::npos) places = {40, 90};
  else if (!numbers(text.substr(c3 + 1), places) || places.back() >= 100) return -1;
  std::vector<damagedstream> streams;
  if (!makedamage(kind, s, places, streams)) return -1;
  const test::tempdir tmp;
  const int chroma = s.frames.front().chroma;
  // The project lists the pictures of the intact stream, as one indexed before the damage.
  const int pictures = test::codedpictures({s.path});
  int failed = 0;
  for (const damagedstream& e : streams) {
    const std::string whole = tmp.file("whole" + s.ext);
    if (!writebytes(whole, e.bytes.data(), e.bytes.size())) return -1;
    const projectread one = readproject({whole}, pictures, chroma, tmp.path());
    std::remove(whole.c_str());
    int damaged = 0;
    for (const int st : one.status) damaged += st != 0;
    std::printf("%s %s: one file %s%d frames, %d not sound%s\n", s.path.c_str(), e.what.c_str(),
                one.opening.empty() ? "" : ("(" + one.opening + ") ").c_str(), one.frames, damaged,
                one.warning.empty() ? "" : (", \"" + one.warning + "\"").c_str());
    std::fflush(stdout);
    const std::vector<std::vector<std::size_t>> cuts = damagecuts(e.bytes.size(), e.from, e.to, seeds);
    failed += sweep(
        cuts.size(), jobs,
        [&](std::size_t k, const std::string& dir) {
          std::vector<std::string> files;
          std::size_t from = 0;
          std::vector<std::size_t> ends = cuts[k];
          ends.push_back(e.bytes.size());
          for (const std::size_t to : ends) {
            files.push_back(dir + "/d" + std::to_string(files.size()) + s.ext);
            if (!writebytes(files.back(), e.bytes.data() + from, to - from)) return std::string("cannot write the pieces");
            from = to;
          }
          const std::string fault = differences(one, readproject(files, pictures, chroma, dir));
          for (const std::string& f : files) std::remove(f.c_str());
          return fault;
        },
        [&](std::size_t k) { return s.path + " damage " + e.what + ":" + describe(cuts[k], e.bytes.size()); });
    projects += static_cast<int>(cuts.size());
  }
  return failed;
}

int main(int argc, char** argv) {
  if ((argc == 6 || argc == 7) && std::string(argv[1]) == "--fields")
    return test::writefieldstream(argv[2], std::atoi(argv[3]), 128, 96, std::atoi(argv[4]), std::atoi(argv[5]),
                                  argc == 7 && std::string(argv[6]) == "i")
               ? 0
               : 2;
  bool full = false;
  int jobs = 1;
  std::string bin = OSTREL_BIN_DIR;
  std::vector<std::string> paths, cases;
  bool incases = false;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--") incases = true;
    else if (a == "-f") full = true;
    else if (a == "-v") verbose = true;
    else if (a == "-j" && k + 1 < argc) jobs = std::max(1, std::atoi(argv[++k]));
    else if (a == "-L" && k + 1 < argc) bin = argv[++k];
    else (incases ? cases : paths).push_back(a);
  }
  if (paths.empty() || cases.empty()) {
    std::fprintf(stderr, "usage: splitsweep [-f] [-v] [-j jobs] [-L folder] source... -- case...\n");
    return 2;
  }
  // The project decoder from the program folder named, else from this build's.
  if (bin.empty() || bin[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 2;
    bin = std::string(cwd) + "/" + bin;
  }
  framesrcdir(bin);
  if (mpgload("DGDecode.dll") != 0) {
    std::fprintf(stderr, "cannot load the project decoder from %s\n", bin.c_str());
    return 2;
  }
  mpgfree();
  av_log_set_level(AV_LOG_QUIET);  // the reference decodes' own complaints
  std::vector<source> sources;
  for (const std::string& path : paths) {
    source s;
    s.path = path;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    s.ext = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot);
    s.bytes = readbytes(path);
    s.frames = test::decodeall(path);
    if (s.bytes.empty() || s.frames.empty()) {
      std::fprintf(stderr, "%s: cannot read or decode\n", path.c_str());
      return 2;
    }
    sources.push_back(std::move(s));
  }
  int projects = 0, failed = 0;
  for (const std::string& text : cases) {
    if (chainkind(text)) {
      std::vector<chainproject> ps;
      if (!makechain(text, sources, ps)) {
        std::fprintf(stderr, "bad case %s\n", text.c_str());
        return 2;
      }
      decodecache cache;
      failed += sweep(
          ps.size(), jobs,
          [&](std::size_t k, const std::string& dir) { return checkchain(sources, ps[k], cache, dir); },
          [&](std::size_t k) {
            return text.substr(0, text.find(':', 5)) + ":" + ps[k].what + ":" + describechain(sources, ps[k]);
          });
      projects += static_cast<int>(ps.size());
      continue;
    }
    if (text.rfind("join:", 0) == 0) {
      std::string kind;
      std::vector<joinproject> js;
      if (!makejoin(text, sources, kind, js)) {
        std::fprintf(stderr, "bad case %s\n", text.c_str());
        return 2;
      }
      failed += sweep(
          js.size(), jobs, [&](std::size_t k, const std::string& dir) { return checkjoin(sources, kind, js[k], full, dir); },
          [&](std::size_t k) {
            return sources[js[k].a].path + " + " + sources[js[k].b].path + " " + kind + " " + std::to_string(js[k].n) +
                   (kind == "gop" || kind == "pic" || kind == "seq" ? " (byte " + std::to_string(js[k].at) + ")" : "");
          });
      projects += static_cast<int>(js.size());
      continue;
    }
    for (const source& s : sources) {
      if (text.rfind("damage:", 0) == 0) {
        const int bad = rundamage(text, s, jobs, projects);
        if (bad < 0) {
          std::fprintf(stderr, "%s: case %s does not fit it\n", s.path.c_str(), text.c_str());
          return 2;
        }
        failed += bad;
        continue;
      }
      if (editkind(text)) {
        const int bad = runedits(text, s, projects);
        if (bad < 0) {
          std::fprintf(stderr, "%s: case %s does not fit it\n", s.path.c_str(), text.c_str());
          return 2;
        }
        failed += bad;
        continue;
      }
      sweepcase c;
      if (!makecase(text, s.bytes, c)) {
        std::fprintf(stderr, "bad case %s\n", text.c_str());
        return 2;
      }
      failed += sweep(
          c.cuts.size(), jobs, [&](std::size_t k, const std::string& dir) { return checkone(s, c.cuts[k], c.noext, full, dir); },
          [&](std::size_t k) { return s.path + " " + text + ":" + describe(c.cuts[k], s.bytes.size()); });
      projects += static_cast<int>(c.cuts.size());
    }
  }
  std::printf("%d projects, %d failed\n", projects, failed);
  return failed ? 1 : 0;
}
