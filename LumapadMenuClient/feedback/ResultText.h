#pragma once

#include <QString>

namespace lumapad {

// A result window lays its whole body out when it opens, on the main thread, and the menu does
// not answer meanwhile: a body is at most this many characters (UTF-16 code units).
constexpr qsizetype kResultWindowTextLimit = 65536;

// `content` when it fits, else its beginning (up to the last whole user-perceived character
// within the limit), a line break and outputCutMarker().
QString resultWindowText(const QString& content);

}  // namespace lumapad
