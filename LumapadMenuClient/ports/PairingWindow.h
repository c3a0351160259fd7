#pragma once

#include <QString>

#include "ports/Alert.h"
#include "ports/Image.h"

namespace lumapad {

// The pairing window as a value: an alert whose accessory is a 300 x 315 pt container holding a
// vertical stack, centred horizontally, 8 pt below the top and at least 8 pt above the bottom,
// items centred and 10 pt apart: the QR image (260 x 260 pt, scaled proportionally to fit) above
// a label (system font 11 pt, secondary label colour, centred, one line, shortened in the middle,
// 290 pt wide).
struct PairingWindowSpec {
    AlertSpec alert;
    Image qrImage;
    QString label;
    // What a screen reader reads for the image: where the code connects to, never the token.
    QString imageDescription;
};

}  // namespace lumapad
