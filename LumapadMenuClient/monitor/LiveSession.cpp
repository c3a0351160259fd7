/*
 * Turns the local service's JSON answer into a project title and a thread name. The body is first
 * checked as a whole, then the first selected project supplies both texts. An unanswered request,
 * an unusable body and a list with no selected project all end in the same placeholder pair, so
 * the caller needs no error path.
 */
#include "monitor/LiveSession.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>
#include <algorithm>
#include <optional>

namespace lumapad {

QString noProjectTitle() {
    return QCoreApplication::translate("LiveSession", "目前專案");
}

QString noThreadName() {
    return QCoreApplication::translate("LiveSession", "尚未取得");
}

namespace {

// Python's truth of a JSON value: the backend is a Python program, and its "selected" and
// "thread_name" mean what they mean there (0, "", [] and {} are false).
bool truthy(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Bool:
            return value.toBool();
        case QJsonValue::Double:
            return value.toDouble() != 0;
        case QJsonValue::String:
            // Any text counts, so "0" and "false" are true.
            return !value.toString().isEmpty();
        case QJsonValue::Array:
            return !value.toArray().isEmpty();
        case QJsonValue::Object:
            return !value.toObject().isEmpty();
        case QJsonValue::Null:
        // A key that is missing from an object reads as Undefined.
        case QJsonValue::Undefined:
            return false;
    }
    return false;
}

QString textOr(const QJsonValue& value, const QString& fallback) {
    // A number is not converted: 5 gives the fallback, not "5".
    return value.isString() && !value.toString().isEmpty() ? value.toString() : fallback;
}

// The projects of the answer; none when the answer is unusable as a whole.
std::optional<QJsonArray> projectsOf(const QByteArray& body) {
    // QJsonDocument would take invalid UTF-8 with replacement characters, and skip a byte order
    // mark, which Python's json refuses.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoded only to set hasError(). Stateless makes a body that ends inside a character an error
    // too, instead of leaving the rest for a next call.
    [[maybe_unused]] const QString text = decoder.decode(body);
    if (decoder.hasError() || body.startsWith("\xef\xbb\xbf")) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue projects = document.object().value(QStringLiteral("projects"));
    // Tested before the type: null or a missing key means no projects, while 5 makes the answer
    // unusable.
    if (!truthy(projects)) {
        return QJsonArray();
    }
    if (!projects.isArray()) {
        return std::nullopt;
    }
    const QJsonArray list = projects.toArray();
    // One entry that is not an object rejects the whole list, even after a selected project.
    if (!std::all_of(list.begin(), list.end(),
                     [](const QJsonValue& project) { return project.isObject(); })) {
        return std::nullopt;
    }
    return list;
}

}  // namespace

std::pair<QString, QString> readLiveSessionAnswer(const LocalServiceReply& reply) {
    if (reply.outcome != LocalServiceReply::Outcome::answered) {
        return {noProjectTitle(), noThreadName()};
    }
    const std::optional<QJsonArray> projects = projectsOf(reply.body);
    if (!projects) {
        return {noProjectTitle(), noThreadName()};
    }
    for (const QJsonValue& entry : *projects) {
        const QJsonObject project = entry.toObject();
        if (!truthy(project.value(QStringLiteral("selected")))) {
            continue;
        }
        const QJsonValue title = project.value(QStringLiteral("title"));
        const QJsonValue threadName = project.value(QStringLiteral("thread_name"));
        // An empty thread name with the title "Demo" gives "Demo" twice. A thread name of 7 is
        // true but not text, so it gives the placeholder, not the title.
        return {textOr(title, noProjectTitle()),
                textOr(truthy(threadName) ? threadName : title, noThreadName())};
    }
    return {noProjectTitle(), noThreadName()};
}

}  // namespace lumapad
