// The tray menu and the tray item: what each QAction shows, what a click reaches, and that a
// rebuild changes the same actions in place, also while the menu is open.

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "app/StatusMenu.h"
#include "platform/qt/ImageConversion.h"
#include "platform/qt/QtStatusItem.h"
#include "platform/qt/TrayMenu.h"
#include "platform/qt/TrayMenuText.h"

using namespace lumapad;

Q_DECLARE_METATYPE(lumapad::MenuAction)
Q_DECLARE_METATYPE(lumapad::TrayIcon::Click)

namespace {

// The icon as the item sees it: what it was told, and a click when the test makes one.
class RecordingTrayIcon final : public TrayIcon {
  public:
    void setIcon(const QIcon& icon) override { icon_ = icon; }
    QIcon icon() const override { return icon_; }
    void setToolTip(const QString& text) override { toolTip_ = text; }
    QString toolTip() const override { return toolTip_; }
    void show() override { shown_ = true; }
    void hide() override { shown_ = false; }
    bool isShown() const override { return shown_; }
    bool isTrayPresent() const override { return true; }
    QRect geometry() const override { return QRect(600, 0, 22, 22); }
    bool showMessage(const QString&, const QString&) override { return shown_; }

  private:
    QIcon icon_;
    QString toolTip_;
    bool shown_ = false;
};

struct TestItem {
    explicit TestItem(std::function<void(MenuAction)> onAction = [](MenuAction) {})
        : icon(new RecordingTrayIcon), item(std::unique_ptr<TrayIcon>(icon), std::move(onAction)) {}
    RecordingTrayIcon* icon;
    QtStatusItem item;
};

MenuItem item(const QString& title, MenuAction action = MenuAction::none,
              const QString& key = QString(), std::optional<bool> checked = std::nullopt) {
    MenuItem made;
    made.title = title;
    made.action = action;
    made.shortcut = key;
    made.enabled = action != MenuAction::none;
    made.checked = checked;
    return made;
}

// A shortened status menu with every kind of item the delegate makes.
Menu statusMenu(const QString& status, bool autoConnect, MenuAction command) {
    Menu menu;
    menu.items = {
        item(QStringLiteral("Lumapad")),
        item(QStringLiteral("🟡 連線狀態：") + status),
        MenuItem::separator(),
        item(QStringLiteral("開機自動啟動菜單欄"), MenuAction::toggleLaunchAtLogin,
             QStringLiteral("l"), false),
        item(QStringLiteral("自動維持連線"), MenuAction::toggleAutoConnect, QStringLiteral("a"),
             autoConnect),
        command == MenuAction::stopConnection
            ? item(QStringLiteral("手動停止連線"), command, QStringLiteral("x"))
            : item(QStringLiteral("立即重新檢查連線"), command, QStringLiteral("r")),
        MenuItem::separator(),
        item(QStringLiteral("連線與 Token 設定…"), MenuAction::showSettings, QStringLiteral(",")),
        item(QStringLiteral("重新啟動菜單欄"), MenuAction::restartMenuClient, QStringLiteral("R")),
        MenuItem::separator(),
        item(QStringLiteral("退出 Lumapad"), MenuAction::quit, QStringLiteral("q")),
    };
    return menu;
}

// What Qt draws for a QMenu text: "&&" is '&', a lone '&' marks the next character.
QString qtDraws(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;
        }
        shown += text.at(i);
    }
    return shown;
}

QList<QAction*> actionsOf(const QMenu* menu) {
    return menu->actions();
}

QImage filled(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

class TrayMenuTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void rendersEveryItem();
    void titlesShowAsThemselves_data();
    void titlesShowAsThemselves();
    void shortcuts_data();
    void shortcuts();
    void choosingAnItemReachesTheHandler_data();
    void choosingAnItemReachesTheHandler();
    void clickInTheOpenMenuReachesTheHandler();
    void checkMarkFollowsTheModelNotTheClick();
    void keyboardAndScreenReaderReachEveryEntry();
    void rebuildUpdatesTheSameActions();
    void rebuildWhileOpenKeepsTheMenuOpen();
    void changedShapeReusesActions();
    void tallMenuFoldsAsFarAsItsScreenNeeds();
    void menuThatCannotFitScrollsInOneColumn();

    void itemAttachesOneMenuBeforeShowing();
    void clicksOpenTheMenu_data();
    void clicksOpenTheMenu();
    void labelsReachTheTrayAndItsMenu();
    void imageIsSharpAtEachDensity();
    void noImageShowsAnEmptySquare();
};

void TrayMenuTest::rendersEveryItem() {
    TrayMenu tray([](MenuAction) {});
    const Menu model =
        statusMenu(QStringLiteral("正在檢查狀態…"), true, MenuAction::stopConnection);
    tray.render(model);

    const QList<QAction*> actions = actionsOf(tray.menu());
    QCOMPARE(actions.size(), qsizetype(model.items.size()));
    for (std::size_t i = 0; i < model.items.size(); ++i) {
        const MenuItem& expected = model.items[i];
        QAction* action = actions[qsizetype(i)];
        QCOMPARE(action->isSeparator(), expected.isSeparator);
        if (expected.isSeparator) {
            continue;
        }
        QCOMPARE(qtDraws(action->text()), expected.title);
        QCOMPARE(action->isEnabled(), expected.enabled);
        QCOMPARE(action->isCheckable(), expected.checked.has_value());
        QCOMPARE(action->isChecked(), expected.checked.value_or(false));
        QCOMPARE(action->shortcut(), menuShortcut(expected.shortcut));
        QVERIFY(action->isShortcutVisibleInContextMenu());
    }
}

void TrayMenuTest::titlesShowAsThemselves_data() {
    QTest::addColumn<QString>("title");
    const std::pair<const char*, QString> titles[] = {
        {"ampersand", QStringLiteral("Codex & Remote Control")},
        {"underscore", QStringLiteral("LUMAPAD_APP_API_TOKEN 未設定")},
        {"doubled ampersand", QStringLiteral("a && b")},
        {"ampersand last", QStringLiteral("R&")},
        {"underscore before ampersand", QStringLiteral("thread_1 & thread_2 & more")},
        {"tab", QStringLiteral("a\tb")},
    };
    for (const auto& [name, title] : titles) {
        QTest::addRow("%s", name) << title;
    }
}

void TrayMenuTest::titlesShowAsThemselves() {
    QFETCH(QString, title);
    TrayMenu tray([](MenuAction) {});
    Menu model;
    model.items = {item(title, MenuAction::showStatus)};
    tray.render(model);
    QString expected = title;
    expected.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QCOMPARE(qtDraws(actionsOf(tray.menu()).at(0)->text()), expected);
}

void TrayMenuTest::shortcuts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shortcut");
    QTest::newRow("lower-case letter is Ctrl") << "l"
                                               << "Ctrl+L";
    QTest::newRow("upper-case letter adds Shift") << "R"
                                                  << "Ctrl+Shift+R";
    QTest::newRow("comma") << ","
                           << "Ctrl+,";
    QTest::newRow("none") << ""
                          << "";
}

void TrayMenuTest::shortcuts() {
    QFETCH(QString, key);
    QFETCH(QString, shortcut);
    QCOMPARE(menuShortcut(key).toString(QKeySequence::PortableText), shortcut);
}

void TrayMenuTest::choosingAnItemReachesTheHandler_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<std::optional<MenuAction>>("reached");
    QTest::newRow("switch") << 4 << std::optional(MenuAction::toggleAutoConnect);
    QTest::newRow("command") << 5 << std::optional(MenuAction::stopConnection);
    QTest::newRow("shift shortcut item") << 8 << std::optional(MenuAction::restartMenuClient);
    QTest::newRow("greyed status line") << 1 << std::optional<MenuAction>();
}

void TrayMenuTest::choosingAnItemReachesTheHandler() {
    QFETCH(int, index);
    QFETCH(std::optional<MenuAction>, reached);
    std::vector<MenuAction> chosen;
    TrayMenu tray([&](MenuAction action) { chosen.push_back(action); });
    tray.render(statusMenu(QStringLiteral("已連線"), true, MenuAction::stopConnection));
    actionsOf(tray.menu()).at(index)->trigger();
    if (reached) {
        QCOMPARE(chosen, std::vector<MenuAction>{*reached});
    } else {
        QVERIFY(chosen.empty());
    }
}

void TrayMenuTest::clickInTheOpenMenuReachesTheHandler() {
    std::vector<MenuAction> chosen;
    TrayMenu tray([&](MenuAction action) { chosen.push_back(action); });
    tray.render(statusMenu(QStringLiteral("已連線"), true, MenuAction::stopConnection));
    QMenu* menu = tray.menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    // As a pointer does it, through the window system: it comes into the menu and travels to
    // the entry, one motion after another, then clicks. (Qt 6.8's menu takes no press from a
    // pointer that has not moved since the menu opened, so that the release of the click that
    // opened it chooses nothing.)
    QWindow* window = menu->windowHandle();
    const QPoint entry = menu->actionGeometry(actionsOf(menu).constLast()).center();
    constexpr int steps = 12;
    for (int step = 0; step <= steps; ++step) {
        QTest::mouseMove(window, QPoint(entry.x() * step / steps, entry.y() * step / steps));
    }
    QTest::mouseClick(window, Qt::LeftButton, {}, entry);
    QCOMPARE(chosen, std::vector<MenuAction>{MenuAction::quit});
    QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 60000);
}

void TrayMenuTest::keyboardAndScreenReaderReachEveryEntry() {
    QList<MenuAction> chosen;
    TrayMenu tray([&](MenuAction action) { chosen << action; });
    const Menu model = statusMenu(QStringLiteral("已連線"), true, MenuAction::stopConnection);
    tray.render(model);
    QMenu* menu = tray.menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    // The arrow keys stop on every entry in order, the greyed status lines too (QMenu skips
    // disabled entries otherwise); Return on a status line does nothing.
    QStringList expected, reached;
    for (const MenuItem& entry : model.items) {
        if (!entry.isSeparator) {
            expected << entry.title;
            QTest::keyClick(menu, Qt::Key_Down);
            reached << (menu->activeAction() ? qtDraws(menu->activeAction()->text()) : QString());
        }
    }
    QCOMPARE(reached, expected);
    menu->close();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    QCOMPARE(menu->activeAction(), actionsOf(menu).at(1));
    QTest::keyClick(menu, Qt::Key_Return);
    QVERIFY(chosen.isEmpty());

    // What a screen reader gets: a switch is a check box with its state, either way; a status
    // line a greyed entry it can reach; a command a menu item.
    const QList<QAction*> actions = actionsOf(menu);
    for (std::size_t i = 0; i < model.items.size(); ++i) {
        const MenuItem& entry = model.items[i];
        if (entry.isSeparator) {
            continue;
        }
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(actions.at(int(i)));
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Name), entry.title);
        QCOMPARE(read->role(), entry.checked ? QAccessible::CheckBox : QAccessible::MenuItem);
        QCOMPARE(bool(read->state().checked), entry.checked.value_or(false));
        QCOMPARE(bool(read->state().disabled), !entry.enabled);
        QVERIFY(read->state().focusable);
        QCOMPARE(read->parent()->object(), menu);
    }
    menu->close();
}

void TrayMenuTest::checkMarkFollowsTheModelNotTheClick() {
    int reached = 0;
    TrayMenu tray([&](MenuAction) { ++reached; });
    tray.render(statusMenu(QStringLiteral("已連線"), true, MenuAction::stopConnection));
    QAction* autoConnect = actionsOf(tray.menu()).at(4);
    autoConnect->trigger();
    QCOMPARE(reached, 1);
    // Qt flips a checkable action on a click; until the delegate renders again the menu shows
    // the state it was given.
    QVERIFY(autoConnect->isChecked());
}

void TrayMenuTest::rebuildUpdatesTheSameActions() {
    std::vector<MenuAction> chosen;
    TrayMenu tray([&](MenuAction action) { chosen.push_back(action); });
    tray.render(statusMenu(QStringLiteral("正在檢查狀態…"), true, MenuAction::stopConnection));
    QMenu* const menu = tray.menu();
    const QList<QAction*> before = actionsOf(menu);
    QSignalSpy removed(before.at(5), &QObject::destroyed);

    tray.render(statusMenu(QStringLiteral("已連線"), false, MenuAction::refreshNow));
    QCOMPARE(tray.menu(), menu);
    const QList<QAction*> after = actionsOf(menu);
    QCOMPARE(after, before);
    QCOMPARE(qtDraws(after.at(1)->text()), QStringLiteral("🟡 連線狀態：已連線"));
    QVERIFY(!after.at(4)->isChecked());
    QCOMPARE(qtDraws(after.at(5)->text()), QStringLiteral("立即重新檢查連線"));
    QCOMPARE(after.at(5)->shortcut(), menuShortcut(QStringLiteral("r")));
    after.at(5)->trigger();
    QCOMPARE(chosen, std::vector<MenuAction>{MenuAction::refreshNow});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(removed.count(), 0);
}

void TrayMenuTest::rebuildWhileOpenKeepsTheMenuOpen() {
    TrayMenu tray([](MenuAction) {});
    tray.render(statusMenu(QStringLiteral("正在檢查狀態…"), true, MenuAction::stopConnection));
    QMenu* menu = tray.menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QList<QAction*> before = actionsOf(menu);

    // A status refresh completes while the user has the menu open.
    tray.render(statusMenu(QStringLiteral("已連線，延遲很長的一段狀態文字"), false,
                           MenuAction::refreshNow));
    QCoreApplication::processEvents();
    QVERIFY(menu->isVisible());
    QCOMPARE(actionsOf(menu), before);
    QCOMPARE(qtDraws(before.at(1)->text()),
             QStringLiteral("🟡 連線狀態：已連線，延遲很長的一段狀態文字"));
    // The open menu grew to the new, longer text.
    const QFontMetrics metrics(menu->font());
    QVERIFY(menu->actionGeometry(before.at(1)).width() >
            metrics.horizontalAdvance(qtDraws(before.at(1)->text())));
    menu->close();
}

void TrayMenuTest::changedShapeReusesActions() {
    TrayMenu tray([](MenuAction) {});
    Menu three;
    three.items = {item(QStringLiteral("a")), MenuItem::separator(),
                   item(QStringLiteral("b"), MenuAction::quit)};
    tray.render(three);
    const QList<QAction*> before = actionsOf(tray.menu());

    Menu moved;
    moved.items = {item(QStringLiteral("a")), item(QStringLiteral("b"), MenuAction::quit),
                   MenuItem::separator(), item(QStringLiteral("c"), MenuAction::showStatus)};
    tray.render(moved);
    const QList<QAction*> after = actionsOf(tray.menu());
    QCOMPARE(after.size(), 4);
    QCOMPARE(after.mid(0, 3), before);
    QVERIFY(!after.at(1)->isSeparator());
    QVERIFY(after.at(2)->isSeparator());
    QCOMPARE(qtDraws(after.at(3)->text()), QStringLiteral("c"));

    Menu one;
    one.items = {item(QStringLiteral("only"))};
    tray.render(one);
    QCOMPARE(actionsOf(tray.menu()), QList<QAction*>{before.at(0)});
}

void TrayMenuTest::tallMenuFoldsAsFarAsItsScreenNeeds() {
    std::vector<MenuAction> chosen;
    TrayMenu tray([&](MenuAction action) { chosen.push_back(action); });
    StatusMenuState state;
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    const Menu model = buildStatusMenu(state);
    tray.render(model);
    QMenu* menu = tray.menu();
    const QList<QAction*> flat = actionsOf(menu);
    QCOMPARE(flat.size(), qsizetype(model.items.size()));
    tray.fitTo(100000);
    const int flatHeight = menu->sizeHint().height();
    tray.fitTo(flatHeight);
    QCOMPARE(tray.foldedGroups(), std::size_t(0));

    // The groups that fold, as many as the height asks for: 查看與設定 first, the status board
    // (under its status line, which stays on the top level) last.
    struct Case {
        int height;
        std::size_t folded;
        QStringList headings;
    };
    const QString status = QStringLiteral("🟢 連線狀態：已連線");
    for (const Case& c :
         {Case{flatHeight - 1, 1, {QStringLiteral("查看與設定")}},
          Case{1, 3, {status, QStringLiteral("連線與常駐"), QStringLiteral("查看與設定")}}}) {
        tray.fitTo(c.height);
        QCOMPARE(tray.foldedGroups(), c.folded);
        if (c.folded < 3) {
            QVERIFY(menu->sizeHint().height() <= c.height);
        }
        QStringList headings;
        QList<QAction*> shown;  // depth first, as the model lists them
        for (QAction* action : actionsOf(menu)) {
            shown << action;
            if (QMenu* submenu = action->menu<QMenu*>()) {
                headings << qtDraws(action->text());
                QVERIFY(action->isEnabled());  // it has to open
                shown << actionsOf(submenu);
            }
        }
        QCOMPARE(headings, c.headings);
        QCOMPARE(shown, flat);
        QCOMPARE(actionsOf(menu).at(1), flat.at(1));
    }

    // Inside a submenu an entry still runs its action, and reads as what it is.
    QAction* keepAwake = flat.at(15);
    QCOMPARE(qtDraws(keepAwake->text()), QStringLiteral("保持電腦醒著（防止斷線）"));
    QMenu* connection = flat.at(12)->menu<QMenu*>();
    QVERIFY(connection && actionsOf(connection).contains(keepAwake));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(keepAwake);
    QVERIFY(read);
    QCOMPARE(read->role(), QAccessible::CheckBox);
    QCOMPARE(read->parent()->object(), connection);
    keepAwake->trigger();
    QCOMPARE(chosen, std::vector<MenuAction>{MenuAction::toggleKeepAwake});

    // An open menu keeps its shape; closed, it is flat again where it fits.
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    tray.fitTo(100000);
    QCOMPARE(tray.foldedGroups(), std::size_t(3));
    menu->close();
    tray.fitTo(100000);
    QCOMPARE(actionsOf(menu), flat);
    QVERIFY(!flat.at(12)->isEnabled());
    QVERIFY(std::none_of(flat.begin(), flat.end(),
                         [](QAction* a) { return a->menu<QMenu*>() != nullptr; }));
}

void TrayMenuTest::menuThatCannotFitScrollsInOneColumn() {
    TrayMenu tray([](MenuAction) {});
    Menu tall;
    for (int i = 0; i < 80; ++i) {
        tall.items.push_back(item(QStringLiteral("entry %1").arg(i), MenuAction::showStatus));
    }
    tray.render(tall);
    tray.fitTo(200);
    QMenu* menu = tray.menu();
    menu->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QList<QAction*> actions = actionsOf(menu);
    QCOMPARE(menu->actionGeometry(actions.constLast()).left(),
             menu->actionGeometry(actions.constFirst()).left());
    QVERIFY(menu->height() <= menu->screen()->availableGeometry().height());
    menu->close();
}

void TrayMenuTest::itemAttachesOneMenuBeforeShowing() {
    TestItem tested;
    QtStatusItem& item = tested.item;
    QMenu* const menu = item.trayMenu();
    QVERIFY(!tested.icon->isShown());

    item.setMenu(statusMenu(QStringLiteral("正在檢查狀態…"), true, MenuAction::stopConnection));
    QVERIFY(tested.icon->isShown());
    QCOMPARE(menu->actions().size(), 11);

    item.setMenu(statusMenu(QStringLiteral("已連線"), true, MenuAction::stopConnection));
    QCOMPARE(item.trayMenu(), menu);
}

void TrayMenuTest::clicksOpenTheMenu_data() {
    QTest::addColumn<TrayIcon::Click>("click");
    QTest::addColumn<bool>("opensHere");
    QTest::newRow("left click") << TrayIcon::Click::left << true;
    QTest::newRow("right click") << TrayIcon::Click::right << true;
    QTest::newRow("middle click") << TrayIcon::Click::other << false;
}

void TrayMenuTest::clicksOpenTheMenu() {
    QFETCH(TrayIcon::Click, click);
    QFETCH(bool, opensHere);
    TestItem tested;
    QtStatusItem& item = tested.item;
    item.setMenu(statusMenu(QStringLiteral("已連線"), true, MenuAction::stopConnection));
    tested.icon->clicked(click);
    QMenu* menu = item.trayMenu();
    QCOMPARE(menu->isVisible(), opensHere);
    if (opensHere) {
        QCOMPARE(menu->actions().size(), 11);
        // Beside the icon's box, not at the pointer.
        QCOMPARE(menu->geometry().top(), 22);
        menu->close();
    }
}

void TrayMenuTest::labelsReachTheTrayAndItsMenu() {
    TestItem tested;
    QtStatusItem& item = tested.item;
    const QString label = QStringLiteral("Lumapad · 檢查中 · 目前專案");
    item.setAccessibilityLabel(label);
    QCOMPARE(tested.icon->toolTip(), label);
    item.setToolTip(label);
    QCOMPARE(item.toolTip(), label);
    QCOMPARE(tested.icon->toolTip(), label);
    QCOMPARE(item.trayMenu()->accessibleName(), label);
}

void TrayMenuTest::imageIsSharpAtEachDensity() {
    Image logo;
    logo.bitmaps = {filled(22, Qt::red), filled(44, Qt::blue)};
    logo.pointSize = QSizeF(22, 22);
    {
        TestItem tested;
        tested.item.setImage(logo);
        const QIcon icon = tested.icon->icon();
        const QPixmap at1x = icon.pixmap(QSize(22, 22), 1.0);
        const QPixmap at2x = icon.pixmap(QSize(22, 22), 2.0);
        QCOMPARE(at1x.size(), QSize(22, 22));
        QCOMPARE(at2x.size(), QSize(44, 44));
        QCOMPARE(at1x.toImage().pixelColor(11, 11), QColor(Qt::red));
        QCOMPARE(at2x.toImage().pixelColor(22, 22), QColor(Qt::blue));
    }
}

void TrayMenuTest::noImageShowsAnEmptySquare() {
    TestItem tested;
    Image logo;
    logo.bitmaps = {filled(22, Qt::red)};
    logo.pointSize = QSizeF(22, 22);
    tested.item.setImage(logo);
    tested.item.setImage(std::nullopt);
    const QIcon icon = tested.icon->icon();
    QVERIFY(!icon.isNull());
    const QImage shown = icon.pixmap(QSize(22, 22), 1.0).toImage();
    QCOMPARE(shown.size(), QSize(22, 22));
    QCOMPARE(shown.pixelColor(11, 11).alpha(), 0);
}

QTEST_MAIN(TrayMenuTest)
#include "tst_traymenu.moc"
