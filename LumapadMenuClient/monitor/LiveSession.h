#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ports/CommandRunner.h"

namespace lumapad {

// The environment variable that carries the service token to the one child of the live session
// request; the token never stands on a command line or in the script's text.
extern const QString kLiveSessionTokenVariable;

// The backend's local service listens on 127.0.0.1 at this port.
constexpr std::uint16_t kLocalServicePort = 8765;

// The shell command of the live session request: python3 reads the token from the variable
// above, runs curl -q --noproxy '*' -s --max-time 5 against
// http://127.0.0.1:8765/desktop/projects with the bearer header given on curl's standard input
// (a config read with -K -) and an environment of nothing but PATH, and prints one JSON line
// {"project_title": ..., "thread_name": ...} for the first selected project (nulls when none is
// selected, or the service cannot be read).
QString liveSessionCommand();

// Whether the token may go to what listens at the service's port: something listens there, and
// every socket a connection to 127.0.0.1 may reach belongs to `userId` (LocalListener). Not when
// the listeners cannot be told.
bool isOwnListener(const std::optional<std::vector<unsigned>>& owners, unsigned userId);

// Reads the request's result: (project title, thread name), with "目前專案" and "尚未取得" for
// whatever is missing, not text or empty, and both when the command failed or its output is not
// one JSON object.
std::pair<QString, QString> readLiveSessionAnswer(const CommandResult& result);

}  // namespace lumapad
