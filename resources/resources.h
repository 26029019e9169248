// The dialog templates built into each program.
#pragma once

#include <span>

#include "platform/dlgtemplate.h"

namespace ostrel {

// The encoder's resources (resources/ostrel/): progress dialog 101.
std::span<const resource> ostrelresources();

// The front-end's resources (resources/pavlune/): main dialog 101 and its pages 103..110.
std::span<const resource> pavluneresources();

}  // namespace ostrel
