#include "pairing/QRCode.h"

#include <qrencode.h>

#include <cstring>
#include <memory>

namespace lumapad {

namespace {

constexpr int kQuietZoneModules = 4;

struct QRcodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<std::vector<std::vector<bool>>> qrModules(const QByteArray& data) {
    if (data.isEmpty()) {
        return std::nullopt;  // QRcode_encodeData rejects empty data with EINVAL
    }
    // Version 0 asks for the smallest version that holds the data. Byte mode is the only mode
    // that keeps the link's UTF-8 bytes as they are.
    const std::unique_ptr<QRcode, QRcodeDeleter> code(QRcode_encodeData(
        static_cast<int>(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0,
        QR_ECLEVEL_M));
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    const int width = code->width;
    std::vector<std::vector<bool>> modules(static_cast<size_t>(width),
                                           std::vector<bool>(static_cast<size_t>(width)));
    const unsigned char* cell = code->data;
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x, ++cell) {
            // Bit 0 is the module's colour; the other bits describe what the module is for.
            modules[static_cast<size_t>(y)][static_cast<size_t>(x)] = (*cell & 1) != 0;
        }
    }
    return modules;
}

std::optional<QImage> renderQRCode(const std::vector<std::vector<bool>>& modules, int pixelSize) {
    const auto count = static_cast<int>(modules.size());
    if (count == 0) {
        return std::nullopt;
    }
    for (const auto& row : modules) {
        if (static_cast<int>(row.size()) != count) {
            return std::nullopt;
        }
    }
    const int span = count + 2 * kQuietZoneModules;
    if (pixelSize <= 0 || span > pixelSize) {
        return std::nullopt;
    }
    // Whole pixels per module: a scanner reads uneven modules poorly, so the remainder becomes
    // extra white margin instead of being spread by smoothing.
    const int scale = pixelSize / span;
    const int origin = (pixelSize - scale * span) / 2 + kQuietZoneModules * scale;

    QImage image(pixelSize, pixelSize, QImage::Format_Grayscale8);
    if (image.isNull()) {
        return std::nullopt;
    }
    image.fill(0xFF);
    for (int y = 0; y < count; ++y) {
        uchar* firstLine = image.scanLine(origin + y * scale);
        const auto& row = modules[static_cast<size_t>(y)];
        for (int x = 0; x < count; ++x) {
            if (row[static_cast<size_t>(x)]) {
                std::memset(firstLine + origin + x * scale, 0x00, static_cast<size_t>(scale));
            }
        }
        for (int repeat = 1; repeat < scale; ++repeat) {
            std::memcpy(image.scanLine(origin + y * scale + repeat), firstLine,
                        static_cast<size_t>(pixelSize));
        }
    }
    return image;
}

}  // namespace lumapad
