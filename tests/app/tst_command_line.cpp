// The command line as a user types it: what is printed where, and whether the program leaves
// (with which status) or goes on to start. Qt's own options must pass, since QApplication
// reads them after this.

#include <QTest>

#include "app/CommandLine.h"

using namespace lumapad;

namespace {

struct Answer {
    int exitCode = -1;  // -1: the program goes on to start
    QString out;
    QString err;
};

Answer answer(const QStringList& arguments) {
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const std::optional<int> code = answerCommandLine(arguments, outStream, errStream);
    return {code.value_or(-1), out, err};
}

// Terminal columns of a line: CJK ideographs and full-width forms take two.
int columns(const QString& line) {
    int width = 0;
    for (const QChar c : line) {
        const ushort u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                          (u >= 0xFFE0 && u <= 0xFFE6);
        width += wide ? 2 : 1;
    }
    return width;
}

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void answersOrStarts_data();
    void answersOrStarts();
    void helpNamesEveryOptionWithinEightyColumns();
    void versionIsTheProjectVersion();
};

void CommandLineTest::answersOrStarts_data() {
    QTest::addColumn<QStringList>("arguments");  // after the program's path
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outFirstLine");
    QTest::addColumn<QString>("errFirstLine");

    const QString usage = QStringLiteral("用法：LumapadMenuClient [選項]");
    const QString version = QStringLiteral("LumapadMenuClient " LUMAPAD_PROJECT_VERSION);
    auto refused = [](const QString& reason) {
        return QStringLiteral("LumapadMenuClient：") + reason;
    };
    QTest::newRow("no arguments: the menu entry's start") << QStringList{} << -1 << ""
                                                          << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << usage << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << "";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << version << "";
    QTest::newRow("help wins over version")
        << QStringList{"--version", "--help"} << 0 << usage << "";
    QTest::newRow("unknown long option")
        << QStringList{"--frobnicate"} << 2 << "" << refused("無法辨識的選項「--frobnicate」");
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << "" << refused("無法辨識的選項「-x」");
    // Qt's "-platform" spelling makes one dash start a word, so short options do not combine.
    QTest::newRow("combined short options")
        << QStringList{"-hv"} << 2 << "" << refused("無法辨識的選項「-hv」");
    QTest::newRow("unknown option beside --help")
        << QStringList{"--help", "--frobnicate=1"} << 2 << ""
        << refused("無法辨識的選項「--frobnicate」");
    QTest::newRow("a value for --help")
        << QStringList{"--help=yes"} << 2 << "" << refused("選項「--help」不接受值");
    QTest::newRow("a Qt option without its value")
        << QStringList{"-platform"} << 2 << "" << refused("選項「-platform」需要一個值");
    QTest::newRow("a stray argument")
        << QStringList{"settings"} << 2 << "" << refused("多餘的參數「settings」");
    QTest::newRow("an argument after --")
        << QStringList{"--", "--help"} << 2 << "" << refused("多餘的參數「--help」");
    QTest::newRow("Qt's platform option") << QStringList{"-platform", "xcb"} << -1 << ""
                                          << "";
    QTest::newRow("Qt's options, one or two dashes")
        << QStringList{"--platform", "offscreen", "-display", ":1", "-style=Fusion", "-reverse"}
        << -1 << ""
        << "";
}

void CommandLineTest::answersOrStarts() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outFirstLine);
    QFETCH(QString, errFirstLine);
    const Answer got = answer(QStringList{"/usr/bin/LumapadMenuClient"} + arguments);
    QCOMPARE(got.exitCode, exitCode);
    QCOMPARE(got.out.section(QLatin1Char('\n'), 0, 0), outFirstLine);
    QCOMPARE(got.err.section(QLatin1Char('\n'), 0, 0), errFirstLine);
    if (!got.out.isEmpty()) {
        QVERIFY(got.out.endsWith(QLatin1Char('\n')));
    }
    if (exitCode == 2) {
        // One line of reason, then the usage and where the help is.
        const QStringList lines = got.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QStringLiteral("用法：LumapadMenuClient [選項]"));
        QVERIFY2(lines[2].contains(QStringLiteral("LumapadMenuClient --help")),
                 qPrintable(lines[2]));
    }
}

void CommandLineTest::helpNamesEveryOptionWithinEightyColumns() {
    const Answer help = answer({"LumapadMenuClient", "--help"});
    for (const char* spelled : {"-h, --help", "-v, --version", "LUMAPAD_REPO_PATH", "-platform"}) {
        QVERIFY2(help.out.contains(QLatin1String(spelled)), spelled);
    }
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        QVERIFY2(columns(line) <= 80, qPrintable(line));
    }
    // The usage names the program as it was started.
    QVERIFY(answer({"./build/lumapad", "-h"}).out.startsWith(QStringLiteral("用法：lumapad ")));
}

void CommandLineTest::versionIsTheProjectVersion() {
    // GNU's layout: name and version, then the copyright and the licence.
    const QStringList lines = answer({"LumapadMenuClient", "--version"}).out.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("LumapadMenuClient " LUMAPAD_PROJECT_VERSION));
    QCOMPARE(lines.value(1), QStringLiteral("Copyright (c) 2026 The Lumapad Menu Client authors"));
    QVERIFY2(lines.value(2).contains(QStringLiteral("MIT")), qPrintable(lines.value(2)));
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
