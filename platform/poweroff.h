// Powering the machine off after an encode, when the user asked for it.
#pragma once

#include <functional>

namespace ostrel {

// Asks the system to power off the ordinary way ("systemctl poweroff", started without a shell
// from its fixed path), so that other programs are closed as at any shutdown and none is forced.
// Returns without waiting for the shutdown itself: true when the system took the request, false
// when it refused it (no privilege, no systemctl).
bool poweroff();

// Replaces what poweroff() does (tests record the request instead); an empty function restores
// the real one.
void setpoweroff(std::function<bool()> fn);

}  // namespace ostrel
