#pragma once

#include <QImage>
#include <QSizeF>
#include <algorithm>
#include <vector>

namespace lumapad {

// A picture with a size in points, like a tray icon: one or more bitmaps of the same drawing at
// different pixel densities (22 px for 1x screens, 44 px for 2x screens).
struct Image {
    std::vector<QImage> representations;
    QSizeF pointSize;

    bool isNull() const { return representations.empty(); }
    // The bitmap with the most pixels, the one to derive others from.
    const QImage& bestRepresentation() const {
        static const QImage none;
        if (representations.empty()) {
            return none;
        }
        return *std::max_element(
            representations.begin(), representations.end(), [](const QImage& a, const QImage& b) {
                return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
            });
    }
};

}  // namespace lumapad
