/*
 * Gives labels their look: a font sized in pixels, and a secondary colour set in the widget's own
 * copy of the palette.
 */
#include "platform/qt/LabelStyle.h"

#include <QPalette>

namespace lumapad {

QFont systemFont(int points, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

void useSecondaryLabelColour(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

}  // namespace lumapad
