// The main thread's latency while the keep-awake services hang, while the two holds are
// released and taken again every 2 s (as the keep-awake switch and the status refresh do).
// Once with ScreenSaver, the GNOME session manager and PowerManagement taking every call and
// never answering, once with no service at all (the baseline, same run).
//
// A 1 ms timer posts a task each tick and notes when it runs. A task posted at any moment t
// would run at the first of those moments after t, so the delay at t is that gap; sampled every
// millisecond of the run, its p50, p99 and largest value are printed as JSON, in ms. (A thread
// blocked for seconds posts nothing meanwhile; measuring only the tasks that were posted would
// hide exactly the blocked time.)
//
//     bench_hold_latency [seconds per case, default 20]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "PrivateBus.h"
#include "platform/linux/desktop/DBusPowerHolds.h"

using namespace lumapad;
using lumapad::testing::MockService;
using lumapad::testing::PrivateBus;

namespace {

const QString kReason = QStringLiteral("Lumapad keeps the computer awake for the mobile bridge");

QJsonObject measure(const PrivateBus& session, const PrivateBus& system, int seconds) {
    QDBusConnection sessionBus = session.connect(QStringLiteral("bench-session"));
    QDBusConnection systemBus = system.connect(QStringLiteral("bench-system"));
    std::vector<qint64> ran;  // ns since the start, when a probe task ran
    {
        DBusPowerHolds holds(sessionBus, systemBus);
        std::uint32_t display = 0;
        std::uint32_t idle = 0;
        auto cycle = [&] {
            holds.release(display);
            holds.release(idle);
            display = holds.create(HoldKind::displaySleep, kReason).value_or(0);
            idle = holds.create(HoldKind::idleSleep, kReason).value_or(0);
        };
        cycle();
        QTimer refresh;
        QObject::connect(&refresh, &QTimer::timeout, cycle);
        refresh.start(2000);

        QElapsedTimer clock;
        clock.start();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            QMetaObject::invokeMethod(
                &probe, [&] { ran.push_back(clock.nsecsElapsed()); }, Qt::QueuedConnection);
        });
        probe.start(1);
        QTimer::singleShot(seconds * 1000, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-session"));
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-system"));
    std::vector<double> delays;
    constexpr qint64 kStepNs = 1'000'000;
    std::size_t next = 0;
    for (qint64 t = ran.empty() ? 0 : ran.front(); !ran.empty() && t < ran.back(); t += kStepNs) {
        while (ran[next] < t) {
            ++next;
        }
        delays.push_back((ran[next] - t) / 1e6);
    }
    std::sort(delays.begin(), delays.end());
    auto at = [&](double q) {
        return delays.empty() ? 0.0
                              : delays[std::min(delays.size() - 1, size_t(q * delays.size()))];
    };
    return QJsonObject{{QStringLiteral("samples"), int(delays.size())},
                       {QStringLiteral("p50_ms"), at(0.50)},
                       {QStringLiteral("p99_ms"), at(0.99)},
                       {QStringLiteral("max_ms"), delays.empty() ? 0.0 : delays.back()}};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    PrivateBus session;
    PrivateBus system;
    if (!session.start() || !system.start()) {
        std::fprintf(stderr, "no private bus\n");
        return 1;
    }
    QJsonObject result;
    result[QStringLiteral("no_service")] = measure(session, system, seconds);

    std::vector<std::unique_ptr<MockService>> services;
    const QList<QPair<QString, QString>> silent = {
        {QStringLiteral("screensaver"), QStringLiteral("org.freedesktop.ScreenSaver")},
        {QStringLiteral("gnome"), QStringLiteral("org.gnome.SessionManager")},
        {QStringLiteral("powermanagement"), QStringLiteral("org.freedesktop.PowerManagement")}};
    for (const auto& [kind, name] : silent) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session.address());
        environment.insert(QStringLiteral("LUMAPAD_FAKE_INHIBITOR"), kind);
        auto service = std::make_unique<MockService>();
        if (!service->start(
                {QStringLiteral("--session"), QStringLiteral("--template"),
                 QStringLiteral(FAKE_INHIBITOR_TEMPLATE), QStringLiteral("--parameters"),
                 QStringLiteral(R"({"behaviour": "silent"})")},
                environment, session, name)) {
            std::fprintf(stderr, "could not start the %s mock\n", qPrintable(kind));
            return 1;
        }
        services.push_back(std::move(service));
    }
    result[QStringLiteral("every_service_hangs")] = measure(session, system, seconds);
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
    return 0;
}
