#include "platform/linux/dbus/InboundMessageGuard.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace lumapad::inboundGuard {

namespace {

std::mutex pathsLock;
std::multiset<std::string> guardedPaths;  // under pathsLock

// The mark on a connection whose first filter is the guard: libdbus keeps the slot's number in
// this variable (and resets it when the slot is freed), so it lives as long as the process.
dbus_int32_t markSlot = -1;
const char kGuarded = 'g';

bool haveMarkSlot() {
    static std::once_flag allocated;
    std::call_once(allocated, [] { dbus_connection_allocate_data_slot(&markSlot); });
    return markSlot >= 0;
}

bool isGuardedPath(const char* path) {
    if (path == nullptr) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(pathsLock);
    return guardedPaths.count(path) != 0;
}

// The bytes the arguments at `iter` take on the wire, read from the lengths it carries: an array
// by its length field, without a look at its elements (one step for 8 M strings); a string by its
// own length; a variant or structure by what it holds (at most 64 levels deep, as libdbus has
// already checked).
qint64 bytesFrom(DBusMessageIter* iter) {
    qint64 total = 0;
    if (dbus_message_iter_get_arg_type(iter) == DBUS_TYPE_INVALID) {
        return total;
    }
    do {
        switch (dbus_message_iter_get_arg_type(iter)) {
            case DBUS_TYPE_ARRAY: {
                DBusMessageIter items;
                dbus_message_iter_recurse(iter, &items);
                // Deprecated for being about the wire rather than the values, which is the point
                // here: the element count of a string array is found only by walking it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
                total += 4 + dbus_message_iter_get_array_len(&items);
#pragma GCC diagnostic pop
                break;
            }
            case DBUS_TYPE_STRING:
            case DBUS_TYPE_OBJECT_PATH:
            case DBUS_TYPE_SIGNATURE: {
                const char* text = nullptr;
                dbus_message_iter_get_basic(iter, &text);
                total += 5 + (text ? qint64(std::strlen(text)) : 0);
                break;
            }
            case DBUS_TYPE_VARIANT:
            case DBUS_TYPE_STRUCT:
            case DBUS_TYPE_DICT_ENTRY: {
                DBusMessageIter inner;
                dbus_message_iter_recurse(iter, &inner);
                total += 8 + bytesFrom(&inner);
                break;
            }
            default:
                total += 8;
        }
    } while (dbus_message_iter_next(iter));
    return total;
}

std::atomic<bool> trimPending{false};

// glibc keeps the memory a large message freed (in the arena of the thread that freed it, Qt's
// D-Bus thread) for the process's next allocations; malloc_trim(0) gives every arena's free pages
// back. Once per burst: the request waits on the main thread for the rest of the burst.
void scheduleTrim() {
    if (trimPending.exchange(true)) {
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        trimPending = false;
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [] {
            QTimer::singleShot(kTrimDelayMs, QCoreApplication::instance(), [] {
                trimPending = false;
                ::malloc_trim(0);
            });
        },
        Qt::QueuedConnection);
}

DBusHandlerResult guardFilter(DBusConnection* connection, DBusMessage* message, void*) {
    qint64 bytes = 0;
    const Verdict verdict = judge(message, &bytes);
    if (bytes > kTrimAfterBytes) {
        scheduleTrim();
    }
    if (verdict == Verdict::pass) {
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    if (verdict == Verdict::refused &&
        dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
        !dbus_message_get_no_reply(message)) {
        // Every call gets an answer, also one too large to read.
        const std::string text = "a message of " + std::to_string(bytes) +
                                 " bytes of arguments; this object takes at most " +
                                 std::to_string(kMaxInboundBytes);
        if (DBusMessage* error =
                dbus_message_new_error(message, DBUS_ERROR_LIMITS_EXCEEDED, text.c_str())) {
            dbus_connection_send(connection, error, nullptr);
            dbus_message_unref(error);
        }
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

bool isGuarded(DBusConnection* connection) {
    return haveMarkSlot() && dbus_connection_get_data(connection, markSlot) == &kGuarded;
}

using AddFilter = dbus_bool_t (*)(DBusConnection*, DBusHandleMessageFunction, void*,
                                  DBusFreeFunction);

AddFilter libdbusAddFilter() {
    static const AddFilter real =
        reinterpret_cast<AddFilter>(::dlsym(RTLD_NEXT, "dbus_connection_add_filter"));
    return real;
}

// glibc serves a large block from the heap once a block of that size was freed (its mmap
// threshold follows the largest block freed, up to 32 MB), and a thread's heap gives back only
// what exceeds a trim threshold that follows it too: after one 64 MB message, the next ones' blocks
// stay resident when freed, and malloc_trim does not reach the top of a thread's heap. A fixed
// threshold (setting one turns the adjustment off) keeps every block of a large message in a
// mapping of its own, returned to the system as it is freed.
void keepLargeBlocksMapped() {
    static std::once_flag set;
    std::call_once(set, [] { ::mallopt(M_MMAP_THRESHOLD, int(kTrimAfterBytes)); });
}

// Puts the guard on `connection` unless it is there; true when it was put there now.
bool guard(DBusConnection* connection) {
    keepLargeBlocksMapped();
    const AddFilter add = libdbusAddFilter();
    if (!add || !haveMarkSlot() || isGuarded(connection)) {
        return false;
    }
    if (!add(connection, guardFilter, nullptr, nullptr)) {
        return false;
    }
    dbus_connection_set_data(connection, markSlot, const_cast<char*>(&kGuarded), nullptr);
    return true;
}

}  // namespace

Verdict judge(DBusMessage* message, qint64* argumentBytes) {
    const int type = dbus_message_get_type(message);
    if (type != DBUS_MESSAGE_TYPE_METHOD_CALL && type != DBUS_MESSAGE_TYPE_SIGNAL) {
        return Verdict::pass;
    }
    if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_get_destination(message) != nullptr &&
        isGuardedPath(dbus_message_get_path(message))) {
        return Verdict::ignored;
    }
    DBusMessageIter arguments;
    const qint64 bytes = dbus_message_iter_init(message, &arguments) ? bytesFrom(&arguments) : 0;
    if (argumentBytes) {
        *argumentBytes = bytes;
    }
    return bytes > kMaxInboundBytes ? Verdict::refused : Verdict::pass;
}

void guardObjectPath(const QString& path) {
    const std::lock_guard<std::mutex> lock(pathsLock);
    guardedPaths.insert(path.toStdString());
}

void unguardObjectPath(const QString& path) {
    const std::lock_guard<std::mutex> lock(pathsLock);
    if (auto it = guardedPaths.find(path.toStdString()); it != guardedPaths.end()) {
        guardedPaths.erase(it);
    }
}

bool ensureOn(const QDBusConnection& bus) {
    auto* connection = static_cast<DBusConnection*>(bus.internalPointer());
    if (!connection) {
        return false;
    }
    if (isGuarded(connection)) {
        return true;
    }
    if (guard(connection)) {
        qWarning(
            "D-Bus: the inbound guard could not be put before QtDBus's filter; large "
            "messages are unpacked before it drops them");
    }
    return false;
}

}  // namespace lumapad::inboundGuard

// QtDBus adds its filter, which unpacks every message, to each connection it makes, as that
// connection's first filter, and libdbus calls filters in the order they were added, with no way
// to put one in front. The program therefore defines libdbus's function itself: the dynamic linker
// binds QtDBus's call to an executable's definition before a library's, so this one runs, puts
// the guard on the connection first and then hands QtDBus's filter to libdbus's own function.
extern "C" __attribute__((visibility("default"))) dbus_bool_t dbus_connection_add_filter(
    DBusConnection* connection, DBusHandleMessageFunction function, void* userData,
    DBusFreeFunction freeData) {
    using namespace lumapad::inboundGuard;
    const AddFilter add = libdbusAddFilter();
    if (!add) {
        return FALSE;
    }
    if (function != guardFilter) {
        guard(connection);
    }
    return add(connection, function, userData, freeData);
}
