// The bit cursor of every bit writer and reader of the encoder: a byte buffer written most
// significant bit first and the two positions in it. The record lives here because the picture
// contexts of the run's memory keep their cursors in it; the bit writers and readers themselves
// are the bitstream layer's (encoder/bitstream/bits.h).
#pragma once

#include <cstdint>

namespace ostrel {

struct bitpos {
  uint8_t* buf = nullptr;  // the stream's bytes
  int32_t bit = 0;         // bits already used in the current byte, from its top bit, 0..7
  int32_t byte = 0;        // offset of the current byte from the start of the buffer
};

}  // namespace ostrel
