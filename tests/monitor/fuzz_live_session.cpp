// Fuzz target: reading the live session answer from any command output.
//
// Input: a flags byte, then the rest. Flag bit 0: the command was ok. Bits 1-2: 0 = the rest is
// the output as UTF-8, 1 = the rest is the output as UTF-16 code units (unpaired surrogates
// included), 2 and 3 = the rest describes an answer object (below), which is written as JSON and
// becomes the output as the live session script prints it, followed by one stray letter when flag
// bit 3 is set.
//
// The property: the reader never fails and both texts are never empty; a failed command gives
// both fallbacks; otherwise, when the output parses as a JSON object, each text is its member when
// that is a non-empty JSON string, else the member's fallback, and any other output gives both
// fallbacks. For a described answer the expected texts are known without parsing.

#include <fuzzer/FuzzedDataProvider.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdint>

#include "support/FuzzSupport.h"
#include "monitor/LiveSession.h"

namespace {

using lumapad::fuzz::check;

const QString kNoTitle = QStringLiteral("目前專案");
const QString kNoThread = QStringLiteral("尚未取得");

QString textOrFallback(const QJsonValue& value, const QString& fallback) {
    return value.isString() && !value.toString().isEmpty() ? value.toString() : fallback;
}

// A JSON string as Python's json.dumps writes it (ensure_ascii, the live session script's
// setting): every non-ASCII code unit and control character escaped as \\uXXXX.
QString jsonString(const QString& text) {
    QString written = QStringLiteral("\"");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            written += u'\\';
            written += c;
        } else if (u >= 0x20 && u < 0x7F) {
            written += c;
        } else {
            written += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        }
    }
    return written + u'"';
}

// The JSON text of a member value of a kind the input picks, and the text the reader should
// take for it, or `fallback`.
std::pair<QString, QString> memberValue(FuzzedDataProvider& input, const QString& fallback) {
    const auto text = [&](size_t length) {
        return lumapad::fuzz::utf8Text(
            QByteArray::fromStdString(input.ConsumeRandomLengthString(length)));
    };
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return {QStringLiteral("null"), fallback};
        case 1:
            return {QString::number(input.ConsumeFloatingPoint<double>(), 'g', 17), fallback};
        case 2:
            return {input.ConsumeBool() ? QStringLiteral("true") : QStringLiteral("false"),
                    fallback};
        case 3:
            return {u'[' + jsonString(text(16)) + u']', fallback};
        case 4:
            return {QStringLiteral("{\"title\": ") + jsonString(text(16)) + u'}', fallback};
        default: {
            const QString value = text(256);
            return {jsonString(value), value.isEmpty() ? fallback : value};
        }
    }
}

void checkAnswer(bool ok, const QString& output) {
    const auto [title, thread] = lumapad::readLiveSessionAnswer({ok, output});
    check(!title.isEmpty() && !thread.isEmpty(), "both texts are never empty", title, thread);
    if (!ok) {
        check(title == kNoTitle && thread == kNoThread, "a failed command gives both fallbacks",
              title + u'|' + thread);
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        check(title == kNoTitle && thread == kNoThread,
              "an output that is not one JSON object gives both fallbacks", title + u'|' + thread);
        return;
    }
    const QJsonObject object = document.object();
    const QString wantTitle =
        textOrFallback(object.value(QStringLiteral("project_title")), kNoTitle);
    const QString wantThread =
        textOrFallback(object.value(QStringLiteral("thread_name")), kNoThread);
    check(title == wantTitle, "the title is the JSON's project_title text", title, wantTitle);
    check(thread == wantThread, "the thread name is the JSON's thread_name text", thread,
          wantThread);
}

void checkDescribedAnswer(bool ok, bool strayLetter, FuzzedDataProvider& input) {
    QStringList members;
    QString wantTitle = kNoTitle;
    QString wantThread = kNoThread;
    if (input.ConsumeBool()) {
        const auto [json, want] = memberValue(input, kNoTitle);
        members.append(QStringLiteral("\"project_title\": ") + json);
        wantTitle = want;
    }
    if (input.ConsumeBool()) {
        const auto [json, want] = memberValue(input, kNoThread);
        members.append(QStringLiteral("\"thread_name\": ") + json);
        wantThread = want;
    }
    if (input.ConsumeBool()) {
        members.append(QStringLiteral("\"selected\": true"));
    }
    QString output = u'{' + members.join(QStringLiteral(", ")) + u'}';
    if (strayLetter) {
        output += u'x';
    }
    const auto [title, thread] = lumapad::readLiveSessionAnswer({ok, output});
    const bool parses = ok && !strayLetter;
    check(title == (parses ? wantTitle : kNoTitle), "the title is what the answer says", title,
          parses ? wantTitle : kNoTitle);
    check(thread == (parses ? wantThread : kNoThread), "the thread name is what the answer says",
          thread, parses ? wantThread : kNoThread);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned flags = data[0];
    const bool ok = (flags & 1) != 0;
    const QByteArrayView rest(data + 1, qsizetype(size - 1));
    switch ((flags >> 1) & 3) {
        case 0:
            checkAnswer(ok, lumapad::fuzz::utf8Text(rest));
            break;
        case 1:
            checkAnswer(ok, lumapad::fuzz::utf16Units(rest));
            break;
        default: {
            FuzzedDataProvider input(data + 1, size - 1);
            checkDescribedAnswer(ok, (flags & 8) != 0, input);
            break;
        }
    }
    return 0;
}
