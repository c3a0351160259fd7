#pragma once

#include <QFont>
#include <QString>

namespace lumapad {

// `text` wrapped at word boundaries into lines of `width` pixels; when it needs more than
// `lines` lines, the last one shown ends in an ellipsis (a label with at most N lines).
QString fitToLines(const QString& text, const QFont& font, int width, int lines);

}  // namespace lumapad
