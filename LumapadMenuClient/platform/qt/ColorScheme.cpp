#include "platform/qt/ColorScheme.h"

#include <QApplication>
#include <QStyleHints>

namespace lumapad {

namespace {

// gsettings prints a string key quoted: 'prefer-dark'.
QString unquoted(QString text) {
    text = text.trimmed();
    if (text.size() >= 2 && text.front() == QLatin1Char('\'') && text.back() == QLatin1Char('\'')) {
        text = text.mid(1, text.size() - 2);
    }
    return text;
}

bool namesDarkTheme(const QString& theme) {
    // "Adwaita-dark", "Breeze-Dark"; GTK_THEME also takes "<name>:dark".
    const QString name = unquoted(theme);
    return name.endsWith(QLatin1String("-dark"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(":dark"), Qt::CaseInsensitive);
}

}  // namespace

ColorScheme colorSchemeFrom(const ColorSchemeSettings& settings) {
    if (settings.portal == 1u) {
        return ColorScheme::dark;
    }
    if (settings.portal == 2u) {
        return ColorScheme::light;
    }
    if (!settings.gtkThemeVariable.isEmpty()) {
        return namesDarkTheme(settings.gtkThemeVariable) ? ColorScheme::dark : ColorScheme::light;
    }
    if (unquoted(settings.gnomeColorScheme) == QLatin1String("prefer-dark") ||
        namesDarkTheme(settings.gtkTheme)) {
        return ColorScheme::dark;
    }
    return ColorScheme::light;
}

QPalette darkPalette() {
    // Adwaita-dark's and Breeze Dark's greys, near enough that our windows sit well beside
    // the desktop's own.
    const QColor window(0x30, 0x30, 0x30);
    const QColor base(0x24, 0x24, 0x24);
    const QColor text(0xee, 0xee, 0xee);
    const QColor disabledText(0x88, 0x88, 0x88);
    const QColor highlight(0x35, 0x84, 0xe4);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x48, 0x48, 0x48));
    palette.setColor(QPalette::Midlight, QColor(0x3e, 0x3e, 0x3e));
    palette.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    palette.setColor(QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
    palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xe8));
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

void applyColorScheme(ColorScheme scheme) {
    static const QPalette light = QApplication::palette();
    static std::optional<ColorScheme> applied;
    if (applied == scheme) {
        return;  // a setting told again changes nothing
    }
    applied = scheme;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QGuiApplication::styleHints()->setColorScheme(
        scheme == ColorScheme::dark ? Qt::ColorScheme::Dark : Qt::ColorScheme::Light);
#endif
    QApplication::setPalette(scheme == ColorScheme::dark ? darkPalette() : light);
}

}  // namespace lumapad
