// Fuzz target: the tray's two bus objects (the StatusNotifierItem and the dbusmenu) as a peer
// on the bus reaches them. The objects sit on a QtDBus peer connection in this process; the
// calls come from a libdbus connection of the target's own, built from the input, so that every
// call is a well-formed D-Bus message of any signature, demarshalled by QtDBus exactly as one
// from the session bus is.
//
// Input: byte 0 picks the object (bits 0-1: the item, the menu, "/", "/MenuBar/x"), the
// interface (bits 2-4: the object's own, Properties, Introspectable, none, Peer, another
// object's, an unknown one) and, with bit 5, a change of the menu just before the call; byte 1
// picks the member (every declared one, and one nobody has); then the signature up to a NUL;
// then the bytes the arguments are made from (zeros once they run out).
//
// The property: nothing fails, every call is answered, an error is one of the standard ones
// (InvalidArgs, UnknownMethod, UnknownInterface, UnknownProperty, PropertyReadOnly,
// UnknownObject, LimitsExceeded), and a reply has the declared signature of the method it answers.

#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusServer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/StatusMenu.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/dbusmenu/DBusMenuExporter.h"
#include "support/FuzzSupport.h"

using namespace lumapad;
using lumapad::fuzz::check;

namespace {

const char* const kPaths[] = {"/StatusNotifierItem", "/MenuBar", "/", "/MenuBar/x"};
const char* const kInterfaces[] = {nullptr,  // the object's own
                                   "org.freedesktop.DBus.Properties",
                                   "org.freedesktop.DBus.Introspectable",
                                   "",  // none
                                   "org.freedesktop.DBus.Peer",
                                   nullptr,  // the other object's
                                   "org.example.Nothing",
                                   "org.example.Nothing"};
const char* const kMembers[] = {"GetLayout",
                                "GetGroupProperties",
                                "GetProperty",
                                "Event",
                                "EventGroup",
                                "AboutToShow",
                                "AboutToShowGroup",
                                "ContextMenu",
                                "Activate",
                                "SecondaryActivate",
                                "Scroll",
                                "ProvideXdgActivationToken",
                                "Get",
                                "GetAll",
                                "Set",
                                "Introspect",
                                "Ping",
                                "GetMachineId",
                                "Nothing"};
const char* const kSignatureValues[] = {"", "i", "ai", "a(isvu)", "(ia{sv}av)", "as", "v"};
const char* const kAllowedErrors[] = {
    "org.freedesktop.DBus.Error.InvalidArgs", "org.freedesktop.DBus.Error.UnknownMethod",
    "org.freedesktop.DBus.Error.UnknownInterface", "org.freedesktop.DBus.Error.UnknownProperty",
    "org.freedesktop.DBus.Error.PropertyReadOnly", "org.freedesktop.DBus.Error.UnknownObject",
    // An activation the item declines (Plasma's, which then shows the item's menu itself).
    "org.freedesktop.DBus.Error.NotSupported",
    // A call larger than any of our interfaces takes, refused before it is unpacked.
    "org.freedesktop.DBus.Error.LimitsExceeded"};

// Reads the input from front to back and gives zeros after the end. Building arguments can
// therefore not fail for lack of data; a short input just gives empty strings and arrays.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    // The first byte is the highest: 01 02 03 04 gives 0x01020304.
    uint32_t next32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value = value << 8 | next();
        }
        return value;
    }
};

// The two menus this can build differ only in the auto-connect flag, which is enough for setMenu()
// to be given a changed state.
Menu statusMenu(bool autoConnect) {
    StatusMenuState state;
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    state.currentProjectTitle = QStringLiteral("my_project");
    state.autoConnectEnabled = autoConnect;
    return buildStatusMenu(state);
}

// Lives for the whole process and is shared by all inputs. The connection, the menu and the
// auto-connect flag carry over from one input to the next, so a result can depend on the inputs
// before it.
struct Harness {
    QTemporaryDir folder;
    std::unique_ptr<QDBusServer> server;
    std::unique_ptr<StatusNotifierItem> item;
    std::unique_ptr<DBusMenuExporter> menu;
    DBusConnection* client = nullptr;
    bool autoConnect = true;
    bool connected = false;
    int actions = 0;
    int descriptors = 0;  // in the message being built
};

Harness* harness = nullptr;

// Needed ahead of its definition because the two functions call each other: appendValue hands
// containers to appendContained, which comes back for each element.
void appendValue(DBusMessageIter* out, DBusSignatureIter* type, Bytes& in, int depth);

// A string libdbus takes: printable ASCII, now and then a CJK character.
std::string text(Bytes& in) {
    // Up to 23 characters; the CJK one takes three bytes.
    const int length = in.next() % 24;
    std::string value;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = in.next();
        if (b >= 0xF0) {
            value += "\xE5\x90\x8C";  // 同
        } else {
            // Maps to 0x20 through 0x7E, so no NUL and no stray UTF-8 byte gets into the string,
            // either of which libdbus would refuse.
            value += char(' ' + b % 95);
        }
    }
    return value;
}

// Gives "/", "/a" or "/a/b" shapes, never an empty segment or a trailing slash, since those are
// not valid object paths. The bytes 2, 0, 1 make "/a/b".
std::string objectPath(Bytes& in) {
    std::string path = "/";
    const int segments = in.next() % 3;
    for (int i = 0; i < segments; ++i) {
        if (i > 0) {
            path += '/';
        }
        path += char('a' + in.next() % 26);
    }
    return path;
}

// Appends one value that is not a container. libdbus takes a pointer to the value, and the union's
// members share one address, so a single call serves all fixed-size types.
void appendBasic(DBusMessageIter* out, int type, Bytes& in) {
    union {
        uint8_t byte;
        dbus_bool_t boolean;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        double d;
    } value{};
    std::string held;
    const char* string = nullptr;
    int fd = -1;
    switch (type) {
        case DBUS_TYPE_BYTE:
            value.byte = in.next();
            break;
        case DBUS_TYPE_BOOLEAN:
            // D-Bus allows only 0 and 1 for a boolean.
            value.boolean = in.next() & 1;
            break;
        case DBUS_TYPE_INT16:
        case DBUS_TYPE_UINT16:
            value.u16 = uint16_t(in.next() << 8 | in.next());
            break;
        case DBUS_TYPE_INT32:
        case DBUS_TYPE_UINT32:
            value.u32 = in.next32();
            break;
        case DBUS_TYPE_INT64:
        case DBUS_TYPE_UINT64:
            value.u64 = uint64_t(in.next32()) << 32 | in.next32();
            break;
        case DBUS_TYPE_DOUBLE:
            // Dividing a 32-bit integer gives fractions and negative numbers but no NaN or
            // infinity.
            value.d = double(int32_t(in.next32())) / 7.0;
            break;
        case DBUS_TYPE_STRING:
            // The string has to live in held until the append below, because string only points
            // into it.
            held = text(in);
            string = held.c_str();
            break;
        case DBUS_TYPE_OBJECT_PATH:
            held = objectPath(in);
            string = held.c_str();
            break;
        case DBUS_TYPE_SIGNATURE:
            string = kSignatureValues[in.next() % std::size(kSignatureValues)];
            break;
        case DBUS_TYPE_UNIX_FD:
            ++harness->descriptors;
            // libdbus duplicates the descriptor when it is appended, so ours can be closed
            // straight away. The count lets the caller drop messages that carry too many.
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            dbus_message_iter_append_basic(out, type, &fd);
            ::close(fd);
            return;
        default:
            // Containers and variants are handled by appendValue before it calls here, so only a
            // type code missing from this switch ends up in the default case.
            std::abort();
    }
    // For string-like types libdbus expects the address of the char pointer, not of the
    // characters.
    if (string) {
        dbus_message_iter_append_basic(out, type, &string);
    } else {
        dbus_message_iter_append_basic(out, type, &value);
    }
}

void appendContained(DBusMessageIter* out, DBusSignatureIter* type, int container, Bytes& in,
                     int depth) {
    DBusSignatureIter inner;
    dbus_signature_iter_recurse(type, &inner);
    DBusMessageIter sub;
    if (container == DBUS_TYPE_ARRAY) {
        char* element = dbus_signature_iter_get_signature(&inner);
        dbus_message_iter_open_container(out, DBUS_TYPE_ARRAY, element, &sub);
        // Descriptors beyond what one message carries make the message one that is not sent;
        // libdbus duplicates each one appended, so a long array of them would use up the
        // process's descriptors (and break the message being built) before that.
        const bool carriesDescriptors = std::strchr(element, DBUS_TYPE_UNIX_FD) != nullptr;
        dbus_free(element);
        // Mostly short arrays; now and then a long one, past the menu's bound on ids.
        const uint8_t count = in.next();
        const int length = count == 0xFF ? 5000 : count % 12;
        for (int i = 0; i < length && !(carriesDescriptors && harness->descriptors > 8); ++i) {
            DBusSignatureIter each = inner;
            appendValue(&sub, &each, in, depth + 1);
        }
    } else {
        dbus_message_iter_open_container(out, container, nullptr, &sub);
        do {
            appendValue(&sub, &inner, in, depth + 1);
        } while (dbus_signature_iter_next(&inner));
    }
    dbus_message_iter_close_container(out, &sub);
}

// Appends one complete type, the one the iterator stands at, and leaves the iterator there. Moving
// on to the next type is the caller's job.
void appendValue(DBusMessageIter* out, DBusSignatureIter* type, Bytes& in, int depth) {
    const int code = dbus_signature_iter_get_current_type(type);
    if (code == DBUS_TYPE_ARRAY || code == DBUS_TYPE_STRUCT || code == DBUS_TYPE_DICT_ENTRY) {
        appendContained(out, type, code, in, depth);
        return;
    }
    if (code == DBUS_TYPE_VARIANT) {
        static const char* const kInner[] = {"i", "s", "ai", "as", "a{sv}", "(ii)", "v", "ay"};
        // A variant can hold another variant, so past depth 6 the content is forced to a plain
        // integer and the recursion ends.
        const char* signature = depth > 6 ? "i" : kInner[in.next() % std::size(kInner)];
        DBusMessageIter sub;
        dbus_message_iter_open_container(out, DBUS_TYPE_VARIANT, signature, &sub);
        DBusSignatureIter inner;
        dbus_signature_iter_init(&inner, signature);
        // Each entry of kInner is a single complete type, as a variant requires, so one call fills
        // it.
        appendValue(&sub, &inner, in, depth + 1);
        dbus_message_iter_close_container(out, &sub);
        return;
    }
    appendBasic(out, code, in);
}

// Works out which signature a successful reply must have. A call without an interface goes to the
// object's own method if it declares one of that name, and otherwise counts as one of the standard
// members. Members that return nothing, such as Set, give an empty signature.
QString declaredReply(const ExportedDBusObject& object, const QString& interface,
                      const QString& member) {
    if (interface == QLatin1String("org.freedesktop.DBus.Properties") ||
        (interface.isEmpty() && !object.interface().method(member))) {
        if (member == QLatin1String("Get")) {
            return QStringLiteral("v");
        }
        if (member == QLatin1String("GetAll")) {
            return QStringLiteral("a{sv}");
        }
        if (member == QLatin1String("Introspect")) {
            return QStringLiteral("s");
        }
        return QString();
    }
    if (interface == QLatin1String("org.freedesktop.DBus.Introspectable")) {
        return QStringLiteral("s");
    }
    const DBusMethod* method = object.interface().method(member);
    return method ? dbusSignatureOf(method->out) : QStringLiteral("<none>");
}

// Both ends of the connection live in this one thread and have to take turns. The zero timeout
// matters: a blocking read on the client would keep the Qt side from ever producing the answer.
void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    dbus_connection_read_write_dispatch(harness->client, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    // Never deleted: the objects and the connection serve all inputs until the process ends. The
    // application object above has to exist first, because the Qt event loop depends on it.
    harness = new Harness;
    // The server picks a socket name inside the temporary folder; its address() then gives the
    // full address the client connects to.
    harness->server =
        std::make_unique<QDBusServer>(QStringLiteral("unix:dir=") + harness->folder.path());
    harness->item = std::make_unique<StatusNotifierItem>(
        QStringLiteral("Lumapad"), QStringLiteral("Lumapad"), QStringLiteral("/MenuBar"),
        // Declined now and then, as for Plasma: the error answer too.
        [](QPoint at, const QString&) { return at.x() % 2 == 0; });
    harness->menu = std::make_unique<DBusMenuExporter>([](MenuAction) { ++harness->actions; },
                                                       [] { return 700; });
    // Set before the client connects, so no call can meet a menu without content.
    harness->menu->setMenu(statusMenu(true));
    // Runs while events are processed, once the server has accepted the client. The flag is raised
    // after both objects are attached, which is what the waiting loop below relies on.
    QObject::connect(harness->server.get(), &QDBusServer::newConnection,
                     [](const QDBusConnection& connection) {
                         harness->item->attach(connection, QStringLiteral("/StatusNotifierItem"));
                         harness->menu->attach(connection, QStringLiteral("/MenuBar"));
                         harness->connected = true;
                     });
    DBusError error;
    dbus_error_init(&error);
    // A private connection belongs to this target alone. It leads straight to the server with no
    // bus daemon between, so there are no bus names and no registration.
    harness->client =
        dbus_connection_open_private(harness->server->address().toUtf8().constData(), &error);
    if (!harness->client) {
        std::fprintf(stderr, "no peer connection: %s\n", error.message);
        std::abort();
    }
    QElapsedTimer waited;
    waited.start();
    // The handshake needs both ends, so the wait drives them in turn and gives up after 30
    // seconds.
    while (!harness->connected && waited.elapsed() < 30000) {
        pump();
    }
    if (!harness->connected) {
        std::fprintf(stderr, "the peer connection never came up\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two selector bytes and at least one byte for the signature part are needed.
    if (size < 3) {
        return 0;
    }
    Bytes in{data, size, 2};
    std::string signature;
    // 255 bytes is the longest signature D-Bus allows.
    while (in.at < size && data[in.at] != 0 && signature.size() < 255) {
        signature += char(data[in.at++]);
    }
    // Steps over the NUL. With no bytes left the position ends up past the size, which next()
    // answers with zeros. For the input 00 00 'i' 00 00 00 00 05 the signature is "i" and the
    // argument is 5.
    ++in.at;
    if (!dbus_signature_validate(signature.c_str(), nullptr)) {
        return 0;
    }
    // For example, 0x25 is binary 1 001 01: path 1 (/MenuBar), interface 1 (Properties), and the
    // menu is changed before the call.
    const int pathIndex = data[0] & 3;
    const int interfaceIndex = (data[0] >> 2) & 7;
    // Paths 2 and 3 have no object, but they are still paired with one so that the call can name a
    // real interface at the wrong place.
    const bool toMenu = pathIndex == 1 || pathIndex == 3;
    const ExportedDBusObject& object =
        toMenu ? static_cast<const ExportedDBusObject&>(*harness->menu) : *harness->item;
    const ExportedDBusObject& other =
        toMenu ? static_cast<const ExportedDBusObject&>(*harness->item) : *harness->menu;
    QString interface;
    if (interfaceIndex == 0) {
        interface = object.interface().name;
    } else if (interfaceIndex == 5) {
        interface = other.interface().name;
    } else {
        interface = QString::fromLatin1(kInterfaces[interfaceIndex]);
    }
    const char* member = kMembers[data[1] % std::size(kMembers)];

    if (data[0] & 0x20) {
        harness->autoConnect = !harness->autoConnect;
        harness->menu->setMenu(statusMenu(harness->autoConnect));
    }

    // There is no destination because a peer connection has no bus names. A null interface leaves
    // that header field out, which D-Bus permits for method calls.
    DBusMessage* call = dbus_message_new_method_call(
        nullptr, kPaths[pathIndex],
        interface.isEmpty() ? nullptr : interface.toLatin1().constData(), member);
    DBusMessageIter args;
    dbus_message_iter_init_append(call, &args);
    // An empty signature means no arguments; the loop below runs its body first and so needs at
    // least one type.
    if (!signature.empty()) {
        DBusSignatureIter type;
        dbus_signature_iter_init(&type, signature.c_str());
        do {
            appendValue(&args, &type, in, 0);
        } while (dbus_signature_iter_next(&type));
    }
    // More descriptors than a connection carries in one message: the transport, not the
    // objects, refuses those (the bus daemon answers LimitsExceeded).
    const bool tooManyDescriptors = harness->descriptors > 8;
    // Reset before the early return, so the next input starts counting from zero.
    harness->descriptors = 0;
    if (tooManyDescriptors) {
        dbus_message_unref(call);
        return 0;
    }
    DBusPendingCall* pending = nullptr;
    if (!dbus_connection_send_with_reply(harness->client, call, &pending, 20000) || !pending) {
        dbus_message_unref(call);
        return 0;  // a type the connection cannot carry (descriptors)
    }
    // The connection holds its own reference for as long as it needs the message, so ours can go
    // now.
    dbus_message_unref(call);
    // This ends even if the objects stay silent: after the 20 seconds given above, libdbus
    // completes the call itself with a NoReply error, which is refused below.
    while (!dbus_pending_call_get_completed(pending)) {
        check(dbus_connection_get_is_connected(harness->client), "the peer stays connected");
        pump();
    }
    // Stealing hands the reply to us, so it has to be released at the end.
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    dbus_pending_call_unref(pending);
    check(reply != nullptr, "every call is answered");
    const int type = dbus_message_get_type(reply);
    if (type == DBUS_MESSAGE_TYPE_ERROR) {
        const std::string name = dbus_message_get_error_name(reply);
        // NoReply is tested apart from the allowed list because it stands for a missing answer,
        // not for a refusal by the objects.
        check(name != DBUS_ERROR_NO_REPLY, "every call is answered", QString::fromLatin1(member),
              QString::fromStdString(signature));
        bool allowed = false;
        for (const char* expected : kAllowedErrors) {
            allowed = allowed || name == expected;
        }
        check(allowed, "an error is one of the standard ones", QString::fromStdString(name),
              QString::fromLatin1(member) + QLatin1Char(' ') + QString::fromStdString(signature));
    } else {
        check(type == DBUS_MESSAGE_TYPE_METHOD_RETURN, "a call gets a reply or an error");
        const bool objectThere = pathIndex < 2;
        // Elsewhere QtDBus itself answers introspection of the tree, and libdbus Peer.
        check(objectThere || interface == QLatin1String("org.freedesktop.DBus.Peer") ||
                  std::strcmp(member, "Introspect") == 0,
              "only the two objects answer");
        // Peer calls are answered by libdbus, so the objects declare no signature to compare with.
        if (objectThere && interface != QLatin1String("org.freedesktop.DBus.Peer")) {
            const QString expected = declaredReply(object, interface, QString::fromLatin1(member));
            check(QString::fromLatin1(dbus_message_get_signature(reply)) == expected,
                  "a reply has the declared signature",
                  QString::fromLatin1(dbus_message_get_signature(reply)),
                  expected + QLatin1Char(' ') + QString::fromLatin1(member));
        }
    }
    // The error name and signature were read from this message, so it is released only after the
    // checks.
    dbus_message_unref(reply);
    // The clicks it made run now, as they would after the reply.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}
