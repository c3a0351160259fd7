/*
 * Picks an image's representation with the largest pixel area.
 */
#include "base/Image.h"

#include <algorithm>

namespace lumapad {

const QImage& Image::bestRepresentation() const {
    static const QImage none;
    if (representations.empty()) {
        return none;
    }
    return *std::max_element(
        representations.begin(), representations.end(), [](const QImage& a, const QImage& b) {
            // Widened to 64 bits before multiplying, because a large width times height can
            // overflow int.
            return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
        });
}

}  // namespace lumapad
