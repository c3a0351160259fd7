#pragma once

#include <QPalette>
#include <QString>
#include <optional>

namespace lumapad {

enum class ColorScheme { light, dark };

// What the desktop says about its colours, as far as it has said anything.
struct ColorSchemeSettings {
    // The desktop portal's org.freedesktop.appearance color-scheme: 0 no preference, 1 dark,
    // 2 light; nothing where no portal answered.
    std::optional<uint> portal;
    // The GTK_THEME variable ("Adwaita:dark", "Adwaita-dark"), which GTK programs follow over
    // every setting.
    QString gtkThemeVariable;
    // GNOME's org.gnome.desktop.interface keys, as gsettings prints them ('prefer-dark',
    // 'Adwaita-dark'); empty where there are none.
    QString gnomeColorScheme;
    QString gtkTheme;
};

// The portal's word where it has a preference; else the GTK theme the desktop's own programs
// draw with: a dark variant by the variable, by GNOME's colour scheme, or by a theme named
// "...-dark" (Adwaita-dark, Breeze-Dark). Anything else is light.
ColorScheme colorSchemeFrom(const ColorSchemeSettings& settings);

// The program's own dark palette: Qt 6.4's styles have none (Qt 6.8's follow
// QStyleHints::colorScheme, which the program sets there too).
QPalette darkPalette();

// Makes the program's windows and menus follow `scheme`, from the palette they had before the
// first change (the style's and the desktop theme's light one).
void applyColorScheme(ColorScheme scheme);

}  // namespace lumapad
