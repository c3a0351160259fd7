#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>

#include "platform/linux/session/LaunchNewInstance.h"

using namespace lumapad;

namespace {

// True when this process has no child at all, running or zombie.
bool hasNoChild() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

QString systemText(int error) {
    return QString::fromLocal8Bit(::strerror(error));
}

}  // namespace

class LaunchNewInstanceTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void startsDetachedWithNothingInherited();
    void reportsWhyItCannotStart_data();
    void reportsWhyItCannotStart();
};

void LaunchNewInstanceTest::startsDetachedWithNothingInherited() {
    QTemporaryDir folder;
    const QString output = folder.filePath("probe.txt");
    qputenv("LUMAPAD_PROBE_OUTPUT", QFile::encodeName(output));
    qputenv("LUMAPAD_PROBE_MARK", "same environment, ünïcode");
    // Descriptors this process holds without close-on-exec, as a library might leave them.
    int leaky[2];
    QCOMPARE(::pipe(leaky), 0);
    const int leakyFile = ::open("/proc/self/status", O_RDONLY);
    QVERIFY(leakyFile > 2);

    const std::optional<QString> error = launchNewInstance(LAUNCH_PROBE);
    QCOMPARE(error, std::nullopt);
    // The intermediate child has been reaped and the new instance is not ours.
    QVERIFY(hasNoChild());

    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(output); }, 20000));
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QMap<QString, QString> values;
    QStringList descriptors;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        const qsizetype equals = text.indexOf('=');
        if (equals < 0) {
            continue;
        }
        if (text.startsWith("fd=")) {
            descriptors << text.mid(3);
        } else {
            values.insert(text.left(equals), text.mid(equals + 1));
        }
    }
    ::close(leaky[0]);
    ::close(leaky[1]);
    ::close(leakyFile);

    QCOMPARE(values.value("argc"), QString("1"));
    QCOMPARE(values.value("mark"), QString("same environment, ünïcode"));
    // A session (and process group) of its own, led by the intermediate child, not ours.
    QVERIFY(values.value("sid").toInt() > 0);
    QVERIFY(values.value("sid").toInt() != ::getsid(0));
    QCOMPARE(values.value("pgid"), values.value("sid"));
    QVERIFY(values.value("ppid").toInt() != ::getpid());
    descriptors.sort();
    QCOMPARE(descriptors, (QStringList{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

void LaunchNewInstanceTest::reportsWhyItCannotStart_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing executable") << "/nonexistent/LumapadMenuClient" << systemText(ENOENT);
    QTest::newRow("not executable") << "plain-file" << systemText(EACCES);
    QTest::newRow("a folder") << "." << systemText(EACCES);
    QTest::newRow("no path") << "" << systemText(ENOENT);
}

void LaunchNewInstanceTest::reportsWhyItCannotStart() {
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QFile plain(folder.filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\n");
    plain.close();
    QVERIFY(::chmod(QFile::encodeName(plain.fileName()).constData(), 0644) == 0);
    if (executable == "plain-file" || executable == ".") {
        executable = folder.filePath(executable);
    }
    QCOMPARE(launchNewInstance(executable), std::optional<QString>(expected));
    QVERIFY(hasNoChild());
}

QTEST_GUILESS_MAIN(LaunchNewInstanceTest)
#include "tst_launch_new_instance.moc"
