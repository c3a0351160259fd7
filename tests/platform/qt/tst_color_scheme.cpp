// The colour scheme our own menus and windows take: which one each setting of the desktop
// gives, and the palette a window and the tray menu are drawn with, offscreen.

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "platform/qt/ColorScheme.h"

using namespace lumapad;

Q_DECLARE_METATYPE(lumapad::ColorScheme)

namespace {

// A colour's lightness on 0-255; the dark palette keeps its windows well under the middle.
int lightness(const QColor& colour) {
    return colour.toHsl().lightness();
}

}  // namespace

class ColorSchemeTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void eachSettingGivesItsScheme_data() {
        QTest::addColumn<int>("portal");  // -1: no portal answered
        QTest::addColumn<QString>("gtkThemeVariable");
        QTest::addColumn<QString>("gnomeColorScheme");
        QTest::addColumn<QString>("gtkTheme");
        QTest::addColumn<ColorScheme>("scheme");
        const auto light = ColorScheme::light;
        const auto dark = ColorScheme::dark;
        QTest::newRow("nothing said") << -1 << ""
                                      << ""
                                      << "" << light;
        QTest::newRow("the portal prefers dark") << 1 << ""
                                                 << ""
                                                 << "'Adwaita'" << dark;
        QTest::newRow("the portal prefers light over a dark theme") << 2 << "Adwaita:dark"
                                                                    << "'prefer-dark'"
                                                                    << "'Adwaita-dark'" << light;
        QTest::newRow("no preference: the GTK theme decides") << 0 << ""
                                                              << ""
                                                              << "'Adwaita-dark'" << dark;
        QTest::newRow("GNOME's colour scheme") << -1 << ""
                                               << "'prefer-dark'"
                                               << "'Adwaita'" << dark;
        QTest::newRow("GNOME's default scheme, a light theme") << -1 << ""
                                                               << "'default'"
                                                               << "'Adwaita'" << light;
        QTest::newRow("Breeze Dark by its GTK theme") << -1 << ""
                                                      << ""
                                                      << "'Breeze-Dark'" << dark;
        QTest::newRow("GTK_THEME with a variant") << -1 << "Adwaita:dark"
                                                  << ""
                                                  << "" << dark;
        QTest::newRow("GTK_THEME by name") << -1 << "Adwaita-dark"
                                           << ""
                                           << "" << dark;
        QTest::newRow("GTK_THEME light over a dark setting") << -1 << "Adwaita"
                                                             << "'prefer-dark'"
                                                             << "'Adwaita-dark'" << light;
        QTest::newRow("a theme that only contains the word") << -1 << ""
                                                             << ""
                                                             << "'Darkling'" << light;
    }
    void eachSettingGivesItsScheme() {
        QFETCH(int, portal);
        QFETCH(QString, gtkThemeVariable);
        QFETCH(QString, gnomeColorScheme);
        QFETCH(QString, gtkTheme);
        QFETCH(ColorScheme, scheme);
        ColorSchemeSettings settings;
        if (portal >= 0) {
            settings.portal = uint(portal);
        }
        settings.gtkThemeVariable = gtkThemeVariable;
        settings.gnomeColorScheme = gnomeColorScheme;
        settings.gtkTheme = gtkTheme;
        QCOMPARE(colorSchemeFrom(settings), scheme);
    }

    void windowsAndMenusTakeThePalette() {
        const QPalette before = QApplication::palette();
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("好"), &window);
        QMenu menu;
        menu.addAction(QStringLiteral("退出 Lumapad"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(lightness(window.palette().color(QPalette::Window)) > 128);

        applyColorScheme(ColorScheme::dark);
        // Each widget hears of the application's palette through a posted event.
        QCoreApplication::sendPostedEvents();
        for (const QWidget* widget :
             {static_cast<const QWidget*>(&window), static_cast<const QWidget*>(button),
              static_cast<const QWidget*>(&menu)}) {
            QVERIFY2(lightness(widget->palette().color(QPalette::Window)) < 80,
                     widget->metaObject()->className());
            QVERIFY(lightness(widget->palette().color(QPalette::WindowText)) > 200);
            QVERIFY(lightness(widget->palette().color(QPalette::ButtonText)) > 200);
        }
        // Drawn so, not only set: the window's pixels are dark.
        const QImage shot = window.grab().toImage();
        QVERIFY(lightness(shot.pixelColor(1, shot.height() - 2)) < 80);
        // Greyed menu rows stay readable and apart from the others.
        const QPalette dark = menu.palette();
        QVERIFY(lightness(dark.color(QPalette::Disabled, QPalette::WindowText)) > 100);
        QVERIFY(dark.color(QPalette::Disabled, QPalette::WindowText) !=
                dark.color(QPalette::Active, QPalette::WindowText));

        applyColorScheme(ColorScheme::light);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(QApplication::palette(), before);
        QCOMPARE(window.palette().color(QPalette::Window), before.color(QPalette::Window));
    }
};

QTEST_MAIN(ColorSchemeTest)
#include "tst_color_scheme.moc"
