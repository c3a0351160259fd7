#pragma once

#include "feedback/ConnectionLampState.h"

namespace lumapad {

// What the refreshes since the last green lamp said, for telling the user once when the backend
// goes down and once when it is back. `unarmed`: no green lamp since start-up or since the user
// switched automatic connection or these notices off, so a red lamp is nothing new to tell.
enum class ConnectionWatch { unarmed, up, failingOnce, down };

enum class ConnectionNotice { none, lost, restored };

struct ConnectionWatchStep {
    ConnectionWatch watch = ConnectionWatch::unarmed;
    ConnectionNotice notice = ConnectionNotice::none;
};

// The next step after a refresh with `lamp`. A green lamp followed by two red ones in a row is
// `lost`, told once however long it stays red; the next green lamp after that is `restored`. A
// yellow lamp (a status command that failed without saying what) proves neither: it breaks a row
// of red ones but does not end an outage that was told.
ConnectionWatchStep watchConnection(ConnectionWatch watch, ConnectionLampState lamp);

}  // namespace lumapad
