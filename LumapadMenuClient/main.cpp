// Program entry: builds the desktop adapter, constructs the one delegate, and runs the event
// loop. The command line is answered first, before there is a display.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QIcon>
#include <QTimer>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "monitor/ShellRunner.h"
#include "platform/linux/DBusNotifier.h"
#include "platform/linux/DBusPowerHolds.h"
#include "platform/linux/LaunchNewInstance.h"
#include "platform/linux/NetlinkPathMonitor.h"
#include "platform/linux/QuitSignals.h"
#include "platform/linux/SingleInstance.h"
#include "platform/qt/QtPlatform.h"

namespace {

// The old instance's backend stop takes at most 8 s (plus the runner's grace); a restarted
// instance waits this long for it before its own start-up.
const double kHandoverWaitSeconds = 15.0;

// The delegate lives for the rest of the process; the exit hook below needs to reach it.
std::shared_ptr<lumapad::AppDelegate> g_delegate;

// Tells the user that this second launch ends at once. Waits briefly for the server so the
// message is not lost when the process exits right after.
void notifyAlreadyRunning() {
    const QString title = QStringLiteral("Lumapad 已在執行");
    const QString body = QStringLiteral("Lumapad 菜單欄已經在系統匣中執行，不會再開啟第二個。");
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify << QStringLiteral("Lumapad") << 0u << QStringLiteral("LumapadMacClient") << title << body
           << QStringList() << QVariantMap() << -1;
    QDBusConnection::sessionBus().call(notify, QDBus::Block, 2000);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto exitCode = lumapad::answerCommandLine(argc, argv)) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LumapadMenuClient"));
    QApplication::setOrganizationName(QStringLiteral("Lumapad"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumapad"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orbelin.lumapad.menuclient"));

    lumapad::SingleInstance instance;
    if (instance.acquire(kHandoverWaitSeconds) ==
        lumapad::SingleInstance::Outcome::anotherRunning) {
        notifyAlreadyRunning();
        return 0;
    }

    lumapad::ShellRunner runner;
    lumapad::QtPlatform* trayPlatform = nullptr;
    lumapad::DBusNotifier notifier([&trayPlatform](const QString& title, const QString& body) {
        if (trayPlatform) {
            trayPlatform->showTrayMessage(title, body);
        }
    });
    lumapad::DBusPowerHolds powerHolds;
    lumapad::QtPlatform platform(
        notifier, powerHolds, [] { return std::make_unique<lumapad::NetlinkPathMonitor>(); },
        [](const QString& bundle, const QString& executable) {
            // The successor waits for this instance's termination instead of leaving at once.
            lumapad::SingleInstance::noteHandover();
            std::optional<QString> error = lumapad::launchNewInstance(bundle, executable);
            if (error) {
                lumapad::SingleInstance::clearHandover();
            }
            return error;
        },
        runner);
    trayPlatform = &platform;
    // The window icon matters only once a window opens, so it is loaded after start-up rather
    // than on the way to the tray icon. Small sizes only: X11 copies every size of it into a
    // property of each window (the tray icon's too), and the 512-pixel drawing alone would cost
    // a megabyte per window.
    QTimer::singleShot(1000, &app, [&platform] {
        QIcon windowIcon;
        for (int size : {16, 22, 24, 32, 48, 64}) {
            if (auto path = platform.bundle().pathForResource(
                    QStringLiteral("icons/hicolor/%1x%1/apps/LumapadMacClient").arg(size),
                    QStringLiteral("png"))) {
                windowIcon.addFile(*path, QSize(size, size));
            }
        }
        if (!windowIcon.isNull()) {
            QApplication::setWindowIcon(windowIcon);
        }
    });

    g_delegate = std::make_shared<lumapad::AppDelegate>(platform);

    // Every way out runs the termination sequence once: the quit and restart actions and the
    // signals end the loop normally (aboutToQuit); a lost display connection makes Qt exit() from
    // inside the loop, which only the exit hook sees.
    lumapad::QuitSignals quitSignals;
    QObject::connect(&quitSignals, &lumapad::QuitSignals::quitRequested,
                     [&platform] { platform.mainQueue().terminate(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&instance] {
        g_delegate->applicationWillTerminate();
        instance.release();
    });
    std::atexit([] {
        if (g_delegate) {
            g_delegate->applicationWillTerminate();
        }
    });

    QTimer::singleShot(0, &app, [] { g_delegate->applicationDidFinishLaunching(); });
    app.exec();
    // The delegate's fields (tray item, timers, queues) go before the platform and the
    // application object they live on.
    g_delegate.reset();
    return 0;
}
