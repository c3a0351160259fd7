// The Debian package as Debian's own checker and a software centre read it: lintian finds no
// error and no warning (its informational notes are printed, not failed on), and the AppStream
// metadata in the package validates together with the menu entry it names.

#include <unistd.h>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "packaging/PackagingSupport.h"

using namespace lumapad::testing;

class DebLintTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void lintianFindsNoErrorOrWarning();
    void appStreamMetadataValidatesInThePackage();

  private:
    QTemporaryDir dir_;
    QString package_;
};

void DebLintTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QString log;
    package_ = makeDebPackage(dir_.path(), log);
    QVERIFY2(!package_.isEmpty(), qPrintable(log));
}

void DebLintTest::lintianFindsNoErrorOrWarning() {
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
        QSKIP("lintian is not installed (Debian package lintian; scripts/setup-debian.sh)");
    }
    // Every tag, the pedantic and experimental ones too; lintian refuses root without the flag.
    QStringList arguments = {"--display-info",      "--pedantic", "--display-experimental",
                             "--tag-display-limit", "0",          "--fail-on",
                             "error,warning"};
    if (::geteuid() == 0) {
        arguments << "--allow-root";
    }
    const ToolResult lintian = runTool(QStringLiteral("lintian"), arguments << package_);
    QStringList failing, notes;
    for (const QString& line : lintian.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: "))) {
            failing << line;
        } else if (line.startsWith(QLatin1String("I: ")) || line.startsWith(QLatin1String("P: ")) ||
                   line.startsWith(QLatin1String("X: "))) {
            notes << line;
        }
    }
    for (const QString& note : notes) {
        qInfo("%s", qPrintable(note));
    }
    QVERIFY2(failing.isEmpty(), qPrintable(failing.join(QLatin1Char('\n'))));
    // Not 0: a tag at the fail-on levels, or lintian itself could not read the package.
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.output));
}

void DebLintTest::appStreamMetadataValidatesInThePackage() {
    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty()) {
        QSKIP("appstreamcli is not installed (Debian package appstream; scripts/setup-debian.sh)");
    }
    const QString root = dir_.filePath(QStringLiteral("unpacked"));
    const ToolResult unpack = runTool(QStringLiteral("dpkg-deb"), {"-x", package_, root});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.output));
    QVERIFY(QFileInfo::exists(root +
                              "/usr/share/metainfo/com.orbelin.lumapad.menuclient.metainfo.xml"));
    // validate-tree reads the metadata with the menu entry it launches, as a catalogue
    // generator does: a launchable without its entry fails here.
    const ToolResult validate =
        runTool(QStringLiteral("appstreamcli"),
                {"validate-tree", "--pedantic", "--no-net", "--explain", root});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
    QString notes = validate.output;
    // AppStream before 1.0 (Debian 12 has 0.16) does not know the <developer> block that 1.0
    // asks for in place of the deprecated <developer_name>: its one note, with its explanation.
    if (runTool(QStringLiteral("appstreamcli"), {"--version"})
            .output.contains(QLatin1String("version: 0."))) {
        notes.remove(
            QRegularExpression(QStringLiteral("I: [^\n]*: unknown-tag developer\n"
                                              "(?:   [^\n]*\n|\n)*")));
    }
    QVERIFY2(!notes.contains(QLatin1String("P: ")) && !notes.contains(QLatin1String("I: ")),
             qPrintable(validate.output));
}

QTEST_GUILESS_MAIN(DebLintTest)
#include "tst_deb_lint.moc"
