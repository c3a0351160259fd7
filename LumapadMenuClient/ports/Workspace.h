#pragma once

// Opening files with their application; starting the program again.

#include <QString>
#include <optional>

namespace lumapad {

class Workspace {
  public:
    virtual ~Workspace() = default;
    // Opens a file or folder with its default application. Never blocks; failures are silent.
    virtual void open(const QString& path) = 0;
    // Starts a new instance of the program, detached. Returns the error text on failure. A
    // macOS adapter opens the application bundle; on Linux the executable is started, and the
    // bundle path is not needed.
    virtual std::optional<QString> launchNewInstance(const QString& bundlePath,
                                                     const QString& executablePath) = 0;
};

}  // namespace lumapad
