#include "platform/linux/LinuxDesktop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QThreadPool>
#include <QTimer>
#include <cstdio>

#include "platform/linux/network/NetlinkPathMonitor.h"
#include "platform/linux/session/LaunchNewInstance.h"
#include "process/SerialQueue.h"

namespace lumapad {

namespace {

// The old instance's backend stop takes at most 8 s (plus the runner's grace); a restarted
// instance waits this long for it before its own start-up.
const double kHandoverWaitSeconds = 15.0;

// Long enough for a notification server to take the already-running notice before the second
// instance leaves.
const int kNoticeDeliveryMs = 2000;

// The program's icon as a file: the icon theme has no entry for it while it runs from its build
// folder, and a notification server would show a generic icon instead.
QString notificationIcon() {
    const QtInstalledFiles bundle(QCoreApplication::applicationFilePath());
    const std::optional<QString> path = bundle.findResource(
        QStringLiteral("icons/hicolor/64x64/apps/") + applicationIconName, QStringLiteral("png"));
    return path ? *path : applicationIconName;
}

}  // namespace

LinuxDesktop::LinuxDesktop()
    : colorScheme_([](ColorScheme scheme) { applyColorScheme(scheme); }),
      notifier_([this](const QString& title,
                       const QString& body) { statusBar_.showTrayMessage(title, body); },
                QDBusConnection::sessionBus(), notificationIcon()),
      launcher_([this](const QString& executable) { return launchSuccessor(executable); }),
      files_(QCoreApplication::applicationFilePath()) {
    QObject::connect(&quitSignals_, &QuitSignals::quitRequested, &quitSignals_,
                     [this] { mainQueue_.terminate(); });
    colorScheme_.start();
    // QImage and QPainter spread the work on a large picture (the tray icon's theme files, the
    // lamp's pictures) over Qt's global thread pool, whose threads then idle for 30 s after
    // each use, and for good when the icon changes more often than that. Nothing else uses the
    // pool, and such work is rare: its threads end as soon as it is done. (Qt 6.6 and later do
    // this work on a pool of QtGui's own, out of reach of any public interface; its threads end
    // after Qt's 30 s.)
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    // The window icon matters only once a window opens, so it is loaded after start-up rather
    // than on the way to the tray icon. Small sizes only: X11 copies every size of it into a
    // property of each window (the tray icon's too), and the 512-pixel drawing alone would cost
    // a megabyte per window.
    QTimer::singleShot(1000, &quitSignals_, [this] {
        QIcon windowIcon;
        for (int size : {16, 22, 24, 32, 48, 64}) {
            if (auto path = files_.findResource(QStringLiteral("icons/hicolor/%1x%1/apps/%2")
                                                    .arg(size)
                                                    .arg(applicationIconName),
                                                QStringLiteral("png"))) {
                windowIcon.addFile(*path, QSize(size, size));
            }
        }
        if (!windowIcon.isNull()) {
            QApplication::setWindowIcon(windowIcon);
        }
    });
}

LinuxDesktop::~LinuxDesktop() = default;

void LinuxDesktop::releaseSingleInstance() {
    instance_.release();
}

std::unique_ptr<WorkQueue> LinuxDesktop::makeSerialQueue(const QString& label) {
    return std::make_unique<SerialQueue>(label);
}

std::unique_ptr<PathMonitor> LinuxDesktop::makePathMonitor() {
    return std::make_unique<NetlinkPathMonitor>();
}

void LinuxDesktop::keepRunningWithoutWindows() {
    QApplication::setQuitOnLastWindowClosed(false);
}

std::optional<int> LinuxDesktop::claimSingleInstance() {
    switch (instance_.acquire(kHandoverWaitSeconds)) {
        case SingleInstance::Outcome::anotherRunning:
            notifier_.post(
                QCoreApplication::translate("LinuxDesktop", "Lumapad 已在執行"),
                QCoreApplication::translate("LinuxDesktop",
                                            "Lumapad 菜單欄已經在系統匣中執行，不會再開啟第二個。"),
                {});
            notifier_.waitForDelivery(kNoticeDeliveryMs);
            return 0;
        case SingleInstance::Outcome::failed:
            refuseStart();
            return 1;
        default:
            return std::nullopt;
    }
}

void LinuxDesktop::refuseStart() {
    // Without the lock a second instance could not be told apart from the first, and two would
    // fight over the backend: say why and what to do, and leave. Started from the menu or at
    // login, stderr goes nowhere anyone reads, so the user is told where they look: a
    // notification, or a window where no notification server takes it.
    const QString title = QCoreApplication::translate("LinuxDesktop", "Lumapad 無法啟動");
    const QString body =
        QCoreApplication::translate(
            "LinuxDesktop", "無法建立確保只執行一個 Lumapad 的鎖定檔（%1），Lumapad 沒有啟動。")
            .arg(instance_.failure()) +
        u'\n' + instance_.advice();
    std::fprintf(stderr, "%s\n",
                 QCoreApplication::translate("LinuxDesktop", "Lumapad：%1")
                     .arg(body)
                     .toLocal8Bit()
                     .constData());
    notifier_.post(title, body, {});
    notifier_.waitForDelivery(kNoticeDeliveryMs);
    if (notifier_.serverAvailable() != true) {
        dialogs_.runAlert({title,
                           body,
                           AlertStyle::warning,
                           {QCoreApplication::translate("LinuxDesktop", "好")}});
    }
}

void LinuxDesktop::onTermination(std::function<void()> terminate) {
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &quitSignals_,
                     [terminate = std::move(terminate)] { terminate(); });
}

std::optional<QString> LinuxDesktop::launchSuccessor(const QString& executablePath) {
    // The successor waits for this instance's termination instead of leaving at once.
    instance_.noteHandover();
    std::optional<QString> error = launchNewInstance(executablePath);
    if (error) {
        instance_.clearHandover();
    }
    return error;
}

}  // namespace lumapad
