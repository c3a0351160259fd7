#include "PrivateBus.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QUuid>

namespace lumapad::testing {

namespace {

// A test that crashes must not leave buses and services behind.
void dieWithTheTest(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition, int guardMs) {
    return QTest::qWaitFor(condition, guardMs);
}

QDBusMessage callAndWait(const QDBusConnection& bus, const QDBusMessage& message, int timeoutMs) {
    QDBusPendingCallWatcher call(bus.asyncCall(message, timeoutMs));
    QEventLoop loop;
    QObject::connect(&call, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs + 5000, &loop, &QEventLoop::quit);
    if (!call.isFinished()) {
        loop.exec();
    }
    if (!call.isFinished()) {
        return message.createErrorReply(QDBusError::Timeout, QStringLiteral("no answer"));
    }
    return call.reply();
}

PrivateBus::~PrivateBus() {
    if (!probeName_.isEmpty()) {
        QDBusConnection::disconnectFromBus(probeName_);
    }
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished();
    }
}

bool PrivateBus::start(const QList<QPair<QString, QString>>& activatable) {
    if (!folder_.isValid()) {
        return false;
    }
    const QString services = folder_.filePath(QStringLiteral("services"));
    QString serviceDir;
    if (!activatable.isEmpty()) {
        QDir().mkpath(services);
        for (const auto& [name, command] : activatable) {
            QFile file(services + QLatin1Char('/') + name + QStringLiteral(".service"));
            if (!file.open(QIODevice::WriteOnly)) {
                return false;
            }
            file.write(
                QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, command).toUtf8());
        }
        serviceDir = QStringLiteral("<servicedir>%1</servicedir>").arg(services);
    }
    const QString config = folder_.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QStringLiteral(
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                   "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                   "<auth>EXTERNAL</auth>%2"
                   // Debian's session bus takes messages up to 1 GB; the daemon's own default
                   // of 32 MB would drop a caller whose call is larger.
                   "<limit name=\"max_incoming_bytes\">1000000000</limit>"
                   "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
                   "<limit name=\"max_message_size\">1000000000</limit>"
                   "<policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                   .arg(folder_.path(), serviceDir)
                   .toUtf8());
    file.close();
    // As root it complains, harmlessly, that it cannot raise its descriptor limit.
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    dieWithTheTest(daemon_);
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted()) {
        return false;
    }
    if (!waitUntil([&] { return daemon_.canReadLine(); })) {
        return false;
    }
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    probeName_ = QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return connect(probeName_).isConnected();
}

QDBusConnection PrivateBus::connect(const QString& connectionName) const {
    return QDBusConnection::connectToBus(address_, connectionName);
}

bool PrivateBus::hasOwner(const QString& name) const {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    const QDBusMessage reply = callAndWait(QDBusConnection(probeName_), ask);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

QString PrivateBus::owner(const QString& name) const {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << name;
    const QDBusMessage reply = callAndWait(QDBusConnection(probeName_), ask);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}

MockService::~MockService() {
    if (isRunning()) {
        process_->kill();
        process_->waitForFinished();
    }
}

bool MockService::start(const QStringList& arguments, const QProcessEnvironment& environment,
                        const PrivateBus& bus, const QString& busName, const QString& replacing) {
    bus_ = &bus;
    uniqueName_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment);
    // Its call log goes to stdout; the test reads the calls over the bus instead.
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dieWithTheTest(*process_);
    process_->start(QStringLiteral(LUMAPAD_SYSTEM_PYTHON),
                    QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock")} + arguments);
    if (!process_->waitForStarted()) {
        return false;
    }
    const auto taken = [&] {
        if (replacing.isEmpty()) {
            return bus.hasOwner(busName);
        }
        const QString owner = bus.owner(busName);
        return !owner.isEmpty() && owner != replacing;
    };
    if (!waitUntil([&] { return taken() || !isRunning(); }) || !isRunning()) {
        return false;
    }
    uniqueName_ = bus.owner(busName);
    return !uniqueName_.isEmpty();
}

void MockService::kill() {
    if (!isRunning()) {
        return;
    }
    process_->kill();
    process_->waitForFinished();
    // A unique name is never given out again: gone is gone for good, whoever has the
    // well-known name now.
    waitUntil([&] { return uniqueName_.isEmpty() || !bus_->hasOwner(uniqueName_); });
}

}  // namespace lumapad::testing
