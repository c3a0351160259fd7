#include "platform/linux/tray/TrayHostDetection.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <memory>
#include <optional>

#include "platform/linux/tray/TrayDBusNames.h"

namespace lumapad {

namespace {

const QString kGnomeShell = QStringLiteral("org.gnome.Shell");
// The AppIndicator extension as Debian packages it, and as extensions.gnome.org has it.
const QString kExtensions[] = {QStringLiteral("ubuntu-appindicators@ubuntu.com"),
                               QStringLiteral("appindicatorsupport@rgcjonas.gmail.com")};
// GNOME Shell's ExtensionState.ENABLED (ACTIVE from GNOME 45 on), sent as a double.
constexpr double kExtensionEnabled = 1;
// The bus daemon answers at once; the bound only keeps a broken one from holding the item.
constexpr int kAnswerTimeoutMs = 5000;

using Done = std::function<void(TrayHost)>;

// Calls `answered` with the reply to `message`, once, unless `context` goes first.
void ask(const QDBusConnection& bus, QObject* context, const QDBusMessage& message,
         std::function<void(const QDBusPendingCall&)> answered) {
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message, kAnswerTimeoutMs), context);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answered(*finished);
                     });
}

bool extensionEnabled(const QDBusPendingCall& call) {
    // GetExtensionInfo answers a{sv}; "state" a double (a number in GJS). An unknown uuid
    // gives an empty map.
    const QDBusPendingReply<QVariantMap> reply = call;
    if (!reply.isValid()) {
        return false;
    }
    const QVariant state = reply.value().value(QStringLiteral("state"));
    return state.metaType() == QMetaType::fromType<double>() &&
           state.toDouble() == kExtensionEnabled;
}

// The second question: whether the shell runs the AppIndicator extension.
void askForExtension(const QDBusConnection& bus, QObject* context, Done done) {
    struct Answers {
        int count = 0;
        bool enabled = false;
        Done done;
    };
    auto answers = std::make_shared<Answers>();
    answers->done = std::move(done);
    for (const QString& uuid : kExtensions) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            kGnomeShell, QStringLiteral("/org/gnome/Shell"),
            QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
        message << uuid;
        ask(bus, context, message, [answers](const QDBusPendingCall& call) {
            answers->enabled = answers->enabled || extensionEnabled(call);
            if (++answers->count == int(std::size(kExtensions))) {
                answers->done(answers->enabled ? TrayHost::gnomeShell : TrayHost::other);
            }
        });
    }
}

}  // namespace

void identifyTrayHost(const QDBusConnection& bus, QObject* context, Done done) {
    // GNOME Shell's AppIndicator extension is the watcher inside the shell's own process: the
    // process owning the watcher also owns org.gnome.Shell. That alone is not enough:
    // gnome-flashback owns both as well, and its Status Notifier applet is a host like any
    // other (it sends Activate, and draws a menu of any height). So the shell is asked, through
    // its extensions interface (which gnome-flashback does not have), whether the extension
    // runs in it.
    struct Answers {
        std::optional<uint> watcher;
        std::optional<uint> shell;
        int count = 0;
        Done done;
    };
    auto answers = std::make_shared<Answers>();
    answers->done = std::move(done);
    QDBusConnection connection = bus;
    for (const QString& name : {trayDBus::watcherService, kGnomeShell}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message << name;
        const bool isWatcher = name == trayDBus::watcherService;
        ask(bus, context, message,
            // Runs only while `context` lives.
            [answers, isWatcher, connection, context](const QDBusPendingCall& call) {
                const QDBusPendingReply<uint> reply = call;
                if (reply.isValid()) {
                    (isWatcher ? answers->watcher : answers->shell) = reply.value();
                }
                if (++answers->count < 2) {
                    return;
                }
                if (answers->watcher && answers->shell && *answers->watcher == *answers->shell) {
                    askForExtension(connection, context, std::move(answers->done));
                } else {
                    answers->done(TrayHost::other);
                }
            });
    }
}

}  // namespace lumapad
