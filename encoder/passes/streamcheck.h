// What the written stream keeps of what its headers declare: a model of the decoder buffer of the
// declared size, filled at the declared bitrate, run over every picture written (ISO/IEC 13818-2
// Annex C, variable-bitrate form), and at the end of the pass the WARNING notes of the run where
// the stream breaks the declared rate or buffer, or the limits of its MPEG level.
//
// Both run on the stage thread of the pass that writes the stream.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "encoder/core/encrun.h"
#include "encoder/ipcoding/picjob.h"

namespace ostrel {

// The declared buffer's size in bits (vbv_buffer_size_value x 16384) and the bits entering it per
// picture period (bit_rate_value x 400 / frame rate), from the header values.
int64_t declaredbuffer(const hdrvals& hv);
int64_t declaredperiod(const hdrvals& hv, double fps);

// The model over a written GOP: `headerbits` leave with the first picture, then each picture's
// coded bits, in coding order (`jobs`, their contexts' sizes). A picture that finds fewer bits
// than it takes counts as an underflow; the decoder then waits for the missing bits, so the model
// goes on from an empty buffer.
void declaredgop(encrun& run, int64_t headerbits, std::span<const picjob> jobs);

// The end of a pass that wrote the stream: a WARNING note for an average bitrate above the
// declared one (or the level's), a declared rate or buffer above the level's, and pictures that
// underflow the declared buffer, each with its figures.
void streamnotes(encrun& run);

// Adds a note for the end of the run.
void addnote(encrun& run, bool error, std::string text);

}  // namespace ostrel
