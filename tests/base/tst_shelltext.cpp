// Escaping for the shell, checked by the real bash, and the display form of backend markers.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "support/RunnerSupport.h"
#include "base/ShellText.h"
#include "process/ShellRunner.h"

using namespace lumapad;
using namespace lumapad::testing;

class ShellTextTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void escapedValueIsOneWord_data();
    void escapedValueIsOneWord();
    void escapedPathWorksWithCd();
    void escapeForm_data();
    void escapeForm();
    void prettifyOutput_data();
    void prettifyOutput();

  private:
    ShellRunner runner_;
    QTemporaryDir home_;
};

void ShellTextTest::initTestCase() {
    QVERIFY(home_.isValid());
    isolateLoginProfile(home_.path());
}

void ShellTextTest::escapedValueIsOneWord_data() {
    QTest::addColumn<QString>("value");

    QTest::newRow("apostrophe") << "it's";
    QTest::newRow("apostrophes only") << "'''";
    QTest::newRow("blanks") << "  two  blanks\t";
    QTest::newRow("command substitution") << "$(echo injected)";
    QTest::newRow("backticks") << "`echo injected`";
    QTest::newRow("variables") << "$HOME ${PATH} $0";
    QTest::newRow("line breaks") << "first\nsecond\n";
    QTest::newRow("leading dashes") << "--help -n";
    QTest::newRow("glob, tilde and history") << "~/* ?[a] !! !$";
    QTest::newRow("backslashes and double quotes") << "a\\b\"c\\\"";
    QTest::newRow("separators") << "a; b && c | d > e";
    QTest::newRow("non-ASCII") << "連線 設定/路徑 🟢";
    QTest::newRow("empty") << "";
}

void ShellTextTest::escapedValueIsOneWord() {
    QFETCH(QString, value);

    // The brackets keep blanks at the ends and tell one word from several.
    const CommandResult result =
        runner_.run(QStringLiteral("printf '[%s]' ") + shellEscape(value), 10);

    QCOMPARE(result, (CommandResult{true, u'[' + value + u']'}));
}

void ShellTextTest::escapedPathWorksWithCd() {
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString path = base.filePath(QStringLiteral("it's a $(repo) `x`\n--中文"));
    QVERIFY(QDir().mkpath(path));

    const CommandResult result = runner_.run("cd " + shellEscape(path) + " && pwd", 10);

    QCOMPARE(result, (CommandResult{true, path}));
}

void ShellTextTest::escapeForm_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("apostrophe closes, quotes and reopens") << "it's"
                                                           << "'it'\"'\"'s'";
    QTest::newRow("empty is two apostrophes") << ""
                                              << "''";
}

void ShellTextTest::escapeForm() {
    QFETCH(QString, value);
    QFETCH(QString, escaped);

    QCOMPARE(shellEscape(value), escaped);
}

void ShellTextTest::prettifyOutput_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("shown");

    QTest::newRow("line starts") << "[OK] Codex CLI: 1.0\n[FAIL] Codex App: 無回應"
                                 << "🟢 Codex CLI: 1.0\n🔴 Codex App: 無回應";
    QTest::newRow("mid-line") << "bridge [OK] tunnel [FAIL] end"
                              << "bridge 🟢 tunnel 🔴 end";
    QTest::newRow("several per line, adjacent") << "[OK][FAIL][OK] [FAIL][FAIL]"
                                                << "🟢🔴🟢 🔴🔴";
    QTest::newRow("other cases untouched") << "[ok] [Ok] [fail] [Fail] OK FAIL"
                                           << "[ok] [Ok] [fail] [Fail] OK FAIL";
    QTest::newRow("partial markers untouched") << "[OK [FAIL OK] FAIL]"
                                               << "[OK [FAIL OK] FAIL]";
}

void ShellTextTest::prettifyOutput() {
    QFETCH(QString, output);
    QFETCH(QString, shown);

    QCOMPARE(lumapad::prettifyOutput(output), shown);
}

QTEST_GUILESS_MAIN(ShellTextTest)
#include "tst_shelltext.moc"
