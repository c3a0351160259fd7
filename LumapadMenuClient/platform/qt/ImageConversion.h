#pragma once

#include <QIcon>
#include <QImage>
#include <QSizeF>
#include <optional>
#include <vector>

#include "ports/Image.h"

namespace lumapad {

// Every representation of `image` as a pixmap, at the image's point size with the
// representation's pixel density: QIcon picks the 44 px bitmap of a 22 pt logo on a 2x screen
// and the 22 px one on a 1x screen, and neither is scaled.
QIcon iconFromImage(const Image& image);

// The identities of `image`'s bitmaps: the delegate hands out its cached logos, whose pixel data
// is shared, so an unchanged lamp gives the same key.
std::vector<qint64> imageKey(const std::optional<Image>& image);

// A fully transparent icon of `points` (at 1x and 2x): what the tray shows for "no image".
// QSystemTrayIcon draws nothing with a null icon and warns on show().
QIcon emptySquareIcon(QSizeF points);

// The representation to draw into `points` on a screen of `devicePixelRatio`: the smallest
// one with at least the pixels needed, else the largest.
const QImage& representationFor(const Image& image, QSizeF points, qreal devicePixelRatio);

}  // namespace lumapad
