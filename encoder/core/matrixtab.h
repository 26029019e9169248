// The built-in quantiser matrix pairs, chosen by matrix id (the encoder's *MATRIX and -matrix).
// Weights in raster order (element 8v + u for vertical frequency v and horizontal frequency u);
// every intra matrix has 8 as its DC weight and every weight lies in 8..144. The pairs are the ones
// the front-end's Matrix page offers under the same names, except that the encoder keeps its own
// "qvlow" pair and gives "owl1", "owl2" and "owl3" one shared intra matrix (19 at row 3, column 8).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ostrel {

using qweights = std::array<uint8_t, 64>;

// The default intra matrix of ISO/IEC 13818-2.
inline constexpr qweights isointra = {{
      8,  16,  19,  22,  26,  27,  29,  34,
     16,  16,  22,  24,  27,  29,  34,  37,
     19,  22,  26,  27,  29,  34,  34,  38,
     22,  22,  26,  27,  29,  34,  37,  40,
     22,  26,  27,  29,  32,  35,  40,  48,
     26,  27,  29,  32,  35,  40,  48,  58,
     26,  27,  29,  34,  38,  46,  56,  69,
     27,  29,  35,  38,  46,  56,  69,  83,
}};

// The default non-intra matrix of ISO/IEC 13818-2: all 16.
inline constexpr qweights isointer = [] {
  // Value-initialisation zeroes all 64 weights before fill sets each to 16; calling fill inside an
  // immediately invoked lambda lets the table be built as a constant expression (std::array::fill
  // is constexpr from C++20 on). Pairs 15 "owl3" and 99 "mpegstd" take this matrix as their
  // non-intra half.
  qweights w{};
  w.fill(16);
  return w;
}();

// The non-intra matrix of "mpeg" (id 1), also the settings' default custom non-intra matrix.
inline constexpr qweights inter_mpeg = {{
     16,  17,  18,  19,  20,  21,  22,  23,
     17,  18,  19,  20,  21,  22,  23,  24,
     18,  19,  20,  21,  22,  23,  24,  25,
     19,  20,  21,  22,  23,  24,  26,  27,
     20,  21,  22,  23,  25,  26,  27,  28,
     21,  22,  23,  24,  26,  27,  28,  30,
     22,  23,  24,  26,  27,  28,  30,  31,
     23,  24,  25,  27,  28,  30,  31,  33,
}};

// Intra half of pair 18 "rivelo3", paired with inter_rivelo3. Its rows and columns match (element
// 8v + u equals element 8u + v), so row 2 and column 2 both read 10, 10, 12, 15, 17, 19, 20, 20.
inline constexpr qweights intra_rivelo3 = {{
      8,  10,  10,  12,  13,  15,  16,  20,
     10,  10,  12,  15,  17,  19,  20,  20,
     10,  12,  15,  17,  19,  20,  20,  23,
     12,  15,  17,  19,  20,  20,  25,  25,
     13,  17,  19,  20,  23,  25,  25,  27,
     15,  19,  20,  23,  25,  27,  27,  30,
     16,  20,  20,  25,  25,  27,  30,  35,
     20,  20,  23,  25,  27,  30,  35,  45,
}};

// Intra half of pair 2 "qv". Element 8v + u, traced once: v = 1, u = 2 is index 10, the weight 16
// in the second row.
inline constexpr qweights intra_qv = {{
      8,   9,  13,  20,  23,  27,  29,  34,
      9,  11,  16,  23,  26,  29,  34,  39,
     12,  16,  21,  25,  28,  33,  39,  45,
     15,  20,  25,  28,  33,  38,  44,  52,
     19,  24,  28,  33,  38,  43,  51,  60,
     23,  27,  32,  38,  42,  49,  58,  68,
     27,  31,  37,  42,  48,  57,  67,  77,
     30,  36,  41,  47,  55,  65,  76,  87,
}};

// Intra half of pair 3 "notch" only; pair 6 "lute1" takes isointra as its intra half while sharing
// the notch non-intra matrix.
inline constexpr qweights intra_notch = {{
      8,   9,  12,  22,  26,  27,  29,  34,
      9,  10,  14,  26,  27,  29,  34,  37,
     12,  14,  18,  27,  29,  34,  37,  38,
     22,  26,  27,  31,  36,  37,  38,  40,
     26,  27,  29,  36,  39,  38,  40,  48,
     27,  29,  34,  37,  38,  40,  48,  58,
     29,  34,  37,  38,  40,  48,  58,  69,
     34,  37,  38,  40,  48,  58,  69,  79,
}};

// Intra half of pair 4 "qlb". Its first two rows equal those of isointra; it first differs at
// index 22 (37 against 34).
inline constexpr qweights intra_qlb = {{
      8,  16,  19,  22,  26,  27,  29,  34,
     16,  16,  22,  24,  27,  29,  34,  37,
     19,  22,  26,  27,  29,  34,  37,  39,
     22,  22,  26,  27,  29,  34,  38,  42,
     22,  26,  27,  29,  32,  36,  40,  50,
     26,  27,  29,  32,  36,  40,  50,  61,
     26,  27,  29,  35,  40,  50,  59,  75,
     27,  29,  35,  40,  50,  59,  75,  89,
}};

// Intra half of pair 5 "timbr1cd", paired with inter_timbr1cd.
inline constexpr qweights intra_timbr1cd = {{
      8,  16,  20,  23,  27,  30,  32,  34,
     16,  16,  23,  24,  29,  31,  34,  38,
     20,  23,  27,  28,  30,  35,  38,  40,
     23,  24,  28,  29,  35,  39,  40,  44,
     27,  29,  30,  35,  39,  42,  45,  50,
     30,  31,  35,  39,  42,  46,  54,  59,
     32,  34,  38,  40,  45,  54,  62,  72,
     34,  38,  40,  44,  50,  59,  72,  84,
}};

// Intra half of pair 7 "hvsgood". It matches intra_hvsbetter in every element but index 59 (row 8,
// column 4: 26 here, 36 there).
inline constexpr qweights intra_hvsgood = {{
      8,  16,  16,  16,  17,  18,  21,  24,
     16,  16,  16,  16,  17,  19,  22,  25,
     16,  16,  17,  18,  20,  22,  25,  29,
     16,  16,  18,  21,  24,  27,  31,  36,
     17,  17,  20,  24,  30,  35,  41,  47,
     18,  19,  22,  27,  35,  44,  54,  65,
     21,  22,  25,  31,  41,  54,  70,  88,
     24,  25,  29,  26,  47,  65,  88, 115,
}};

// Intra half of both pair 8 "hvsbetter" and pair 9 "hvsbest", which differ only in their non-intra
// matrices.
inline constexpr qweights intra_hvsbetter = {{
      8,  16,  16,  16,  17,  18,  21,  24,
     16,  16,  16,  16,  17,  19,  22,  25,
     16,  16,  17,  18,  20,  22,  25,  29,
     16,  16,  18,  21,  24,  27,  31,  36,
     17,  17,  20,  24,  30,  35,  41,  47,
     18,  19,  22,  27,  35,  44,  54,  65,
     21,  22,  25,  31,  41,  54,  70,  88,
     24,  25,  29,  36,  47,  65,  88, 115,
}};

// Intra half of pair 10 "elmmat6". Its first row equals that of isointra; later rows stay at or
// below 62.
inline constexpr qweights intra_elmmat6 = {{
      8,  16,  19,  22,  26,  27,  29,  34,
     16,  16,  22,  24,  27,  29,  34,  35,
     19,  22,  26,  27,  29,  34,  35,  38,
     22,  22,  26,  27,  29,  34,  35,  40,
     22,  26,  27,  29,  32,  35,  40,  48,
     26,  27,  29,  32,  35,  40,  48,  50,
     26,  27,  29,  35,  40,  48,  50,  60,
     27,  29,  35,  40,  48,  50,  60,  62,
}};

// Intra half of pair 11 "elmmat7", paired with inter_elmmat7; its largest weight is 94, at index
// 63.
inline constexpr qweights intra_elmmat7 = {{
      8,  16,  19,  22,  26,  28,  32,  38,
     16,  16,  22,  24,  28,  32,  38,  44,
     19,  22,  26,  28,  32,  38,  44,  48,
     22,  22,  26,  32,  38,  44,  48,  54,
     22,  26,  32,  38,  44,  48,  54,  64,
     26,  32,  38,  44,  48,  54,  64,  74,
     32,  38,  44,  48,  54,  64,  74,  84,
     38,  44,  48,  54,  64,  74,  84,  94,
}};

// Intra half of pair 12 "qvlow", the pair the encoder keeps apart from the front-end's. It reaches
// the 144 ceiling at indices 55, 62 and 63.
inline constexpr qweights intra_qvlow = {{
      8,  17,  25,  35,  47,  62,  79,  99,
     17,  20,  27,  37,  49,  64,  81, 100,
     25,  27,  33,  42,  54,  68,  85, 105,
     35,  37,  42,  51,  62,  76,  93, 112,
     47,  49,  54,  62,  73,  87, 103, 122,
     62,  64,  68,  76,  87, 100, 116, 135,
     79,  81,  85,  93, 103, 116, 132, 144,
     99, 100, 105, 112, 122, 135, 144, 144,
}};

// The single intra matrix of pairs 13, 14 and 15 ("owl1" to "owl3"); the three differ only in
// their non-intra halves.
inline constexpr qweights intra_owl = {{
      8,   8,   9,  11,  13,  13,  14,  17,
      8,   8,  11,  12,  13,  14,  17,  18,
      9,  11,  13,  13,  14,  17,  17,  19,
     11,  11,  13,  13,  13,  17,  18,  20,
     11,  13,  13,  13,  16,  17,  20,  24,
     13,  13,  13,  16,  17,  20,  24,  29,
     13,  12,  13,  17,  19,  23,  28,  34,
     12,  13,  17,  19,  23,  28,  34,  41,
}};

// Intra half of pair 16 "rivelo1". Several high-frequency entries carry the same weight, 94, from
// index 23 onwards.
inline constexpr qweights intra_rivelo1 = {{
      8,   8,   8,   9,  11,  13,  14,  17,
      8,   8,   9,  11,  13,  13,  14,  17,
      8,   8,  11,  12,  13,  14,  17,  94,
      9,  11,  13,  13,  14,  17,  17,  94,
     11,  11,  13,  13,  14,  17,  94,  94,
     13,  13,  14,  16,  17,  20,  94,  94,
     13,  13,  14,  17,  94,  94,  94,  94,
     13,  14,  17,  94,  94,  94,  94,  94,
}};

// Intra half of pair 17 "rivelo2". Apart from the DC weight, each entry depends only on u + v:
// indices 1 and 8 (sum 1) are both 12, and index 63 (sum 14) is 127. inter_rivelo2 is identical
// except for element 0.
inline constexpr qweights intra_rivelo2 = {{
      8,  12,  13,  14,  15,  16,  19,  22,
     12,  13,  14,  15,  16,  19,  22,  26,
     13,  14,  15,  16,  19,  22,  26,  32,
     14,  15,  16,  19,  22,  26,  32,  41,
     15,  16,  19,  22,  26,  32,  41,  53,
     16,  19,  22,  26,  32,  41,  53,  70,
     19,  22,  26,  32,  41,  53,  70,  94,
     22,  26,  32,  41,  53,  70,  94, 127,
}};

// Non-intra half of pair 2 "qv"; like the other non-intra matrices it starts at 16 in element 0.
inline constexpr qweights inter_qv = {{
     16,  16,  18,  20,  22,  24,  27,  30,
     16,  17,  19,  22,  24,  27,  30,  34,
     18,  19,  22,  24,  27,  30,  34,  39,
     20,  22,  24,  27,  30,  34,  39,  45,
     22,  24,  27,  30,  34,  39,  45,  52,
     24,  27,  30,  34,  39,  45,  52,  60,
     27,  30,  34,  39,  45,  52,  60,  69,
     30,  34,  39,  45,  52,  60,  69,  79,
}};

// Non-intra half shared by pair 3 "notch" and pair 6 "lute1".
inline constexpr qweights inter_notch = {{
     16,  18,  20,  22,  24,  26,  28,  30,
     18,  20,  22,  24,  26,  28,  30,  32,
     20,  22,  24,  26,  28,  30,  32,  34,
     22,  24,  26,  30,  32,  32,  34,  36,
     24,  26,  28,  32,  34,  34,  36,  38,
     26,  28,  30,  32,  34,  36,  38,  40,
     28,  30,  32,  34,  36,  38,  42,  42,
     30,  32,  34,  36,  38,  40,  42,  44,
}};

// Non-intra half of pair 4 "qlb"; its first row is that of inter_mpeg.
inline constexpr qweights inter_qlb = {{
     16,  17,  18,  19,  20,  21,  22,  23,
     17,  18,  19,  20,  21,  22,  23,  25,
     18,  19,  20,  21,  22,  23,  24,  26,
     19,  20,  21,  22,  23,  24,  26,  28,
     20,  21,  22,  23,  25,  26,  28,  29,
     21,  22,  23,  24,  26,  28,  29,  31,
     22,  23,  24,  26,  28,  29,  31,  34,
     23,  24,  25,  28,  29,  31,  34,  38,
}};

// Non-intra half of pair 5 "timbr1cd"; element 0 is 17 and index 63 is 124.
inline constexpr qweights inter_timbr1cd = {{
     17,  19,  21,  23,  25,  27,  29,  31,
     19,  21,  23,  25,  27,  28,  29,  33,
     21,  23,  25,  27,  29,  30,  32,  37,
     23,  25,  27,  30,  31,  34,  40,  45,
     25,  27,  29,  31,  38,  46,  54,  60,
     27,  28,  30,  34,  46,  58,  72,  74,
     29,  29,  32,  40,  54,  72,  90, 100,
     31,  33,  37,  45,  60,  74, 100, 124,
}};

// Non-intra half of pair 7 "hvsgood": 20 at element 0, rising to the 144 ceiling at index 63.
inline constexpr qweights inter_hvsgood = {{
     20,  20,  20,  20,  21,  23,  26,  30,
     20,  20,  20,  20,  22,  24,  27,  32,
     20,  20,  21,  22,  24,  27,  31,  36,
     20,  20,  22,  26,  30,  34,  38,  44,
     21,  22,  24,  30,  37,  44,  51,  59,
     23,  24,  27,  34,  44,  56,  68,  81,
     26,  27,  31,  38,  51,  68,  88, 109,
     30,  32,  36,  44,  59,  81, 109, 144,
}};

// Non-intra half of pair 8 "hvsbetter": 19 at element 0, 137 at index 63.
inline constexpr qweights inter_hvsbetter = {{
     19,  19,  19,  19,  20,  22,  25,  29,
     19,  19,  19,  19,  20,  23,  26,  30,
     19,  19,  20,  21,  23,  26,  29,  34,
     19,  19,  21,  25,  28,  32,  37,  42,
     20,  20,  23,  28,  35,  42,  48,  56,
     22,  23,  26,  32,  42,  53,  64,  77,
     25,  25,  29,  37,  48,  64,  83, 104,
     29,  30,  34,  42,  56,  77, 104, 137,
}};

// Non-intra half of pair 9 "hvsbest": 18 at element 0, 129 at index 63, each entry at or below the
// same entry of inter_hvsbetter.
inline constexpr qweights inter_hvsbest = {{
     18,  18,  18,  18,  19,  21,  23,  27,
     18,  18,  18,  18,  19,  21,  24,  29,
     18,  18,  19,  20,  22,  24,  28,  32,
     18,  18,  20,  24,  27,  30,  35,  40,
     19,  19,  22,  27,  33,  39,  46,  53,
     21,  21,  24,  30,  39,  50,  61,  73,
     23,  24,  28,  35,  46,  61,  79,  98,
     27,  29,  32,  40,  53,  73,  98, 129,
}};

// Non-intra half of pair 10 "elmmat6". Each weight depends only on u + v: 16 + 4(u + v) up to 56
// at sum 10, then 58, 60, 62, 62 for sums 11 to 14 (index 63 has sum 14, weight 62).
inline constexpr qweights inter_elmmat6 = {{
     16,  20,  24,  28,  32,  36,  40,  44,
     20,  24,  28,  32,  36,  40,  44,  48,
     24,  28,  32,  36,  40,  44,  48,  52,
     28,  32,  36,  40,  44,  48,  52,  56,
     32,  36,  40,  44,  48,  52,  56,  58,
     36,  40,  44,  48,  52,  56,  58,  60,
     40,  44,  48,  52,  56,  58,  60,  62,
     44,  48,  52,  56,  58,  60,  62,  62,
}};

// Non-intra half of pair 11 "elmmat7"; index 62 and index 63 both hold 99.
inline constexpr qweights inter_elmmat7 = {{
     16,  20,  24,  28,  36,  42,  46,  52,
     20,  24,  28,  36,  42,  46,  52,  58,
     24,  28,  36,  42,  46,  52,  58,  62,
     28,  36,  42,  46,  52,  58,  62,  68,
     36,  42,  46,  52,  58,  62,  68,  78,
     42,  46,  52,  58,  62,  68,  78,  88,
     46,  52,  58,  62,  68,  78,  88,  99,
     52,  58,  62,  68,  78,  88,  99,  99,
}};

// Non-intra half of pair 12 "qvlow": 20 at element 0 and 138 at index 63.
inline constexpr qweights inter_qvlow = {{
     20,  24,  30,  37,  46,  58,  70,  85,
     24,  26,  31,  38,  48,  59,  72,  86,
     30,  31,  36,  43,  51,  62,  75,  90,
     37,  38,  43,  49,  58,  68,  81,  95,
     46,  48,  51,  58,  66,  76,  88, 103,
     58,  59,  62,  68,  76,  86,  98, 112,
     70,  72,  75,  81,  88,  98, 110, 124,
     85,  86,  90,  95, 103, 112, 124, 138,
}};

// Non-intra half of pair 13 "owl1". All its weights lie in 8..11, below the flat 16 of isointer.
inline constexpr qweights inter_owl1 = {{
      8,   8,   8,   9,   9,   9,   9,  10,
      8,   8,   9,   9,   9,   9,  10,  10,
      8,   9,   9,   9,   9,  10,  10,  10,
      9,   9,   9,   9,  10,  10,  10,  10,
      9,   9,   9,  10,  10,  10,  10,  11,
      9,   9,  10,  10,  10,  10,  11,  11,
      9,  10,  10,  10,  10,  11,  11,  11,
     10,  10,  10,  10,  11,  11,  11,  11,
}};

// Non-intra half of pair 14 "owl2"; weights run from 8 to 16, holding 16 across the high-frequency
// corner.
inline constexpr qweights inter_owl2 = {{
      8,   8,   9,  10,  11,  12,  12,  12,
      8,   9,  10,  11,  12,  12,  12,  13,
      9,  10,  11,  12,  12,  12,  13,  14,
     10,  11,  12,  12,  12,  13,  14,  15,
     11,  12,  12,  12,  13,  14,  15,  16,
     12,  12,  12,  13,  14,  15,  16,  16,
     12,  12,  13,  14,  15,  16,  16,  16,
     12,  13,  14,  15,  16,  16,  16,  16,
}};

// Non-intra half of pair 16 "rivelo1"; like intra_rivelo1 it has several entries at 94.
inline constexpr qweights inter_rivelo1 = {{
     12,  12,  13,  14,  15,  16,  22,  26,
     12,  13,  14,  15,  16,  22,  26,  32,
     13,  14,  15,  16,  22,  26,  32,  41,
     14,  15,  16,  22,  26,  32,  41,  53,
     15,  16,  22,  26,  32,  41,  53,  94,
     16,  22,  26,  32,  41,  53,  70,  94,
     22,  26,  32,  41,  53,  70,  94,  94,
     26,  32,  41,  53,  94,  94,  94,  94,
}};

// Non-intra half of pair 17 "rivelo2": intra_rivelo2 with 12 instead of 8 at element 0.
inline constexpr qweights inter_rivelo2 = {{
     12,  12,  13,  14,  15,  16,  19,  22,
     12,  13,  14,  15,  16,  19,  22,  26,
     13,  14,  15,  16,  19,  22,  26,  32,
     14,  15,  16,  19,  22,  26,  32,  41,
     15,  16,  19,  22,  26,  32,  41,  53,
     16,  19,  22,  26,  32,  41,  53,  70,
     19,  22,  26,  32,  41,  53,  70,  94,
     22,  26,  32,  41,  53,  70,  94, 127,
}};

// Non-intra half of pair 18 "rivelo3", paired with intra_rivelo3.
inline constexpr qweights inter_rivelo3 = {{
     12,  14,  17,  18,  19,  20,  24,  28,
     14,  16,  17,  18,  19,  23,  27,  32,
     17,  17,  18,  19,  20,  27,  30,  37,
     18,  18,  19,  20,  27,  30,  35,  37,
     19,  19,  20,  27,  30,  35,  37,  40,
     20,  23,  27,  30,  35,  37,  40,  44,
     24,  27,  30,  35,  37,  40,  40,  44,
     28,  32,  37,  37,  40,  44,  44,  48,
}};

// One built-in pair: its id, its name (the -matrix word, lower case) and its two matrices.
struct matpair {
  // The -matrix id. Ids run 1..18 and then jump to 99, so a pair is found by searching for its id,
  // not by indexing builtinmats.
  int id;
  // Views of string literals, which have static storage, so views returned by matrixname stay
  // valid for the whole program.
  std::string_view name;
  // Points at one of the static tables above. Pairs that share a matrix hold the same pointer, so
  // the shared weights exist once. Every entry of builtinmats sets both pointers.
  const qweights* intra;
  const qweights* inter;
};

// The 19 built-in pairs by id. Ids 8 and 9 share their intra matrix, as do ids 13, 14 and 15; ids 3
// and 6 share their non-intra matrix.
inline constexpr std::array<matpair, 19> builtinmats = {{
    {1, "mpeg", &isointra, &inter_mpeg},
    {2, "qv", &intra_qv, &inter_qv},
    {3, "notch", &intra_notch, &inter_notch},
    {4, "qlb", &intra_qlb, &inter_qlb},
    {5, "timbr1cd", &intra_timbr1cd, &inter_timbr1cd},
    {6, "lute1", &isointra, &inter_notch},
    {7, "hvsgood", &intra_hvsgood, &inter_hvsgood},
    {8, "hvsbetter", &intra_hvsbetter, &inter_hvsbetter},
    {9, "hvsbest", &intra_hvsbetter, &inter_hvsbest},
    {10, "elmmat6", &intra_elmmat6, &inter_elmmat6},
    {11, "elmmat7", &intra_elmmat7, &inter_elmmat7},
    {12, "qvlow", &intra_qvlow, &inter_qvlow},
    {13, "owl1", &intra_owl, &inter_owl1},
    {14, "owl2", &intra_owl, &inter_owl2},
    {15, "owl3", &intra_owl, &isointer},
    {16, "rivelo1", &intra_rivelo1, &inter_rivelo1},
    {17, "rivelo2", &intra_rivelo2, &inter_rivelo2},
    {18, "rivelo3", &intra_rivelo3, &inter_rivelo3},
    {99, "mpegstd", &isointra, &isointer},
}};

// The custom pair of the settings file has id 0 and the name "custom".
inline constexpr int custommatrix = 0;

// The built-in pair of an id; null for the custom id 0 and for ids that name no pair.
constexpr const matpair* builtinmatrix(int id) {
  // Linear search over the 19 entries in id order; being constexpr, it can also pick a pair at
  // compile time.
  for (const matpair& m : builtinmats)
    if (m.id == id) return &m;
  // Reached for 0 (the custom pair has no entry), for negative ids and for gaps such as 19..98, so
  // callers must test the result before using intra or inter.
  return nullptr;
}

// The name of a matrix id ("custom" for 0); empty for ids that name nothing.
constexpr std::string_view matrixname(int id) {
  // Tested before the lookup, because builtinmatrix returns null for the custom id and would
  // otherwise yield an empty name.
  if (id == custommatrix) return "custom";
  const matpair* m = builtinmatrix(id);
  // For an unknown id such as 50, builtinmatrix yields null and the name comes back as an empty
  // view, not "custom".
  return m ? m->name : std::string_view();
}

}  // namespace ostrel
