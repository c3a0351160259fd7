#pragma once

#include <QString>
#include <optional>

namespace lumapad {

// Starts `executablePath` as a new, detached instance of the program: no arguments, the same
// environment, its own session, /dev/null for the standard streams and no other inherited
// descriptor. Returns the system's error text when it cannot be started.
std::optional<QString> launchNewInstance(const QString& executablePath);

}  // namespace lumapad
