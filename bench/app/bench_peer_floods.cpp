// What peers with huge messages can make the tray's menu process hold, and how long its GetLayout
// takes meanwhile, against the same process idle, on one private bus:
//
//   signal   one peer, one unicast signal with two arrays of 8,000,000 strings (no method at all)
//   call     one peer, one GetLayout call with 8,000,000 property names
//   peers    8 peers, each 4 such calls one after another
//
// (One-letter strings, 8 bytes each on the wire: the signal is 128 MB, near the protocol's limit.)
//
// The menu lives on the main thread, as in the program; a host samples GetLayout from a thread
// with a connection of its own the whole time. The peers are processes of their own (this
// program again, with --peer), built on libdbus alone, so that what they allocate is not counted.
// After each flood the menu process's resident memory is read every 100 ms for 10 s.
//
//     bench_peer_floods [strings per array, default 8000000] [peers, default 8] [calls each, 4]

#include <dbus/dbus.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "PrivateBus.h"
#include "app/StatusMenu.h"
#include "platform/linux/tray/dbusmenu/DBusMenuExporter.h"

using namespace lumapad;
using lumapad::testing::PrivateBus;

namespace {

const char kMenuInterface[] = "com.canonical.dbusmenu";

// ---- the peers: libdbus only

bool appendNames(DBusMessageIter* args, long count) {
    DBusMessageIter array;
    if (!dbus_message_iter_open_container(args, DBUS_TYPE_ARRAY, "s", &array)) {
        return false;
    }
    // A short name (8 bytes on the wire, as an empty one): unpacked, each is a string of its
    // own in memory, where empty ones would all share one.
    const char* name = "x";
    for (long i = 0; i < count; ++i) {
        if (!dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &name)) {
            return false;
        }
    }
    return dbus_message_iter_close_container(args, &array);
}

// One round trip that ends after everything sent before it: the menu has judged it by then.
bool smallLayout(DBusConnection* connection, const char* service) {
    DBusMessage* call =
        dbus_message_new_method_call(service, "/MenuBar", kMenuInterface, "GetLayout");
    DBusMessageIter args;
    dbus_message_iter_init_append(call, &args);
    dbus_int32_t parent = 0;
    dbus_int32_t depth = 0;
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &parent);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &depth);
    appendNames(&args, 0);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(connection, call, 120000, &error);
    dbus_message_unref(call);
    if (reply) {
        dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    return reply != nullptr;
}

int runPeer(const char* address, const char* service, const char* kind, long strings, int calls) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = dbus_connection_open_private(address, &error);
    if (!connection || !dbus_bus_register(connection, &error)) {
        std::fprintf(stderr, "peer: %s\n", error.message ? error.message : "no connection");
        return 1;
    }
    for (int i = 0; i < calls; ++i) {
        DBusMessageIter args;
        if (std::strcmp(kind, "signal") == 0) {
            DBusMessage* signal =
                dbus_message_new_signal("/org/example/Flood", "org.example.Flood", "Flood");
            dbus_message_set_destination(signal, service);
            dbus_message_iter_init_append(signal, &args);
            if (!appendNames(&args, strings) || !appendNames(&args, strings)) {
                return 1;
            }
            dbus_connection_send(connection, signal, nullptr);
            dbus_connection_flush(connection);
            dbus_message_unref(signal);
        } else {
            DBusMessage* call =
                dbus_message_new_method_call(service, "/MenuBar", kMenuInterface, "GetLayout");
            dbus_message_iter_init_append(call, &args);
            dbus_int32_t parent = 0;
            dbus_int32_t depth = -1;
            dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &parent);
            dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &depth);
            if (!appendNames(&args, strings)) {
                return 1;
            }
            DBusMessage* reply =
                dbus_connection_send_with_reply_and_block(connection, call, 300000, &error);
            dbus_message_unref(call);
            if (reply) {
                dbus_message_unref(reply);
            }
            dbus_error_free(&error);
            dbus_error_init(&error);
        }
    }
    const bool judged = smallLayout(connection, service);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return judged ? 0 : 1;
}

// ---- the menu process

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

QJsonObject summary(std::vector<double> ms) {
    if (ms.empty()) {
        return {{QStringLiteral("samples"), 0}};
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    return {{QStringLiteral("samples"), int(ms.size())},
            {QStringLiteral("p50_ms"), at(0.5)},
            {QStringLiteral("p99_ms"), at(0.99)},
            {QStringLiteral("max_ms"), ms.back()}};
}

// GetLayout round trips from a host of its own, until `stop`, or `count` of them.
std::vector<double> sampleLayouts(const PrivateBus& bus, const QString& service,
                                  const QString& name, const std::atomic<bool>& stop, long count) {
    std::vector<double> ms;
    {
        QDBusConnection host = bus.connect(name);
        QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"),
                                                           QLatin1String(kMenuInterface),
                                                           QStringLiteral("GetLayout"));
        call << 0 << -1 << QStringList();
        QElapsedTimer clock;
        for (long i = 0; !stop && (count < 0 || i < count); ++i) {
            clock.start();
            const QDBusMessage reply = host.call(call, QDBus::Block, 300000);
            ms.push_back(clock.nsecsElapsed() / 1e6);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                std::fprintf(stderr, "GetLayout failed: %s\n", qPrintable(reply.errorMessage()));
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ms;
}

// Runs the event loop for `ms`, so that queued work (the memory trim) runs as in the program.
void spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "--peer") == 0) {
        return runPeer(argv[2], argv[3], argv[4], std::atol(argv[5]), std::atoi(argv[6]));
    }
    QCoreApplication app(argc, argv);
    const long strings = argc > 1 ? std::max(1L, std::atol(argv[1])) : 8000000L;
    const int peers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
    const int calls = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "no private bus\n");
        return 1;
    }
    QDBusConnection own = bus.connect(QStringLiteral("menu"));
    DBusMenuExporter menu([](MenuAction) {}, [] { return 0; });
    StatusMenuState state;
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    menu.setMenu(buildStatusMenu(state));
    menu.attach(own, QStringLiteral("/MenuBar"));
    const QString service = own.baseService();

    // Idle: the latency, then the memory once start-up's allocations have settled.
    std::atomic<bool> never{false};
    std::vector<double> idle;
    {
        std::unique_ptr<QThread> host(QThread::create(
            [&] { idle = sampleLayouts(bus, service, QStringLiteral("host-idle"), never, 2000); }));
        host->start();
        while (!host->isFinished()) {
            spin(10);
        }
        host->wait();
    }
    spin(1000);
    const long idleKiB = residentKiB();

    QJsonObject result;
    result[QStringLiteral("idle_latency")] = summary(idle);
    result[QStringLiteral("idle_rss_kib")] = double(idleKiB);
    result[QStringLiteral("strings_per_array")] = double(strings);
    QJsonArray floods;
    const double idleP50 = summary(idle)[QStringLiteral("p50_ms")].toDouble();
    const double idleP99 = summary(idle)[QStringLiteral("p99_ms")].toDouble();
    struct Flood {
        const char* name;
        const char* kind;
        int peers;
        int calls;
    };
    const Flood plan[] = {
        {"signal", "signal", 1, 1}, {"call", "layout", 1, 1}, {"peers", "layout", peers, calls}};
    int round = 0;
    for (const Flood& flood : plan) {
        std::atomic<bool> stop{false};
        std::vector<double> during;
        std::unique_ptr<QThread> host(QThread::create([&] {
            during = sampleLayouts(bus, service, QStringLiteral("host-%1").arg(++round), stop, -1);
        }));
        host->start();
        spin(200);
        long peakKiB = residentKiB();
        std::vector<std::unique_ptr<QProcess>> processes;
        QElapsedTimer clock;
        clock.start();
        for (int p = 0; p < flood.peers; ++p) {
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peer"), bus.address(), service, QLatin1String(flood.kind),
                 QString::number(strings), QString::number(flood.calls)});
            processes.push_back(std::move(process));
        }
        bool failed = false;
        while (std::any_of(processes.begin(), processes.end(),
                           [](const auto& p) { return p->state() != QProcess::NotRunning; })) {
            spin(100);
            peakKiB = std::max(peakKiB, residentKiB());
        }
        for (const auto& p : processes) {
            failed = failed || p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0;
        }
        const double floodSeconds = clock.elapsed() / 1000.0;
        stop = true;
        while (!host->isFinished()) {
            spin(10);
        }
        host->wait();
        // Afterwards: resident memory every 100 ms for 10 s.
        const long limitKiB = long(idleKiB * 1.5);
        double settledAfter = -1;
        QJsonArray trace;
        clock.restart();
        long lastKiB = residentKiB();
        while (clock.elapsed() < 10000) {
            spin(100);
            lastKiB = residentKiB();
            trace.append(double(lastKiB));
            if (settledAfter < 0 && lastKiB <= limitKiB) {
                settledAfter = clock.elapsed() / 1000.0;
            }
            if (settledAfter >= 0 && lastKiB > limitKiB) {
                settledAfter = -1;  // only for good
            }
        }
        const QJsonObject latency = summary(during);
        floods.append(QJsonObject{
            {QStringLiteral("flood"), QLatin1String(flood.name)},
            {QStringLiteral("peers"), flood.peers},
            {QStringLiteral("messages_each"), flood.calls},
            {QStringLiteral("peers_ok"), !failed},
            {QStringLiteral("seconds"), floodSeconds},
            {QStringLiteral("latency_during"), latency},
            // Each quantile against the same quantile idle.
            {QStringLiteral("p50_ratio"), latency[QStringLiteral("p50_ms")].toDouble() / idleP50},
            {QStringLiteral("p99_ratio"), latency[QStringLiteral("p99_ms")].toDouble() / idleP99},
            {QStringLiteral("peak_rss_kib"), double(peakKiB)},
            {QStringLiteral("rss_after_10s_kib"), double(lastKiB)},
            {QStringLiteral("rss_after_10s_ratio"), double(lastKiB) / double(idleKiB)},
            {QStringLiteral("within_1_5x_after_s"), settledAfter},
            {QStringLiteral("rss_trace_kib"), trace},
        });
    }
    result[QStringLiteral("floods")] = floods;
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
    return 0;
}
