#include "platform/qt/QtWorkspace.h"

#include <QDesktopServices>
#include <QUrl>

namespace lumapad {

QtWorkspace::QtWorkspace(InstanceLauncher launchNewInstance)
    : launchNewInstance_(std::move(launchNewInstance)) {}

void QtWorkspace::open(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::optional<QString> QtWorkspace::launchNewInstance(const QString& /*bundlePath*/,
                                                      const QString& executablePath) {
    if (!launchNewInstance_) {
        return QStringLiteral("No way to start a new instance is available.");
    }
    return launchNewInstance_(executablePath);
}

}  // namespace lumapad
