#include "platform/linux/TrayHostDetection.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <memory>
#include <optional>

namespace lumapad {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kGnomeShell = QStringLiteral("org.gnome.Shell");
// The bus daemon answers at once; the bound only keeps a broken one from holding the item.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

void identifyTrayHost(const QDBusConnection& bus, QObject* context,
                      std::function<void(TrayHost)> done) {
    // GNOME Shell's AppIndicator extension is the watcher inside the shell's own process: the
    // process owning the watcher also owns org.gnome.Shell.
    struct Answers {
        std::optional<uint> watcher;
        std::optional<uint> shell;
        int count = 0;
        std::function<void(TrayHost)> done;
    };
    auto answers = std::make_shared<Answers>();
    answers->done = std::move(done);
    for (const QString& name : {kWatcher, kGnomeShell}) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
        message << name;
        auto* call = new QDBusPendingCallWatcher(bus.asyncCall(message, kAnswerTimeoutMs), context);
        const bool isWatcher = name == kWatcher;
        QObject::connect(call, &QDBusPendingCallWatcher::finished, context,
                         [answers, isWatcher](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isValid()) {
                                 (isWatcher ? answers->watcher : answers->shell) = reply.value();
                             }
                             if (++answers->count < 2) {
                                 return;
                             }
                             const bool gnome = answers->watcher && answers->shell &&
                                                *answers->watcher == *answers->shell;
                             answers->done(gnome ? TrayHost::gnomeShell : TrayHost::other);
                         });
    }
}

}  // namespace lumapad
