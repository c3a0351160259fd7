#include "platform/qt/QtWorkspace.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace lumapad {

QtWorkspace::QtWorkspace(InstanceLauncher launchNewInstance)
    : launchNewInstance_(std::move(launchNewInstance)) {}

void QtWorkspace::open(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtWorkspace::startApplication(const QStringList& command, const QString& workingDirectory) {
    if (command.isEmpty()) {
        return;
    }
    // Detached: the application outlives the program, which neither waits for it nor keeps
    // its output.
    QProcess::startDetached(command.constFirst(), command.mid(1), workingDirectory);
}

std::optional<QString> QtWorkspace::launchNewInstance(const QString& /*bundlePath*/,
                                                      const QString& executablePath) {
    if (!launchNewInstance_) {
        return QStringLiteral("No way to start a new instance is available.");
    }
    return launchNewInstance_(executablePath);
}

}  // namespace lumapad
