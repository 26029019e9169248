// The Settings 1 page (page 104): interlace handling with the field order, chroma downsampling,
// GOP length and B pictures, one-pass constant quantisation with its quantiser, P and B factors
// and the decoder-buffer/maximum-bitrate check, adaptive-quantisation strength and dead zones.
//
// The settings live in the controls; only the quantiser and the two dead-zone values are also
// kept in the state, as the values last accepted, which an unreadable text falls back to.
#pragma once

#include <array>

#include "frontend/shell/guistate.h"

namespace ostrel {

// The P and B factors of the constant quantiser, by the position 1..32 of their up-downs.
inline constexpr std::array<float, 32> cqfactors = {
    0.5f, 0.6f,  0.7f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 1.25f, 1.3f, 1.4f,
    1.5f, 1.6f,  1.7f, 1.8f,  1.9f, 2.0f,  2.2f, 2.4f,  2.6f, 2.8f,  3.0f, 3.2f,  3.4f, 3.6f,  3.8f, 4.0f};

// A quantiser within 1..31: 31 for a value not below 31 (or no number at all), then 1 for a value
// not above 1.
float cqclamp(float q);

// The page's callback for its radios, check boxes, edits, up-downs and slider: each choice is
// explained on the info line and keeps its dependent controls (also on the Main and Settings 2
// pages) enabled or disabled; every call ends by refreshing the settings lists.
void settings1page(guirun& g, dialog& d, int id, dlgevent ev);

// The quantiser edit 1212 lost the focus: its number within 1..31 (the value last accepted when
// it holds none) is kept and shown with three decimals.
void cqeditlost(guirun& g, dialog& d, int id, dlgevent ev);

// The quantiser edit got the focus: the value it shows becomes the one to fall back to, and the
// info line's control is emptied.
void cqeditgot(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
