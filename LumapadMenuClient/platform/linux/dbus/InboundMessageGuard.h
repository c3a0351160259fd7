#pragma once

#include <QDBusConnection>
#include <QString>

struct DBusMessage;

namespace lumapad {

// What every message a peer sends over one of the program's bus connections meets first.
//
// QtDBus turns a message into a QDBusMessage, every argument unpacked, inside the one libdbus
// filter it adds to each connection, on its own thread, before any object of ours sees it: a
// string of a few bytes on the wire becomes a QString in a QStringList, four and more times as
// much memory, and 8 M of them take seconds. The guard is a libdbus filter of its own that libdbus
// calls before QtDBus's (filters run in the order they were added, and the program adds its
// own first: see InboundMessageGuard.cpp), and it looks at a message without unpacking it:
//
// - a method call or signal whose arguments take more than kMaxInboundBytes on the wire, more than
//   any call of our interfaces or any signal we listen to (the largest: 4,096 ids with their
//   properties), is dropped unread; a call that wants an answer gets LimitsExceeded;
// - a signal sent to us alone for one of our exported objects (guardObjectPath) is dropped
//   unread: our objects emit signals, they take none;
// - after a message of more than kTrimAfterBytes, dropped or not, the freed memory is given back
//   to the system a little later (malloc_trim): glibc keeps what a big message freed for the
//   process otherwise, and a flood would leave hundreds of megabytes resident for good.
namespace inboundGuard {

constexpr qint64 kMaxInboundBytes = 1024 * 1024;
constexpr qint64 kTrimAfterBytes = 256 * 1024;
constexpr int kTrimDelayMs = 500;

enum class Verdict {
    pass,     // QtDBus takes it
    refused,  // too large: dropped, a call answered with LimitsExceeded
    ignored,  // a unicast signal to one of our objects: dropped
};

// The verdict on one message, and how many bytes its arguments take (an estimate from the
// lengths the wire format carries: arrays are not walked).
Verdict judge(DBusMessage* message, qint64* argumentBytes = nullptr);

// Our objects' paths (ExportedDBusObject adds each one it attaches).
void guardObjectPath(const QString& path);
void unguardObjectPath(const QString& path);

// Whether the guard stands before QtDBus's filter on `bus`. Where it could not be put there (a Qt
// that loads libdbus itself), it is added now, behind QtDBus's, where it still keeps large
// messages from our objects' handlers; false then.
bool ensureOn(const QDBusConnection& bus);

}  // namespace inboundGuard

}  // namespace lumapad
