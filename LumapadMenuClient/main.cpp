// Program entry: the command line first (before there is a display), then the desktop, one
// delegate, the event loop.

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "platform/linux/DescriptorLimit.h"
#include "platform/linux/LinuxDesktop.h"

namespace {

// The delegate lives for the rest of the process; the exit hook below needs to reach it.
std::shared_ptr<lumapad::AppDelegate> g_delegate;

}  // namespace

int main(int argc, char** argv) {
    if (const auto exitCode = lumapad::answerCommandLine(argc, argv)) {
        return *exitCode;
    }
    // Before the display is opened: with too few descriptors its first window never appears.
    if (const std::optional<QString> problem = lumapad::raiseDescriptorLimit()) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("LumapadMenuClient"));
    QApplication::setOrganizationName(QStringLiteral("Lumapad"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumapad"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orbelin.lumapad.menuclient"));

    lumapad::LinuxDesktop desktop;
    if (const std::optional<int> exitStatus = desktop.claimSingleInstance()) {
        return *exitStatus;
    }
    g_delegate = std::make_shared<lumapad::AppDelegate>(desktop);

    // Every way out runs the termination sequence once: the quit and restart actions and the
    // signals end the loop normally; a lost display connection makes Qt exit() from inside the
    // loop, which only the exit hook sees.
    desktop.onTermination([] { g_delegate->applicationWillTerminate(); });
    std::atexit([] {
        if (g_delegate) {
            g_delegate->applicationWillTerminate();
        }
    });

    QTimer::singleShot(0, &app, [] { g_delegate->applicationDidFinishLaunching(); });
    app.exec();
    // The delegate's fields (tray item, timers, queues) go before the desktop and the
    // application object they live on. The termination sequence has ended every command and
    // closed the worker queue, so this joins threads that are finishing, not waiting.
    g_delegate.reset();
    desktop.releaseSingleInstance();
    return 0;
}
