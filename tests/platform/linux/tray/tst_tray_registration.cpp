// The registration with the StatusNotifierWatcher as a table: a sequence of what the bus says,
// and what the item does after each, without a bus or a timer.

#include <QTest>

#include "platform/linux/tray/TrayRegistration.h"

using namespace lumapad;
using State = TrayRegistration::State;
using Outcome = TrayRegistration::Outcome;
using HostAnswer = TrayRegistration::HostAnswer;

namespace {

// One event of the bus, by name: "appear", "gone", "host" (identified), "hasHost", "noHost",
// "unknownHost" (the watcher's answer), "hostSignal", "hostGone" (its signals), "timer" (the
// pause), "hostTimer", "accepted", "refused", "unanswered", "dropped", "remove", "stale..." (an
// answer from the epoch before).
TrayRegistration::Steps feed(TrayRegistration& r, const QString& event) {
    const bool stale = event.startsWith(QLatin1String("stale-"));
    const QString name = stale ? event.mid(6) : event;
    const int epoch = r.epoch() - (stale ? 1 : 0);
    if (name == QLatin1String("appear"))
        return r.watcherAppeared();
    if (name == QLatin1String("gone"))
        return r.watcherGone();
    if (name == QLatin1String("host"))
        return r.hostIdentified(epoch);
    if (name == QLatin1String("hasHost"))
        return r.hostAnswered(epoch, HostAnswer::present);
    if (name == QLatin1String("noHost"))
        return r.hostAnswered(epoch, HostAnswer::absent);
    if (name == QLatin1String("unknownHost"))
        return r.hostAnswered(epoch, HostAnswer::unknown);
    if (name == QLatin1String("hostSignal"))
        return r.hostRegistered();
    if (name == QLatin1String("hostGone"))
        return r.hostUnregistered();
    if (name == QLatin1String("timer"))
        return r.timerFired();
    if (name == QLatin1String("hostTimer"))
        return r.hostTimerFired();
    if (name == QLatin1String("accepted"))
        return r.registerAnswered(epoch, Outcome::accepted);
    if (name == QLatin1String("refused"))
        return r.registerAnswered(epoch, Outcome::refused);
    if (name == QLatin1String("unanswered"))
        return r.registerAnswered(epoch, Outcome::unanswered);
    if (name == QLatin1String("dropped"))
        return r.itemDropped();
    if (name == QLatin1String("remove"))
        return r.remove();
    qFatal("unknown event %s", qPrintable(event));
}

QString text(const TrayRegistration::Steps& steps) {
    QStringList words;
    for (const TrayRegistration::Step& step : steps) {
        switch (step.kind) {
            case TrayRegistration::Step::identifyHost:
                words << QStringLiteral("identify");
                break;
            case TrayRegistration::Step::askForHost:
                words << QStringLiteral("ask");
                break;
            case TrayRegistration::Step::registerItem:
                words << QStringLiteral("register");
                break;
            case TrayRegistration::Step::startTimer:
                words << QStringLiteral("timer %1").arg(step.ms);
                break;
            case TrayRegistration::Step::stopTimer:
                words << QStringLiteral("stop");
                break;
            case TrayRegistration::Step::startHostTimer:
                words << QStringLiteral("host timer %1").arg(step.ms);
                break;
            case TrayRegistration::Step::stopHostTimer:
                words << QStringLiteral("stop host");
                break;
        }
    }
    return words.join(QStringLiteral(", "));
}

// The tray the item shows after the events: "xembed", "dbus", "both" or "none".
QString trays(const TrayRegistration& r) {
    if (r.wantsStatusNotifier() && r.wantsXEmbed())
        return QStringLiteral("both");
    if (r.wantsStatusNotifier())
        return QStringLiteral("dbus");
    if (r.wantsXEmbed())
        return QStringLiteral("xembed");
    return QStringLiteral("none");
}

const QStringList kToRegistered = {"appear", "host", "hasHost", "accepted"};

}  // namespace

class TrayRegistrationTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void eventsToSteps_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("steps");  // after each event
        QTest::addColumn<QString>("trays");      // at the end
        QTest::newRow("no watcher: the XEmbed icon") << QStringList{} << QStringList{} << "xembed";
        QTest::newRow("a watcher with a host takes the item")
            << kToRegistered
            << QStringList{"stop, stop host, identify", "ask, host timer 2000",
                           "stop host, register", ""}
            << "dbus";
        QTest::newRow("a watcher without a host yet: registered once it says it has one")
            << QStringList{"appear", "host", "noHost", "hostSignal"}
            << QStringList{"stop, stop host, identify", "ask, host timer 2000", "",
                           "stop host, register"}
            << "dbus";
        QTest::newRow("a watcher that never says: registered after the wait")
            << QStringList{"appear", "host", "hostTimer", "accepted"}
            << QStringList{"stop, stop host, identify", "ask, host timer 2000", "register", ""}
            << "dbus";
        QTest::newRow("a host that drops the item gets it again after a pause")
            << kToRegistered + QStringList{"dropped", "timer", "accepted"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "timer 1000",
                           "register",
                           ""}
            << "dbus";
        QTest::newRow("a storm of drops while the pause runs changes nothing")
            << kToRegistered + QStringList{"dropped", "dropped", "dropped", "dropped", "timer"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "timer 1000",
                           "",
                           "",
                           "",
                           "register"}
            << "dbus";
        QTest::newRow("a drop that comes before the answer: registered again once it is in")
            << QStringList{"appear",  "host",     "hasHost", "dropped",
                           "dropped", "accepted", "timer",   "accepted"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "",
                           "timer 1000",
                           "register",
                           ""}
            << "dbus";
        QTest::newRow("a drop before a refusal: the refusal's pause alone")
            << QStringList{"appear", "host", "hasHost", "dropped", "refused", "timer", "accepted"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "timer 1000",
                           "register",
                           ""}
            << "dbus";
        QTest::newRow("the pause doubles up to 32 s")
            << kToRegistered + QStringList{"dropped",  "timer",    "accepted", "dropped",
                                           "timer",    "accepted", "dropped",  "timer",
                                           "accepted", "dropped",  "timer",    "accepted",
                                           "dropped",  "timer",    "accepted", "dropped",
                                           "timer",    "accepted", "dropped"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "timer 1000",
                           "register",
                           "",
                           "timer 2000",
                           "register",
                           "",
                           "timer 4000",
                           "register",
                           "",
                           "timer 8000",
                           "register",
                           "",
                           "timer 16000",
                           "register",
                           "",
                           "timer 32000",
                           "register",
                           "",
                           "timer 32000"}
            << "dbus";
        QTest::newRow("a silent watcher is asked again, the XEmbed icon meanwhile")
            << QStringList{"appear", "host", "hostTimer", "unanswered", "timer", "unanswered"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "register",
                           "timer 1000",
                           "register",
                           "timer 2000"}
            << "both";
        QTest::newRow("a silent watcher that answers at last: the D-Bus tray alone")
            << QStringList{"appear", "host", "hostTimer", "unanswered", "timer", "accepted"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "register",
                           "timer 1000",
                           "register",
                           ""}
            << "dbus";
        QTest::newRow("a refusal is asked again too")
            << QStringList{"appear", "host", "hasHost", "refused", "timer"}
            << QStringList{"stop, stop host, identify", "ask, host timer 2000",
                           "stop host, register", "timer 1000", "register"}
            << "both";
        QTest::newRow("answers from before the watcher changed are dropped")
            << QStringList{"appear",        "host",           "appear", "stale-host",
                           "stale-hasHost", "stale-accepted", "host"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop, stop host, identify",
                           "",
                           "",
                           "",
                           "ask, host timer 2000"}
            << "dbus";
        QTest::newRow("the watcher leaves: the XEmbed icon, the pause starts over")
            << kToRegistered + QStringList{"dropped", "gone",    "timer",    "appear",
                                           "host",    "hasHost", "accepted", "dropped"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "timer 1000",
                           "stop, stop host",
                           "",
                           "stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "timer 1000"}
            << "dbus";
        // gnome-flashback's stock panel: the watcher is there, its host never comes.
        QTest::newRow("a watcher that keeps saying it has no host: not registered, XEmbed")
            << QStringList{"appear", "host", "noHost", "hostTimer"}
            << QStringList{"stop, stop host, identify", "ask, host timer 2000", "", ""} << "both";
        QTest::newRow("a host that comes after that: registered, XEmbed gone")
            << QStringList{"appear", "host", "noHost", "hostTimer", "hostSignal", "accepted"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "",
                           "",
                           "register",
                           ""}
            << "dbus";
        QTest::newRow("a watcher whose answer is unusable is no word: registered after the wait")
            << QStringList{"appear", "host", "unknownHost", "hostTimer", "accepted"}
            << QStringList{"stop, stop host, identify", "ask, host timer 2000", "", "register", ""}
            << "dbus";
        // A hung panel, or another process of the user holding the name: the icon must not
        // wait for the registration's own time-out.
        QTest::newRow("no usable answer about the host: the XEmbed icon while it registers")
            << QStringList{"appear", "host", "unknownHost", "hostTimer"}
            << QStringList{"stop, stop host, identify", "ask, host timer 2000", "", "register"}
            << "both";
        QTest::newRow("the wait ends before the question does: the same")
            << QStringList{"appear", "host", "hostTimer", "unknownHost", "unanswered", "timer"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "register",
                           "",
                           "timer 1000",
                           "register"}
            << "both";
        QTest::newRow("the host leaves and stays away: XEmbed, the registration kept")
            << kToRegistered + QStringList{"hostGone", "noHost", "hostTimer", "dropped"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "ask",
                           "host timer 2000",
                           "",
                           "timer 1000"}
            << "both";
        QTest::newRow("the host leaves and comes back: the D-Bus tray alone again")
            << kToRegistered + QStringList{"hostGone", "noHost", "hostTimer", "hostSignal"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "ask",
                           "host timer 2000",
                           "",
                           ""}
            << "dbus";
        QTest::newRow("a host back within the wait: never XEmbed")
            << kToRegistered + QStringList{"hostGone", "noHost", "hostSignal", "hostTimer"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "ask",
                           "host timer 2000",
                           "stop host",
                           ""}
            << "dbus";
        QTest::newRow("one host leaves, another is still there")
            << kToRegistered + QStringList{"hostGone", "hasHost", "hostTimer"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop host, register",
                           "",
                           "ask",
                           "",
                           ""}
            << "dbus";
        QTest::newRow("leaving: nothing more, whatever comes")
            << QStringList{"appear", "host",   "remove", "stale-hasHost",
                           "timer",  "appear", "dropped"}
            << QStringList{"stop, stop host, identify",
                           "ask, host timer 2000",
                           "stop, stop host",
                           "",
                           "",
                           "",
                           ""}
            << "none";
    }

    void eventsToSteps() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, steps);
        QFETCH(QString, trays);
        QCOMPARE(events.size(), steps.size());
        TrayRegistration registration;
        for (qsizetype i = 0; i < events.size(); ++i) {
            QCOMPARE(text(feed(registration, events[i])), steps[i]);
        }
        QCOMPARE(::trays(registration), trays);
    }

    // 10,000 drops of the registered item: one registration after the pause; 10,000 more while
    // that one is on its way: one more once it is answered.
    void aStormOfDropsDoesNotMultiplyRegistrations() {
        TrayRegistration registration;
        for (const QString& event : kToRegistered) {
            feed(registration, event);
        }
        int timers = 0;
        int registrations = 0;
        auto count = [&](const TrayRegistration::Steps& steps) {
            for (const TrayRegistration::Step& step : steps) {
                timers += step.kind == TrayRegistration::Step::startTimer;
                registrations += step.kind == TrayRegistration::Step::registerItem;
            }
        };
        for (int i = 0; i < 10000; ++i) {
            count(registration.itemDropped());
        }
        count(registration.timerFired());
        QCOMPARE(timers, 1);
        QCOMPARE(registrations, 1);
        for (int i = 0; i < 10000; ++i) {
            count(registration.itemDropped());
        }
        count(registration.registerAnswered(registration.epoch(), Outcome::accepted));
        count(registration.timerFired());
        count(registration.registerAnswered(registration.epoch(), Outcome::accepted));
        QCOMPARE(timers, 2);
        QCOMPARE(registrations, 2);
        QCOMPARE(registration.state(), State::registered);
    }

    // 10,000 StatusNotifierHostUnregistered signals: one question on its way, one more asked
    // when its answer is in (it may predate the last signal), then the one wait.
    void aStormOfHostSignalsMakesTwoQuestions() {
        TrayRegistration registration;
        for (const QString& event : kToRegistered) {
            feed(registration, event);
        }
        int questions = 0;
        auto count = [&](const TrayRegistration::Steps& steps) {
            for (const TrayRegistration::Step& step : steps) {
                questions += step.kind == TrayRegistration::Step::askForHost;
            }
            return steps;
        };
        for (int i = 0; i < 10000; ++i) {
            count(registration.hostUnregistered());
        }
        QCOMPARE(questions, 1);
        count(registration.hostAnswered(registration.epoch(), HostAnswer::absent));
        QCOMPARE(questions, 2);
        QCOMPARE(text(count(registration.hostAnswered(registration.epoch(), HostAnswer::absent))),
                 QStringLiteral("host timer 2000"));
        QCOMPARE(questions, 2);
        QVERIFY(!registration.wantsXEmbed());
        registration.hostTimerFired();
        QVERIFY(registration.wantsXEmbed());
        QVERIFY(!registration.trayExpected());
    }
};

QTEST_GUILESS_MAIN(TrayRegistrationTest)
#include "tst_tray_registration.moc"
