// The tray item on a private session bus, as tray hosts see it: registration with a real
// StatusNotifierWatcher (tests/e2e/sni_watcher.py) that comes late, restarts and goes; the
// item's properties and bitmaps; the dbusmenu's ids, change signals and clicks; and the labels
// and menu shape GNOME Shell gets.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>

#include "PrivateBus.h"
#include "app/StatusMenu.h"
#include "platform/linux/LinuxStatusBar.h"

using namespace lumapad;
using lumapad::testing::PrivateBus;
using lumapad::testing::waitUntil;

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

Menu statusMenu(const QString& project, bool autoConnect = true) {
    StatusMenuState state;
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    state.currentProjectTitle = project;
    state.currentThreadName = QStringLiteral("thread");
    state.autoConnectEnabled = autoConnect;
    return buildStatusMenu(state);
}

// The watcher of the tests' desktops, as its own process on the private bus.
class WatcherProcess {
  public:
    explicit WatcherProcess(const PrivateBus& bus) : bus_(bus) {}
    ~WatcherProcess() { stop(); }

    bool start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(LUMAPAD_SYSTEM_PYTHON), {QStringLiteral(SNI_WATCHER)});
        return waitUntil([this] { return bus_.hasOwner(kWatcher); }, 60000);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) {
            return;
        }
        process_.kill();
        process_.waitForFinished();
        waitUntil([this] { return !bus_.hasOwner(kWatcher); }, 60000);
    }

  private:
    const PrivateBus& bus_;
    QProcess process_;
};

// A watcher inside this process. On a connection that also owns org.gnome.Shell it is how
// GNOME Shell's AppIndicator extension looks from the bus (its own host, always there);
// without a host, how a panel looks while its host is still starting.
class ShellWatcher final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("Get") &&
            message.arguments().value(1).toString() ==
                QLatin1String("IsStatusNotifierHostRegistered")) {
            registeredWhenAsked = registered;
            ++hostQuestions;
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(hasHost))));
            return true;
        }
        if (message.member() != QLatin1String("RegisterStatusNotifierItem")) {
            return false;
        }
        registered << message.arguments().value(0).toString();
        connection.send(message.createReply());
        return true;
    }
    bool hasHost = true;
    int hostQuestions = 0;
    QStringList registered;
    QStringList registeredWhenAsked;  // what was registered when a host was asked for
};

QVariant itemProperty(const QDBusConnection& bus, const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"), kProperties, QStringLiteral("Get"));
    get << kItem << name;
    const QDBusMessage reply = bus.call(get, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QStringList registeredItems(const QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"), kProperties, QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = bus.call(get, QDBus::BlockWithGui);
    return reply.arguments().value(0).value<QDBusVariant>().variant().toStringList();
}

struct LayoutEntry {
    int id = 0;
    QVariantMap properties;
    QList<LayoutEntry> children;
};

LayoutEntry readEntry(const QDBusArgument& argument) {
    LayoutEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        entry.children << readEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// GetLayout(0, -1, []): the revision and the root.
std::pair<uint, LayoutEntry> layout(const QDBusConnection& bus, const QString& service) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), kMenu,
                                                       QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return {0, {}};
    }
    return {reply.arguments().at(0).toUInt(),
            readEntry(reply.arguments().at(1).value<QDBusArgument>())};
}

QList<int> ids(const LayoutEntry& root) {
    QList<int> result;
    for (const LayoutEntry& child : root.children) {
        result << child.id;
        result << ids(child);
    }
    return result;
}

const LayoutEntry* entryLabelled(const LayoutEntry& root, const QString& prefix) {
    for (const LayoutEntry& child : root.children) {
        if (child.properties.value("label").toString().startsWith(prefix)) {
            return &child;
        }
        if (const LayoutEntry* found = entryLabelled(child, prefix)) {
            return found;
        }
    }
    return nullptr;
}

void sendEvent(const QDBusConnection& bus, const QString& service, int id) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), kMenu,
                                                       QStringLiteral("Event"));
    call << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
    bus.call(call, QDBus::BlockWithGui);
}

}  // namespace

class LinuxStatusBarTest : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void record(const QDBusMessage& message) { signals_ << message; }

  private Q_SLOTS:
    void init() {
        signals_.clear();
        busOwner_ = std::make_unique<PrivateBus>();
        QVERIFY(bus().start());
        host_ = bus().connect(QStringLiteral("host"));
        QVERIFY(host_.isConnected());
    }

    void cleanup() {
        QDBusConnection::disconnectFromBus(QStringLiteral("host"));
        QDBusConnection::disconnectFromBus(QStringLiteral("item"));
        QDBusConnection::disconnectFromBus(QStringLiteral("shell"));
        busOwner_.reset();
    }

    void followsTheWatcherAsItComesRestartsAndGoes() {
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        auto* linux = static_cast<LinuxStatusItem*>(item.get());
        item->setMenu(statusMenu(QStringLiteral("demo")));
        const QString entry = linux->serviceName() + QStringLiteral("/StatusNotifierItem");
        // Started before the panel (autostart at login): no tray yet, and none on this
        // platform's XEmbed either.
        QVERIFY(!item->isHostAvailable());

        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        QVERIFY(waitUntil([&] { return registeredItems(host_).contains(entry); }, 60000));
        QVERIFY(item->isHostAvailable());

        watcher.stop();
        QVERIFY(waitUntil([&] { return !item->isHostAvailable(); }, 60000));
        QVERIFY(watcher.start());
        QVERIFY2(waitUntil([&] { return registeredItems(host_).contains(entry); }, 60000),
                 "the item registers again with a restarted watcher");

        // A host that lets the item go while the program lives (GNOME's extension, when its
        // set-up of the item fails) gets it again.
        QDBusMessage drop = QDBusMessage::createMethodCall(
            kWatcher, QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.lumapad.WatcherLog"), QStringLiteral("Drop"));
        drop << entry;
        QVERIFY(host_.call(drop).type() == QDBusMessage::ReplyMessage);
        QVERIFY(waitUntil([&] { return !registeredItems(host_).contains(entry); }, 60000));
        QVERIFY2(waitUntil([&] { return registeredItems(host_).contains(entry); }, 60000),
                 "the item registers again after the host dropped it");

        // Quitting takes the item off the tray at once, while the process still has the
        // backend's stop ahead of it; destroying it later changes nothing.
        item->remove();
        QVERIFY(waitUntil([&] { return !registeredItems(host_).contains(entry); }, 60000));
        QVERIFY(!bus().hasOwner(linux->serviceName()));
        item.reset();
    }

    void itemPropertiesAndBitmaps() {
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        QVERIFY(host_.connect(service, "/StatusNotifierItem", kItem, "NewIcon", this,
                              SLOT(record(QDBusMessage))));

        Image logo;
        for (int size : {22, 44}) {
            QImage bitmap(size, size, QImage::Format_ARGB32);
            bitmap.fill(QColor(255, 0, 0));
            logo.representations.push_back(bitmap);
        }
        logo.pointSize = QSizeF(22, 22);
        item->setImage(logo);
        item->setToolTip(QStringLiteral("Lumapad · 已連線 · demo"));
        QVERIFY(waitUntil([&] { return !signals_.isEmpty(); }, 60000));

        QCOMPARE(itemProperty(host_, service, "ItemIsMenu"), QVariant(true));
        QCOMPARE(itemProperty(host_, service, "Menu").value<QDBusObjectPath>().path(),
                 QStringLiteral("/MenuBar"));
        QCOMPARE(itemProperty(host_, service, "Status"), QVariant(QStringLiteral("Active")));

        const QDBusArgument tip = itemProperty(host_, service, "ToolTip").value<QDBusArgument>();
        QString iconName, title, description;
        tip.beginStructure();
        tip >> iconName;
        tip.beginArray();
        while (!tip.atEnd()) {
            tip.beginStructure();
            int w = 0, h = 0;
            QByteArray bytes;
            tip >> w >> h >> bytes;
            tip.endStructure();
        }
        tip.endArray();
        tip >> title >> description;
        tip.endStructure();
        QCOMPARE(title, QStringLiteral("Lumapad · 已連線 · demo"));

        const QDBusArgument pixmaps =
            itemProperty(host_, service, "IconPixmap").value<QDBusArgument>();
        QList<int> sizes;
        pixmaps.beginArray();
        while (!pixmaps.atEnd()) {
            int width = 0, height = 0;
            QByteArray argb;
            pixmaps.beginStructure();
            pixmaps >> width >> height >> argb;
            pixmaps.endStructure();
            QCOMPARE(width, height);
            QCOMPARE(argb.size(), width * height * 4);
            // Network byte order: alpha, red, green, blue.
            QCOMPARE(argb.left(4), QByteArray::fromHex("ffff0000"));
            sizes << width;
        }
        pixmaps.endArray();
        std::sort(sizes.begin(), sizes.end());
        QCOMPARE(sizes, (QList<int>{22, 44}));
    }

    void menuIdsSignalsAndClicks() {
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        QList<MenuAction> chosen;
        std::unique_ptr<StatusItem> item =
            bar.makeStatusItem([&](MenuAction action) { chosen << action; });
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        for (const char* name : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
            QVERIFY(
                host_.connect(service, "/MenuBar", kMenu, name, this, SLOT(record(QDBusMessage))));
        }
        item->setMenu(statusMenu(QStringLiteral("demo")));
        const auto [revision, before] = layout(host_, service);
        QVERIFY(!before.children.isEmpty());

        // A new text in place: same ids, same revision, only the changed property goes out.
        signals_.clear();
        item->setMenu(statusMenu(QStringLiteral("notes"), false));
        QVERIFY(waitUntil([&] { return !signals_.isEmpty(); }, 60000));
        QCOMPARE(signals_.first().member(), QStringLiteral("ItemsPropertiesUpdated"));
        const auto [revisionAfter, after] = layout(host_, service);
        QCOMPARE(revisionAfter, revision);
        QCOMPARE(ids(after), ids(before));
        const LayoutEntry* project = entryLabelled(after, QStringLiteral("同步專案："));
        QVERIFY(project);
        QCOMPARE(project->properties.value("label").toString(), QStringLiteral("同步專案：notes"));
        const LayoutEntry* toggle = entryLabelled(after, QStringLiteral("自動維持連線"));
        QVERIFY(toggle);
        QCOMPARE(toggle->properties.value("toggle-state"), QVariant(0));

        // A click through an id the host got before the rebuild reaches the entry, after the
        // reply; the status board's lines are not entries.
        sendEvent(host_, service, toggle->id);
        QVERIFY(waitUntil([&] { return !chosen.isEmpty(); }, 60000));
        QCOMPARE(chosen, (QList<MenuAction>{MenuAction::toggleAutoConnect}));
        // The project line does nothing; the click after it shows the events were handled.
        sendEvent(host_, service, project->id);
        sendEvent(host_, service, toggle->id);
        QVERIFY(waitUntil([&] { return chosen.size() == 2; }, 60000));
        QCOMPARE(chosen,
                 (QList<MenuAction>{MenuAction::toggleAutoConnect, MenuAction::toggleAutoConnect}));

        // Another shape: a new revision, announced.
        signals_.clear();
        Menu shorter = statusMenu(QStringLiteral("notes"));
        shorter.items.pop_back();
        item->setMenu(shorter);
        QVERIFY(waitUntil(
            [&] {
                return std::any_of(signals_.begin(), signals_.end(), [](const QDBusMessage& m) {
                    return m.member() == QLatin1String("LayoutUpdated");
                });
            },
            60000));
        const auto [revisionShorter, shorterLayout] = layout(host_, service);
        QVERIFY(revisionShorter > revision);
        QCOMPARE(shorterLayout.children.size(), before.children.size() - 1);
    }

    void labelsForTheHostThatDrawsThem_data() {
        QTest::addColumn<bool>("gnome");
        QTest::addColumn<QString>("label");
        QTest::newRow("another host's watcher: every '_' doubled")
            << false << QStringLiteral("同步專案：my__big__project");
        QTest::newRow("GNOME Shell's watcher: the one '_' it takes doubled")
            << true << QStringLiteral("同步專案：my__big_project");
    }

    void labelsForTheHostThatDrawsThem() {
        QFETCH(bool, gnome);
        QFETCH(QString, label);
        // org.gnome.Shell is on the bus either way; what counts is who owns the watcher.
        QDBusConnection shell = bus().connect(QStringLiteral("shell"));
        QVERIFY(shell.registerService(QStringLiteral("org.gnome.Shell")));
        ShellWatcher shellWatcher;
        WatcherProcess watcher(bus());
        if (gnome) {
            QVERIFY(shell.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"),
                                                &shellWatcher));
            QVERIFY(shell.registerService(kWatcher));
        } else {
            QVERIFY(watcher.start());
        }
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        const Menu menu = statusMenu(QStringLiteral("my_big_project"));
        item->setMenu(menu);
        // GNOME's extension gets the object path (registered by its service name, the item
        // can lose a race inside the extension and be destroyed); other hosts the service name.
        if (gnome) {
            QVERIFY(waitUntil([&] { return !shellWatcher.registered.isEmpty(); }, 60000));
            QCOMPARE(shellWatcher.registered, QStringList{QStringLiteral("/StatusNotifierItem")});
        } else {
            QVERIFY(waitUntil([&] { return !registeredItems(host_).isEmpty(); }, 60000));
            QCOMPARE(registeredItems(host_),
                     QStringList{service + QStringLiteral("/StatusNotifierItem")});
        }
        const LayoutEntry root = layout(host_, service).second;
        const LayoutEntry* project = entryLabelled(root, QStringLiteral("同步專案："));
        QVERIFY(project);
        QCOMPARE(project->properties.value("label").toString(), label);
        // The ids are the same on every host, also where groups fold into submenus.
        QList<int> expected;
        for (int i = 1; i <= int(menu.items.size()); ++i) {
            expected << i;
        }
        QCOMPARE(ids(root), expected);
        const bool folded = std::any_of(root.children.begin(), root.children.end(),
                                        [](const LayoutEntry& e) { return !e.children.isEmpty(); });
        // The offscreen screen is 800x600, where the whole menu does not fit.
        QCOMPARE(folded, gnome);

        // Activate (GNOME sends it for a double click, with its own menu open) pops a menu of
        // ours only where the host has none open.
        QDBusMessage activate = QDBusMessage::createMethodCall(
            service, QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("Activate"));
        activate << 40 << 30;
        QCOMPARE(host_.call(activate, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(QApplication::activePopupWidget() != nullptr, !gnome);
    }

    // waybar's host misses an item that registers while the host itself is being set up: the
    // item waits until the watcher has a host.
    void registersOnceTheWatcherHasAHost() {
        QDBusConnection panel = bus().connect(QStringLiteral("shell"));
        ShellWatcher panelWatcher;
        panelWatcher.hasHost = false;
        QVERIFY(
            panel.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &panelWatcher));
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        QVERIFY(panel.registerService(kWatcher));
        QVERIFY(waitUntil([&] { return panelWatcher.hostQuestions > 0; }, 60000));
        QCOMPARE(panelWatcher.registeredWhenAsked, QStringList());
        panelWatcher.hasHost = true;
        panel.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                              QStringLiteral("StatusNotifierHostRegistered")));
        QVERIFY(waitUntil([&] { return !panelWatcher.registered.isEmpty(); }, 60000));
        QCOMPARE(panelWatcher.registered, QStringList{service});
        item->remove();
    }

    // GNOME Shell's extension drops a bitmap that comes while it still converts the last one of
    // that size, so there the item tells of a new image more than once.
    void gnomeHearsOfANewImageAgain() {
        QDBusConnection shell = bus().connect(QStringLiteral("shell"));
        QVERIFY(shell.registerService(QStringLiteral("org.gnome.Shell")));
        ShellWatcher shellWatcher;
        QVERIFY(
            shell.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &shellWatcher));
        QVERIFY(shell.registerService(kWatcher));
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        QVERIFY(waitUntil([&] { return !shellWatcher.registered.isEmpty(); }, 60000));
        QVERIFY(host_.connect(service, "/StatusNotifierItem", kItem, "NewIcon", this,
                              SLOT(record(QDBusMessage))));

        Image logo;
        QImage bitmap(22, 22, QImage::Format_ARGB32);
        bitmap.fill(QColor(0, 128, 255));
        logo.representations.push_back(bitmap);
        item->setImage(logo);
        QVERIFY(waitUntil([&] { return signals_.size() >= 2; }, 60000));
        item->remove();
    }

  private:
    PrivateBus& bus() { return *busOwner_; }
    // A bus of each test's own: no watcher or item outlives its test.
    std::unique_ptr<PrivateBus> busOwner_;
    QDBusConnection host_{QString()};
    QList<QDBusMessage> signals_;
};

QTEST_MAIN(LinuxStatusBarTest)
#include "tst_linux_status_bar.moc"
