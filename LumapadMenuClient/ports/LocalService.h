#pragma once

// The backend's local service on the loopback interface. Its port is open to every user of the
// machine: any of them may listen there while the service is down, so a request that carries a
// token goes only over a connection whose other end belongs to the program's own user.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace lumapad {

struct LocalServiceReply {
    enum class Outcome {
        answered,  // the service's answer came whole: `body`, whatever its status
        notOurs,   // the connection's other end is another user's (or could not be told): the
                   // request, and with it the token, was not sent
        failed,    // no connection, no whole HTTP answer in time, a body beyond the limit, a
                   // token that cannot stand in a header, or the program's end
    };
    Outcome outcome = Outcome::failed;
    QByteArray body;
    bool operator==(const LocalServiceReply&) const = default;
};

class LocalService {
  public:
    // A project list is a few kilobytes; what answers with more is not the local service, and
    // its answer is not kept (as a command's output is bounded).
    static constexpr qsizetype kBodyLimitBytes = 1 << 20;

    virtual ~LocalService() = default;
    // GET `path` from 127.0.0.1:`port` with the header "Authorization: Bearer " + `bearerToken`
    // (as UTF-8). The connection is made first; the request is written on it only when the
    // socket at its other end (the one the listener accepted for this very connection) belongs
    // to the program's user. Connecting, the check, the request and the answer together take at
    // most `timeout` seconds. No proxy, no redirect, nothing read from the environment; the token
    // goes to no log, no command line and no error text. Blocks the calling thread; thread-safe.
    virtual LocalServiceReply get(std::uint16_t port, const QString& path,
                                  const QString& bearerToken, double timeout) = 0;
    // Ends every request running now, on any thread: it returns `failed` soon after; a request
    // started after this call is not affected. For the program's end, which waits for none.
    virtual void endRunningRequests() = 0;
};

}  // namespace lumapad
