#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace lumapad {

// One screen as the window system reports it: its whole geometry, and the part that no panel
// reserves (QScreen::availableGeometry).
struct ScreenArea {
    QRect geometry;
    QRect available;
};

// Where our own popup menu's top-left corner goes for a click on the tray icon that a host
// reported at `hostPoint` (Activate/ContextMenu's x and y), with the pointer at `pointer`.
//
// Hosts send coordinates that cannot be the icon's: MATE's notification area sends x 0, others
// (0, 0) or a point on no screen; the pointer then stands for the icon. The popup lies inside the
// available geometry of the screen at that point (never over a panel, even where the host sends
// the click point at the panel's edge, as Plasma does), and opens away from the panel's edge:
// down from a top panel, up from a bottom one, sideways from a vertical one.
QPoint popupPosition(QPoint hostPoint, QPoint pointer, const QList<ScreenArea>& screens,
                     QSize popup);
// The point of the two that stands for the icon, by the same rule.
QPoint popupAnchor(QPoint hostPoint, QPoint pointer, const QList<ScreenArea>& screens);

// The same for an icon whose box the tray tells (an XEmbed icon's window): the popup opens
// beyond the box, away from the screen edge the icon's panel lies along (the top or bottom one
// when the icon is within two of its heights of it, also in a corner), also where the tray
// reserves no space (trayer without a strut), so it never covers the icon or its tray.
QPoint popupPosition(QRect icon, const QList<ScreenArea>& screens, QSize popup);

// The height of the work area of the screen at `point` (or the nearest one): what a popup
// opened there may take. 0 without screens.
int availableHeightAt(QPoint point, const QList<ScreenArea>& screens);

// The application's screens now (QGuiApplication::screens()), in Qt's logical pixels.
QList<ScreenArea> currentScreenAreas();

}  // namespace lumapad
