#pragma once

#include <QImage>
#include <QSizeF>
#include <algorithm>
#include <vector>

namespace lumapad {

// A picture with a size in points, like a tray icon: one or more bitmaps of the same drawing at
// different pixel densities (22 px for 1x screens, 44 px for 2x screens).
struct Image {
    std::vector<QImage> bitmaps;
    QSizeF pointSize;

    bool isNull() const { return bitmaps.empty(); }
    // The bitmap with the most pixels, the one to derive others from.
    const QImage& largestBitmap() const {
        static const QImage none;
        if (bitmaps.empty()) {
            return none;
        }
        return *std::max_element(
            bitmaps.begin(), bitmaps.end(), [](const QImage& a, const QImage& b) {
                return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
            });
    }
};

}  // namespace lumapad
