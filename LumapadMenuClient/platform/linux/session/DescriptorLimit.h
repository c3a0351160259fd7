#pragma once

#include <sys/resource.h>

#include <QString>
#include <optional>

namespace lumapad {

// What the program needs at its busiest (the buses, the display, the lock, a dialog, a command in
// flight): every command of the menu works with 28 descriptors; with 24 the settings dialog, and
// with 20 the first window, wait for good inside Qt's X11 code. Twice as many leave room for
// what a desktop adds (accessibility, input methods).
constexpr rlim_t kFewestDescriptors = 64;

// Raises the soft limit on open descriptors to the hard limit (`ulimit -Sn` lowered by a script,
// a service manager's default of 1024 below a higher hard limit). Returns none when the program
// may run, else the message for the user: the hard limit leaves fewer than `fewest`.
std::optional<QString> raiseDescriptorLimit(rlim_t fewest = kFewestDescriptors);

}  // namespace lumapad
