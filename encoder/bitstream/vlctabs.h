// The MPEG-2 variable-length code tables by value (ISO/IEC 13818-2 annex B), the two coefficient
// scan orders as the block writers walk them and the default intra quantiser matrix. Writers, bit
// counters and the picture coders share these tables; each exists once, in vlctabs.cpp, except the
// scans, which are the ones of quantmats.h in another form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encoder/core/quantmats.h"

namespace ostrel {

// One code: `len` bits, right-aligned in `code`. len 0 marks a value the table has no code for.
struct vlc {
  uint16_t code;
  uint8_t len;
};

// Table B.1 macroblock_address_increment, indexed by the increment 1..33 (entry 0 unused).
extern const std::array<vlc, 34> addrinctab;
inline constexpr vlc mbescape{0x008, 11};  // macroblock_escape 0000 0001 000

// macroblock_type bits, the index of the three macroblock_type tables.
enum mbtypebits : uint8_t {
  mbquant = 16,     // macroblock_quant
  mbforward = 8,    // macroblock_motion_forward
  mbbackward = 4,   // macroblock_motion_backward
  mbpattern = 2,    // macroblock_pattern
  mbintra = 1,      // macroblock_intra
};

// Tables B.2 (I pictures), B.3 (P pictures), B.4 (B pictures), indexed by picture_coding_type - 1
// and the macroblock_type bits; len 0 for combinations the picture type has no code for.
extern const std::array<std::array<vlc, 32>, 3> mbtypetab;

// Table B.9 coded_block_pattern, indexed by the pattern 0..63 (bit 5 is block 0).
extern const std::array<vlc, 64> cbptab;

// Table B.10 motion_code, indexed by abs(motion_code) 0..16; the sign bit follows separately.
extern const std::array<vlc, 17> motioncodetab;

// Tables B.12 dct_dc_size_luminance and B.13 dct_dc_size_chrominance, indexed by the size 0..11.
extern const std::array<vlc, 12> dcsizelumtab;
extern const std::array<vlc, 12> dcsizechromtab;

// Tables B.14 (table zero) and B.15 (table one) of DCT coefficients, codes without their sign
// bit. Both tables code the same (run, level) pairs: run 0 up to level 40, run 1 up to 18, run 2
// up to 5, run 3 up to 4, runs 4-6 up to 3, runs 7-16 up to 2, runs 17-31 level 1. The entry of
// (run, level) is dcttab[t][dctrunoff[run] + level - 1] when level <= dctmaxlevel[run].
inline constexpr int dctentries = 111;
extern const std::array<uint8_t, 32> dctmaxlevel;
extern const std::array<uint8_t, 32> dctrunoff;
extern const std::array<std::array<vlc, dctentries>, 2> dcttab;
inline constexpr vlc dcteob[2]{{0x2, 2}, {0x6, 4}};  // end_of_block: 10 (B.14), 0110 (B.15)
inline constexpr vlc dctescape{0x01, 6};             // escape 0000 01, then run (6) and level (12)
// The first coefficient of a non-intra block with run 0 and level +-1 is coded 1s (B.14 note).
inline constexpr int dctfirstlen = 1;

// The zigzag and alternate scans of quantmats.h (ISO/IEC 13818-2 figures 7-2 and 7-3) with 0-based
// elements: element k is the raster index (8v + u) of the k-th coefficient in scan order.
constexpr std::array<uint8_t, 64> rasterscan(const std::array<int16_t, 64>& scan) {
  std::array<uint8_t, 64> r{};
  for (int k = 0; k < 64; ++k) r[std::size_t(k)] = uint8_t(scan[std::size_t(k)] - 1);
  return r;
}
inline constexpr std::array<uint8_t, 64> zigzagraster = rasterscan(zigzagscan);
inline constexpr std::array<uint8_t, 64> alternateraster = rasterscan(alternatescan);

// A scan both ways: raster[k] is the raster index of scan position k, position[i] the scan
// position of raster index i.
struct scanorder {
  std::array<uint8_t, 64> raster;
  std::array<uint8_t, 64> position;
};
constexpr scanorder scanorderof(const std::array<uint8_t, 64>& raster) {
  scanorder s{raster, {}};
  for (int k = 0; k < 64; ++k) s.position[raster[std::size_t(k)]] = uint8_t(k);
  return s;
}
inline constexpr scanorder zigzagorder = scanorderof(zigzagraster);
inline constexpr scanorder alternateorder = scanorderof(alternateraster);

// The default intra quantiser matrix of ISO/IEC 13818-2, raster order. The default non-intra
// matrix is 16 everywhere.
extern const std::array<uint8_t, 64> defintramatrix;

}  // namespace ostrel
