#include "platform/linux/desktop/DesktopColorScheme.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace lumapad {

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// A gsettings answer is one short line; more is not an answer.
constexpr qint64 kMostOutput = 256;

// The color-scheme value: an unsigned 32-bit 0, 1 or 2, inside one variant (ReadOne, the
// signal) or two (Read).
std::optional<uint> schemeValue(QVariant value) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    if (value.metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    const uint scheme = value.toUInt();
    return scheme <= 2 ? std::optional<uint>(scheme) : std::nullopt;
}

}  // namespace

// Hands the portal's SettingChanged on: QtDBus delivers a bus signal only to a slot of a
// QObject.
class PortalSignals final : public QObject {
    Q_OBJECT
  public:
    explicit PortalSignals(std::function<void(const QDBusMessage&)> received)
        : received_(std::move(received)) {}

  public Q_SLOTS:
    void received(const QDBusMessage& message) { received_(message); }

  private:
    std::function<void(const QDBusMessage&)> received_;
};

DesktopColorScheme::DesktopColorScheme(Changed changed, QDBusConnection bus,
                                       QProcessEnvironment environment)
    : changed_(std::move(changed)),
      bus_(std::move(bus)),
      environment_(std::move(environment)),
      portalOwner_(bus_, kPortal) {}

DesktopColorScheme::~DesktopColorScheme() = default;

void DesktopColorScheme::start() {
    readGtkSettings();
    if (!bus_.isConnected()) {
        portalDone_ = true;
        decide();
        return;
    }
    // From any sender, sorted out by the portal's owner when it comes: a match on the
    // well-known name would have QtDBus ask the bus for its owner, a blocking call.
    signals_ = std::make_unique<PortalSignals>(
        [this](const QDBusMessage& message) { settingChanged(message); });
    bus_.connect(QString(), kPortalPath, kSettings, QStringLiteral("SettingChanged"),
                 signals_.get(), SLOT(received(QDBusMessage)));
    readPortal(QStringLiteral("ReadOne"));
}

void DesktopColorScheme::readPortal(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kSettings, method);
    call << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerTimeoutMs), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [this, method](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         portalAnswered(finished->reply(), method);
                     });
}

void DesktopColorScheme::portalAnswered(const QDBusMessage& reply, const QString& method) {
    if (reply.type() == QDBusMessage::ErrorMessage && method == QLatin1String("ReadOne") &&
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        readPortal(QStringLiteral("Read"));  // a portal from before ReadOne (version 2)
        return;
    }
    if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("v") &&
        !settings_.portal) {
        settings_.portal = schemeValue(reply.arguments().constFirst());
    }
    portalDone_ = true;
    decide();
}

void DesktopColorScheme::settingChanged(const QDBusMessage& message) {
    const QString owner = portalOwner_.owner();
    if (owner.isEmpty() || message.service() != owner ||
        message.signature() != QLatin1String("ssv")) {
        return;
    }
    const QList<QVariant> arguments = message.arguments();
    if (arguments.at(0).toString() != kNamespace || arguments.at(1).toString() != kKey) {
        return;
    }
    const std::optional<uint> scheme = schemeValue(arguments.at(2));
    if (!scheme) {
        return;
    }
    settings_.portal = scheme;
    portalDone_ = true;
    decide();
}

void DesktopColorScheme::readGtkSettings() {
    settings_.gtkThemeVariable = environment_.value(QStringLiteral("GTK_THEME"));
    // Found on the environment's own PATH, as a shell would.
    const QString gsettings = QStandardPaths::findExecutable(
        QStringLiteral("gsettings"),
        environment_.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    if (gsettings.isEmpty()) {
        gtkDone_ = true;  // no GNOME settings here
        decide();
        return;
    }
    struct Key {
        const char* name;
        QString ColorSchemeSettings::*field;
    };
    static const Key keys[] = {{"color-scheme", &ColorSchemeSettings::gnomeColorScheme},
                               {"gtk-theme", &ColorSchemeSettings::gtkTheme}};
    auto unanswered = std::make_shared<int>(int(std::size(keys)));
    for (const Key& key : keys) {
        auto* process = new QProcess(&context_);
        process->setProcessEnvironment(environment_);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        const auto done = [this, process, unanswered, field = key.field](bool answered) {
            if (process->property("done").toBool()) {
                return;
            }
            process->setProperty("done", true);
            if (answered && process->exitStatus() == QProcess::NormalExit &&
                process->exitCode() == 0) {
                settings_.*field = QString::fromUtf8(process->read(kMostOutput)).trimmed();
            }
            process->deleteLater();
            if (--*unanswered == 0) {
                gtkDone_ = true;
                decide();
            }
        };
        QObject::connect(process, &QProcess::finished, &context_, [done] { done(true); });
        QObject::connect(process, &QProcess::errorOccurred, &context_,
                         [process, done](QProcess::ProcessError error) {
                             // Not found or not started: no GNOME settings here.
                             if (error == QProcess::FailedToStart) {
                                 done(false);
                             } else if (process->state() == QProcess::NotRunning) {
                                 done(false);
                             }
                         });
        QTimer::singleShot(kAnswerTimeoutMs, process, [process] { process->kill(); });
        process->start(gsettings,
                       {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                        QLatin1String(key.name)});
    }
}

void DesktopColorScheme::decide() {
    // A portal preference settles it at once; otherwise both answers are needed.
    const bool preference = settings_.portal == 1u || settings_.portal == 2u;
    if (!preference && !(portalDone_ && gtkDone_)) {
        return;
    }
    const ColorScheme scheme = colorSchemeFrom(settings_);
    if (told_ == scheme) {
        return;
    }
    told_ = scheme;
    if (changed_) {
        changed_(scheme);
    }
}

}  // namespace lumapad

#include "DesktopColorScheme.moc"
