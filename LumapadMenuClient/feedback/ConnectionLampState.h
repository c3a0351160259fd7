#pragma once

#include <QString>

namespace lumapad {

// The three-valued connection lamp, compared by case only.
enum class ConnectionLampState { ok, warning, error };

// The dot shown first in the menu's status line.
QString menuIcon(ConnectionLampState state);
// The short label of the tooltip and of a successful refresh.
QString menuLabel(ConnectionLampState state);

// The status line at the top of the menu, also the body of a connection notice: the lamp's
// dot, " 連線狀態：" and the status text as one line of the status board.
QString statusLine(ConnectionLampState state, const QString& statusText);

// Any other text of the status board (the status line, the summaries, the network): one line of
// at most 80 user-perceived characters (the first 77 and "..." beyond that).
QString statusBoardLine(const QString& text);

}  // namespace lumapad
