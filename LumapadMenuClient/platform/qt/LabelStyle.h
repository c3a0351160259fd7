#pragma once

#include <QFont>
#include <QWidget>

namespace lumapad {

// The application's font family at a size and weight from a layout drawn in macOS points. A
// macOS point is one device-independent pixel (an 11-point system font is 11 pixels tall at
// 1x), while a Qt point is 1/72 inch, 4/3 of a pixel at 96 dpi: the size is therefore set in
// pixels, so the text keeps the proportions of the fixed widths laid out around it, and the
// screen's scale factor enlarges both alike.
QFont systemFont(int points, QFont::Weight weight = QFont::Normal);

// Text in the secondary label colour: the palette's placeholder colour, a mid tone of the
// text colour that follows light and dark palettes.
void useSecondaryLabelColour(QWidget* widget);

}  // namespace lumapad
