#include <QHash>
#include <QTest>

#include "app/StatusMenu.h"
#include "platform/linux/tray/TrayHost.h"
#include "platform/linux/tray/dbusmenu/DBusMenuLayout.h"

using namespace lumapad;

Q_DECLARE_METATYPE(lumapad::MenuLabelRule)
Q_DECLARE_METATYPE(lumapad::Menu)
Q_DECLARE_METATYPE(lumapad::TrayHost)

namespace {

// What GNOME Shell's AppIndicator extension (dbusMenu.js, _updateLabel) shows for a label:
// label.replace(/_([^_])/, '$1'), first match only.
QString gnomeShows(const QString& label) {
    for (qsizetype i = 0; i + 1 < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('_') && label.at(i + 1) != QLatin1Char('_')) {
            return label.left(i) + label.mid(i + 1);
        }
    }
    return label;
}

// What libdbusmenu-gtk (gtk_label_set_use_underline) and libdbusmenu-qt (swapMnemonicChar,
// then a QMenu) show: "__" is one '_', a lone '_' marks a mnemonic and is not shown, '&' is
// literal.
QString mnemonicHostShows(const QString& label) {
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == QLatin1Char('_')) {
            if (i + 1 < label.size() && label.at(i + 1) == QLatin1Char('_')) {
                shown += QLatin1Char('_');
                ++i;
            }
            continue;
        }
        shown += label.at(i);
    }
    return shown;
}

QString shownBy(MenuLabelRule host, const QString& label) {
    return host == MenuLabelRule::firstLoneUnderscoreDropped ? gnomeShows(label)
                                                             : mnemonicHostShows(label);
}

// The status menu the program shows when all is well, with a project name that has '_'.
Menu healthyMenu() {
    StatusMenuState state;
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    state.codexVersionSummary = QStringLiteral("OK codex-cli 0.42.0");
    state.codexRemoteControlSummary = QStringLiteral("OK 已啟用");
    state.codexAppSummary = QStringLiteral("OK 已安裝");
    state.chatGPTRemoteSummary = QStringLiteral("OK 已就緒");
    state.currentProjectTitle = QStringLiteral("my_project");
    state.currentThreadName = QStringLiteral("Fix A&B_parser & C__D");
    state.lastPathDescription = QStringLiteral("Wi-Fi 已連線");
    return buildStatusMenu(state);
}

// The entries as a host lists them, depth first, a submenu's own row standing where its
// heading stood: (id, label).
QList<QPair<int, QString>> flattened(const DBusMenuNode& node) {
    QList<QPair<int, QString>> rows;
    for (const DBusMenuNode& child : node.children) {
        rows.append({child.id, child.properties.value(QStringLiteral("label")).toString()});
        rows.append(flattened(child));
    }
    return rows;
}

// A host that keeps the menu as GNOME Shell's AppIndicator extension does (dbusMenu.js, 46 and
// 59): ItemsPropertiesUpdated patches the entries it holds; at LayoutUpdated it reads the tree
// with only "type" and "children-display", sets those on the entries it holds, fetches every
// property of an id new to it, and drops the ids that went.
class ShapeReadingHost {
  public:
    explicit ShapeReadingHost(const DBusMenuNode& served) { read(served, true); }

    void hear(const DBusMenuChange& change, const DBusMenuNode& served) {
        for (const auto& [id, properties] : change.updated) {
            if (properties_.contains(id)) {
                properties_[id].insert(properties);
            }
        }
        for (const auto& [id, names] : change.removed) {
            if (properties_.contains(id)) {
                for (const QString& name : names) {
                    properties_[id].remove(name);
                }
            }
        }
        if (change.layoutChanged) {
            QHash<int, QVariantMap> kept;
            std::swap(kept, properties_);
            children_.clear();
            read(served, false, &kept);
        }
    }

    // What the host holds, as a tree.
    DBusMenuNode tree(int id = 0) const {
        DBusMenuNode node{id, properties_.value(id), {}};
        for (int child : children_.value(id)) {
            node.children.push_back(tree(child));
        }
        return node;
    }

  private:
    void read(const DBusMenuNode& node, bool everything, QHash<int, QVariantMap>* kept = nullptr) {
        if (!everything && kept && kept->contains(node.id)) {
            QVariantMap held = kept->value(node.id);
            for (const char* shape : {"type", "children-display"}) {
                if (node.properties.contains(shape)) {
                    held.insert(shape, node.properties.value(shape));
                }
            }
            properties_.insert(node.id, held);
        } else {
            properties_.insert(node.id, node.properties);
        }
        QList<int> ids;
        for (const DBusMenuNode& child : node.children) {
            ids << child.id;
            read(child, everything, kept);
        }
        children_.insert(node.id, ids);
    }

    QHash<int, QVariantMap> properties_;
    QHash<int, QList<int>> children_;
};

bool sameTree(const DBusMenuNode& a, const DBusMenuNode& b) {
    if (a.id != b.id || a.properties != b.properties || a.children.size() != b.children.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!sameTree(a.children[i], b.children[i])) {
            return false;
        }
    }
    return true;
}

// The menu at the program's start (the first reconnect under way), and once the first status
// refresh is in: the connection command is another entry (another id) and the status board's
// texts changed.
StatusMenuState startingState() {
    StatusMenuState state;
    state.statusText = QStringLiteral("正在重新連線…");
    state.codexVersionSummary = QStringLiteral("Codex：尚未檢查");
    state.codexRemoteControlSummary = QStringLiteral("Remote Control：尚未檢查");
    state.codexAppSummary = QStringLiteral("Codex App：尚未檢查");
    state.chatGPTRemoteSummary = QStringLiteral("ChatGPT Remote：尚未檢查");
    state.currentProjectTitle = QStringLiteral("目前專案");
    state.currentThreadName = QStringLiteral("尚未取得");
    state.lastPathDescription = QStringLiteral("未知網路");
    state.reconnectInProgress = true;
    return state;
}

StatusMenuState connectedState() {
    StatusMenuState state = startingState();
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    state.codexVersionSummary = QStringLiteral("Codex：OK codex-cli 9.9.9");
    state.currentProjectTitle = QStringLiteral("my_project");
    state.sleepAssertionActive = true;
    state.reconnectInProgress = false;
    return state;
}
}  // namespace

class DBusMenuLayoutTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void labelsShowAsWritten_data() {
        QTest::addColumn<MenuLabelRule>("host");
        QTest::addColumn<QString>("title");
        const QList<QPair<const char*, QString>> titles = {
            {"one underscore (a project name)", QStringLiteral("同步專案：my_project")},
            {"two lone underscores", QStringLiteral("a_b_c")},
            {"a doubled underscore", QStringLiteral("C__D")},
            {"leading underscore", QStringLiteral("_private")},
            {"trailing underscore", QStringLiteral("name_")},
            {"underscores only", QStringLiteral("___")},
            {"ampersands", QStringLiteral("Fix A&B & C&")},
            {"ampersand and underscores", QStringLiteral("Fix A&B_parser & C__D")},
            {"plain", QStringLiteral("退出 Lumapad")},
        };
        for (MenuLabelRule host :
             {MenuLabelRule::mnemonicUnderscore, MenuLabelRule::firstLoneUnderscoreDropped}) {
            const char* hostName =
                host == MenuLabelRule::firstLoneUnderscoreDropped ? "gnome" : "libdbusmenu";
            for (const auto& [name, title] : titles) {
                QTest::addRow("%s: %s", hostName, name) << host << title;
            }
        }
    }

    void labelsShowAsWritten() {
        QFETCH(MenuLabelRule, host);
        QFETCH(QString, title);
        QCOMPARE(shownBy(host, dbusMenuLabel(title, host)), title);
    }

    void noOneLabelServesBothHosts() {
        // Why the host is detected: the libdbusmenu form of two lone underscores shows one of
        // them doubled on GNOME, and GNOME's form loses one on libdbusmenu hosts.
        const QString title = QStringLiteral("a_b_c");
        QCOMPARE(gnomeShows(dbusMenuLabel(title, MenuLabelRule::mnemonicUnderscore)),
                 QStringLiteral("a_b__c"));
        QCOMPARE(mnemonicHostShows(dbusMenuLabel(title, MenuLabelRule::firstLoneUnderscoreDropped)),
                 QStringLiteral("a_bc"));
    }

    void tabsBecomeSpaces() {
        for (MenuLabelRule host :
             {MenuLabelRule::mnemonicUnderscore, MenuLabelRule::firstLoneUnderscoreDropped}) {
            QCOMPARE(dbusMenuLabel(QStringLiteral("a\tb"), host), QStringLiteral("a b"));
        }
    }

    void itemPropertiesAsHostsReadThem() {
        Menu menu;
        menu.items = {
            {false, QStringLiteral("Lumapad"), MenuAction::none, QString(), false, std::nullopt},
            MenuItem::separator(),
            {false, QStringLiteral("自動維持連線"), MenuAction::toggleAutoConnect,
             QStringLiteral("a"), true, true},
            {false, QStringLiteral("重新啟動菜單欄"), MenuAction::restartMenuClient,
             QStringLiteral("R"), true, std::nullopt},
            {false, QStringLiteral("連線與 Token 設定…"), MenuAction::showSettings,
             QStringLiteral(","), true, false},
        };
        const DBusMenuNode tree = dbusMenuTree(menu, MenuLabelRule::mnemonicUnderscore);
        QCOMPARE(tree.id, 0);
        QCOMPARE(tree.children.size(), std::size_t(5));
        for (std::size_t i = 0; i < tree.children.size(); ++i) {
            QCOMPARE(tree.children[i].id, dbusMenuId(menu, i));
        }
        const QVariantMap heading = tree.children[0].properties;
        QCOMPARE(heading.value("enabled"), QVariant(false));
        QVERIFY(!heading.contains("toggle-type"));
        QCOMPARE(tree.children[1].properties, (QVariantMap{{"type", QStringLiteral("separator")}}));
        const QVariantMap toggle = tree.children[2].properties;
        QVERIFY(!toggle.contains("enabled"));  // absent means enabled
        QCOMPARE(toggle.value("toggle-type"), QVariant(QStringLiteral("checkmark")));
        QCOMPARE(toggle.value("toggle-state"), QVariant(1));
        QCOMPARE(tree.children[4].properties.value("toggle-state"), QVariant(0));
        using Shortcut = QList<QStringList>;
        QCOMPARE(toggle.value("shortcut").value<Shortcut>(),
                 (Shortcut{{QStringLiteral("Control"), QStringLiteral("A")}}));
        QCOMPARE(
            tree.children[3].properties.value("shortcut").value<Shortcut>(),
            (Shortcut{{QStringLiteral("Control"), QStringLiteral("Shift"), QStringLiteral("R")}}));
        QCOMPARE(tree.children[4].properties.value("shortcut").value<Shortcut>(),
                 (Shortcut{{QStringLiteral("Control"), QStringLiteral(",")}}));
    }

    void menuFitsTheScreen_data() {
        QTest::addColumn<TrayHost>("host");
        QTest::addColumn<int>("availableHeight");  // the host's logical pixels
        // The headings that open submenus (empty: the menu stays flat).
        QTest::addColumn<QStringList>("folded");
        const QString status = QStringLiteral("🟢 連線狀態：已連線");
        const QString connection = QStringLiteral("連線與常駐");
        const QString settings = QStringLiteral("查看與設定");
        // GNOME's extension draws about 41 px a row and opens a submenu in place, so the top
        // level and the tallest submenu must fit together: at these sizes every group folds.
        QTest::newRow("GNOME 1366x768 (its top bar's strut)")
            << TrayHost::gnomeShell << 768 - 32 << QStringList{settings, connection, status};
        QTest::newRow("GNOME 1280x800")
            << TrayHost::gnomeShell << 800 - 32 << QStringList{settings, connection, status};
        QTest::newRow("GNOME 1920x1080: the status board stays open")
            << TrayHost::gnomeShell << 1080 - 32 << QStringList{settings, connection};
        QTest::newRow("GNOME 2560x1440 stays flat")
            << TrayHost::gnomeShell << 1440 - 32 << QStringList();
        // Every other host opens a submenu beside its row, and its rows are counted at 32 px.
        QTest::newRow("MATE 1366x768 (two panels)")
            << TrayHost::other << 768 - 2 * 24 << QStringList{settings};
        QTest::newRow("XFCE 1280x800") << TrayHost::other << 800 - 30 << QStringList{settings};
        QTest::newRow("Wayland 1280x720 (no work area: 48 px of panels)")
            << TrayHost::other << 720 - kUnknownPanels << QStringList{settings, connection};
        QTest::newRow("1024x600 with a panel")
            << TrayHost::other << 600 - 24 << QStringList{settings, connection};
        QTest::newRow("a screen smaller than the status board")
            << TrayHost::other << 300 << QStringList{settings, connection, status};
        QTest::newRow("1920x1080 stays flat") << TrayHost::other << 1080 - 30 << QStringList();
    }

    void menuFitsTheScreen() {
        QFETCH(TrayHost, host);
        QFETCH(int, availableHeight);
        QFETCH(QStringList, folded);
        const TrayHostQuirks& quirks = quirksOf(host);
        const Menu menu = healthyMenu();
        const DBusMenuNode flat = dbusMenuTree(menu, quirks.labels);
        const DBusMenuNode tree = dbusMenuTree(menu, quirks.labels, {availableHeight, quirks.menu});
        QStringList submenus;
        for (const DBusMenuNode& row : tree.children) {
            if (!row.children.empty()) {
                submenus << row.properties.value("label").toString();
                QCOMPARE(row.properties.value("children-display"),
                         QVariant(QStringLiteral("submenu")));
                QVERIFY(!row.properties.contains("enabled"));  // it has to open
            }
        }
        // From the last group up, in the order they fold.
        std::reverse(submenus.begin(), submenus.end());
        QCOMPARE(submenus, folded);
        if (openedMenuHeight(tree, quirks.menu) > availableHeight) {
            QCOMPARE(submenus.size(), qsizetype(3));  // nothing more to fold
        } else {
            QVERIFY(menuHeight(tree, quirks.menu) <= availableHeight);
        }
        QCOMPARE(openedMenuHeight(flat, quirks.menu) > availableHeight, !folded.isEmpty());
        // Every entry is still there, in the same order, with the same id and text: a folded
        // group's heading is its submenu's row, and the lamp stays on the top level.
        QCOMPARE(flattened(tree), flattened(flat));
        QCOMPARE(tree.children[1].properties.value("label").toString(), menu.items[1].title);
    }

    void availableHeightIsTheHostsOwn_data() {
        QTest::addColumn<int>("workArea");
        QTest::addColumn<int>("screen");
        QTest::addColumn<double>("programScale");
        QTest::addColumn<double>("hostScale");  // 0: the host says nothing
        QTest::addColumn<int>("expected");
        QTest::newRow("X11 at 1x") << 768 - 32 << 768 << 1.0 << 0.0 << 736;
        QTest::newRow("GNOME on X11 at scale 2, Xft.dpi unset (the program sees device pixels)")
            << 1600 - 64 << 1600 << 1.0 << 2.0 << 768;
        QTest::newRow("the same with Xft.dpi 192") << 800 - 32 << 800 << 2.0 << 2.0 << 768;
        QTest::newRow("a larger text DPI than the host's scale counts")
            << 1045 << 1067 << 1.5 << 1.0 << 1045;
        QTest::newRow("Wayland at 1x: no work area") << 800 << 800 << 1.0 << 1.0 << 752;
        QTest::newRow("Wayland at 2x") << 400 << 400 << 2.0 << 2.0 << 352;
        QTest::newRow("a scale of the host that is no number")
            << 736 << 768 << 1.0 << qQNaN() << 736;
        QTest::newRow("no screen") << 0 << 0 << 1.0 << 0.0 << 0;
    }

    void availableHeightIsTheHostsOwn() {
        QFETCH(int, workArea);
        QFETCH(int, screen);
        QFETCH(double, programScale);
        QFETCH(double, hostScale);
        QFETCH(int, expected);
        QCOMPARE(hostAvailableHeight(workArea, screen, programScale, hostScale), expected);
    }

    // Every change reaches a host that re-reads only the shape of the entries it holds, in the
    // flat and in the folded menu: what it holds afterwards is what it would read afresh.
    void aHostThatReadsOnlyTheShapeEndsWithTheMenu_data() {
        QTest::addColumn<Menu>("before");
        QTest::addColumn<Menu>("after");
        QTest::addColumn<int>("foldBefore");
        QTest::addColumn<int>("foldAfter");
        QTest::addColumn<bool>("layoutChanged");
        const Menu starting = buildStatusMenu(startingState());
        const Menu connected = buildStatusMenu(connectedState());
        StatusMenuState off = connectedState();
        off.autoConnectEnabled = false;
        off.statusText = QStringLiteral("自動維持連線已關閉");
        off.state = ConnectionLampState::error;
        const Menu stopped = buildStatusMenu(off);
        StatusMenuState renamed = connectedState();
        renamed.currentProjectTitle = QStringLiteral("notes");
        const int small = 768 - 32;
        for (const auto& [name, fold] : {std::pair{"flat", 0}, std::pair{"folded", small}}) {
            QTest::addRow("%s: first refresh, new command and new texts", name)
                << starting << connected << fold << fold << true;
            QTest::addRow("%s: stopped by hand", name)
                << connected << stopped << fold << fold << true;
            QTest::addRow("%s: a new project, texts only", name)
                << connected << buildStatusMenu(renamed) << fold << fold << false;
        }
        QTest::newRow("the groups unfold: headings are greyed rows again")
            << connected << connected << small << 0 << true;
        QTest::newRow("the groups fold, with new texts")
            << starting << connected << 0 << small << true;
    }

    void aHostThatReadsOnlyTheShapeEndsWithTheMenu() {
        QFETCH(Menu, before);
        QFETCH(Menu, after);
        QFETCH(int, foldBefore);
        QFETCH(int, foldAfter);
        QFETCH(bool, layoutChanged);
        const TrayHostQuirks& gnome = quirksOf(TrayHost::gnomeShell);
        const DBusMenuNode old = dbusMenuTree(before, gnome.labels, {foldBefore, gnome.menu});
        const DBusMenuNode now = dbusMenuTree(after, gnome.labels, {foldAfter, gnome.menu});
        const DBusMenuChange change = dbusMenuChange(old, now);
        QCOMPARE(change.layoutChanged, layoutChanged);
        ShapeReadingHost host(old);
        host.hear(change, now);
        QVERIFY(sameTree(host.tree(), now));
        // And nothing is sent that did not change: the same menu again says nothing.
        const DBusMenuChange none = dbusMenuChange(now, now);
        QVERIFY(!none.layoutChanged && none.updated.isEmpty() && none.removed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(DBusMenuLayoutTest)
#include "tst_dbusmenu_layout.moc"
