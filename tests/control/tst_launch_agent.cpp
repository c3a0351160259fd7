// The two forms of the start-at-login entry, read back by independent readers: python3's
// plistlib for the launchd property list, desktop-file-validate and the Desktop Entry rules for
// the XDG autostart entry.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "control/LaunchAgent.h"
#include "fakes/TestSupport.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

// Proves the escaping of both entry forms by its result: each generated text is written to a
// temporary folder, decoded by an outside program, and the decoded path compared with the one put
// in. Two further tests pin exact lines, where the spelling itself matters. runPython hands the
// script over with -c and returns standard output and standard error joined, so a Python traceback
// lands where JSON was expected, fails to parse and shows up as the failure message.
QString runPython(const QString& script, const QStringList& args) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), script} + args);
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() +
           QString::fromUtf8(python.readAllStandardError()).trimmed();
}

}  // namespace

class LaunchAgentTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void propertyListReadsBack_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/LumapadMenuClient");
        QTest::newRow("ampersand and angle brackets") << QStringLiteral("/opt/a&b/<c>/Lumapad");
        QTest::newRow("blanks and non-ASCII")
            << QStringLiteral("/home/陳 小明/dist/lumapad menu client/bin/LumapadMenuClient");
        QTest::newRow("quotes, dollar, backtick, backslash, percent")
            << QStringLiteral("/tmp/it's \"q\" $HOME `id` back\\slash 100%/x%%y");
        QTest::newRow("line break and tab") << QStringLiteral("/tmp/a\nb\tc");
    }

    void propertyListReadsBack() {
        QFETCH(QString, path);
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/agent.plist");
        const QString content =
            launchdPropertyList(QStringLiteral("com.orbelin.lumapad.menuclient"), path);
        // The text ends right after the closing tag, with no line break behind it.
        QVERIFY(content.endsWith(QStringLiteral("</dict>\n</plist>")));
        QVERIFY(writeFileBytes(file, content.toUtf8()));
        const QString read =
            runPython(QStringLiteral("import plistlib,sys,json\n"
                                     "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                     "print(json.dumps([d['Label'],d['ProgramArguments'],d['"
                                     "RunAtLoad'],d['KeepAlive']]))"),
                      {file});
        const QJsonArray fields = QJsonDocument::fromJson(read.toUtf8()).array();
        // Output that is not JSON parses to an empty array, so this size check catches a failed
        // reader before the fields are used and prints what it said.
        QVERIFY2(fields.size() == 4, qPrintable(read));
        QCOMPARE(fields[0].toString(), QStringLiteral("com.orbelin.lumapad.menuclient"));
        // Exactly one argument: a path with blanks must not be split into several.
        QCOMPARE(fields[1].toArray().size(), 1);
        QCOMPARE(fields[1].toArray()[0].toString(), path);
        // RunAtLoad starts the program at login; KeepAlive being false means that launchd does not
        // bring it back after the user quits.
        QCOMPARE(fields[2].toBool(), true);
        QCOMPARE(fields[3].toBool(), false);
    }

    void propertyListLinesAreExact() {
        const QStringList lines = launchdPropertyList(QStringLiteral("L"), QStringLiteral("/a&b"))
                                      .split(QLatin1Char('\n'));
        // Three head lines and the thirteen from <dict> on. A line break at the end would add an
        // empty seventeenth element.
        QCOMPARE(lines.size(), 16);
        QCOMPARE(lines[0], QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QCOMPARE(lines[2], QStringLiteral("<plist version=\"1.0\">"));
        QCOMPARE(lines.mid(3), (QStringList{
                                   QStringLiteral("<dict>"),
                                   QStringLiteral("  <key>Label</key>"),
                                   QStringLiteral("  <string>L</string>"),
                                   QStringLiteral("  <key>ProgramArguments</key>"),
                                   QStringLiteral("  <array>"),
                                   QStringLiteral("    <string>/a&amp;b</string>"),
                                   QStringLiteral("  </array>"),
                                   QStringLiteral("  <key>RunAtLoad</key>"),
                                   QStringLiteral("  <true/>"),
                                   QStringLiteral("  <key>KeepAlive</key>"),
                                   QStringLiteral("  <false/>"),
                                   QStringLiteral("</dict>"),
                                   QStringLiteral("</plist>"),
                               }));
    }

    void desktopEntryValidatesAndGivesBackThePath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariant>("folder");  // null: found by the bundle, not carried
        const QString program = QStringLiteral("/usr/bin/LumapadMenuClient");
        QTest::newRow("plain") << program << QVariant();
        QTest::newRow("ampersand and angle brackets")
            << QStringLiteral("/opt/a&b/<c>/Lumapad") << QVariant();
        // In Exec these characters pass through two layers, the quoting of the argument and the
        // percent field codes. A literal percent is written doubled there, so 100% needs 100%%.
        QTest::newRow("quotes, dollar, backtick, backslash, percent")
            << QStringLiteral("/tmp/it's \"q\" $HOME `id` back\\slash 100%/x%%y") << QVariant();
        QTest::newRow("line break and tab") << QStringLiteral("/tmp/a\nb\tc") << QVariant();
        // Left bare, %u would be a field code for a URL. The \\n is a backslash and the letter n,
        // and must not come back as a line break.
        QTest::newRow("folder with blanks, quotes, dollar, percent and non-ASCII letters")
            << program
            << QVariant(QStringLiteral("/home/陳 小明/it's \"my\" $HOME `id` 100% %u\\n/後端"));
        // Program and folder both need escaping here, so neither part of the Exec line can be left
        // raw.
        QTest::newRow("folder with a line break, beside a hostile program")
            << QStringLiteral("/opt/a b/$x/Lumapad%") << QVariant(QStringLiteral("/srv/a\nb\tc"));
    }
    void desktopEntryValidatesAndGivesBackThePath() {
        QFETCH(QString, path);
        QFETCH(QVariant, folder);
        QTemporaryDir dir;
        // The name has to end in .desktop, because desktop-file-validate objects to other file
        // names.
        const QString file = dir.path() + QStringLiteral("/com.orbelin.lumapad.menuclient.desktop");
        const std::optional<QString> carried =
            folder.isNull() ? std::nullopt : std::optional(folder.toString());
        QVERIFY(writeFileBytes(
            file, xdgAutostartEntry(QStringLiteral("com.orbelin.lumapad.menuclient"), path, carried)
                      .toUtf8()));

        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {file});
        // This is false too when the validator cannot be started, so a machine without it fails
        // the test.
        QVERIFY(validate.waitForFinished(60000));
        const QString complaints =
            QString::fromUtf8(validate.readAllStandardOutput() + validate.readAllStandardError());
        // Hints and warnings are let through; a nonzero exit code or the word "error" in the
        // output is not.
        QVERIFY2(validate.exitCode() == 0 && !complaints.contains(QStringLiteral("error")),
                 qPrintable(complaints));

        QProcess reader;
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {sourcePath(QStringLiteral("tests/control/read_desktop_exec.py")), file});
        QVERIFY(reader.waitForFinished(60000));
        const QJsonObject keys = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
        // Unreadable output also gives an empty object, so the reader's own error text is shown
        // here.
        QVERIFY2(!keys.isEmpty(), reader.readAllStandardError().constData());
        // The argument list the session would run: the path alone, or env, one assignment and the
        // path. The assignment stays a single argument even when the folder holds blanks or a line
        // break.
        QStringList expected = {path};
        if (carried) {
            expected = QStringList{QStringLiteral("env"),
                                   QStringLiteral("LUMAPAD_REPO_PATH=") + *carried, path};
        }
        QCOMPARE(keys.value(QStringLiteral("Exec")).toVariant().toStringList(), expected);
        // Once the program is gone (the package removed), the session skips the entry.
        QCOMPARE(keys.value(QStringLiteral("TryExec")).toString(), path);
    }

    void autostartEntryStartsOnceWithoutArguments() {
        const QString entry = xdgAutostartEntry(QStringLiteral("L"), QStringLiteral("/x/y"));
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QStringLiteral("\nType=Application\n")));
        // The program is quoted even when its path, like /x/y, has nothing that requires it.
        QVERIFY(entry.contains(QStringLiteral("\nExec=\"/x/y\"\n")));
        // Autostart runs an entry once per login; nothing here asks for restarts.
        QVERIFY(!entry.contains(QStringLiteral("Restart")));
    }
};

QTEST_GUILESS_MAIN(LaunchAgentTest)
#include "tst_launch_agent.moc"
