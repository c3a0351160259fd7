#include "platform/qt/ImageConversion.h"

#include <QPixmap>
#include <cmath>

namespace lumapad {

QIcon iconFromImage(const Image& image) {
    QIcon icon;
    for (const QImage& representation : image.bitmaps) {
        if (representation.isNull()) {
            continue;
        }
        QPixmap pixmap = QPixmap::fromImage(representation);
        const qreal ratio =
            image.pointSize.width() > 0 ? representation.width() / image.pointSize.width() : 1.0;
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}

std::vector<qint64> imageKey(const std::optional<Image>& image) {
    std::vector<qint64> key;
    if (image) {
        for (const QImage& representation : image->bitmaps) {
            key.push_back(representation.cacheKey());
        }
    }
    return key;
}

QIcon emptySquareIcon(QSizeF points) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap((points * ratio).toSize());
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(ratio);
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QImage& representationFor(const Image& image, QSizeF points, qreal devicePixelRatio) {
    const qreal needed = std::ceil(points.width() * devicePixelRatio);
    const QImage* chosen = nullptr;
    for (const QImage& representation : image.bitmaps) {
        if (representation.isNull() || representation.width() < needed) {
            continue;
        }
        if (!chosen || representation.width() < chosen->width()) {
            chosen = &representation;
        }
    }
    return chosen ? *chosen : image.largestBitmap();
}

}  // namespace lumapad
