#pragma once

// Opening files with their application; starting the program again.

#include <QString>
#include <QStringList>
#include <optional>

namespace lumapad {

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Opens a file or folder with its default application. Never blocks; failures are silent.
    virtual void open(const QString& path) = 0;
    // Starts an application's program (`command`: the program, then its arguments) detached, in
    // `workingDirectory` when one is given, as the desktop would from its menu. Never blocks;
    // failures are silent.
    virtual void startApplication(const QStringList& command, const QString& workingDirectory) = 0;
    // Starts a new instance of the program, detached. Returns the error text on failure. The
    // executable is started; `applicationFolder` is for a desktop that starts a program by its
    // application folder (macOS opens the bundle), and Linux does not need it.
    virtual std::optional<QString> launchNewInstance(const QString& applicationFolder,
                                                     const QString& executablePath) = 0;
};

}  // namespace lumapad
