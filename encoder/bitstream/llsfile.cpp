#include "encoder/bitstream/llsfile.h"

#include <cassert>
#include <span>
#include <string_view>

#include "encoder/core/fatalio.h"

namespace ostrel {

namespace {

constexpr std::string_view writeerror = " can't write to lossless file, aborting...";
constexpr std::string_view readerror = " can't read from lossless file, aborting...";

bool fail(llsrecords& lls, std::string_view text) {
  if (!lls.failed) {
    fatalfileerror(lls.run, text);
    lls.failed = true;
  }
  return false;
}

file& llsunit(llsrecords& lls) { return lls.run.files[encunit::lossless]; }

// Moves the window once the cursor has passed the first record's end (a test on bytes): a read
// then never starts beyond byte 65536 and its four-byte load stays inside the window.
void refill(llsrecords& lls) {
  if (lls.cur.byte <= llsreclen) return;
  if (!lls.in.advance(llsunit(lls))) {
    fail(lls, readerror);
    return;
  }
  lls.cur.byte -= llsreclen;
}

uint32_t take(llsrecords& lls, int n) {
  const uint32_t v = getbits(n, lls.cur);
  refill(lls);
  return v;
}

}  // namespace

llsrecords::llsrecords(encrun& r) : run(r) {}

void llsstartpass(llsrecords& lls, uint8_t* framebuf) {
  lls.out.reset();
  lls.cur = {framebuf, 0, 0};
  lls.failed = false;
}

bool llswrite(llsrecords& lls, bool final) {
  if (lls.failed) return false;
  if (final) return lls.out.finishtwice(llsunit(lls)) || fail(lls, writeerror);
  const int32_t n = lls.cur.byte + (lls.cur.bit != 0 ? 1 : 0);
  if (n == 0) return true;
  assert(lls.cur.buf != nullptr);
  const std::span<const uint8_t> frame(lls.cur.buf, static_cast<std::size_t>(n));
  return lls.out.put(llsunit(lls), frame) || fail(lls, writeerror);
}

bool llsprime(llsrecords& lls) {
  lls.out.reset();
  lls.failed = false;
  lls.cur = {lls.in.data(), 0, 0};
  return lls.in.prime(llsunit(lls)) || fail(lls, readerror);
}

uint32_t llsgetbits(llsrecords& lls, int n) {
  assert(n >= 1 && n <= 32);
  if (lls.failed) return 0;
  if (n + lls.cur.bit <= 32) return take(lls, n);
  const uint32_t high = take(lls, 16);
  const uint32_t low = lls.failed ? 0 : take(lls, n - 16);
  return lls.failed ? 0 : high << (n - 16) | low;
}

void llsskip(llsrecords& lls, int n) {
  assert(n >= 0);
  // At most 32 bits a step, so that the window keeps up with the cursor.
  for (; n > 0 && !lls.failed; n -= 32) {
    skipbits(n < 32 ? n : 32, lls.cur);
    refill(lls);
  }
}

void llsalign(llsrecords& lls) {
  if (lls.cur.bit != 0) llsskip(lls, 8 - lls.cur.bit);
}

}  // namespace ostrel
