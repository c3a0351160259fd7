#pragma once

#include <QImage>
#include <QString>

#include "feedback/ConnectionLampState.h"

namespace lumapad {

// Every pixel becomes its luma (Rec. 709 weights), alpha kept: a colour-controls filter with
// saturation 0, brightness 0 and contrast 1. A null image gives a null image.
QImage grayscalePixels(const QImage& image);

// "<title> · <lamp label> · <project title>", the title as the menu shows it
// (compactProjectTitle).
QString statusToolTip(const QString& title, ConnectionLampState state, const QString& projectTitle);

}  // namespace lumapad
