// The option slots of the command line: what `readargs` (encoder/app/cmdline.h) collects at
// program start and `applyargs` writes over the settings during the set-up. The run keeps them
// from program start to the first pass.
#pragma once

#include <array>
#include <string>

namespace ostrel {

// Slot numbers of the options. Options that share a slot keep the last one given.
enum optslot : int {
  os_input = 1,       // -i
  os_output = 2,      // -o
  os_bitrate = 3,     // -b
  os_maxbitrate = 4,  // -maxbitrate
  os_aspect = 5,      // -aspectratio
  os_goplen = 6,      // -gop, length
  os_gopb = 7,        // -gop, B pictures
  os_profile = 8,     // -profile
  os_scene = 9,       // -scene, -noscene (own word)
  os_interlace = 10,  // -progressive, -interlaced, -dvsource, -nointerlaced (own word)
  os_ini = 11,        // -ini
  os_log = 12,        // -log
  os_tff = 13,        // -tff (own word)
  os_bff = 14,        // -bff (own word)
  os_matrix = 15,     // -matrix
  os_bias = 16,       // -bias
  os_dcprec = 17,     // -dc_prec
  os_first = 18,      // -frames, first frame or "all"
  os_last = 19,       // -frames, last frame
  os_chapter = 20,    // -chapter
  os_cq = 21,         // -cq
  os_cqmax = 22,      // -cq_maxbitrate
  os_pfactor = 23,    // -cq_pfactor
  os_bfactor = 24,    // -cq_bfactor
  os_pulldown = 25,   // -pulldown (own word)
  os_closedgops = 26, // -closedgops (own word)
  os_priority = 27,   // -priority
  os_smp = 28,        // -smp (own word)
  os_nosmp = 29,      // -nosmp (own word)
  os_silent = 30,     // -silent (own word)
  os_b3 = 31,         // -b3 (own word)
  os_wait = 32,       // -wait
  os_shutdown = 33,   // -shutdown (own word)
  os_lossless = 34,   // -lossless (own word)
  os_avsmemory = 36,  // -avsmemory
  os_filesize = 37,   // -filesize
  os_aq = 38,         // -aq
  os_intravlc = 39,   // -intravlc
  os_dzintra = 40,    // -deadzone, intra
  os_dzinter = 41,    // -deadzone, non-intra
  os_minbrfac = 42,   // -minbrfac
  os_db = 43,         // -db
  os_ll = 44,         // -ll
};

// The option slots, from program start to the first pass. A slot holds an option's value word as
// typed (or, for options that stand alone, the option word itself); it is given when it holds a
// character that is not a blank.
struct optslots {
  static constexpr int count = 128;
  std::array<std::string, count + 1> slot;  // by slot number 1..128
  // By slot number: the command line ended where the slot's value word was to come (its option,
  // or the value before it, was the last word), so the slot stays blank; a value word that is
  // empty or blank is not this.
  std::array<bool, count + 1> novalue{};
  int nwords = 0;  // command-line words, the program's own name included

  bool given(int i) const { return slot[i].find_first_not_of(' ') != std::string::npos; }
  // The value with its trailing blanks removed.
  std::string value(int i) const {
    const std::size_t e = slot[i].find_last_not_of(' ');
    return e == std::string::npos ? std::string() : slot[i].substr(0, e + 1);
  }
};

}  // namespace ostrel
