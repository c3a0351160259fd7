#include "platform/qt/PopupPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace lumapad {

namespace {

const ScreenArea* screenAt(QPoint point, const QList<ScreenArea>& screens) {
    for (const ScreenArea& screen : screens) {
        if (screen.geometry.contains(point)) {
            return &screen;
        }
    }
    return nullptr;
}

// The screen nearest to a point on none (a pointer position the X server last saw on a screen
// that has gone since).
const ScreenArea* nearestScreen(QPoint point, const QList<ScreenArea>& screens) {
    const ScreenArea* nearest = nullptr;
    qint64 best = std::numeric_limits<qint64>::max();
    for (const ScreenArea& screen : screens) {
        const QRect& r = screen.geometry;
        const qint64 dx =
            std::max({qint64(r.left()) - point.x(), qint64(0), qint64(point.x()) - r.right()});
        const qint64 dy =
            std::max({qint64(r.top()) - point.y(), qint64(0), qint64(point.y()) - r.bottom()});
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            nearest = &screen;
        }
    }
    return nearest;
}

// Where a popup of `length` starts on one axis so that it opens away from the near edge of the
// work area [low, high] from `at`, then fits within it (pinned to `low` when it is longer).
int along(int at, int length, int low, int high, bool openTowardsLow) {
    const int start = openTowardsLow ? at - length + 1 : at;
    return std::max(low, std::min(start, high - length + 1));
}

}  // namespace

QPoint popupAnchor(QPoint hostPoint, QPoint pointer, const QList<ScreenArea>& screens) {
    const bool hostPointUsable =
        hostPoint.x() != 0 && hostPoint.y() != 0 && screenAt(hostPoint, screens);
    return hostPointUsable ? hostPoint : pointer;
}

QPoint popupPosition(QPoint hostPoint, QPoint pointer, const QList<ScreenArea>& screens,
                     QSize popup) {
    const QPoint anchor = popupAnchor(hostPoint, pointer, screens);
    const ScreenArea* screen = screenAt(anchor, screens);
    if (!screen) {
        screen = nearestScreen(anchor, screens);
    }
    if (!screen) {
        return anchor;
    }
    const QRect area = screen->available.isValid() ? screen->available : screen->geometry;
    const QRect& whole = screen->geometry;

    // A point in a panel's strip (outside the work area) tells the panel's edge; a point inside
    // it opens away from the nearer screen edge, as a click near a panel that reserves no space.
    bool up = anchor.y() - whole.top() > whole.bottom() - anchor.y();
    bool left = anchor.x() - whole.left() > whole.right() - anchor.x();
    int x = anchor.x();
    int y = anchor.y();
    if (anchor.y() < area.top() || anchor.y() > area.bottom()) {
        up = anchor.y() > area.bottom();
        y = up ? area.bottom() : area.top();
    } else if (anchor.x() < area.left() || anchor.x() > area.right()) {
        left = anchor.x() > area.right();
        x = left ? area.right() : area.left();
    }
    return {along(x, popup.width(), area.left(), area.right(), left),
            along(y, popup.height(), area.top(), area.bottom(), up)};
}

QPoint popupPosition(QRect icon, const QList<ScreenArea>& screens, QSize popup) {
    const QPoint centre = icon.center();
    const ScreenArea* screen = screenAt(centre, screens);
    if (!screen) {
        return popupPosition(centre, centre, screens, popup);
    }
    // The anchor just past the icon's side that faces the middle of the screen. An icon within
    // two of its heights of the top or bottom edge is in a horizontal panel, also at its end in
    // a corner, where the side edge is as near.
    const QRect& whole = screen->geometry;
    const int top = centre.y() - whole.top();
    const int bottom = whole.bottom() - centre.y();
    const int left = centre.x() - whole.left();
    const int right = whole.right() - centre.x();
    const bool horizontalPanel = std::min(top, bottom) <= 2 * icon.height() ||
                                 (std::min(left, right) > 2 * icon.width() &&
                                  std::min(top, bottom) <= std::min(left, right));
    QPoint anchor = centre;
    if (horizontalPanel) {
        anchor.setY(top <= bottom ? icon.bottom() + 1 : icon.top() - 1);
    } else {
        anchor.setX(left <= right ? icon.right() + 1 : icon.left() - 1);
    }
    return popupPosition(anchor, anchor, screens, popup);
}

int availableHeightAt(QPoint point, const QList<ScreenArea>& screens) {
    const ScreenArea* screen = screenAt(point, screens);
    if (!screen) {
        screen = nearestScreen(point, screens);
    }
    if (!screen) {
        return 0;
    }
    return (screen->available.isValid() ? screen->available : screen->geometry).height();
}

QList<ScreenArea> currentScreenAreas() {
    QList<ScreenArea> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append({screen->geometry(), screen->availableGeometry()});
    }
    return areas;
}

}  // namespace lumapad
