#pragma once

#include <QString>
#include <cstdint>
#include <utility>

#include "ports/LocalService.h"

namespace lumapad {

// The backend's local service: GET /desktop/projects on 127.0.0.1:8765, with the service token
// as a bearer token. The request, connection included, has 5 seconds.
constexpr std::uint16_t kLocalServicePort = 8765;
inline const QString kLiveSessionPath = QStringLiteral("/desktop/projects");
constexpr double kLiveSessionRequestTimeout = 5.0;

// Reads the service's reply: (project title, thread name) of the first project in "projects"
// whose "selected" is true in Python's sense (anything but false, null, 0, an empty text, list or
// object), with "目前專案" and "尚未取得" for whatever is missing, not text or empty. The thread
// name is the project's "thread_name" when that is true in the same sense, else its "title". Both
// fallbacks when there was no answer, the body is not valid UTF-8 JSON, not an object, its
// "projects" is neither false in that sense nor a list of objects, or no project is selected.
// The body is read whatever the answer's status: a service that refuses the token answers with
// an object that has no projects.
// The menu's texts while there is no project or thread to name ("目前專案", "尚未取得").
QString noProjectTitle();
QString noThreadName();

std::pair<QString, QString> readLiveSessionAnswer(const LocalServiceReply& reply);

}  // namespace lumapad
