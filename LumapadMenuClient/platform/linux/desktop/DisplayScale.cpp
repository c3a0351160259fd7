#include "platform/linux/desktop/DisplayScale.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <cmath>

namespace lumapad {

namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
// serial, monitors, logical monitors (x, y, scale, transform, primary, monitors, properties),
// properties.
const QString kStateSignature =
    QStringLiteral("ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}");
// More logical monitors than any desktop has; a longer list is read no further.
constexpr int kMaxMonitors = 64;
constexpr double kMaxScale = 8;
// The shell answers at once; the bound only keeps a hung one from holding the question.
constexpr int kAnswerTimeoutMs = 5000;

}  // namespace

// Hands MonitorsChanged on: QtDBus delivers a bus signal only to a slot, and only with the
// slot's signature (none), so a mistyped one never arrives.
class DisplayConfigSignals final : public QObject {
    Q_OBJECT
  public:
    explicit DisplayConfigSignals(std::function<void()> onChanged)
        : onChanged_(std::move(onChanged)) {}

  public Q_SLOTS:
    void monitorsChanged() { onChanged_(); }

  private:
    std::function<void()> onChanged_;
};

double displayConfigScale(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != kStateSignature ||
        reply.arguments().size() != 4) {
        return 0;
    }
    const QDBusArgument monitors = reply.arguments().at(2).value<QDBusArgument>();
    double primary = 0;
    double largest = 0;
    monitors.beginArray();
    for (int count = 0; !monitors.atEnd() && count < kMaxMonitors; ++count) {
        int x = 0;
        int y = 0;
        double scale = 0;
        uint transform = 0;
        bool isPrimary = false;
        monitors.beginStructure();
        monitors >> x >> y >> scale >> transform >> isPrimary;
        monitors.endStructure();  // the rest of the entry is skipped
        if (!std::isfinite(scale) || scale < 1 || scale > kMaxScale) {
            continue;
        }
        largest = std::max(largest, scale);
        if (isPrimary && primary == 0) {
            primary = scale;
        }
    }
    monitors.endArray();
    return primary > 0 ? primary : largest;
}

DisplayScale::DisplayScale(QDBusConnection bus, std::function<void()> changed)
    : bus_(std::move(bus)),
      changed_(std::move(changed)),
      watcher_(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                     [this](const QString&, const QString&, const QString& newOwner) {
                         if (newOwner.isEmpty()) {
                             set(0);
                         } else {
                             ask();
                         }
                     });
    if (!bus_.isConnected()) {
        return;
    }
    signals_ = std::make_unique<DisplayConfigSignals>([this] { ask(); });
    bus_.connect(kService, kPath, kService, QStringLiteral("MonitorsChanged"), signals_.get(),
                 SLOT(monitorsChanged()));
    ask();
}

DisplayScale::~DisplayScale() = default;

void DisplayScale::ask() {
    if (asking_) {
        askAgain_ = true;
        return;
    }
    asking_ = true;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                          QStringLiteral("GetCurrentState"));
    // Asked, never started: a desktop without the service has none to start.
    message.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message, kAnswerTimeoutMs), &context_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                     [this](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answered(finished->reply());
                     });
}

void DisplayScale::answered(const QDBusMessage& reply) {
    asking_ = false;
    set(displayConfigScale(reply));
    if (askAgain_) {
        askAgain_ = false;
        ask();
    }
}

void DisplayScale::set(double scale) {
    if (scale == scale_) {
        return;
    }
    scale_ = scale;
    changed_();
}

}  // namespace lumapad

#include "DisplayScale.moc"
