#include "monitor/LiveSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>

namespace lumapad {

const QString kLiveSessionTokenVariable = QStringLiteral("LUMAPAD_LIVE_SESSION_TOKEN");

namespace {

// The program python3 reads from the here-document. The token arrives in the environment, goes
// to curl inside a config read from curl's standard input (so it is on no process's command
// line) and is left out of curl's own environment. Nothing may be printed besides the one JSON
// line: the reader parses the whole output.
//
// curl gets only what the request needs, because whatever else reaches it may send the token
// elsewhere: -q (first, or curl ignores it) keeps it from reading the user's ~/.curlrc, which may
// name a proxy; --noproxy '*' and an environment without http_proxy, ALL_PROXY and the like keep
// it from a proxy that the login profile (/etc/profile.d) sets for everything, since curl 7.88
// does not exempt 127.0.0.1 from one.
constexpr char kProgram[] = R"PY(import json
import os
import subprocess
import sys

VARIABLE = b"@VARIABLE@"
token = os.environb.get(VARIABLE, b"")
quoted = token
for raw, escaped in ((b"\\", b"\\\\"), (b'"', b'\\"'), (b"\t", b"\\t"),
                     (b"\n", b"\\n"), (b"\r", b"\\r"), (b"\v", b"\\v")):
    quoted = quoted.replace(raw, escaped)
config = b'header = "Authorization: Bearer ' + quoted + b'"\n'
curl_environment = {b"PATH": os.environb.get(b"PATH", b"/usr/bin:/bin")}

# A project list is a few kilobytes; whatever answers with more is not the local service, and
# its answer is not read into memory (nor into the menu).
LIMIT = 1 << 20
projects = []
try:
    curl = subprocess.Popen(
        ["curl", "-q", "--noproxy", "*", "-s", "--max-time", "5", "-K", "-",
         "http://127.0.0.1:@PORT@/desktop/projects"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=curl_environment)
    curl.stdin.write(config)
    curl.stdin.close()
    body = curl.stdout.read(LIMIT + 1)
    if len(body) > LIMIT:
        curl.kill()
    if curl.wait() != 0 or len(body) > LIMIT:
        raise ValueError("no usable answer")
    projects = json.loads(body.decode("utf-8")).get("projects") or []
except Exception:
    projects = []

if not isinstance(projects, list) or not all(isinstance(p, dict) for p in projects):
    sys.exit(1)
selected = next((p for p in projects if p.get("selected")), None)
title = None
thread_name = None
if selected is not None:
    title = selected.get("title")
    thread_name = selected.get("thread_name") or title
print(json.dumps({"project_title": title, "thread_name": thread_name}))
)PY";

const QString kNoProjectTitle = QStringLiteral("目前專案");
const QString kNoThreadName = QStringLiteral("尚未取得");

QString textMember(const QJsonObject& object, const QString& name, const QString& fallback) {
    const QJsonValue value = object.value(name);
    if (!value.isString() || value.toString().isEmpty()) {
        return fallback;
    }
    return value.toString();
}

}  // namespace

QString liveSessionCommand() {
    // The quoted delimiter makes bash expand nothing inside the program.
    QString program = QString::fromUtf8(kProgram);
    program.replace(QStringLiteral("@VARIABLE@"), kLiveSessionTokenVariable);
    program.replace(QStringLiteral("@PORT@"), QString::number(kLocalServicePort));
    if (program.endsWith(u'\n')) {
        program.chop(1);
    }
    return QStringLiteral("python3 - <<'PY'\n") + program + QStringLiteral("\nPY");
}

bool isOwnListener(const std::optional<std::vector<unsigned>>& owners, unsigned userId) {
    return owners && !owners->empty() &&
           std::all_of(owners->begin(), owners->end(),
                       [userId](unsigned owner) { return owner == userId; });
}

std::pair<QString, QString> readLiveSessionAnswer(const CommandResult& result) {
    if (!result.ok) {
        return {kNoProjectTitle, kNoThreadName};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(result.output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return {kNoProjectTitle, kNoThreadName};
    }
    const QJsonObject answer = document.object();
    return {textMember(answer, QStringLiteral("project_title"), kNoProjectTitle),
            textMember(answer, QStringLiteral("thread_name"), kNoThreadName)};
}

}  // namespace lumapad
