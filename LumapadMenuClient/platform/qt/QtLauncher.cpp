#include "platform/qt/QtLauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace lumapad {

QtLauncher::QtLauncher(InstanceLauncher launchNewInstance)
    : launchNewInstance_(std::move(launchNewInstance)) {}

void QtLauncher::open(const QString& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtLauncher::startApplication(const QStringList& command, const QString& workingDirectory) {
    if (command.isEmpty()) {
        return;
    }
    // Detached: the application outlives the program, which neither waits for it nor keeps
    // its output.
    QProcess::startDetached(command.constFirst(), command.mid(1), workingDirectory);
}

std::optional<QString> QtLauncher::launchNewInstance(const QString& /*applicationFolder*/,
                                                     const QString& executablePath) {
    if (!launchNewInstance_) {
        return QStringLiteral("No way to start a new instance is available.");
    }
    return launchNewInstance_(executablePath);
}

}  // namespace lumapad
