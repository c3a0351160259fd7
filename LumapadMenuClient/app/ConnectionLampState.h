#pragma once

#include <QString>

namespace lumapad {

// The three-valued connection lamp, compared by case only.
enum class ConnectionLampState { ok, warning, error };

// The dot shown first in the menu's status line.
QString menuIcon(ConnectionLampState state);
// The short label of the tooltip and of a successful refresh.
QString menuLabel(ConnectionLampState state);

}  // namespace lumapad
