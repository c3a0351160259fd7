// The menu's GetLayout latency, as a tray host sees it, while other peers flood the menu with
// calls: well-formed ones (GetLayout, GetGroupProperties, Event on ids that are gone) and
// malformed ones (EventGroup with an `ai`, AboutToShowGroup with an `av`, GetGroupProperties
// with 5,000 ids, past the bound). Against the idle latency measured in the same run, on the
// same private bus.
//
// The menu lives on the main thread, as in the program; the host and the flooding peers are
// threads with bus connections of their own, making blocking calls one after another.
//
//     bench_menu_flood [samples per phase, default 2000] [flooding peers, default 4]

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "PrivateBus.h"
#include "app/StatusMenu.h"
#include "platform/linux/tray/dbusmenu/DBusMenuExporter.h"

using namespace lumapad;
using lumapad::testing::PrivateBus;

namespace {

const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

QDBusMessage menuCall(const QString& service, const char* member) {
    return QDBusMessage::createMethodCall(service, QStringLiteral("/MenuBar"), kMenu,
                                          QLatin1String(member));
}

// GetLayout(0, -1, []) round trips in ms.
std::vector<double> sampleLayouts(const PrivateBus& bus, const QString& service, int samples,
                                  const QString& name) {
    std::vector<double> ms;
    {
        QDBusConnection host = bus.connect(name);
        QDBusMessage call = menuCall(service, "GetLayout");
        call << 0 << -1 << QStringList();
        QElapsedTimer clock;
        for (int i = 0; i < samples; ++i) {
            clock.start();
            const QDBusMessage reply = host.call(call);
            ms.push_back(clock.nsecsElapsed() / 1e6);
            if (reply.type() != QDBusMessage::ReplyMessage) {
                std::fprintf(stderr, "GetLayout failed: %s\n", qPrintable(reply.errorMessage()));
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return ms;
}

QJsonObject summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    return {{QStringLiteral("samples"), int(ms.size())},
            {QStringLiteral("p50_ms"), at(0.5)},
            {QStringLiteral("p99_ms"), at(0.99)},
            {QStringLiteral("max_ms"), ms.back()}};
}

void flood(const PrivateBus& bus, const QString& service, int peer, std::atomic<bool>& stop,
           std::atomic<long>& calls) {
    const QString name = QStringLiteral("flood-%1").arg(peer);
    {
        QDBusConnection connection = bus.connect(name);
        QList<QDBusMessage> mix;
        QDBusMessage layout = menuCall(service, "GetLayout");
        layout << 0 << -1 << QStringList();
        mix << layout;
        QDBusMessage group = menuCall(service, "GetGroupProperties");
        group << QVariant::fromValue(QList<int>{1, 2, 3, 101, 102}) << QStringList();
        mix << group;
        QDBusMessage gone = menuCall(service, "Event");
        gone << 999999 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0))
             << uint(0);
        mix << gone;
        QDBusMessage wrongEvents = menuCall(service, "EventGroup");
        wrongEvents << QVariant::fromValue(QList<int>{1, 2});  // ai, not a(isvu)
        mix << wrongEvents;
        QDBusMessage variants = menuCall(service, "AboutToShowGroup");
        variants << QVariant::fromValue(QVariantList{1, 2});  // av, not ai
        mix << variants;
        QList<int> many(5000);
        std::iota(many.begin(), many.end(), 0);
        QDBusMessage tooMany = menuCall(service, "GetGroupProperties");
        tooMany << QVariant::fromValue(many) << QStringList();
        mix << tooMany;
        for (long i = 0; !stop; ++i) {
            connection.call(mix[int(i % mix.size())]);
            ++calls;
        }
    }
    QDBusConnection::disconnectFromBus(name);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(100, atoi(argv[1])) : 2000;
    const int peers = argc > 2 ? std::max(1, atoi(argv[2])) : 4;
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "no private bus\n");
        return 1;
    }
    const QString service = QStringLiteral("org.kde.StatusNotifierItem-bench-1");
    QDBusConnection own = bus.connect(QStringLiteral("menu"));
    own.registerService(service);
    DBusMenuExporter menu([](MenuAction) {}, [] { return 0; });
    StatusMenuState state;
    state.statusText = QStringLiteral("已連線");
    state.state = ConnectionLampState::ok;
    menu.setMenu(buildStatusMenu(state));
    menu.attach(own, QStringLiteral("/MenuBar"));

    QJsonObject result;
    std::vector<double> idle;
    std::unique_ptr<QThread> host(QThread::create(
        [&] { idle = sampleLayouts(bus, service, samples, QStringLiteral("host-idle")); }));
    QObject::connect(host.get(), &QThread::finished, &app, &QCoreApplication::quit);
    host->start();
    app.exec();
    host->wait();

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::vector<std::unique_ptr<QThread>> flooders;
    for (int peer = 0; peer < peers; ++peer) {
        flooders.emplace_back(
            QThread::create([&, peer] { flood(bus, service, peer, stop, calls); }));
        flooders.back()->start();
    }
    std::vector<double> flooded;
    QElapsedTimer floodClock;
    floodClock.start();
    host.reset(QThread::create(
        [&] { flooded = sampleLayouts(bus, service, samples, QStringLiteral("host-flood")); }));
    QObject::connect(host.get(), &QThread::finished, &app, &QCoreApplication::quit);
    host->start();
    app.exec();
    host->wait();
    const double seconds = floodClock.elapsed() / 1000.0;
    stop = true;
    while (std::any_of(flooders.begin(), flooders.end(),
                       [](const auto& t) { return !t->isFinished(); })) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    const QJsonObject idleSummary = summary(idle);
    const QJsonObject floodSummary = summary(flooded);
    result[QStringLiteral("idle")] = idleSummary;
    result[QStringLiteral("flooded")] = floodSummary;
    result[QStringLiteral("flood_calls_per_second")] = calls / seconds;
    result[QStringLiteral("flooding_peers")] = peers;
    result[QStringLiteral("p50_ratio")] = floodSummary[QStringLiteral("p50_ms")].toDouble() /
                                          idleSummary[QStringLiteral("p50_ms")].toDouble();
    result[QStringLiteral("p99_ratio")] = floodSummary[QStringLiteral("p99_ms")].toDouble() /
                                          idleSummary[QStringLiteral("p99_ms")].toDouble();
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Indented).constData());
    return 0;
}
