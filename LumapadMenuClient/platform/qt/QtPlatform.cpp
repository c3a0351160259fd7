#include "platform/qt/QtPlatform.h"

#include <QApplication>

#include "base/SerialQueue.h"

namespace lumapad {

QtPlatform::QtPlatform(Notifier& notifier, PowerHolds& powerHolds,
                       PathMonitorFactory makePathMonitor, InstanceLauncher launchNewInstance,
                       CommandRunner& commandRunner)
    : notifier_(notifier),
      powerHolds_(powerHolds),
      commandRunner_(commandRunner),
      makePathMonitor_(std::move(makePathMonitor)),
      workspace_(std::move(launchNewInstance)),
      bundle_(QCoreApplication::applicationFilePath()) {}

QtPlatform::~QtPlatform() = default;

std::unique_ptr<WorkQueue> QtPlatform::makeSerialQueue(const QString& label, QueueQoS) {
    // One thread per queue at the default priority; a user-initiated queue needs no more on a
    // desktop where the jobs mostly wait for child processes.
    return std::make_unique<SerialQueue>(label);
}

std::unique_ptr<PathMonitor> QtPlatform::makePathMonitor() {
    return makePathMonitor_ ? makePathMonitor_() : nullptr;
}

void QtPlatform::setAccessoryActivationPolicy() {
    QApplication::setQuitOnLastWindowClosed(false);
}

bool QtPlatform::showTrayMessage(const QString& title, const QString& body) {
    return statusBar_.showTrayMessage(title, body);
}

}  // namespace lumapad
