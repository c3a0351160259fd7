#include "platform/linux/LinuxStatusBar.h"

#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "platform/qt/QtStatusItem.h"
#include "platform/qt/TrayMenu.h"

namespace lumapad {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kGnomeShell = QStringLiteral("org.gnome.Shell");

// GNOME hears of a new image again after 1, 2, 4 and 8 s.
constexpr int kFirstIconRepeatMs = 1000;
constexpr int kIconRepeats = 4;

// How long the first registration with a new watcher waits for it to have a host.
constexpr int kHostWaitMs = 2000;

bool onPlatform(const char* prefix) {
    return QGuiApplication::platformName().startsWith(QLatin1String(prefix));
}

// How much of the screen a menu opened from the top bar may take.
int availableMenuHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().height() : 0;
}

std::vector<qint64> imageKey(const std::optional<Image>& image) {
    std::vector<qint64> key;
    if (image) {
        for (const QImage& representation : image->representations) {
            key.push_back(representation.cacheKey());
        }
    }
    return key;
}

// What the host shows for "no image": a transparent square at 1x and 2x.
std::vector<QImage> emptySquare() {
    std::vector<QImage> images;
    for (int size : {22, 44}) {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        images.push_back(image);
    }
    return images;
}

QDBusPendingCallWatcher* callBus(const QDBusConnection& bus, const QString& method,
                                 const QString& name, QObject* context) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    message << name;
    return new QDBusPendingCallWatcher(bus.asyncCall(message), context);
}

}  // namespace

LinuxStatusItem::LinuxStatusItem(QDBusConnection bus, std::function<void(MenuAction)> onAction,
                                 LinuxStatusBar* bar)
    : bus_(std::move(bus)), onAction_(onAction), bar_(bar) {
    iconRepeat_.setSingleShot(true);
    hostWait_.setSingleShot(true);
    QObject::connect(&hostWait_, &QTimer::timeout, &context_,
                     [this] { hostIsThere(waitingForHost_); });
    QObject::connect(&iconRepeat_, &QTimer::timeout, &context_, [this] {
        if (item_) {
            item_->announceIcon();
        }
        if (++iconRepeats_ < kIconRepeats) {
            iconRepeat_.start(kFirstIconRepeatMs << iconRepeats_);
        }
    });
    if (bus_.isConnected() && bus_.interface()) {
        static int serial = 0;
        // The name the StatusNotifierItem protocol gives items; hosts also take a unique name, but
        // some (older KDE) list only items that own one of these.
        serviceName_ = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                           .arg(QCoreApplication::applicationPid())
                           .arg(++serial);
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcher, bus_,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                         [this](const QString&, const QString&, const QString& newOwner) {
                             watcherChanged(newOwner);
                         });
        watcherSignals_ = std::make_unique<WatcherSignals>(
            [this](const QString& entry) { itemUnregistered(entry); },
            [this] { hostIsThere(waitingForHost_); });
        bus_.connect(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                     QStringLiteral("StatusNotifierItemUnregistered"), watcherSignals_.get(),
                     SLOT(itemUnregistered(QString)));
        bus_.connect(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                     QStringLiteral("StatusNotifierHostRegistered"), watcherSignals_.get(),
                     SLOT(hostRegistered()));
        const QDBusReply<QString> owner = bus_.interface()->serviceOwner(kWatcher);
        watcherChanged(owner.isValid() ? owner.value() : QString());
    } else {
        watcherChanged(QString());
    }
}

LinuxStatusItem::~LinuxStatusItem() {
    if (bar_ && bar_->item_ == this) {
        bar_->item_ = nullptr;
    }
    // The watcher drops the item the moment its name goes; the icon leaves the tray at once,
    // also when the process still has work to do before it exits.
    if (item_) {
        item_->detach();
        menu_->detach();
        bus_.unregisterService(serviceName_);
    }
    dropXEmbed();
}

void LinuxStatusItem::remove() {
    if (removed_) {
        return;
    }
    removed_ = true;
    iconRepeat_.stop();
    hostWait_.stop();
    // No watcher that comes or goes from now on brings an icon back, and replies still on
    // their way are dropped.
    watcher_.reset();
    ++generation_;
    watcherPresent_ = false;
    if (popup_) {
        popup_->menu()->close();
    }
    // The watcher drops the item the moment its name goes.
    if (item_) {
        item_->detach();
        menu_->detach();
        bus_.unregisterService(serviceName_);
        item_.reset();
        menu_.reset();
    }
    if (xembed_) {
        xembed_->remove();
    }
}

void LinuxStatusItem::makeDBusItem() {
    if (item_) {
        return;
    }
    menu_ = std::make_unique<DBusMenuExporter>(onAction_, availableMenuHeight);
    menu_->setMenu(menuModel_);
    item_ = std::make_unique<StatusNotifierItem>(QStringLiteral("Lumapad"),
                                                 QStringLiteral("Lumapad"), kMenuPath,
                                                 [this](QPoint position) { activate(position); });
    item_->setPixmaps(image_ && !image_->isNull() ? image_->representations : emptySquare());
    item_->setToolTip(shownToolTip());
    bus_.registerService(serviceName_);
    menu_->attach(bus_, kMenuPath);
    item_->attach(bus_, kItemPath);
}

void LinuxStatusItem::watcherChanged(const QString& newOwner) {
    ++generation_;
    drops_ = 0;
    watcherPresent_ = !newOwner.isEmpty();
    if (watcherPresent_) {
        dropXEmbed();
        makeDBusItem();
        detectHostThenRegister();
    } else {
        useXEmbed();
    }
}

void LinuxStatusItem::detectHostThenRegister() {
    // GNOME Shell's AppIndicator extension is the watcher inside the shell's own process: the
    // process owning the watcher also owns org.gnome.Shell. Every other host reads dbusmenu
    // labels as libdbusmenu does.
    const int generation = generation_;
    auto watcherPid = std::make_shared<std::optional<uint>>();
    auto shellPid = std::make_shared<std::optional<uint>>();
    auto answers = std::make_shared<int>(0);
    auto answered = [this, generation, watcherPid, shellPid, answers] {
        if (++*answers < 2 || generation != generation_) {
            return;
        }
        const bool gnome = *watcherPid && *shellPid && **watcherPid == **shellPid;
        menu_->setHost(gnome ? MenuHost::gnomeShell : MenuHost::mnemonicUnderscore);
        registerOnceAHostIs();
    };
    for (auto [name, pid] : {std::pair{kWatcher, watcherPid}, std::pair{kGnomeShell, shellPid}}) {
        auto* call = callBus(bus_, QStringLiteral("GetConnectionUnixProcessID"), name, &context_);
        QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                         [pid, answered](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isValid()) {
                                 *pid = reply.value();
                             }
                             answered();
                         });
    }
}

void LinuxStatusItem::registerOnceAHostIs() {
    // waybar's host reads the watcher's list of items once, when its own registration is
    // answered, and from then on hears only of items registered later (a signal). An item that
    // registers in between (at the moment the watcher appears, when the program started before
    // the panel, which autostart at login does) is in neither and never shown. So the first
    // registration with a watcher waits until the watcher says a host is there, or a short
    // while for a watcher that never says so.
    waitingForHost_ = generation_;
    hostWait_.start(kHostWaitMs);
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    const int generation = generation_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(get), &context_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                     [this, generation](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<QDBusVariant> reply = *finished;
                         if (reply.isValid() && reply.value().variant().toBool()) {
                             hostIsThere(generation);
                         }
                     });
}

void LinuxStatusItem::hostIsThere(int generation) {
    if (generation < 0 || generation != waitingForHost_ || generation != generation_ || removed_ ||
        !watcherPresent_) {
        return;
    }
    waitingForHost_ = -1;
    hostWait_.stop();
    registerItem();
}

void LinuxStatusItem::registerItem() {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    // GNOME Shell's extension watches an item registered by its service name with a name
    // watcher of its own, whose first report resets the item's Id and Menu while the item's
    // proxy is still being set up; on a busy machine that set-up then fails and the item is
    // destroyed. Registered by its object path, the item is known by our unique name alone.
    message << (menu_ && menu_->host() == MenuHost::gnomeShell ? kItemPath : serviceName_);
    const int generation = generation_;
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message), &context_);
    QObject::connect(call, &QDBusPendingCallWatcher::finished, &context_,
                     [this, generation](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         // A watcher that refuses the item leaves it without a tray; the XEmbed
                         // icon is the next best thing.
                         if (finished->isError() && generation == generation_) {
                             watcherPresent_ = false;
                             useXEmbed();
                         }
                     });
}

void LinuxStatusItem::itemUnregistered(const QString& entry) {
    if (removed_ || !watcherPresent_ || !item_) {
        return;
    }
    // Watchers name an item by its service, its service and path, or its unique name and path
    // (GNOME's extension: "<unique name>@<path>").
    const QString unique = bus_.baseService();
    if (entry != serviceName_ && !entry.startsWith(serviceName_ + QLatin1Char('/')) &&
        !entry.startsWith(unique + QLatin1Char('/')) &&
        entry != unique + QLatin1Char('@') + kItemPath) {
        return;
    }
    // The host let the item go while it lives: GNOME Shell's extension destroys an item whose
    // proxy failed to set up, which happens when its start-up scan of the bus and our
    // registration cross on a busy machine, and the icon would never show. Register again,
    // pausing longer each time, so a host that keeps dropping it is not flooded.
    const int generation = generation_;
    const int pauseMs = 1000 << std::min(drops_, 5);
    ++drops_;
    QTimer::singleShot(pauseMs, &context_, [this, generation] {
        if (generation == generation_ && !removed_ && watcherPresent_) {
            registerItem();
        }
    });
}

void LinuxStatusItem::useXEmbed() {
    // XEmbed exists only on X11. Qt's tray icon asks once per process whether a D-Bus tray is
    // up; it is made only while no watcher is, so that answer stays "no" and the icon is a
    // plain XEmbed one.
    if (xembed_ || removed_ || !onPlatform("xcb")) {
        return;
    }
    xembed_ = std::make_unique<QtStatusItem>(TrayProtocol::xembed, onAction_);
    if (imageSet_) {
        xembed_->setImage(image_);
    }
    xembed_->setToolTip(toolTip_);
    if (!accessibilityLabel_.isEmpty()) {
        xembed_->setAccessibilityLabel(accessibilityLabel_);
    }
    if (menuSet_) {
        xembed_->setMenu(menuModel_);
    }
}

void LinuxStatusItem::dropXEmbed() {
    xembed_.reset();
}

void LinuxStatusItem::activate(QPoint hostPosition) {
    // On Wayland a QMenu without a parent window becomes a toplevel window of its own; the
    // host has the menu (ItemIsMenu) and draws it itself.
    // GNOME Shell's extension opens its own menu on a click and sends Activate only for a
    // double click: a second menu of ours would open over it.
    if (onPlatform("wayland") || (menu_ && menu_->host() == MenuHost::gnomeShell)) {
        return;
    }
    if (!popup_) {
        popup_ = std::make_unique<TrayMenu>(MenuTextStyle::qtDrawn, onAction_);
        popup_->menu()->setAccessibleName(accessibilityLabel_);
        popup_->render(menuModel_);
    }
    QMenu* menu = popup_->menu();
    if (menu->isVisible()) {
        menu->hide();
        return;
    }
    // Hosts send the pointer's position in device pixels; (0, 0) means they did not say.
    QPoint position = QCursor::pos();
    if (!hostPosition.isNull()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
        position = QPoint(qRound(hostPosition.x() / ratio), qRound(hostPosition.y() / ratio));
    }
    menu->popup(position);
}

void LinuxStatusItem::setTitle(const QString&) {}

void LinuxStatusItem::setImage(const std::optional<Image>& image) {
    // Every refresh sets the image; an unchanged one would still make the host fetch and
    // redraw it and wake both processes for nothing.
    std::vector<qint64> key = imageKey(image);
    if (imageSet_ && key == imageKey_) {
        return;
    }
    imageSet_ = true;
    imageKey_ = std::move(key);
    image_ = image;
    if (item_) {
        item_->setPixmaps(image && !image->isNull() ? image->representations : emptySquare());
        announceIconAgainOnGnome();
    }
    if (xembed_) {
        xembed_->setImage(image);
    }
}

void LinuxStatusItem::announceIconAgainOnGnome() {
    // GNOME Shell's AppIndicator extension converts a bitmap in low-priority idle steps, and a
    // new bitmap of the same size that comes while one is still converting is dropped ("still
    // loading, ignoring the request"): the older image stays until the next change. On a busy
    // shell that is the change right after the item appears (checking, then connected), and
    // the lamp would stay grey while connected. So GNOME hears of a new image a few more
    // times, further apart each time; other hosts fetch every change.
    if (!menu_ || menu_->host() != MenuHost::gnomeShell) {
        return;
    }
    iconRepeats_ = 0;
    iconRepeat_.start(kFirstIconRepeatMs);
}

QString LinuxStatusItem::shownToolTip() const {
    // Hosts hand the tool tip to assistive technology; the label stands in when there is none.
    return toolTip_.isEmpty() ? accessibilityLabel_ : toolTip_;
}

void LinuxStatusItem::setToolTip(const QString& text) {
    toolTip_ = text;
    if (item_) {
        item_->setToolTip(shownToolTip());
    }
    if (xembed_) {
        xembed_->setToolTip(text);
    }
}

void LinuxStatusItem::setAccessibilityLabel(const QString& text) {
    accessibilityLabel_ = text;
    if (item_) {
        item_->setToolTip(shownToolTip());
    }
    if (xembed_) {
        xembed_->setAccessibilityLabel(text);
    }
    if (popup_) {
        popup_->menu()->setAccessibleName(text);
    }
}

void LinuxStatusItem::setMenu(const Menu& menu) {
    menuModel_ = menu;
    menuSet_ = true;
    if (menu_) {
        menu_->setMenu(menu);
    }
    if (xembed_) {
        xembed_->setMenu(menu);
    }
    if (popup_) {
        popup_->render(menu);
    }
}

bool LinuxStatusItem::isHostAvailable() const {
    if (watcherPresent_) {
        return true;
    }
    // Asked only without a watcher: Qt's answer also fixes its D-Bus tray choice for good.
    return xembed_ && QSystemTrayIcon::isSystemTrayAvailable();
}

bool LinuxStatusItem::showMessage(const QString& title, const QString& body) {
    return xembed_ && xembed_->showMessage(title, body);
}

LinuxStatusBar::LinuxStatusBar(QDBusConnection bus) : bus_(std::move(bus)) {}

std::unique_ptr<StatusItem> LinuxStatusBar::makeStatusItem(
    std::function<void(MenuAction)> onAction) {
    auto item = std::make_unique<LinuxStatusItem>(bus_, std::move(onAction), this);
    item_ = item.get();
    return item;
}

bool LinuxStatusBar::showTrayMessage(const QString& title, const QString& body) {
    return item_ && item_->showMessage(title, body);
}

}  // namespace lumapad
