#pragma once

#include <functional>

#include "ports/Platform.h"

namespace lumapad {

class QtLauncher final : public Launcher {
  public:
    using InstanceLauncher = std::function<std::optional<QString>(const QString& executablePath)>;

    explicit QtLauncher(InstanceLauncher launchNewInstance);

    // The desktop's handler for the file (xdg-open, or the portal in a sandbox), started
    // detached; whether it works is not known here and not reported.
    void open(const QString& path) override;
    void startApplication(const QStringList& command, const QString& workingDirectory) override;
    std::optional<QString> launchNewInstance(const QString& applicationFolder,
                                             const QString& executablePath) override;

  private:
    InstanceLauncher launchNewInstance_;
};

}  // namespace lumapad
