#pragma once

#include <QIcon>
#include <QImage>
#include <QSizeF>

#include "ports/Image.h"

namespace lumapad {

enum class IconSizes {
    // One entry per representation, at the image's point size with the representation's
    // pixel density: QIcon picks the 44 px bitmap of a 22 pt logo on a 2x screen and the 22 px
    // one on a 1x screen, and neither is scaled.
    perDensity,
    // The same, and each denser bitmap once more as a size of its own. Qt's D-Bus tray sends
    // the host one bitmap per logical size, so without these a 2x host gets only the 22 px one
    // and enlarges it.
    perDensityAndPixelSize,
};

// Every representation of `image` as a pixmap.
QIcon iconFromImage(const Image& image, IconSizes sizes = IconSizes::perDensity);

// A fully transparent icon of `points` (at 1x and 2x): what the tray shows for "no image".
// QSystemTrayIcon draws nothing with a null icon and warns on show().
QIcon emptySquareIcon(QSizeF points);

// The representation to draw into `points` on a screen of `devicePixelRatio`: the smallest
// one with at least the pixels needed, else the largest.
const QImage& representationFor(const Image& image, QSizeF points, qreal devicePixelRatio);

}  // namespace lumapad
