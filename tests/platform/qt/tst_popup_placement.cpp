#include <QTest>
#include <limits>

#include "platform/qt/PopupPlacement.h"

using namespace lumapad;

namespace {

// 1280x800 with a 24 px panel at the top and at the bottom (GNOME Flashback's and MATE's stock
// layouts).
const ScreenArea kTopAndBottom{{0, 0, 1280, 800}, {0, 24, 1280, 752}};
// Plasma's default: one 44 px panel along the bottom.
const ScreenArea kBottom{{0, 0, 1280, 800}, {0, 0, 1280, 756}};
// A 48 px panel at the left, and one at the right.
const ScreenArea kLeft{{0, 0, 1280, 800}, {48, 0, 1232, 800}};
const ScreenArea kRight{{0, 0, 1280, 800}, {0, 0, 1232, 800}};
// No panel reserves space.
const ScreenArea kBare{{0, 0, 1280, 800}, {0, 0, 1280, 800}};
// A second screen to the right of kTopAndBottom, with its own top panel.
const ScreenArea kSecond{{1280, 0, 1366, 768}, {1280, 32, 1366, 736}};

const QSize kMenu{300, 400};

}  // namespace

class PopupPlacementTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void placement_data() {
        QTest::addColumn<QPoint>("host");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QList<ScreenArea>>("screens");
        QTest::addColumn<QSize>("popup");
        QTest::addColumn<QPoint>("expected");

        const QList<ScreenArea> one{kTopAndBottom};
        // The icon at x 1144 in the top panel: the menu opens down from the panel's edge, its
        // right edge at the icon.
        QTest::newRow("top panel: down from its edge, right edge at the icon")
            << QPoint(1144, 12) << QPoint(1144, 12) << one << kMenu << QPoint(845, 24);
        QTest::newRow("icon at the left of a top panel: left edge at the icon")
            << QPoint(40, 12) << QPoint(40, 12) << one << kMenu << QPoint(40, 24);
        // MATE's notification area: Activate(0, 25) for an icon at x 1144.
        QTest::newRow("x 0 from the host is no place: the pointer's")
            << QPoint(0, 25) << QPoint(1144, 12) << one << kMenu << QPoint(845, 24);
        QTest::newRow("y 0 from the host is no place: the pointer's")
            << QPoint(1144, 0) << QPoint(1144, 790) << one << kMenu << QPoint(845, 376);
        QTest::newRow("(0, 0) from the host: the pointer's")
            << QPoint(0, 0) << QPoint(1144, 12) << one << kMenu << QPoint(845, 24);
        QTest::newRow("a host point on no screen: the pointer's")
            << QPoint(5000, 5000) << QPoint(1144, 12) << one << kMenu << QPoint(845, 24);
        QTest::newRow("the int range's ends from the host: the pointer's")
            << QPoint(std::numeric_limits<int>::min(), std::numeric_limits<int>::max())
            << QPoint(1144, 12) << one << kMenu << QPoint(845, 24);
        QTest::newRow("a negative host point on no screen: the pointer's")
            << QPoint(-30, -30) << QPoint(1144, 12) << one << kMenu << QPoint(845, 24);
        // Plasma sends the click point at y 777 of 800, inside its bottom panel.
        QTest::newRow("bottom panel: up from its edge, never over it")
            << QPoint(1200, 777) << QPoint(1200, 777) << QList<ScreenArea>{kBottom} << kMenu
            << QPoint(901, 356);
        QTest::newRow("left panel: rightwards from its edge")
            << QPoint(20, 300) << QPoint(20, 300) << QList<ScreenArea>{kLeft} << kMenu
            << QPoint(48, 300);
        QTest::newRow("right panel: leftwards from its edge")
            << QPoint(1260, 300) << QPoint(1260, 300) << QList<ScreenArea>{kRight} << kMenu
            << QPoint(932, 300);
        QTest::newRow("right panel near the bottom: pushed up into the screen")
            << QPoint(1260, 780) << QPoint(1260, 780) << QList<ScreenArea>{kRight} << kMenu
            << QPoint(932, 381);
        QTest::newRow("no reserved space, bottom half: opens upwards")
            << QPoint(600, 700) << QPoint(600, 700) << QList<ScreenArea>{kBare} << kMenu
            << QPoint(600, 301);
        QTest::newRow("no reserved space, top half: opens downwards")
            << QPoint(600, 100) << QPoint(600, 100) << QList<ScreenArea>{kBare} << kMenu
            << QPoint(600, 100);
        QTest::newRow("taller than the work area: pinned below the top panel")
            << QPoint(1144, 12) << QPoint(1144, 12) << one << QSize(300, 900) << QPoint(845, 24);
        QTest::newRow("wider than the work area: pinned to its left edge")
            << QPoint(1144, 12) << QPoint(1144, 12) << one << QSize(1400, 400) << QPoint(0, 24);
        // The second screen's own work area, not the first one's nor the union.
        QTest::newRow("second screen: inside its own work area")
            << QPoint(2600, 10) << QPoint(2600, 10) << QList<ScreenArea>{kTopAndBottom, kSecond}
            << kMenu << QPoint(2301, 32);
        QTest::newRow("host point on the first screen, pointer on the second: the host's")
            << QPoint(1144, 12) << QPoint(2600, 10) << QList<ScreenArea>{kTopAndBottom, kSecond}
            << kMenu << QPoint(845, 24);
        QTest::newRow("pointer on no screen either: the nearest screen's work area")
            << QPoint(0, 0) << QPoint(-50, 300) << one << kMenu << QPoint(0, 300);
        QTest::newRow("a screen without an available geometry: its whole geometry")
            << QPoint(1144, 12) << QPoint(1144, 12)
            << QList<ScreenArea>{{{0, 0, 1280, 800}, QRect()}} << kMenu << QPoint(845, 12);
    }

    void placement() {
        QFETCH(QPoint, host);
        QFETCH(QPoint, pointer);
        QFETCH(QList<ScreenArea>, screens);
        QFETCH(QSize, popup);
        QFETCH(QPoint, expected);
        const QPoint placed = popupPosition(host, pointer, screens, popup);
        QCOMPARE(placed, expected);
        // Whatever the case: the whole popup within one screen's work area, where it fits.
        const QRect menu(placed, popup);
        const bool inside = std::any_of(screens.begin(), screens.end(), [&](const ScreenArea& s) {
            const QRect area = s.available.isValid() ? s.available : s.geometry;
            return area.contains(menu) ||
                   (popup.width() > area.width() || popup.height() > area.height());
        });
        QVERIFY2(
            inside,
            qPrintable(
                QStringLiteral("(%1, %2) leaves the work area").arg(placed.x()).arg(placed.y())));
    }

    void besideAnIconBox_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QList<ScreenArea>>("screens");
        QTest::addColumn<QPoint>("expected");
        // trayer along the top reserves no space: the work area is the whole screen.
        QTest::newRow("a tray at the top that reserves nothing: below the icon")
            << QRect(1100, 2, 24, 24) << QList<ScreenArea>{kBare} << QPoint(812, 26);
        QTest::newRow("at the right end of a top tray, a corner: below the icon, not beside it")
            << QRect(1257, 1, 22, 26) << QList<ScreenArea>{kBare} << QPoint(968, 27);
        QTest::newRow("a top panel that reserves its strip: below the panel")
            << QRect(1100, 0, 24, 24) << QList<ScreenArea>{kTopAndBottom} << QPoint(812, 24);
        QTest::newRow("a tray at the bottom that reserves nothing: above the icon")
            << QRect(1100, 774, 24, 24) << QList<ScreenArea>{kBare} << QPoint(812, 374);
        QTest::newRow("a tray at the left that reserves nothing: right of the icon")
            << QRect(2, 300, 24, 24) << QList<ScreenArea>{kBare} << QPoint(26, 311);
        QTest::newRow("an icon box on no screen: kept on the nearest one")
            << QRect(-100, -100, 24, 24) << QList<ScreenArea>{kTopAndBottom} << QPoint(0, 24);
    }

    void besideAnIconBox() {
        QFETCH(QRect, icon);
        QFETCH(QList<ScreenArea>, screens);
        QFETCH(QPoint, expected);
        const QPoint placed = popupPosition(icon, screens, kMenu);
        QCOMPARE(placed, expected);
        QVERIFY(!QRect(placed, kMenu).intersects(icon));
    }

    void noScreenAtAll() {
        // A display that reports no screen (a headless start): the anchor as it is.
        QCOMPARE(popupPosition({0, 25}, {1144, 12}, {}, kMenu), QPoint(1144, 12));
    }
};

QTEST_GUILESS_MAIN(PopupPlacementTest)
#include "tst_popup_placement.moc"
