#include "base/HttpResponse.h"

#include <QByteArray>
#include <optional>

namespace lumapad {

namespace {

using State = HttpResponse::State;

// A head is a few hundred bytes; one that grows beyond this is not the local service's.
constexpr qsizetype kHeadLimit = 64 * 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The line that starts at `*at`, without its LF and a CR before it; none when no LF has come
// yet. Moves `*at` past the LF.
std::optional<QByteArrayView> takeLine(QByteArrayView bytes, qsizetype* at) {
    const qsizetype end = bytes.indexOf('\n', *at);
    if (end < 0) {
        return std::nullopt;
    }
    QByteArrayView line = bytes.sliced(*at, end - *at);
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    *at = end + 1;
    return line;
}

// "HTTP/1.1 200 OK": the status, or none. HTTP/0.9 (no status line) is not accepted, as curl
// does not accept it.
std::optional<int> statusOf(QByteArrayView line) {
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line[7]) || line[8] != ' ' ||
        !isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]) ||
        (line.size() > 12 && line[12] != ' ')) {
        return std::nullopt;
    }
    return (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

// A number without sign in `base` (10 or 16), with at most `digits` digits; none when the text is
// anything else.
std::optional<qint64> numberIn(QByteArrayView text, int base, qsizetype digits) {
    if (text.isEmpty() || text.size() > digits) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const char c : text) {
        const int digit = isDigit(c)                           ? c - '0'
                          : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                               : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + digit;
    }
    return value;
}

struct Head {
    int status = 0;
    bool chunked = false;
    qint64 contentLength = -1;  // none given
    qsizetype bodyStart = 0;
};

// The head that starts at `at`; its state is complete when `head` is filled in.
State readHead(QByteArrayView bytes, qsizetype at, bool ended, Head* head) {
    qsizetype next = at;
    const std::optional<QByteArrayView> statusLine = takeLine(bytes, &next);
    if (!statusLine) {
        return bytes.size() - at > kHeadLimit ? State::tooLarge
               : ended                        ? State::invalid
                                              : State::incomplete;
    }
    const std::optional<int> status = statusOf(*statusLine);
    if (!status) {
        return State::invalid;
    }
    head->status = *status;
    for (;;) {
        const std::optional<QByteArrayView> line = takeLine(bytes, &next);
        if ((line ? next : bytes.size()) - at > kHeadLimit) {
            return State::tooLarge;
        }
        if (!line) {
            return ended ? State::invalid : State::incomplete;
        }
        if (line->isEmpty()) {
            head->bodyStart = next;
            return State::complete;
        }
        const qsizetype colon = line->indexOf(':');
        if (colon <= 0) {
            continue;  // a folded or odd line names no field this reader needs
        }
        const QByteArray name = line->first(colon).toByteArray().toLower();
        const QByteArrayView value = trimmed(line->sliced(colon + 1));
        if (name == "transfer-encoding") {
            // Codings are applied in order; the body is delimited by chunks only when chunked
            // is the last one.
            const QByteArray codings = value.toByteArray().toLower();
            head->chunked = trimmed(QByteArrayView(codings).sliced(codings.lastIndexOf(',') + 1)) ==
                            QByteArrayView("chunked");
        } else if (name == "content-length") {
            const std::optional<qint64> length = numberIn(value, 10, 18);
            if (!length || (head->contentLength >= 0 && head->contentLength != *length)) {
                return State::invalid;
            }
            head->contentLength = *length;
        }
    }
}

// The chunks that start at `at`.
State readChunks(QByteArrayView bytes, qsizetype at, bool ended, qsizetype bodyLimit,
                 QByteArray* body) {
    const State cut = ended ? State::invalid : State::incomplete;
    for (;;) {
        const std::optional<QByteArrayView> sizeLine = takeLine(bytes, &at);
        if (!sizeLine) {
            return bytes.size() - at > kHeadLimit ? State::invalid : cut;
        }
        const qsizetype extension = sizeLine->indexOf(';');
        const std::optional<qint64> size =
            numberIn(trimmed(extension < 0 ? *sizeLine : sizeLine->first(extension)), 16, 15);
        if (!size) {
            return State::invalid;
        }
        if (*size == 0) {
            // Trailers up to an empty line.
            for (;;) {
                const std::optional<QByteArrayView> trailer = takeLine(bytes, &at);
                if (!trailer) {
                    return cut;
                }
                if (trailer->isEmpty()) {
                    return State::complete;
                }
            }
        }
        if (*size > bodyLimit - body->size()) {
            return State::tooLarge;
        }
        if (bytes.size() - at < *size) {
            return cut;
        }
        body->append(bytes.sliced(at, *size));
        at += *size;
        const std::optional<QByteArrayView> end = takeLine(bytes, &at);
        if (!end) {
            return bytes.size() - at > 1 ? State::invalid : cut;
        }
        if (!end->isEmpty()) {
            return State::invalid;
        }
    }
}

}  // namespace

HttpResponse readHttpResponse(QByteArrayView received, bool ended, qsizetype bodyLimit) {
    HttpResponse response;
    Head head;
    qsizetype at = 0;
    for (;;) {
        head = Head();
        response.state = readHead(received, at, ended, &head);
        if (response.state != State::complete) {
            return response;
        }
        // 101 would switch protocols, which this request never asks for.
        if (head.status < 100 || head.status == 101) {
            response.state = State::invalid;
            return response;
        }
        if (head.status >= 200) {
            break;
        }
        at = head.bodyStart;
    }
    response.status = head.status;
    const QByteArrayView rest = received.sliced(head.bodyStart);
    if (head.status == 204 || head.status == 304) {
        response.state = State::complete;
    } else if (head.chunked) {
        response.state = readChunks(received, head.bodyStart, ended, bodyLimit, &response.body);
    } else if (head.contentLength >= 0) {
        if (head.contentLength > bodyLimit) {
            response.state = State::tooLarge;
        } else if (rest.size() >= head.contentLength) {
            response.body = rest.first(head.contentLength).toByteArray();
            response.state = State::complete;
        } else {
            response.state = ended ? State::invalid : State::incomplete;
        }
    } else if (rest.size() > bodyLimit) {
        response.state = State::tooLarge;
    } else if (ended) {
        response.body = rest.toByteArray();
        response.state = State::complete;
    } else {
        response.state = State::incomplete;
    }
    if (response.state != State::complete) {
        response.body.clear();
    }
    return response;
}

}  // namespace lumapad
