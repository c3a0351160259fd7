// Status outputs no healthy backend prints: the lamp, the status text and the three runtime
// summaries read from the output (the Codex App's row is the desktop's own answer) keep their
// rules and fall back to their fixed texts. Bytes go through the real
// runner (so invalid UTF-8 and trimming are what the program really sees); texts the runner never
// hands over go to the rules directly.
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppDelegate.h"
#include "base/ShellText.h"
#include "config/BackendClient.h"
#include "fakes/TestSupport.h"
#include "monitor/StatusRefresh.h"
#include "process/ShellRunner.h"
#include "support/Scenario.h"

using namespace lumapad;

Q_DECLARE_METATYPE(lumapad::ConnectionLampState)

namespace {

const QString kNoOutput = QStringLiteral("沒有輸出。");

QStringList unchecked() {
    return {QStringLiteral("Codex：尚未檢查"), QStringLiteral("Remote Control：尚未檢查"),
            QStringLiteral("ChatGPT Remote：尚未檢查")};
}

QStringList summariesAfter(const QString& output) {
    testing::Scenario scenario;
    AppDelegate& delegate = scenario.make();
    delegate.monitor.updateCodexRuntimeSummaries(output, std::nullopt);
    return {delegate.monitor.codexVersionSummary, delegate.monitor.codexRemoteControlSummary,
            delegate.monitor.chatGPTRemoteSummary};
}

// "@" stands for a NUL in these rows.
QString withNul(const QString& text) {
    QString result = text;
    result.replace(u'@', QChar(0));
    return result;
}
QByteArray bytesWithNul(const QString& text) {
    return withNul(text).toUtf8();
}

}  // namespace

class BadStatusOutputTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void throughTheRunner_data();
    void throughTheRunner();
    void textsTheRunnerNeverGives_data();
    void textsTheRunnerNeverGives();
    void aMissingClientIsToldByTheShellItself_data();
    void aMissingClientIsToldByTheShellItself();

  private:
    QTemporaryDir dir_;
};

void BadStatusOutputTest::throughTheRunner_data() {
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("output");  // as the runner hands it over
    QTest::addColumn<ConnectionLampState>("lamp");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QStringList>("summaries");
    using L = ConnectionLampState;

    QStringList codexWithNul = unchecked();
    codexWithNul[0] = withNul(QStringLiteral("Codex：OK codex@ 0.42"));
    QTest::newRow("NUL stays inside its line and ends nothing")
        << bytesWithNul(
               QStringLiteral("[OK] Codex CLI: codex@ 0.42\n@[OK] Codex App: 1.0\n[OK] x@"))
        << 0
        << withNul(QStringLiteral("[OK] Codex CLI: codex@ 0.42\n@[OK] Codex App: 1.0\n[OK] x@"))
        << L::ok << QStringLiteral("已連線") << codexWithNul;
    QTest::newRow("NUL in a failed first line is kept in the status text")
        << bytesWithNul(QStringLiteral("bridge@down\n[FAIL] tunnel")) << 1
        << withNul(QStringLiteral("bridge@down\n[FAIL] tunnel")) << L::error
        << withNul(QStringLiteral("bridge@down")) << unchecked();

    QTest::newRow("invalid UTF-8 hides every marker of an ok command")
        << QByteArray("[FAIL] tunnel \xff\xfe\n[OK] Codex CLI: 1") << 0 << kNoOutput << L::ok
        << QStringLiteral("已連線") << unchecked();
    QTest::newRow("invalid UTF-8 from a failed command is no output")
        << QByteArray("[FAIL] tunnel \xc3") << 2 << kNoOutput << L::warning << kNoOutput
        << unchecked();
    QTest::newRow("encoded surrogates are invalid UTF-8")
        << QByteArray("[OK] Codex App: \xed\xa0\xbd\xed\xb8\x80") << 0 << kNoOutput << L::ok
        << QStringLiteral("已連線") << unchecked();

    // Within the runner's bound of 1 MB (1,048,576 bytes) together.
    const QByteArray letters(400'000, 'x');
    const QString ideographs(200'000, QChar(0x6E2C));
    const QByteArray longDetails = "[OK] Codex CLI: " + letters +
                                   "\n[FAIL] ChatGPT Remote Ready: " + ideographs.toUtf8() +
                                   "\n[OK] Mac service: up";
    QStringList cut = unchecked();
    cut[0] = QStringLiteral("Codex：OK ") + QString(41, u'x') + QStringLiteral("...");
    cut[2] = QStringLiteral("ChatGPT Remote：需檢查 ") + QString(41, QChar(0x6E2C)) +
             QStringLiteral("...");
    QTest::newRow("1 MB of details are cut to 41 characters")
        << longDetails << 0 << QString::fromUtf8(longDetails) << L::ok << QStringLiteral("已連線")
        << cut;
    const QByteArray line(1'000'000, 'x');
    QTest::newRow("1 MB first line of a failed command is the whole status text")
        << line + "\n[FAIL] tunnel" << 3 << QString::fromLatin1(line + "\n[FAIL] tunnel")
        << L::error << QString::fromLatin1(line) << unchecked();
    // The menu shortens the status text; the runner keeps the first megabyte only.
    const QByteArray forty(40 << 20, 'x');
    QTest::newRow("40 MB first line: its first megabyte, the marker, nothing after it")
        << forty + "\n[FAIL] tunnel" << 3 << QString(1 << 20, u'x') + u'\n' + outputCutMarker()
        << L::warning << QString(1 << 20, u'x') << unchecked();

    const QByteArray breaks("\n\r\n\v\f\r\xc2\x85\xe2\x80\xa8\xe2\x80\xa9\n");
    QTest::newRow("only line breaks from an ok command is no output")
        << breaks << 0 << kNoOutput << L::ok << QStringLiteral("已連線") << unchecked();
    QTest::newRow("only line breaks from a failed command is no output")
        << breaks << 1 << kNoOutput << L::warning << kNoOutput << unchecked();

    const QByteArray labels("Codex CLI\nCodex Remote Control\nCodex App\nChatGPT Remote Ready");
    QTest::newRow("bare labels are no runtime lines")
        << labels << 0 << QString::fromLatin1(labels) << L::ok << QStringLiteral("已連線")
        << unchecked();
    QTest::newRow("bare labels of a failed command: the first is the status text")
        << labels << 1 << QString::fromLatin1(labels) << L::warning << QStringLiteral("Codex CLI")
        << unchecked();
    const QByteArray emptyDetails(
        "[FAIL] Codex CLI: \n[OK] Codex Remote Control: （備註）\n[FAIL] Codex App:\n"
        "[FAIL] ChatGPT Remote Ready: 未載入 無回應");
    QStringList onlyRemark = unchecked();
    onlyRemark[1] = QStringLiteral("Remote Control：OK ");
    onlyRemark[2] = QStringLiteral("ChatGPT Remote：需檢查 未載入 無回應");
    QTest::newRow("labels with empty details stay unchecked and never colour the lamp")
        << emptyDetails << 0 << QString::fromUtf8(emptyDetails) << L::ok << QStringLiteral("已連線")
        << onlyRemark;
}

void BadStatusOutputTest::throughTheRunner() {
    QFETCH(QByteArray, printed);
    QFETCH(int, exitStatus);
    QFETCH(QString, output);
    QFETCH(ConnectionLampState, lamp);
    QFETCH(QString, statusText);
    QFETCH(QStringList, summaries);

    const QString file = dir_.filePath(QStringLiteral("printed"));
    QVERIFY(testing::writeFileBytes(file, printed));
    const CommandResult result =
        ShellRunner().run(QStringLiteral("cat ") + shellEscape(file) + QStringLiteral("; exit ") +
                              QString::number(exitStatus),
                          60.0);
    QCOMPARE(result.ok, exitStatus == 0);
    QVERIFY(result.output == output);  // QCOMPARE would print megabytes
    const ConnectionLampState inferred = inferLampState(result);
    QCOMPARE(inferred, lamp);
    QVERIFY(refreshStatusText(result, inferred) == statusText);
    QCOMPARE(summariesAfter(result.output), summaries);
}

void BadStatusOutputTest::textsTheRunnerNeverGives_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("output");
    QTest::addColumn<ConnectionLampState>("lamp");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QStringList>("summaries");
    using L = ConnectionLampState;

    QStringList lone = unchecked();
    lone[1] =
        QStringLiteral("Remote Control：OK ") + QString(41, QChar(0xD800)) + QStringLiteral("...");
    QTest::newRow("unpaired surrogates count one character each")
        << true << QStringLiteral("[OK] Codex Remote Control: ") + QString(50, QChar(0xD800))
        << L::ok << QStringLiteral("已連線") << lone;
    QString pairs;
    for (int i = 0; i < 50; ++i) {
        pairs += QStringLiteral("😀");
    }
    QStringList emoji = unchecked();
    emoji[2] = QStringLiteral("ChatGPT Remote：需檢查 ") + pairs.left(82) + QStringLiteral("...");
    QTest::newRow("a cut never splits a surrogate pair")
        << false << QStringLiteral("[FAIL] ChatGPT Remote Ready: ") + pairs << L::warning
        << QStringLiteral("[FAIL] ChatGPT Remote Ready: ") + pairs << emoji;
    QTest::newRow("untrimmed line breaks only: empty first line")
        << false << QStringLiteral("\n\u2028\r\n\u0085") << L::warning << QString() << unchecked();
    QTest::newRow("empty text of an ok command")
        << true << QString() << L::ok << QStringLiteral("已連線") << unchecked();
}

void BadStatusOutputTest::textsTheRunnerNeverGives() {
    QFETCH(bool, ok);
    QFETCH(QString, output);
    QFETCH(ConnectionLampState, lamp);
    QFETCH(QString, statusText);
    QFETCH(QStringList, summaries);
    const ConnectionLampState inferred = inferLampState({ok, output});
    QCOMPARE(inferred, lamp);
    QCOMPARE(refreshStatusText({ok, output}, inferred), statusText);
    QCOMPARE(summariesAfter(output), summaries);
}

// The real status command in a folder whose activation puts .venv/bin first on PATH, as a
// virtual environment's does, with the clients a test leaves there.
void BadStatusOutputTest::aMissingClientIsToldByTheShellItself_data() {
    QTest::addColumn<QStringList>("clients");  // "<name>:<exit status>"
    QTest::addColumn<bool>("missing");
    QTest::newRow("no client at all") << QStringList{} << true;
    QTest::newRow("the current client, failing") << QStringList{"lumapad-mac-client:3"} << false;
    QTest::newRow("only the legacy client, failing") << QStringList{"tavrel-mac-client:4"} << false;
}

void BadStatusOutputTest::aMissingClientIsToldByTheShellItself() {
    QFETCH(QStringList, clients);
    QFETCH(bool, missing);
    QTemporaryDir repo;
    const QString bin = repo.filePath(QStringLiteral(".venv/bin"));
    QVERIFY(testing::writeFileBytes(bin + QStringLiteral("/activate"),
                                    "PATH=\"$PWD/.venv/bin:$PATH\"\n"));
    for (const QString& client : clients) {
        const QString path = bin + u'/' + client.section(u':', 0, 0);
        QVERIFY(testing::writeFileBytes(
            path, "#!/bin/sh\necho broken >&2\nexit " + client.section(u':', 1).toUtf8() + "\n"));
        QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner));
    }
    ShellRunner runner;
    const CommandResult status = runner.run(
        backendCommandLineIn(repo.path(), lumapadClientCommand(QStringLiteral("status"))), 60.0);
    QVERIFY(!status.ok);
    QCOMPARE(clientIsMissing(runner, repo.path(), status), missing);
}

QTEST_GUILESS_MAIN(BadStatusOutputTest)
#include "tst_bad_status_output.moc"
