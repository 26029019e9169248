#include "encoder/bitstream/m2vwrite.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoder/core/encrun.h"
#include "encoder/core/fatalio.h"

namespace ostrel {

namespace {

// A failed write names the output and the system's reason, as the database's does.
std::string writefailed(const encrun& run) {
  const file& out = run.files[encunit::stream];
  const int err = out.error();
  return " can't write to output file " + out.name() + " (" + (err != 0 ? std::strerror(err) : "no reason given") +
         "), aborting...";
}
constexpr const char* growfailed = " can't expand memory for stream buffer, aborting...";
constexpr uint8_t seqendcode[4] = {0x00, 0x00, 0x01, 0xB7};

// The stream buffer of the i-th picture in coding order.
std::span<const uint8_t> picture(const encrun& run, std::span<const int> list,
                                 std::span<const int> trefs, std::size_t i) {
  const int entry = list[i];
  assert(entry >= 1 && static_cast<std::size_t>(entry) <= trefs.size());
  const int slot = trefs[static_cast<std::size_t>(entry - 1)] + 1;
  assert(slot >= 1 && static_cast<std::size_t>(slot) < run.mem.ctx.size());
  const picctx& c = run.mem.ctx[static_cast<std::size_t>(slot)];
  assert(c.streambit == 0 && c.streambyte >= 0 &&
         static_cast<std::size_t>(c.streambyte) <= c.stream.size());
  return {c.stream.data(), static_cast<std::size_t>(c.streambyte)};
}

// A larger `streambuf`: the old one is released first (nothing in it needs keeping).
bool growstreambuf(zvector<uint8_t>& sb, std::size_t need) {
  zvector<uint8_t>().swap(sb);
  try {
    sb.resize(need + streambufheadroom);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

void m2vreset(m2vwriter& w) {
  w.fill = 0;
  w.next = 1;
}

void m2vwrite(encrun& run, const hdrbuf& hb, std::span<const int> list, std::span<const int> trefs,
              bool final) {
  // After a fatal file error the run is ending: nothing more is written (a tail after a failed
  // record would leave a hole in the file) and nothing more is reported.
  if (run.flags.fatalio.load()) return;
  m2vwriter& w = run.m2v;
  file& out = run.files[encunit::stream];

  if (final) {
    uint8_t tail[m2vrecbytes + sizeof seqendcode];
    std::memcpy(tail, w.rec.data(), static_cast<std::size_t>(w.fill));
    std::size_t n = static_cast<std::size_t>(w.fill);
    if (run.flags.seqendcode) {
      std::memcpy(tail + n, seqendcode, sizeof seqendcode);
      n += sizeof seqendcode;
    }
    // The tail goes right after the last whole record, never padded; checked like every write.
    if (n > 0 && !out.writeat((w.next - 1) * m2vrecbytes, {tail, n})) {
      fatalfileerror(run, writefailed(run));
      return;
    }
    if (run.flags.seqendcode) w.streambits += 32;
    return;
  }

  assert(!list.empty() && list.size() <= 36);
  assert(hb.bp.bit == 0);
  const std::size_t head = static_cast<std::size_t>(hb.bp.byte);
  std::size_t need = head;
  for (std::size_t i = 0; i < list.size(); ++i) need += picture(run, list, trefs, i).size();

  zvector<uint8_t>& sb = run.mem.streambuf;
  if (need > sb.size() && !growstreambuf(sb, need)) {
    fatalfileerror(run, growfailed);
    return;
  }
  uint8_t* at = sb.data();
  std::memcpy(at, hb.bytes.data(), head);
  at += head;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::span<const uint8_t> pic = picture(run, list, trefs, i);
    if (!pic.empty()) std::memcpy(at, pic.data(), pic.size());
    at += pic.size();
  }

  for (std::size_t done = 0; done < need;) {
    const std::size_t piece =
        std::min(static_cast<std::size_t>(m2vrecbytes - w.fill), need - done);
    std::memcpy(w.rec.data() + w.fill, sb.data() + done, piece);
    done += piece;
    w.fill += static_cast<int>(piece);
    if (w.fill == m2vrecbytes) {
      if (!out.writerec(w.next, w.rec)) {
        fatalfileerror(run, writefailed(run));
        return;
      }
      ++w.next;
      w.fill = 0;
    }
  }
}

}  // namespace ostrel
