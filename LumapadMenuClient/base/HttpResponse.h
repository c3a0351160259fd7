#pragma once

// Reading the answer to one HTTP/1.x request, as far as it has arrived.

#include <QByteArray>
#include <QByteArrayView>

namespace lumapad {

struct HttpResponse {
    enum class State {
        incomplete,  // more is needed (and the stream has not ended)
        complete,    // `status` and `body` hold the answer
        invalid,     // not HTTP/1.x, a malformed head or chunk, or cut short by the stream's end
        tooLarge,    // a body beyond the limit, or a head beyond 64 KiB
    };
    State state = State::incomplete;
    int status = 0;
    QByteArray body;
};

// The answer in `received`, everything the peer has sent so far; `ended`: it has closed its side.
// Interim answers (1xx) are skipped. The body is delimited as HTTP/1.1 says: by
// Transfer-Encoding: chunked (trailers dropped), else by Content-Length (bytes beyond it are
// ignored), else by the end of the stream; 204 and 304 have none. Head lines may end in CR LF
// or LF alone. Never keeps more than `bodyLimit` bytes of body.
HttpResponse readHttpResponse(QByteArrayView received, bool ended, qsizetype bodyLimit);

}  // namespace lumapad
