#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <vector>

namespace lumapad {

// The modules of a QR symbol for `data`: byte mode, error-correction level M, the smallest
// version that holds it. Each row is one line of modules, true for dark. None when the data does
// not fit a symbol or the encoder fails.
std::optional<std::vector<std::vector<bool>>> qrModules(const QByteArray& data);

// The symbol with a quiet zone of four modules on every side, drawn black on white with every
// module a square of whole pixels (no smoothing), centred on a square bitmap of `pixelSize`
// pixels. None when the symbol plus its quiet zone needs more pixels than that. The bitmap is
// Format_Grayscale8; the margin left by whole-pixel modules is white.
std::optional<QImage> renderQRCode(const std::vector<std::vector<bool>>& modules, int pixelSize);

}  // namespace lumapad
