// Fuzz target: the live session answer from the bytes the local service sends to its texts: the
// HTTP answer (base/HttpResponse) and the project list in its body (monitor/LiveSession).
//
// Input: a flags byte, then the rest. Bits 1-2 choose the mode:
//   0: the rest is a body; bit 0 set: an answer, else a reply without one (bit 3: notOurs or
//      failed).
//   1: the rest is what the service sent; bit 0: the stream has ended. Byte 1 also says where
//      an earlier read stopped.
//   2, 3: the rest describes an answer (below), written as JSON and framed as HTTP in a way the
//      input picks (Content-Length, chunks of picked sizes, to the stream's end; an interim 100
//      first).
//
// The properties: nothing fails and both texts are never empty; a reply without an answer and a
// body that is not valid UTF-8 give both fallbacks. An HTTP answer is never more than the limit;
// what was complete after an earlier read stays complete with the same body. A described answer
// framed any valid way reads back as its body, and its texts are those the description says,
// known without parsing: the first project whose "selected" is true in Python's sense, its
// "title" when that is a non-empty text, its "thread_name" when that is true (and then only when
// it is a non-empty text), else the title again.
#include <fuzzer/FuzzedDataProvider.h>

#include <QStringDecoder>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "base/HttpResponse.h"
#include "monitor/LiveSession.h"
#include "support/FuzzSupport.h"

namespace {

using lumapad::LocalServiceReply;
using lumapad::fuzz::check;
using Outcome = LocalServiceReply::Outcome;

const QString kNoTitle = QStringLiteral("目前專案");
const QString kNoThread = QStringLiteral("尚未取得");
constexpr qsizetype kLimit = lumapad::LocalService::kBodyLimitBytes;

void checkTexts(const std::pair<QString, QString>& texts) {
    check(!texts.first.isEmpty() && !texts.second.isEmpty(), "both texts are never empty",
          texts.first, texts.second);
}

bool validUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

void checkBody(Outcome outcome, const QByteArray& body) {
    const auto texts = lumapad::readLiveSessionAnswer({outcome, body});
    checkTexts(texts);
    if (outcome != Outcome::answered || !validUtf8(body)) {
        check(texts == std::make_pair(kNoTitle, kNoThread),
              "no answer, or one that is not UTF-8, gives both fallbacks",
              texts.first + u'|' + texts.second);
    }
}

void checkReceived(QByteArrayView received, bool ended, qsizetype earlierRead) {
    using State = lumapad::HttpResponse::State;
    const lumapad::HttpResponse response = lumapad::readHttpResponse(received, ended, kLimit);
    check(response.body.size() <= kLimit, "a body is never more than the limit");
    check(response.state == State::complete || response.body.isEmpty(),
          "only a complete answer has a body");
    const lumapad::HttpResponse earlier =
        lumapad::readHttpResponse(received.first(earlierRead), false, kLimit);
    if (earlier.state == State::complete) {
        check(response.state == State::complete && response.body == earlier.body,
              "what was complete stays complete with the same body");
    }
    const auto refused = [](State state) {
        return state == State::invalid || state == State::tooLarge;
    };
    if (refused(earlier.state)) {
        check(refused(response.state), "what was refused stays refused");
    }
    if (response.state == State::complete) {
        checkBody(Outcome::answered, response.body);
    }
}

// A JSON string as a service may write it: every non-ASCII code unit and control character
// escaped as \uXXXX.
QByteArray jsonString(const QString& text) {
    QByteArray written = "\"";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            written += '\\';
            written += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            written += char(u);
        } else {
            written += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0')).toLatin1();
        }
    }
    return written + '"';
}

// One member value of a kind the input picks: its JSON, whether it is true in Python's sense,
// and its text when it is a non-empty JSON string.
struct Value {
    QByteArray json;
    bool truthy = false;
    std::optional<QString> text;
};

Value valueOf(FuzzedDataProvider& input) {
    const auto text = [&](size_t length) {
        return lumapad::fuzz::utf8Text(
            QByteArray::fromStdString(input.ConsumeRandomLengthString(length)));
    };
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return {"null", false, {}};
        case 1: {
            const double number = input.ConsumeFloatingPoint<double>();
            return {QByteArray::number(number, 'g', 17), number != 0, {}};
        }
        case 2: {
            const bool value = input.ConsumeBool();
            return {value ? "true" : "false", value, {}};
        }
        case 3:
            return input.ConsumeBool() ? Value{"[]", false, {}}
                                       : Value{'[' + jsonString(text(8)) + ']', true, {}};
        case 4:
            return input.ConsumeBool()
                       ? Value{"{}", false, {}}
                       : Value{"{\"title\": " + jsonString(text(8)) + '}', true, {}};
        default: {
            const QString value = text(64);
            return {jsonString(value), !value.isEmpty(),
                    value.isEmpty() ? std::nullopt : std::optional(value)};
        }
    }
}

// A body from the description, and the texts it should give.
std::pair<QByteArray, std::pair<QString, QString>> describedBody(FuzzedDataProvider& input) {
    QByteArrayList projects;
    std::optional<std::pair<QString, QString>> want;
    bool spoiled = false;
    const int count = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < count; ++i) {
        if (input.ConsumeIntegralInRange(0, 15) == 0) {
            const Value notAnObject = valueOf(input);
            projects.append(notAnObject.json.startsWith('{') ? QByteArray("7") : notAnObject.json);
            spoiled = true;
            continue;
        }
        QByteArrayList members;
        bool selected = false;
        std::optional<Value> title;
        std::optional<Value> thread;
        if (input.ConsumeBool()) {
            const Value value = valueOf(input);
            members.append("\"selected\": " + value.json);
            selected = value.truthy;
        }
        if (input.ConsumeBool()) {
            title = valueOf(input);
            members.append("\"title\": " + title->json);
        }
        if (input.ConsumeBool()) {
            thread = valueOf(input);
            members.append("\"thread_name\": " + thread->json);
        }
        projects.append('{' + members.join(", ") + '}');
        if (selected && !want) {
            const QString titleText = title && title->text ? *title->text : kNoTitle;
            const QString threadText = thread && thread->truthy
                                           ? (thread->text ? *thread->text : kNoThread)
                                           : (title && title->text ? *title->text : kNoThread);
            want = std::make_pair(titleText, threadText);
        }
    }
    const QByteArray body = "{\"projects\": [" + projects.join(", ") + "]}";
    if (spoiled || !want) {
        return {body, {kNoTitle, kNoThread}};
    }
    return {body, *want};
}

// The body framed as an HTTP answer in a way the input picks.
QByteArray framed(const QByteArray& body, FuzzedDataProvider& input) {
    QByteArray answer;
    if (input.ConsumeBool()) {
        answer += "HTTP/1.1 100 Continue\r\n\r\n";
    }
    const char* lineEnd = input.ConsumeBool() ? "\r\n" : "\n";
    answer += QByteArray("HTTP/1.1 200 OK") + lineEnd + "Content-Type: application/json" + lineEnd;
    switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            return answer + "Content-Length: " + QByteArray::number(body.size()) + lineEnd +
                   lineEnd + body;
        case 1: {
            answer += QByteArray("Transfer-Encoding: chunked") + lineEnd + lineEnd;
            qsizetype at = 0;
            while (at < body.size()) {
                const qsizetype size =
                    std::min<qsizetype>(body.size() - at, input.ConsumeIntegralInRange(1, 64));
                answer += QByteArray::number(size, 16) + "\r\n" + body.mid(at, size) + "\r\n";
                at += size;
            }
            return answer + "0\r\n\r\n";
        }
        default:
            return answer + lineEnd + body;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned flags = data[0];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch ((flags >> 1) & 3) {
        case 0:
            checkBody((flags & 1) != 0   ? Outcome::answered
                      : (flags & 8) != 0 ? Outcome::notOurs
                                         : Outcome::failed,
                      rest);
            break;
        case 1: {
            const qsizetype earlierRead =
                rest.isEmpty() ? 0
                               : qsizetype(static_cast<unsigned char>(rest[0])) % (rest.size() + 1);
            checkReceived(rest, (flags & 1) != 0, earlierRead);
            break;
        }
        default: {
            FuzzedDataProvider input(data + 1, size - 1);
            const auto [body, want] = describedBody(input);
            const QByteArray answer = framed(body, input);
            const lumapad::HttpResponse response = lumapad::readHttpResponse(answer, true, kLimit);
            check(response.state == lumapad::HttpResponse::State::complete && response.body == body,
                  "a framed answer reads back as its body", QString::fromUtf8(response.body),
                  QString::fromUtf8(body));
            const auto texts = lumapad::readLiveSessionAnswer({Outcome::answered, response.body});
            check(texts.first == want.first, "the title is what the answer says", texts.first,
                  want.first);
            check(texts.second == want.second, "the thread name is what the answer says",
                  texts.second, want.second);
            break;
        }
    }
    return 0;
}
