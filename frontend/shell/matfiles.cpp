/*
 * Reads and writes the Matrix page's custom quantiser pair as a matrix file, choosing binary cqm
 * or text mtx from the file name's last three characters. loadmatrix sends the name to one of the
 * two readers. Each reader fills the caller's pair only once the whole file has been read, and
 * returns a failure text or null; loadmatrix turns that into a filereport. The two savers build
 * the whole file in a string and hand it to savewhole. The guirun wrappers run all this on
 * guipaths::mtxname and the custom pair in guimatrix, and show only failures on the info line.
 */
#include "frontend/shell/matfiles.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "common/text.h"
#include "frontend/shell/guistate.h"
#include "platform/files.h"
#include "platform/textfile.h"

namespace ostrel {

namespace {

constexpr std::size_t pairbytes = 128;
// A written mtx file is two halves of 8 rows at 34 bytes each (32 for the fields, 2 for CR LF),
// plus one empty line: 272 + 2 + 272 = 546 bytes. The 65536-byte cap leaves ample room for wider
// spacing while bounding what load reads.
constexpr std::size_t maxtext = 64u << 10;  // a text pair takes about 600 bytes
constexpr const char* noopen = "error opening matrix file";
constexpr const char* noread = "error reading matrix file";

enum class matkind { none, cqm, mtx };

matkind kindof(const std::string& name) {
  std::string end(rtrim(name));
  // Names shorter than three characters cannot match. No dot is needed: "Acqm" counts as cqm just
  // as "a.CQM  " does after trimming.
  if (end.size() < 3) return matkind::none;
  end.erase(0, end.size() - 3);
  lowcase(end);
  return end == "cqm" ? matkind::cqm : end == "mtx" ? matkind::mtx : matkind::none;
}

// The first 128 bytes of a binary file.
const char* readcqm(const std::string& name, matrix64& intra, matrix64& nonintra) {
  if (!fileexists(name)) return noread;
  std::string why;
  const int fd = openregular(name, why);
  if (fd < 0) return noopen;
  std::array<uint8_t, pairbytes> rec{};
  std::size_t got = 0;
  // Loops because read may return fewer bytes than asked for. An interrupted call is retried; end
  // of file or any other error stops the loop with what was already got.
  while (got < rec.size()) {
    const ssize_t n = ::read(fd, rec.data() + got, rec.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file shorter than 128 bytes leaves the pair untouched, since the pair is only written below.
  if (got < rec.size()) return noread;
  for (std::size_t k = 0; k < 64; ++k) {
    intra[k] = rec[k];
    nonintra[k] = rec[64 + k];
  }
  return nullptr;
}

// 64 intra weights, then 64 non-intra weights from a new line, into holding pairs first.
const char* readmtx(const std::string& name, matrix64& intra, matrix64& nonintra) {
  textlines lines;
  switch (lines.load(name, maxtext)) {
    case textlines::status::missing: return noread;
    case textlines::status::unopened: return noopen;
    case textlines::status::refused: return noread;
    case textlines::status::ok: break;
  }
  const linesource src = lines.source();
  std::array<matrix64, 2> held{};
  for (matrix64& m : held) {
    std::array<listitem, 64> items;
    for (std::size_t k = 0; k < 64; ++k) items[k] = &m[k];
    int given = 0;
    // Both halves must each give exactly 64 integers. A failure returns before the caller's pair
    // is assigned, so a partly valid file changes nothing.
    if (listread(src, items, &given) != liststat::ok || given != 64) return noread;
  }
  intra = held[0];
  nonintra = held[1];
  return nullptr;
}

filereport saved(const std::string& name, const std::string& bytes) {
  return savewhole(name, bytes, " matrix file successfully written", noopen, "error writing matrix file");
}

// Shows a failure's text; true on success.
bool shown(guirun& g, const filereport& r) {
  if (!r.ok) shownotes(g, r);
  return r.ok;
}

}  // namespace

filereport loadmatrix(const std::string& name, matrix64& intra, matrix64& nonintra) {
  filereport r;
  const char* failed = nullptr;
  switch (kindof(name)) {
    case matkind::none: failed = "unknown format matrix file"; break;
    case matkind::cqm: failed = readcqm(name, intra, nonintra); break;
    case matkind::mtx: failed = readmtx(name, intra, nonintra); break;
  }
  // A null text from the reader means success; a non-null one serves as both the failure flag and
  // the message.
  r.ok = failed == nullptr;
  r.say(r.ok ? " matrix file successfully read" : failed);
  return r;
}

filereport savemtx(const std::string& name, const matrix64& intra, const matrix64& nonintra) {
  std::string bytes;
  auto rows = [&bytes](const matrix64& m) {
    for (std::size_t row = 0; row < 8; ++row) {
      // Each weight goes in a four-column field, for example 8 as "   8".
      for (std::size_t col = 0; col < 8; ++col) bytes += numfield(m[8 * row + col], 4);
      bytes += "\r\n";
    }
  };
  rows(intra);
  bytes += "\r\n";
  rows(nonintra);
  return saved(name, bytes);
}

filereport savecqm(const std::string& name, const matrix64& intra, const matrix64& nonintra) {
  std::string bytes(pairbytes, '\0');
  for (std::size_t k = 0; k < 64; ++k) {
    // Only the low 8 bits fit in a byte, so a weight of 300 would be written as 44.
    bytes[k] = static_cast<char>(intra[k] & 0xff);
    bytes[64 + k] = static_cast<char>(nonintra[k] & 0xff);
  }
  return saved(name, bytes);
}

bool readmatrix(guirun& g) {
  // Reads into the custom pair, not the current one; making it current is left to the caller.
  return shown(g, loadmatrix(g.paths.mtxname, g.matrix.custintra, g.matrix.custnonintra));
}

bool writemtx(guirun& g) { return shown(g, savemtx(g.paths.mtxname, g.matrix.custintra, g.matrix.custnonintra)); }

bool writecqm(guirun& g) { return shown(g, savecqm(g.paths.mtxname, g.matrix.custintra, g.matrix.custnonintra)); }

}  // namespace ostrel
