// The tray item on a private session bus, as tray hosts see it: registration with a real
// StatusNotifierWatcher (tests/e2e/sni_watcher.py) that comes late, restarts and goes; the
// item's properties and bitmaps; the dbusmenu's ids, change signals and clicks; the labels and
// menu shape GNOME Shell gets; and the bus objects against calls of a buggy or hostile peer
// (wrong signatures, huge id arrays, stale clicks) and against a watcher that floods the item
// with drops or never answers.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTemporaryDir>
#include <QTest>
#include <numeric>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include "PrivateBus.h"
#include "app/StatusMenu.h"
#include "platform/linux/tray/IconThemeFolder.h"
#include "platform/linux/tray/LinuxStatusBar.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/dbusmenu/DBusMenuLayout.h"

using namespace lumapad;
using lumapad::testing::callAndWait;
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
        if (silent) {
            held << message;  // never answered while silent
        } else {
            connection.send(message.createReply());
        }
        return true;
    }
    void answerHeld(const QDBusConnection& connection) {
        for (const QDBusMessage& call : std::as_const(held)) {
            connection.send(call.createReply());
        }
        held.clear();
    }
    bool silent = false;
    QList<QDBusMessage> held;
    bool hasHost = true;
    int hostQuestions = 0;
    QStringList registered;
    QStringList registeredWhenAsked;  // what was registered when a host was asked for
};

// GNOME Shell's extensions interface at /org/gnome/Shell, with the AppIndicator extension
// enabled, as GetExtensionInfo tells it (a double, a number in GJS).
class ShellExtensions final : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("GetExtensionInfo")) {
            return false;
        }
        QVariantMap info;
        if (message.arguments().value(0).toString() ==
            QLatin1String("ubuntu-appindicators@ubuntu.com")) {
            info.insert(QStringLiteral("state"), 1.0);
        }
        connection.send(message.createReply(QVariant(info)));
        return true;
    }
};

// GNOME Shell's AppIndicator extension as the bus shows it: the watcher and org.gnome.Shell on
// one connection, whose extensions interface says the extension is enabled. Without
// `extensions`, gnome-flashback (which owns both names too, and has no such interface).
bool ownAsShell(QDBusConnection& shell, ShellWatcher* watcher, ShellExtensions* extensions) {
    return shell.registerService(QStringLiteral("org.gnome.Shell")) &&
           (!extensions ||
            shell.registerVirtualObject(QStringLiteral("/org/gnome/Shell"), extensions)) &&
           shell.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), watcher) &&
           shell.registerService(kWatcher);
}

QVariant itemProperty(const QDBusConnection& bus, const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"), kProperties, QStringLiteral("Get"));
    get << kItem << name;
    const QDBusMessage reply = callAndWait(bus, get);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// The title of the item's ToolTip property, (sa(iiay)ss).
QString toolTipTitle(const QDBusConnection& bus, const QString& service) {
    const QDBusArgument tip = itemProperty(bus, service, "ToolTip").value<QDBusArgument>();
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
    return title;
}

QStringList registeredItems(const QDBusConnection& bus) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, QStringLiteral("/StatusNotifierWatcher"), kProperties, QStringLiteral("Get"));
    get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = callAndWait(bus, get);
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
    const QDBusMessage reply = callAndWait(bus, call);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        return {0, {}};
    }
    return {reply.arguments().at(0).toUInt(),
            readEntry(reply.arguments().at(1).value<QDBusArgument>())};
}

// The labels an ItemsPropertiesUpdated signal sets, by id.
QHash<int, QString> updatedLabels(const QDBusMessage& signal) {
    QHash<int, QString> labels;
    const QDBusArgument updated = signal.arguments().value(0).value<QDBusArgument>();
    updated.beginArray();
    while (!updated.atEnd()) {
        int id = 0;
        QVariantMap properties;
        updated.beginStructure();
        updated >> id >> properties;
        updated.endStructure();
        if (properties.contains(QStringLiteral("label"))) {
            labels.insert(id, properties.value(QStringLiteral("label")).toString());
        }
    }
    updated.endArray();
    return labels;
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
    callAndWait(bus, call);
}

}  // namespace

class LinuxStatusBarTest : public QObject {
    Q_OBJECT

  public Q_SLOTS:
    void record(const QDBusMessage& message) { signals_ << message; }

  private Q_SLOTS:
    void initTestCase() {
        // The item writes its icon files under $XDG_RUNTIME_DIR: one of the test's own.
        QVERIFY(runtime_.isValid());
        QVERIFY(QFile::setPermissions(runtime_.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
    }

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
        QVERIFY(callAndWait(host_, drop).type() == QDBusMessage::ReplyMessage);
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

    void toolTipTextBecomesMarkup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("markup");
        QTest::newRow("plain text as it is") << "Lumapad · 已連線 · demo"
                                             << "Lumapad · 已連線 · demo";
        QTest::newRow("ampersand") << "R&D"
                                   << "R&amp;D";
        QTest::newRow("an entity already written stays text") << "&amp;"
                                                              << "&amp;amp;";
        QTest::newRow("angle brackets, not a tag") << "<b>demo</b>"
                                                   << "&lt;b&gt;demo&lt;/b&gt;";
        QTest::newRow("both quotes") << R"(say "hi" 'there')"
                                     << "say &quot;hi&quot; &apos;there&apos;";
        QTest::newRow("empty") << ""
                               << "";
    }
    void toolTipTextBecomesMarkup() {
        QFETCH(QString, text);
        QFETCH(QString, markup);
        QCOMPARE(toolTipMarkup(text), markup);
    }

    void itemPropertiesAndBitmaps() {
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        for (const char* name : {"NewIcon", "NewIconThemePath"}) {
            QVERIFY(host_.connect(service, "/StatusNotifierItem", kItem, QLatin1String(name), this,
                                  SLOT(record(QDBusMessage))));
        }

        auto lampOf = [](QColor colour) {
            Image image;
            for (int size : {22, 44}) {
                QImage bitmap(size, size, QImage::Format_ARGB32);
                bitmap.fill(colour);
                image.bitmaps.push_back(bitmap);
            }
            image.pointSize = QSizeF(22, 22);
            return image;
        };
        Image logo = lampOf(QColor(255, 0, 0));
        const Image grey = lampOf(QColor(128, 128, 128));
        item->preloadImages({logo, grey});
        item->setImage(logo);
        // A project's title is the user's text: hosts read the tool tip as markup.
        item->setToolTip(QStringLiteral("Lumapad · 已連線 · R&D <demo>"));
        QVERIFY(waitUntil(
            [&] {
                return std::any_of(signals_.begin(), signals_.end(),
                                   [](const QDBusMessage& m) { return m.member() == u"NewIcon"; });
            },
            60000));
        // The folder is told before the name it holds (MATE's panel and ayatana read
        // IconThemePath only from this signal once an item is there).
        QCOMPARE(signals_.first().member(), QStringLiteral("NewIconThemePath"));
        QCOMPARE(signals_.first().arguments(),
                 QVariantList{itemProperty(host_, service, "IconThemePath")});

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
        // No KDE Plasma on this bus: a host that reads the title as markup.
        QCOMPARE(title, QStringLiteral("Lumapad · 已連線 · R&amp;D &lt;demo&gt;"));
        QVERIFY(description.isEmpty());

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

        // The same picture by name, for hosts that read only IconName, in our own theme folder;
        // a new picture is a new name (hosts cache icons by name), the lamp's two are kept.
        auto iconFile = [&](int size) {
            return itemProperty(host_, service, "IconThemePath").toString() +
                   QStringLiteral("/hicolor/%1x%1/apps/").arg(size) +
                   itemProperty(host_, service, "IconName").toString() + QStringLiteral(".png");
        };
        const QString red = itemProperty(host_, service, "IconName").toString();
        QVERIFY(!red.isEmpty());
        QCOMPARE(QImage(iconFile(24)).pixelColor(12, 12), QColor(255, 0, 0));
        const QString redFile = iconFile(48);
        // Every picture handed over is in the folder before the first name is given: a host's
        // icon theme may list the folder only once.
        const QString apps = QFileInfo(redFile).path();
        const QString greyName = IconThemeFolder::nameFor(grey.largestBitmap());
        QVERIFY(QFile::exists(apps + u'/' + greyName + QStringLiteral(".png")));
        const QStringList listed = QDir(apps).entryList(QDir::Files);
        item->setImage(grey);
        QCOMPARE(itemProperty(host_, service, "IconName").toString(), greyName);
        QCOMPARE(QImage(iconFile(24)).pixelColor(12, 12), QColor(128, 128, 128));
        QCOMPARE(QDir(apps).entryList(QDir::Files), listed);
        // A picture nobody announced is written when it comes; such pictures are kept only
        // while they are the current or the one before, the announced ones for good.
        item->setImage(lampOf(QColor(0, 0, 255)));
        const QString blueFile = iconFile(48);
        QVERIFY(QFile::exists(blueFile));
        item->setImage(lampOf(QColor(0, 255, 0)));
        item->setImage(lampOf(QColor(255, 255, 0)));
        QVERIFY(!QFile::exists(blueFile));
        QVERIFY(QFile::exists(redFile));
        QVERIFY(QFile::exists(apps + u'/' + greyName + QStringLiteral(".png")));

        // What the icon shows, for assistive technology (GNOME asks for both at every icon).
        item->setAccessibilityLabel(QStringLiteral("Lumapad · 已連線 · demo"));
        for (const char* name : {"IconAccessibleDesc", "AttentionAccessibleDesc"}) {
            QCOMPARE(itemProperty(host_, service, name).toString(),
                     QStringLiteral("Lumapad · 已連線 · demo"));
        }
    }

    // KDE Plasma sends Activate for a left click and shows the item's own menu, placed by the
    // panel, when Activate fails: declined for plasmashell, taken from any other host.
    void plasmaShowsItsOwnMenuOnLeftClick_data() {
        QTest::addColumn<bool>("fromPlasma");
        QTest::newRow("plasmashell: declined, its menu") << true;
        QTest::newRow("another host: our popup") << false;
    }

    void plasmaShowsItsOwnMenuOnLeftClick() {
        QFETCH(bool, fromPlasma);
        QDBusConnection plasma = bus().connect(QStringLiteral("shell"));
        QVERIFY(plasma.registerService(QStringLiteral("org.kde.plasmashell")));
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        item->setMenu(statusMenu(QStringLiteral("demo")));
        QVERIFY(waitUntil([&] { return !registeredItems(host_).isEmpty(); }, 60000));
        // Plasma's tray draws the tool tip's title as plain text: sent as it is there.
        item->setToolTip(QStringLiteral("Lumapad · 已連線 · R&D"));
        QCOMPARE(toolTipTitle(host_, service), QStringLiteral("Lumapad · 已連線 · R&D"));
        QDBusMessage activate = QDBusMessage::createMethodCall(
            service, QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("Activate"));
        activate << 1200 << 777;
        const QDBusMessage reply = callAndWait(fromPlasma ? plasma : host_, activate);
        QCOMPARE(reply.type(),
                 fromPlasma ? QDBusMessage::ErrorMessage : QDBusMessage::ReplyMessage);
        QCOMPARE(QApplication::activePopupWidget() != nullptr, !fromPlasma);
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
        }
        item->remove();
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
        item->setMenu(statusMenu(QStringLiteral("notes")));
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
        QCOMPARE(toggle->properties.value("toggle-state"), QVariant(1));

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

        // Another shape with a new text: the entries that stay hear of their new text first
        // (a host may re-read only the shape of what it holds), then the new revision.
        signals_.clear();
        Menu shorter = statusMenu(QStringLiteral("todo"));
        shorter.items.pop_back();
        item->setMenu(shorter);
        QVERIFY(waitUntil(
            [&] {
                return std::any_of(signals_.begin(), signals_.end(), [](const QDBusMessage& m) {
                    return m.member() == QLatin1String("LayoutUpdated");
                });
            },
            60000));
        QCOMPARE(signals_.size(), 2);
        QCOMPARE(signals_.first().member(), QStringLiteral("ItemsPropertiesUpdated"));
        QCOMPARE(updatedLabels(signals_.first()),
                 (QHash<int, QString>{{project->id, QStringLiteral("同步專案：todo")}}));
        const auto [revisionShorter, shorterLayout] = layout(host_, service);
        QVERIFY(revisionShorter > revision);
        QCOMPARE(shorterLayout.children.size(), before.children.size() - 1);
    }

    // Ids say what an entry is: a click that a host sends for an entry of an older menu (in
    // flight while the menu changed, or from a host that updates late) runs nothing, even where
    // another entry now stands at its place.
    void staleClickRunsNothing() {
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        QList<MenuAction> chosen;
        std::unique_ptr<StatusItem> item =
            bar.makeStatusItem([&](MenuAction action) { chosen << action; });
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        item->setMenu(statusMenu(QStringLiteral("demo"), true));
        const LayoutEntry before = layout(host_, service).second;
        const LayoutEntry* stop = entryLabelled(before, "手動停止連線");
        QVERIFY(stop);
        const int stopId = stop->id;
        // Auto-connect goes off: 立即重新檢查連線 takes the place of 手動停止連線, and the host's
        // click for the old entry comes right after, in the same turn of the loop.
        item->setMenu(statusMenu(QStringLiteral("demo"), false));
        QDBusMessage click = QDBusMessage::createMethodCall(service, "/MenuBar", kMenu, "Event");
        click << stopId << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
              << uint(0);
        const QDBusMessage answer = callAndWait(host_, click);
        QCOMPARE(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        const LayoutEntry root = layout(host_, service).second;
        const LayoutEntry* refresh = entryLabelled(root, "立即重新檢查連線");
        QVERIFY(refresh);
        QVERIFY(refresh->id != stopId);
        QVERIFY(!ids(root).contains(stopId));
        sendEvent(host_, service, refresh->id);
        QVERIFY(waitUntil([&] { return !chosen.isEmpty(); }, 60000));
        QCOMPARE(chosen, QList<MenuAction>{MenuAction::refreshNow});
    }

    // Every call of a peer is answered, with the standard error when its signature is not the
    // declared one, and none ends the program (QtDBus aborts on an argument read as another
    // type).
    void wrongCallsAreAnsweredWithErrors_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("answer");
        const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
        const QString menu = QStringLiteral("/MenuBar");
        struct Row {
            const char* name;
            const char* member;
            const char* signature;
            const char* arguments;
        };
        const Row wrong[] = {
            {"EventGroup ai (was SIGSEGV)", "EventGroup", "ai", "[[1, 2]]"},
            {"EventGroup a(isiu) (was SIGSEGV)", "EventGroup", "a(isiu)",
             "[[(1, 'clicked', 2, 3)]]"},
            {"EventGroup a(is) (was SIGABRT)", "EventGroup", "a(is)", "[[(1, 'clicked')]]"},
            {"EventGroup as", "EventGroup", "as", "[['1']]"},
            {"GetGroupProperties a(ii)as", "GetGroupProperties", "a(ii)as", "[[(1, 2)], []]"},
            {"GetGroupProperties aaias", "GetGroupProperties", "aaias", "[[[1]], []]"},
            {"GetGroupProperties a{ii}as", "GetGroupProperties", "a{ii}as", "[{1: 2}, []]"},
            {"GetGroupProperties ai ai", "GetGroupProperties", "aiai", "[[1], [2]]"},
            {"AboutToShowGroup a(i)", "AboutToShowGroup", "a(i)", "[[(1,)]]"},
            {"AboutToShowGroup aai", "AboutToShowGroup", "aai", "[[[1]]]"},
            {"AboutToShowGroup av", "AboutToShowGroup", "av", "[[1]]"},
            {"GetProperty (i)(s) (was unanswered)", "GetProperty", "(i)(s)", "[(1,), ('label',)]"},
            {"GetLayout with two arguments", "GetLayout", "ii", "[0, -1]"},
            {"Event with its variant a string", "Event", "issu", "[1, 'clicked', 'x', 0]"},
            {"AboutToShow s", "AboutToShow", "s", "['1']"},
        };
        for (const Row& row : wrong) {
            QTest::newRow(row.name) << menu << kMenu << QString::fromLatin1(row.member)
                                    << QString::fromLatin1(row.signature)
                                    << QString::fromLatin1(row.arguments) << invalid;
        }
        QTest::newRow("Activate with strings") << "/StatusNotifierItem" << kItem << "Activate"
                                               << "ss"
                                               << "['a', 'b']" << invalid;
        QTest::newRow("an unknown method") << menu << kMenu << "Explode"
                                           << ""
                                           << "[]"
                                           << "org.freedesktop.DBus.Error.UnknownMethod";
        QTest::newRow("a foreign interface") << menu << "org.example.Other"
                                             << "GetLayout"
                                             << "iias"
                                             << "[0, -1, []]"
                                             << "org.freedesktop.DBus.Error.UnknownInterface";
        QTest::newRow("Properties.Set of a read-only property (was UnknownInterface)")
            << "/StatusNotifierItem" << kProperties << "Set"
            << "ssv"
            << "['org.kde.StatusNotifierItem', 'Id', 'x']"
            << "org.freedesktop.DBus.Error.PropertyReadOnly";
        QTest::newRow("Properties.Get of no property")
            << menu << kProperties << "Get"
            << "ss"
            << "['com.canonical.dbusmenu', 'Nope']"
            << "org.freedesktop.DBus.Error.UnknownProperty";
        QTest::newRow("Properties.Get with one argument")
            << menu << kProperties << "Get"
            << "s"
            << "['com.canonical.dbusmenu']" << invalid;
        QTest::newRow("GetProperty of an absent property (was unanswered)")
            << menu << kMenu << "GetProperty"
            << "is"
            << "[0, 'nothing']" << invalid;
        QTest::newRow("EventGroup of no item at all") << menu << kMenu << "EventGroup"
                                                      << "a(isvu)"
                                                      << "[[(999999, 'clicked', 0, 0)]]" << invalid;
        QTest::newRow("a well-formed call, without an interface") << menu << ""
                                                                  << "GetLayout"
                                                                  << "iias"
                                                                  << "[0, -1, []]"
                                                                  << "reply";
    }

    void wrongCallsAreAnsweredWithErrors() {
        QFETCH(QString, path);
        QFETCH(QString, interface);
        QFETCH(QString, member);
        QFETCH(QString, signature);
        QFETCH(QString, arguments);
        QFETCH(QString, answer);
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        QList<MenuAction> chosen;
        std::unique_ptr<StatusItem> item =
            bar.makeStatusItem([&](MenuAction action) { chosen << action; });
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        item->setMenu(statusMenu(QStringLiteral("demo")));
        QProcess call;
        call.start(QStringLiteral(LUMAPAD_SYSTEM_PYTHON),
                   {QStringLiteral(DBUS_CALL), bus().address(), service, path, interface, member,
                    signature, arguments});
        QVERIFY(waitUntil([&] { return call.state() == QProcess::NotRunning; }, 120000));
        QCOMPARE(QString::fromUtf8(call.readAllStandardOutput()).trimmed(), answer);
        // Still there, and still answering.
        QVERIFY(!layout(host_, service).second.children.isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(chosen.isEmpty());
    }

    // Calls with millions of ids are refused unread (they are larger than any call of ours
    // takes), and the menu answers right after as it does without them. 16 M ids make a 64 MB
    // message; two of them in a row once left the receiving connection unable to read again
    // (libdbus's received-size limit, re-enabled from the wrong thread), so each call comes
    // twice. Between 4,096 ids and that size, the menu's own bound answers (InvalidArgs).
    void hugeIdArraysAreRefusedAtTheBound() {
        WatcherProcess watcher(bus());
        QVERIFY(watcher.start());
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        item->setMenu(statusMenu(QStringLiteral("demo")));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!layout(host_, service).second.children.isEmpty());
        const qint64 normal = clock.nsecsElapsed();
        QList<int> ids(16 * 1024 * 1024);
        std::iota(ids.begin(), ids.end(), 0);
        for (const char* member :
             {"AboutToShowGroup", "AboutToShowGroup", "GetGroupProperties", "GetGroupProperties"}) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(service, "/MenuBar", kMenu, QLatin1String(member));
            call << QVariant::fromValue(ids);
            if (QLatin1String(member) == QLatin1String("GetGroupProperties")) {
                call << QStringList();
            }
            clock.restart();
            const QDBusMessage answer = callAndWait(host_, call, 120000);
            const qint64 huge = clock.nsecsElapsed();
            QCOMPARE(answer.errorName(),
                     QStringLiteral("org.freedesktop.DBus.Error.LimitsExceeded"));
            // The menu right after, as a host opening it then would ask.
            clock.restart();
            QVERIFY(!layout(host_, service).second.children.isEmpty());
            const qint64 after = clock.nsecsElapsed();
            qInfo(
                "%s with 16 M ids: answered in %.1f ms (the bus carrying 64 MB included); "
                "GetLayout before %.2f ms, after %.2f ms",
                member, huge / 1e6, normal / 1e6, after / 1e6);
        }
    }

    void labelsForTheHostThatDrawsThem_data() {
        QTest::addColumn<QString>("watcher");
        QTest::addColumn<QString>("label");
        QTest::newRow("another host's watcher: every '_' doubled")
            << "process" << QStringLiteral("同步專案：my__big__project");
        QTest::newRow("GNOME Shell's extension: the one '_' it takes doubled")
            << "gnome" << QStringLiteral("同步專案：my__big_project");
        QTest::newRow("gnome-flashback owns org.gnome.Shell too: a host like any other")
            << "flashback" << QStringLiteral("同步專案：my__big__project");
    }

    void labelsForTheHostThatDrawsThem() {
        QFETCH(QString, watcher);
        QFETCH(QString, label);
        const bool gnome = watcher == QLatin1String("gnome");
        // org.gnome.Shell is on the bus either way; what counts is who owns the watcher, and
        // whether the extension is what runs there.
        QDBusConnection shell = bus().connect(QStringLiteral("shell"));
        ShellWatcher shellWatcher;
        ShellExtensions extensions;
        WatcherProcess process(bus());
        if (watcher == QLatin1String("process")) {
            QVERIFY(shell.registerService(QStringLiteral("org.gnome.Shell")));
            QVERIFY(process.start());
        } else {
            QVERIFY(ownAsShell(shell, &shellWatcher, gnome ? &extensions : nullptr));
        }
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        const Menu menu = statusMenu(QStringLiteral("my_big_project"));
        item->setMenu(menu);
        // GNOME's extension gets the object path (registered by its service name, the item
        // can lose a race inside the extension and be destroyed); other hosts the service name.
        if (watcher != QLatin1String("process")) {
            QVERIFY(waitUntil([&] { return !shellWatcher.registered.isEmpty(); }, 60000));
            QCOMPARE(shellWatcher.registered,
                     QStringList{gnome ? QStringLiteral("/StatusNotifierItem") : service});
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
        for (std::size_t i = 0; i < menu.items.size(); ++i) {
            expected << dbusMenuId(menu, i);
        }
        QCOMPARE(ids(root), expected);
        const bool folded = std::any_of(root.children.begin(), root.children.end(),
                                        [](const LayoutEntry& e) { return !e.children.isEmpty(); });
        // The offscreen screen is 800x600, where the whole menu fits no host: every one gets it
        // folded.
        QVERIFY(folded);

        // Activate (GNOME sends it for a double click, with its own menu open) pops a menu of
        // ours only where the host has none open.
        QDBusMessage activate = QDBusMessage::createMethodCall(
            service, QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("Activate"));
        activate << 40 << 30;
        QCOMPARE(callAndWait(host_, activate).type(), QDBusMessage::ReplyMessage);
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

    // gnome-flashback's stock panel: the watcher is there and says, and keeps saying, that no
    // host is registered. That is no tray: the program may say it found none (and docks by
    // XEmbed where there is an XEmbed tray) until a host registers, and again when it leaves.
    void aWatcherWithoutAHostIsNoTray() {
        QDBusConnection panel = bus().connect(QStringLiteral("shell"));
        ShellWatcher panelWatcher;
        panelWatcher.hasHost = false;
        QVERIFY(
            panel.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &panelWatcher));
        QVERIFY(panel.registerService(kWatcher));
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const auto* linux = static_cast<LinuxStatusItem*>(item.get());
        QVERIFY(item->isHostAvailable());  // while the watcher's word is not in
        QVERIFY(waitUntil([&] { return !item->isHostAvailable(); }, 60000));
        QCOMPARE(panelWatcher.registered, QStringList());
        QVERIFY(linux->onDBusTray());

        auto signal = [&](const char* name) {
            panel.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                  kWatcher, QLatin1String(name)));
        };
        panelWatcher.hasHost = true;
        signal("StatusNotifierHostRegistered");
        QVERIFY(waitUntil([&] { return item->isHostAvailable(); }, 60000));
        QVERIFY(waitUntil([&] { return !panelWatcher.registered.isEmpty(); }, 60000));

        // The host leaves: the watcher is asked once for a storm of signals, and its "none"
        // stands; the registration stays with the watcher for the next host.
        const int questions = panelWatcher.hostQuestions;
        panelWatcher.hasHost = false;
        for (int i = 0; i < 1000; ++i) {
            signal("StatusNotifierHostUnregistered");
        }
        QVERIFY(waitUntil([&] { return !item->isHostAvailable(); }, 60000));
        QVERIFY2(panelWatcher.hostQuestions - questions <= 2,
                 qPrintable(QString::number(panelWatcher.hostQuestions - questions)));
        QCOMPARE(panelWatcher.registered.size(), 1);
        item->remove();
    }

    // GNOME Shell's extension drops a bitmap that comes while it still converts the last one of
    // that size, so there the item tells of a new image more than once.
    void gnomeHearsOfANewImageAgain() {
        QDBusConnection shell = bus().connect(QStringLiteral("shell"));
        ShellWatcher shellWatcher;
        ShellExtensions extensions;
        QVERIFY(ownAsShell(shell, &shellWatcher, &extensions));
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        QVERIFY(waitUntil([&] { return !shellWatcher.registered.isEmpty(); }, 60000));
        QVERIFY(host_.connect(service, "/StatusNotifierItem", kItem, "NewIcon", this,
                              SLOT(record(QDBusMessage))));

        Image logo;
        QImage bitmap(22, 22, QImage::Format_ARGB32);
        bitmap.fill(QColor(0, 128, 255));
        logo.bitmaps.push_back(bitmap);
        item->setImage(logo);
        QVERIFY(waitUntil([&] { return signals_.size() >= 2; }, 60000));
        item->remove();
    }

    // A watcher that sends the item's drop 10,000 times gets one registration after the pause
    // (and one more for the drops that came while it was on its way), and the item's memory
    // stays where it was.
    void aStormOfDropsDoesNotMultiplyRegistrations() {
        QDBusConnection shell = bus().connect(QStringLiteral("shell"));
        ShellWatcher storming;
        QVERIFY(shell.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &storming));
        QVERIFY(shell.registerService(kWatcher));
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        const QString service = static_cast<LinuxStatusItem*>(item.get())->serviceName();
        item->setMenu(statusMenu(QStringLiteral("demo")));
        QVERIFY(waitUntil([&] { return storming.registered.size() == 1; }, 60000));
        auto storm = [&](int count) {
            for (int i = 0; i < count; ++i) {
                QDBusMessage drop =
                    QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                               QStringLiteral("StatusNotifierItemUnregistered"));
                drop << service + QStringLiteral("/StatusNotifierItem");
                shell.send(drop);
            }
            // Sent after the storm on the same connection, so answered after the item read it.
            return itemProperty(shell, service, "Id").isValid();
        };
        // Half the storm while the item is registered: one registration after the pause, held
        // unanswered; the other half while that one is on its way, when a drop may be of that
        // very registration: one more once it is answered, and no more.
        storming.silent = true;
        const qint64 before = residentKiB();
        QVERIFY(storm(5000));
        QVERIFY(waitUntil([&] { return storming.registered.size() == 2; }, 60000));
        QVERIFY(storm(5000));
        storming.silent = false;
        storming.answerHeld(shell);
        QVERIFY(waitUntil([&] { return storming.registered.size() == 3; }, 60000));
        QVERIFY(itemProperty(shell, service, "Id").isValid());
        QCOMPARE(storming.registered.size(), 3);
        const qint64 after = residentKiB();
        qInfo("10,000 drops: %lld registrations, resident memory %lld KiB before, %lld after",
              qint64(storming.registered.size() - 1), before, after);
        QVERIFY2(after - before < 32 * 1024, "memory stays flat");
        item->remove();
    }

    // A watcher that owns the name and never answers is asked again, not once and never more.
    void aSilentWatcherIsAskedAgain() {
        QDBusConnection panel = bus().connect(QStringLiteral("shell"));
        ShellWatcher silent;
        silent.silent = true;
        QVERIFY(panel.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &silent));
        QVERIFY(panel.registerService(kWatcher));
        LinuxStatusBar bar(bus().connect(QStringLiteral("item")));
        std::unique_ptr<StatusItem> item = bar.makeStatusItem([](MenuAction) {});
        QVERIFY(waitUntil([&] { return silent.registered.size() >= 2; }, 120000));
        // No tray took it: the program may say so.
        QVERIFY(!item->isHostAvailable());
        // It answers at last (the registration on its way now): the item is on its tray.
        silent.silent = false;
        silent.answerHeld(panel);
        QVERIFY(waitUntil([&] { return item->isHostAvailable(); }, 60000));
        item->remove();
    }

  private:
    static qint64 residentKiB() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) {
            return 0;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
        return 0;
    }

    PrivateBus& bus() { return *busOwner_; }
    QTemporaryDir runtime_;
    // A bus of each test's own: no watcher or item outlives its test.
    std::unique_ptr<PrivateBus> busOwner_;
    QDBusConnection host_{QString()};
    QList<QDBusMessage> signals_;
};

QTEST_MAIN(LinuxStatusBarTest)
#include "tst_linux_status_bar.moc"
