#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include "fakes/TestSupport.h"
#include "monitor/LiveSession.h"

using lumapad::CommandResult;
using lumapad::kLiveSessionTokenVariable;
using lumapad::liveSessionCommand;
using lumapad::readLiveSessionAnswer;

namespace {

constexpr int kHangGuardMs = 30000;

bool waitForLine(QProcess& process, const QByteArray& expected, QByteArray* seen = nullptr) {
    QDeadlineTimer deadline(kHangGuardMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (seen != nullptr) {
                *seen += line + '\n';
            }
            if (line == expected) {
                return true;
            }
        }
        if (process.state() == QProcess::NotRunning) {
            return false;
        }
        process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    return false;
}

// The request exactly as the program runs it: the command line through a login shell, the token
// in this one child's environment, standard output and standard error together. `extra` adds to
// the program's environment (what a login profile may set).
QProcess* startRequest(const QString& token, QObject* parent,
                       const QProcessEnvironment& extra = {}) {
    auto* process = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert(kLiveSessionTokenVariable, token);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QStringLiteral("/bin/bash"), {QStringLiteral("-lc"), liveSessionCommand()});
    return process;
}

CommandResult finish(QProcess* process) {
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(kHangGuardMs)) {
        process->kill();
        process->waitForFinished();
        return {false, QStringLiteral("hung")};
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    return {ok, QString::fromUtf8(process->readAll()).trimmed()};
}

// Every process's argument vector, as any user on the machine may read it.
QList<QByteArray> allCommandLines() {
    QList<QByteArray> lines;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        if (entry.isEmpty() || !entry.at(0).isDigit()) {
            continue;
        }
        QFile file(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (file.open(QIODevice::ReadOnly)) {
            lines.append(file.readAll());
        }
    }
    return lines;
}

QByteArray environmentOfCurl() {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.first().endsWith("curl") &&
            arguments.contains("http://127.0.0.1:8765/desktop/projects")) {
            QFile environ(QStringLiteral("/proc/") + entry + QStringLiteral("/environ"));
            return environ.open(QIODevice::ReadOnly) ? environ.readAll() : QByteArray("?");
        }
    }
    return {};
}

}  // namespace

class LiveSessionTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void readAnswer_data();
    void readAnswer();
    void request_data();
    void request();
    void serviceDownGivesNulls();
    void tokenNeverOnACommandLine();
    void proxiesOfTheEnvironmentAndCurlrcAreNotUsed();
    void cleanup();

  private:
    bool startService();
    bool answerNext(const QString& token, const QString& body, bool hold);

    QProcess* service_ = nullptr;
};

bool LiveSessionTest::startService() {
    if (service_ != nullptr) {
        return true;
    }
    service_ = new QProcess(this);
    service_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service_->start(QStringLiteral("/usr/bin/python3"),
                    {lumapad::testing::sourcePath("tests/monitor/live_session_service.py")});
    if (!waitForLine(*service_, "ready")) {
        qWarning("the stand-in service did not start (is port 8765 in use?)");
        return false;
    }
    return true;
}

bool LiveSessionTest::answerNext(const QString& token, const QString& body, bool hold) {
    const QJsonObject plan{{"token", token}, {"body", body}, {"hold", hold}};
    const QByteArray line = QJsonDocument(plan).toJson(QJsonDocument::Compact) + '\n';
    return service_->write(line) == line.size() && service_->waitForBytesWritten(kHangGuardMs);
}

void LiveSessionTest::cleanup() {
    if (service_ != nullptr) {
        service_->closeWriteChannel();
        if (!service_->waitForFinished(kHangGuardMs)) {
            service_->kill();
            service_->waitForFinished();
        }
        delete service_;
        service_ = nullptr;
    }
}

void LiveSessionTest::readAnswer_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("thread");

    const QString project = QStringLiteral("目前專案");
    const QString thread = QStringLiteral("尚未取得");
    QTest::newRow("both members text") << true << R"({"project_title": "P", "thread_name": "T"})"
                                       << "P"
                                       << "T";
    QTest::newRow("failed command ignores a valid answer")
        << false << R"({"project_title": "P", "thread_name": "T"})" << project << thread;
    QTest::newRow("nulls") << true << R"({"project_title": null, "thread_name": null})" << project
                           << thread;
    QTest::newRow("numbers") << true << R"({"project_title": 5, "thread_name": 6.5})" << project
                             << thread;
    QTest::newRow("Booleans and objects")
        << true << R"({"project_title": true, "thread_name": {}})" << project << thread;
    QTest::newRow("empty texts") << true << R"({"project_title": "", "thread_name": ""})" << project
                                 << thread;
    QTest::newRow("members judged separately")
        << true << R"({"project_title": null, "thread_name": "T"})" << project << "T";
    QTest::newRow("missing member") << true << R"({"project_title": "P"})"
                                    << "P" << thread;
    QTest::newRow("escaped non-ASCII text")
        << true << R"({"project_title": "\u5c08\u6848", "thread_name": "\ud83d\ude00"})"
        << "專案"
        << "😀";
    QTest::newRow("extra line after the JSON")
        << true << "{\"project_title\": \"P\", \"thread_name\": \"T\"}\nWarning: something"
        << project << thread;
    QTest::newRow("text before the JSON")
        << true << "note\n{\"project_title\": \"P\"}" << project << thread;
    QTest::newRow("top level array") << true << R"([{"project_title": "P"}])" << project << thread;
    QTest::newRow("top level text") << true << R"("P")" << project << thread;
    QTest::newRow("not JSON") << true << "沒有輸出。" << project << thread;
}

void LiveSessionTest::readAnswer() {
    QFETCH(bool, ok);
    QFETCH(QString, output);
    QFETCH(QString, title);
    QFETCH(QString, thread);
    QCOMPARE(readLiveSessionAnswer({ok, output}), std::make_pair(title, thread));
}

void LiveSessionTest::request_data() {
    QTest::addColumn<QString>("serviceToken");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("thread");

    const QString project = QStringLiteral("目前專案");
    const QString thread = QStringLiteral("尚未取得");
    const QString two =
        R"({"projects": [{"selected": false, "title": "A", "thread_name": "a"},
                         {"selected": true, "title": "專案 B", "thread_name": "會話 b"},
                         {"selected": true, "title": "C", "thread_name": "c"}]})";
    QTest::newRow("right token, first selected of two") << "s3cret"
                                                        << "s3cret" << two << true << "專案 B"
                                                        << "會話 b";
    QTest::newRow("wrong token gets 401") << "s3cret"
                                          << "wrong" << two << true << project << thread;
    QTest::newRow("empty token is still sent") << ""
                                               << "" << two << true << "專案 B"
                                               << "會話 b";
    QTest::newRow("token with quotes, backslashes, blanks and $")
        << R"(a"b\c d$HOME'e\\)"
        << R"(a"b\c d$HOME'e\\)" << two << true << "專案 B"
        << "會話 b";
    QTest::newRow("no project selected")
        << "t"
        << "t"
        << R"({"projects": [{"selected": false, "title": "A"}, {"title": "B"}]})" << true << project
        << thread;
    QTest::newRow("selected in Python's sense")
        << "t"
        << "t"
        << R"({"projects": [{"selected": 0, "title": "A"}, {"selected": "", "title": "B"},
                            {"selected": [], "title": "C"}, {"selected": "no", "title": "D"}]})"
        << true << "D"
        << "D";
    QTest::newRow("title without thread name")
        << "t"
        << "t"
        << R"({"projects": [{"selected": true, "title": "A"}]})" << true << "A"
        << "A";
    QTest::newRow("empty thread name falls back to the title")
        << "t"
        << "t"
        << R"({"projects": [{"selected": true, "title": "A", "thread_name": ""}]})" << true << "A"
        << "A";
    QTest::newRow("empty title")
        << "t"
        << "t"
        << R"({"projects": [{"selected": true, "title": "", "thread_name": "T"}]})" << true
        << project << "T";
    QTest::newRow("empty project list") << "t"
                                        << "t"
                                        << R"({"projects": []})" << true << project << thread;
    QTest::newRow("garbage body") << "t"
                                  << "t"
                                  << "<html>oops" << true << project << thread;
    QTest::newRow("answer not an object")
        << "t"
        << "t"
        << R"([{"selected": true, "title": "A"}])" << true << project << thread;
    QTest::newRow("list element not an object fails the program")
        << "t"
        << "t"
        << R"({"projects": [{"selected": true, "title": "A"}, 7]})" << false << project << thread;
}

void LiveSessionTest::request() {
    QFETCH(QString, serviceToken);
    QFETCH(QString, token);
    QFETCH(QString, body);
    QFETCH(bool, ok);
    QFETCH(QString, title);
    QFETCH(QString, thread);
    QVERIFY(startService());
    QVERIFY(answerNext(serviceToken, body, false));

    const CommandResult result = finish(startRequest(token, this));
    QVERIFY(waitForLine(*service_, "answered"));
    QVERIFY2(result.ok == ok, qPrintable(result.output));
    if (ok) {
        // One JSON line and nothing else: the reader parses the whole output.
        QVERIFY2(!result.output.contains(u'\n'), qPrintable(result.output));
    }
    QCOMPARE(readLiveSessionAnswer(result), std::make_pair(title, thread));
}

void LiveSessionTest::serviceDownGivesNulls() {
    const CommandResult result = finish(startRequest(QStringLiteral("t"), this));
    QVERIFY2(result.ok, qPrintable(result.output));
    QCOMPARE(result.output, QStringLiteral(R"({"project_title": null, "thread_name": null})"));
    QCOMPARE(readLiveSessionAnswer(result),
             std::make_pair(QStringLiteral("目前專案"), QStringLiteral("尚未取得")));
}

void LiveSessionTest::tokenNeverOnACommandLine() {
    const QString token =
        QStringLiteral("tok-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray tokenBytes = token.toUtf8();
    QVERIFY(!liveSessionCommand().contains(token));
    QVERIFY(startService());
    QVERIFY(answerNext(token, R"({"projects": [{"selected": true, "title": "A"}]})", true));

    QProcess* request = startRequest(token, this);
    bool leaked = false;
    auto sample = [&] {
        for (const QByteArray& line : allCommandLines()) {
            leaked = leaked || line.contains(tokenBytes);
        }
    };
    // Sample while the shell, python3 and curl start, until the service holds the request open.
    QDeadlineTimer deadline(kHangGuardMs);
    bool held = false;
    while (!held && !deadline.hasExpired() && service_->state() == QProcess::Running) {
        sample();
        held = service_->canReadLine() && service_->readLine().trimmed() == "request";
        if (!held) {
            service_->waitForReadyRead(5);
        }
    }
    QVERIFY(held);
    sample();
    bool curlSeen = false;
    for (const QByteArray& line : allCommandLines()) {
        curlSeen = curlSeen || line.contains("127.0.0.1:8765/desktop/projects");
    }
    QVERIFY2(curlSeen, "curl was not running while the request was held");
    const QByteArray curlEnvironment = environmentOfCurl();
    QVERIFY(!curlEnvironment.isEmpty());
    QVERIFY2(!curlEnvironment.contains(tokenBytes), "the token reached curl's environment");

    QVERIFY(service_->write("release\n") > 0 && service_->waitForBytesWritten(kHangGuardMs));
    while (request->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        sample();
        request->waitForFinished(5);
    }
    const CommandResult result = finish(request);
    QVERIFY(waitForLine(*service_, "answered"));
    QVERIFY(!leaked);
    QCOMPARE(readLiveSessionAnswer(result),
             std::make_pair(QStringLiteral("A"), QStringLiteral("A")));
}

void LiveSessionTest::proxiesOfTheEnvironmentAndCurlrcAreNotUsed() {
    // A company's proxy in the login profile and in ~/.curlrc: curl 7.88 sends even a request
    // for 127.0.0.1 there, and the token with it.
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proxy.start(QStringLiteral("/usr/bin/python3"),
                {lumapad::testing::sourcePath("tests/fixtures/recording_listener.py"),
                 QStringLiteral("127.0.0.1"), QStringLiteral("3128")});
    QVERIFY(waitForLine(proxy, "ready"));
    QTemporaryDir home;
    QVERIFY(lumapad::testing::writeFileBytes(home.filePath(QStringLiteral(".curlrc")),
                                             "proxy = \"http://127.0.0.1:3128\"\n"));
    QProcessEnvironment profile;
    profile.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        profile.insert(QString::fromLatin1(name), QStringLiteral("http://127.0.0.1:3128"));
    }
    profile.insert(QStringLiteral("no_proxy"), QString());

    const QString token = QStringLiteral("tok-proxy");
    QVERIFY(startService());
    QVERIFY(answerNext(token, R"({"projects": [{"selected": true, "title": "A"}]})", true));
    QProcess* request = startRequest(token, this, profile);
    QVERIFY(waitForLine(*service_, "request"));
    const QByteArray curlEnvironment = environmentOfCurl();
    QVERIFY(service_->write("release\n") > 0 && service_->waitForBytesWritten(kHangGuardMs));
    const CommandResult result = finish(request);
    QVERIFY(waitForLine(*service_, "answered"));
    QCOMPARE(readLiveSessionAnswer(result),
             std::make_pair(QStringLiteral("A"), QStringLiteral("A")));
    // curl's environment is PATH alone: no proxy variable, no HOME, no token.
    const QList<QByteArray> variables = curlEnvironment.split('\0');
    QVERIFY2(variables.size() == 2 && variables[0].startsWith("PATH=") && variables[1].isEmpty(),
             curlEnvironment.constData());
    proxy.closeWriteChannel();
    QVERIFY(proxy.waitForFinished(kHangGuardMs));
    const QByteArray seen = proxy.readAll();
    QVERIFY2(!seen.contains("connection"), seen.constData());
}

QTEST_GUILESS_MAIN(LiveSessionTest)
#include "tst_live_session.moc"
