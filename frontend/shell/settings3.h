// The Settings 3 page (page 106): the time code of the first picture, the forced processor
// extension, the encoder's priority, the chroma output format, the frame server's memory limit,
// the lossless intermediate file with its estimated size, and the folders of the intermediate
// files.
#pragma once

#include "frontend/shell/guistate.h"

namespace ostrel {

// The page's callback for all its controls; every call ends by refreshing the settings lists.
// A time-code part above its maximum is corrected to the maximum and said so; a negative minute
// (the only part whose edit takes a sign) is refused and the value before shown again.
void settings3page(guirun& g, dialog& d, int id, dlgevent ev);

}  // namespace ostrel
