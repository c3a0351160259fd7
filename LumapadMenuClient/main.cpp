// Program entry: the command line first (before there is a display), then the desktop, one
// delegate, the event loop.

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/Translations.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/session/DescriptorLimit.h"
#include "platform/qt/QtInstalledFiles.h"

namespace {

// The delegate lives for the rest of the process; the exit hook below needs to reach it.
std::shared_ptr<lumapad::AppDelegate> g_delegate;

// The desktop's language, for the application object now running: the catalogs lie beside the
// program's artwork.
void installDesktopLanguage() {
    const lumapad::QtInstalledFiles files(QCoreApplication::applicationFilePath());
    lumapad::installTranslations(
        lumapad::chooseTranslations(lumapad::languageEnvironmentOfProcess()),
        [&files](const QString& catalog) {
            return files.findResource(catalog, QStringLiteral("qm"));
        });
}

// The command line is answered, and a descriptor limit too low for the program is told, before
// the display is opened (with too few descriptors its first window never appears). Their texts
// are translated all the same, by a plain core application that is gone before the QApplication
// comes.
std::optional<int> answerBeforeTheDisplay(int argc, char** argv) {
    int coreArgc = 1;
    QCoreApplication core(coreArgc, argv);
    installDesktopLanguage();
    if (const auto exitCode = lumapad::answerCommandLine(argc, argv)) {
        return *exitCode;
    }
    if (const std::optional<QString> problem = lumapad::raiseDescriptorLimit()) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> exitCode = answerBeforeTheDisplay(argc, argv)) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    // The application name is the class of every window's WM_CLASS (the desktop entry's
    // StartupWMClass), which shells show where they match no desktop entry; the desktop file
    // name goes out as _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE, by which GNOME and
    // Plasma find the installed entry. The preferences keep their own path.
    QApplication::setApplicationName(QStringLiteral("Lumapad"));
    QApplication::setOrganizationName(QStringLiteral("Lumapad"));
    QApplication::setApplicationDisplayName(QStringLiteral("Lumapad"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orbelin.lumapad.menuclient"));
    installDesktopLanguage();

    lumapad::LinuxDesktop desktop;
    if (const std::optional<int> exitStatus = desktop.claimSingleInstance()) {
        return *exitStatus;
    }
    g_delegate = std::make_shared<lumapad::AppDelegate>(desktop);

    // Every way out runs the termination sequence once: the quit and restart actions and the
    // signals end the loop normally; a lost display connection makes Qt exit() from inside the
    // loop, which only the exit hook sees.
    desktop.onTermination([] { g_delegate->terminate(); });
    std::atexit([] {
        if (g_delegate) {
            g_delegate->terminate();
        }
    });

    QTimer::singleShot(0, &app, [] { g_delegate->start(); });
    app.exec();
    // The delegate's fields (tray item, timers, queues) go before the desktop and the
    // application object they live on. The termination sequence has ended every command and
    // closed the worker queue, so this joins threads that are finishing, not waiting.
    g_delegate.reset();
    desktop.releaseSingleInstance();
    return 0;
}
