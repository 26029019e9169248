// The MPEG-2 code tables, typed in the notation of ISO/IEC 13818-2 annex B (bit strings, blanks
// between groups of four) and turned into value-indexed arrays at compile time.
#include "encoder/bitstream/vlctabs.h"

#include <array>
#include <cstddef>

namespace ostrel {
namespace {

// A code from its bit string; blanks are ignored.
consteval vlc bits(const char* s) {
  unsigned code = 0, len = 0;
  for (; *s; ++s) {
    if (*s == ' ') continue;
    if (*s != '0' && *s != '1') throw "a code holds only 0, 1 and blanks";
    code = code << 1 | unsigned(*s - '0');
    ++len;
  }
  if (len == 0 || len > 16) throw "code length out of range";
  return vlc{uint16_t(code), uint8_t(len)};
}

struct keyedcode {
  int key;
  const char* bits;
};

template <std::size_t N, std::size_t M>
consteval std::array<vlc, N> bykey(const keyedcode (&src)[M]) {
  std::array<vlc, N> t{};
  for (const keyedcode& e : src) {
    if (e.key < 0 || std::size_t(e.key) >= N || t[e.key].len != 0) throw "bad or repeated key";
    t[e.key] = bits(e.bits);
  }
  return t;
}

// ---- Table B.1 Variable length codes for macroblock_address_increment.
constexpr keyedcode b1[] = {
    {1, "1"},                {2, "011"},              {3, "010"},
    {4, "0011"},             {5, "0010"},             {6, "0001 1"},
    {7, "0001 0"},           {8, "0000 111"},         {9, "0000 110"},
    {10, "0000 1011"},       {11, "0000 1010"},       {12, "0000 1001"},
    {13, "0000 1000"},       {14, "0000 0111"},       {15, "0000 0110"},
    {16, "0000 0101 11"},    {17, "0000 0101 10"},    {18, "0000 0101 01"},
    {19, "0000 0101 00"},    {20, "0000 0100 11"},    {21, "0000 0100 10"},
    {22, "0000 0100 011"},   {23, "0000 0100 010"},   {24, "0000 0100 001"},
    {25, "0000 0100 000"},   {26, "0000 0011 111"},   {27, "0000 0011 110"},
    {28, "0000 0011 101"},   {29, "0000 0011 100"},   {30, "0000 0011 011"},
    {31, "0000 0011 010"},   {32, "0000 0011 001"},   {33, "0000 0011 000"},
};

// ---- Table B.2 Variable length codes for macroblock_type in I-pictures.
constexpr keyedcode b2[] = {
    {mbintra, "1"},
    {mbquant | mbintra, "01"},
};

// ---- Table B.3 Variable length codes for macroblock_type in P-pictures.
constexpr keyedcode b3[] = {
    {mbforward | mbpattern, "1"},                  // MC, coded
    {mbpattern, "01"},                             // No MC, coded
    {mbforward, "001"},                            // MC, Not Coded
    {mbintra, "0001 1"},                           // Intra
    {mbquant | mbforward | mbpattern, "0001 0"},   // MC, Coded, Quant
    {mbquant | mbpattern, "0000 1"},               // No MC, Coded, Quant
    {mbquant | mbintra, "0000 01"},                // Intra, Quant
};

// ---- Table B.4 Variable length codes for macroblock_type in B-pictures.
constexpr keyedcode b4[] = {
    {mbforward | mbbackward, "10"},                          // Interp, Not Coded
    {mbforward | mbbackward | mbpattern, "11"},              // Interp, Coded
    {mbbackward, "010"},                                     // Bwd, Not Coded
    {mbbackward | mbpattern, "011"},                         // Bwd, Coded
    {mbforward, "0010"},                                     // Fwd, Not Coded
    {mbforward | mbpattern, "0011"},                         // Fwd, Coded
    {mbintra, "0001 1"},                                     // Intra
    {mbquant | mbforward | mbbackward | mbpattern, "0001 0"},  // Interp, Coded, Quant
    {mbquant | mbforward | mbpattern, "0000 11"},            // Fwd, Coded, Quant
    {mbquant | mbbackward | mbpattern, "0000 10"},           // Bwd, Coded, Quant
    {mbquant | mbintra, "0000 01"},                          // Intra, Quant
};

// ---- Table B.9 Variable length codes for coded_block_pattern.
constexpr keyedcode b9[] = {
    {60, "111"},         {4, "1101"},         {8, "1100"},         {16, "1011"},
    {32, "1010"},        {12, "1001 1"},      {48, "1001 0"},      {20, "1000 1"},
    {40, "1000 0"},      {28, "0111 1"},      {44, "0111 0"},      {52, "0110 1"},
    {56, "0110 0"},      {1, "0101 1"},       {61, "0101 0"},      {2, "0100 1"},
    {62, "0100 0"},      {24, "0011 11"},     {36, "0011 10"},     {3, "0011 01"},
    {63, "0011 00"},     {5, "0010 111"},     {9, "0010 110"},     {17, "0010 101"},
    {33, "0010 100"},    {6, "0010 011"},     {10, "0010 010"},    {18, "0010 001"},
    {34, "0010 000"},    {7, "0001 1111"},    {11, "0001 1110"},   {19, "0001 1101"},
    {35, "0001 1100"},   {13, "0001 1011"},   {49, "0001 1010"},   {21, "0001 1001"},
    {41, "0001 1000"},   {14, "0001 0111"},   {50, "0001 0110"},   {22, "0001 0101"},
    {42, "0001 0100"},   {15, "0001 0011"},   {51, "0001 0010"},   {23, "0001 0001"},
    {43, "0001 0000"},   {25, "0000 1111"},   {37, "0000 1110"},   {26, "0000 1101"},
    {38, "0000 1100"},   {29, "0000 1011"},   {45, "0000 1010"},   {53, "0000 1001"},
    {57, "0000 1000"},   {30, "0000 0111"},   {46, "0000 0110"},   {54, "0000 0101"},
    {58, "0000 0100"},   {31, "0000 0011 1"}, {47, "0000 0011 0"}, {55, "0000 0010 1"},
    {59, "0000 0010 0"}, {27, "0000 0001 1"}, {39, "0000 0001 0"}, {0, "0000 0000 1"},
};

// ---- Table B.10 Variable length codes for motion_code, by magnitude (the last bit of the
// standard's codes is the sign, 0 for positive, and is written separately).
constexpr keyedcode b10[] = {
    {0, "1"},             {1, "01"},            {2, "001"},           {3, "0001"},
    {4, "0000 11"},       {5, "0000 101"},      {6, "0000 100"},      {7, "0000 011"},
    {8, "0000 0101 1"},   {9, "0000 0101 0"},   {10, "0000 0100 1"},  {11, "0000 0100 01"},
    {12, "0000 0100 00"}, {13, "0000 0011 11"}, {14, "0000 0011 10"}, {15, "0000 0011 01"},
    {16, "0000 0011 00"},
};

// ---- Table B.12 Variable length codes for dct_dc_size_luminance.
constexpr keyedcode b12[] = {
    {0, "100"},       {1, "00"},        {2, "01"},          {3, "101"},
    {4, "110"},       {5, "1110"},      {6, "1111 0"},      {7, "1111 10"},
    {8, "1111 110"},  {9, "1111 1110"}, {10, "1111 1111 0"}, {11, "1111 1111 1"},
};

// ---- Table B.13 Variable length codes for dct_dc_size_chrominance.
constexpr keyedcode b13[] = {
    {0, "00"},          {1, "01"},           {2, "10"},            {3, "110"},
    {4, "1110"},        {5, "1111 0"},       {6, "1111 10"},       {7, "1111 110"},
    {8, "1111 1110"},   {9, "1111 1111 0"},  {10, "1111 1111 10"}, {11, "1111 1111 11"},
};

// ---- Tables B.14 and B.15, DCT coefficients table zero and table one, in the standard's row
// order, codes without the final sign bit s.
struct runlevelcode {
  int run;
  int level;
  const char* bits;
};

constexpr uint8_t maxlevels[32] = {40, 18, 5, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                   2,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

consteval std::array<uint8_t, 32> runoffsets() {
  std::array<uint8_t, 32> off{};
  int o = 0;
  for (int r = 0; r < 32; ++r) {
    off[r] = uint8_t(o);
    o += maxlevels[r];
  }
  if (o != dctentries) throw "run offsets do not add up";
  return off;
}
constexpr std::array<uint8_t, 32> runoff = runoffsets();

// Table B.14 DCT coefficients table zero (the first-coefficient code 1s of run 0 level 1 and the
// end_of_block 10 are constants of the writers).
constexpr runlevelcode b14[] = {
    {0, 1, "11"},
    {1, 1, "011"},
    {0, 2, "0100"},
    {2, 1, "0101"},
    {0, 3, "0010 1"},
    {3, 1, "0011 1"},
    {4, 1, "0011 0"},
    {1, 2, "0001 10"},
    {5, 1, "0001 11"},
    {6, 1, "0001 01"},
    {7, 1, "0001 00"},
    {0, 4, "0000 110"},
    {2, 2, "0000 100"},
    {8, 1, "0000 111"},
    {9, 1, "0000 101"},
    {0, 5, "0010 0110"},
    {0, 6, "0010 0001"},
    {1, 3, "0010 0101"},
    {3, 2, "0010 0100"},
    {10, 1, "0010 0111"},
    {11, 1, "0010 0011"},
    {12, 1, "0010 0010"},
    {13, 1, "0010 0000"},
    {0, 7, "0000 0010 10"},
    {1, 4, "0000 0011 00"},
    {2, 3, "0000 0010 11"},
    {4, 2, "0000 0011 11"},
    {5, 2, "0000 0010 01"},
    {14, 1, "0000 0011 10"},
    {15, 1, "0000 0011 01"},
    {16, 1, "0000 0010 00"},
    {0, 8, "0000 0001 1101"},
    {0, 9, "0000 0001 1000"},
    {0, 10, "0000 0001 0011"},
    {0, 11, "0000 0001 0000"},
    {1, 5, "0000 0001 1011"},
    {2, 4, "0000 0001 0100"},
    {3, 3, "0000 0001 1100"},
    {4, 3, "0000 0001 0010"},
    {6, 2, "0000 0001 1110"},
    {7, 2, "0000 0001 0101"},
    {8, 2, "0000 0001 0001"},
    {17, 1, "0000 0001 1111"},
    {18, 1, "0000 0001 1010"},
    {19, 1, "0000 0001 1001"},
    {20, 1, "0000 0001 0111"},
    {21, 1, "0000 0001 0110"},
    {0, 12, "0000 0000 1101 0"},
    {0, 13, "0000 0000 1100 1"},
    {0, 14, "0000 0000 1100 0"},
    {0, 15, "0000 0000 1011 1"},
    {1, 6, "0000 0000 1011 0"},
    {1, 7, "0000 0000 1010 1"},
    {2, 5, "0000 0000 1010 0"},
    {3, 4, "0000 0000 1001 1"},
    {5, 3, "0000 0000 1001 0"},
    {9, 2, "0000 0000 1000 1"},
    {10, 2, "0000 0000 1000 0"},
    {22, 1, "0000 0000 1111 1"},
    {23, 1, "0000 0000 1111 0"},
    {24, 1, "0000 0000 1110 1"},
    {25, 1, "0000 0000 1110 0"},
    {26, 1, "0000 0000 1101 1"},
    {0, 16, "0000 0000 0111 11"},
    {0, 17, "0000 0000 0111 10"},
    {0, 18, "0000 0000 0111 01"},
    {0, 19, "0000 0000 0111 00"},
    {0, 20, "0000 0000 0110 11"},
    {0, 21, "0000 0000 0110 10"},
    {0, 22, "0000 0000 0110 01"},
    {0, 23, "0000 0000 0110 00"},
    {0, 24, "0000 0000 0101 11"},
    {0, 25, "0000 0000 0101 10"},
    {0, 26, "0000 0000 0101 01"},
    {0, 27, "0000 0000 0101 00"},
    {0, 28, "0000 0000 0100 11"},
    {0, 29, "0000 0000 0100 10"},
    {0, 30, "0000 0000 0100 01"},
    {0, 31, "0000 0000 0100 00"},
    {0, 32, "0000 0000 0011 000"},
    {0, 33, "0000 0000 0010 111"},
    {0, 34, "0000 0000 0010 110"},
    {0, 35, "0000 0000 0010 101"},
    {0, 36, "0000 0000 0010 100"},
    {0, 37, "0000 0000 0010 011"},
    {0, 38, "0000 0000 0010 010"},
    {0, 39, "0000 0000 0010 001"},
    {0, 40, "0000 0000 0010 000"},
    {1, 8, "0000 0000 0011 111"},
    {1, 9, "0000 0000 0011 110"},
    {1, 10, "0000 0000 0011 101"},
    {1, 11, "0000 0000 0011 100"},
    {1, 12, "0000 0000 0011 011"},
    {1, 13, "0000 0000 0011 010"},
    {1, 14, "0000 0000 0011 001"},
    {1, 15, "0000 0000 0001 0011"},
    {1, 16, "0000 0000 0001 0010"},
    {1, 17, "0000 0000 0001 0001"},
    {1, 18, "0000 0000 0001 0000"},
    {6, 3, "0000 0000 0001 0100"},
    {11, 2, "0000 0000 0001 1010"},
    {12, 2, "0000 0000 0001 1001"},
    {13, 2, "0000 0000 0001 1000"},
    {14, 2, "0000 0000 0001 0111"},
    {15, 2, "0000 0000 0001 0110"},
    {16, 2, "0000 0000 0001 0101"},
    {27, 1, "0000 0000 0001 1111"},
    {28, 1, "0000 0000 0001 1110"},
    {29, 1, "0000 0000 0001 1101"},
    {30, 1, "0000 0000 0001 1100"},
    {31, 1, "0000 0000 0001 1011"},
};

// Table B.15 DCT coefficients table one: the rows whose codes differ from table zero. Every other
// pair (run 0 levels 16-40, run 1 levels 6-18, and the long codes of the higher runs) has the same
// code in both tables. End_of_block 0110 is a constant of the writers.
constexpr runlevelcode b15own[] = {
    {0, 1, "10"},
    {1, 1, "010"},
    {0, 2, "110"},
    {2, 1, "0010 1"},
    {0, 3, "0111"},
    {4, 1, "0001 10"},
    {1, 2, "0011 0"},
    {6, 1, "0000 110"},
    {7, 1, "0000 100"},
    {0, 4, "1110 0"},
    {2, 2, "0000 111"},
    {8, 1, "0000 101"},
    {9, 1, "1111 000"},
    {0, 5, "1110 1"},
    {0, 6, "0001 01"},
    {1, 3, "1111 001"},
    {3, 2, "0010 0110"},
    {10, 1, "1111 010"},
    {11, 1, "0010 0001"},
    {12, 1, "0010 0101"},
    {13, 1, "0010 0100"},
    {0, 7, "0001 00"},
    {1, 4, "0010 0111"},
    {2, 3, "1111 1100"},
    {4, 2, "1111 1101"},
    {5, 2, "0000 0010 0"},
    {14, 1, "0000 0010 1"},
    {15, 1, "0000 0011 1"},
    {16, 1, "0000 0011 01"},
    {0, 8, "1111 011"},
    {0, 9, "1111 100"},
    {0, 10, "0010 0011"},
    {0, 11, "0010 0010"},
    {1, 5, "0010 0000"},
    {2, 4, "0000 0011 00"},
    {0, 12, "1111 1010"},
    {0, 13, "1111 1011"},
    {0, 14, "1111 1110"},
    {0, 15, "1111 1111"},
};

// Rows of (run, level, code) written over `base` in the value-indexed layout, each pair once.
template <std::size_t M>
consteval std::array<vlc, dctentries> withrows(std::array<vlc, dctentries> base,
                                               const runlevelcode (&src)[M]) {
  std::array<bool, dctentries> seen{};
  for (const runlevelcode& e : src) {
    if (e.run < 0 || e.run > 31 || e.level < 1 || e.level > maxlevels[e.run]) throw "bad pair";
    const int i = runoff[e.run] + e.level - 1;
    if (seen[i]) throw "repeated pair";
    seen[i] = true;
    base[i] = bits(e.bits);
  }
  return base;
}

// Table zero lists every pair of the layout.
static_assert(std::size(b14) == dctentries);
constexpr std::array<vlc, dctentries> tablezero = withrows({}, b14);

}  // namespace

constexpr std::array<vlc, 34> addrinctab = bykey<34>(b1);
constexpr std::array<std::array<vlc, 32>, 3> mbtypetab{bykey<32>(b2), bykey<32>(b3), bykey<32>(b4)};
constexpr std::array<vlc, 64> cbptab = bykey<64>(b9);
constexpr std::array<vlc, 17> motioncodetab = bykey<17>(b10);
constexpr std::array<vlc, 12> dcsizelumtab = bykey<12>(b12);
constexpr std::array<vlc, 12> dcsizechromtab = bykey<12>(b13);
constexpr std::array<uint8_t, 32> dctmaxlevel = std::to_array(maxlevels);
constexpr std::array<uint8_t, 32> dctrunoff = runoff;
constexpr std::array<std::array<vlc, dctentries>, 2> dcttab{tablezero, withrows(tablezero, b15own)};

// The default intra_quantiser_matrix, raster order.
constexpr std::array<uint8_t, 64> defintramatrix{
    8,  16, 19, 22, 26, 27, 29, 34,
    16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48,
    26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69,
    27, 29, 35, 38, 46, 56, 69, 83};

}  // namespace ostrel
