#pragma once

#include <QFont>
#include <QWidget>

namespace lumapad {

// The application's font at a point size and weight.
QFont systemFont(qreal points, QFont::Weight weight = QFont::Normal);

// Text in the secondary label colour: the palette's placeholder colour, a mid tone of the
// text colour that follows light and dark palettes.
void useSecondaryLabelColour(QWidget* widget);

}  // namespace lumapad
