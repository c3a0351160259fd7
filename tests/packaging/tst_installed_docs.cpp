// What the installed program tells a user and a desktop about itself, read from a
// `cmake --install` of this build (the Debian package holds the same files): a command line
// that answers without a display and without starting anything, a manual page that man formats
// without a warning, AppStream metadata that names the installed entry, program and
// screenshots, and a copyright file with the project's licence.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "fakes/TestSupport.h"
#include "packaging/PackagingSupport.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

const QString kAppId = QStringLiteral("com.orbelin.lumapad.menuclient");

struct Output {
    int exitCode = -1;  // -1: it did not end normally within the hang guard
    QString out;
    QString err;
};

// Runs `program` with exactly `environment` ("NAME=value" each), or with this test's own when
// it is empty.
Output run(const QString& program, const QStringList& arguments,
           const QStringList& environment = {}) {
    QProcess process;
    if (!environment.isEmpty()) {
        QProcessEnvironment variables;
        for (const QString& variable : environment) {
            variables.insert(variable.section('=', 0, 0), variable.section('=', 1));
        }
        process.setProcessEnvironment(variables);
    }
    process.start(program, arguments);
    Output output;
    // Only turns a hang into a failure: a program that starts its tray instead never ends.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        output.exitCode = process.exitCode();
    }
    output.out = QString::fromUtf8(process.readAllStandardOutput());
    output.err = QString::fromUtf8(process.readAllStandardError());
    return output;
}

// The text of every element named `name`, or its attribute `attribute` when one is named.
QStringList elements(const QByteArray& xml, const QString& name, const QString& attribute = {}) {
    QStringList found;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != name) {
            continue;
        }
        found << (attribute.isEmpty()
                      ? reader.readElementText(QXmlStreamReader::IncludeChildElements)
                      : reader.attributes().value(attribute).toString());
    }
    return found;
}

}  // namespace

class InstalledDocsTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void commandLineAnswersWithoutADisplay_data();
    void commandLineAnswersWithoutADisplay();
    void manualPageFormatsWithoutWarnings();
    void metadataNamesTheInstalledEntryProgramAndScreenshots();
    void copyrightFileCarriesTheLicence();

  private:
    QString installed(const QString& path) const { return QDir(prefix_).filePath(path); }

    QTemporaryDir dir_;
    QString prefix_;
};

void InstalledDocsTest::initTestCase() {
    QVERIFY(dir_.isValid());
    prefix_ = dir_.filePath(QStringLiteral("prefix"));
    const ToolResult install = installBuild(prefix_);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void InstalledDocsTest::commandLineAnswersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the first line on standard output
    QTest::addColumn<QString>("err");  // the first line on standard error
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "用法：LumapadMenuClient [選項]"
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << "LumapadMenuClient " LUMAPAD_PROJECT_VERSION << "";
    QTest::newRow("unknown option") << QStringList{"--tray"} << 2 << ""
                                    << "LumapadMenuClient：無法辨識的選項「--tray」";
}

// Before this was answered, each of these started the tray program, which never returned.
void InstalledDocsTest::commandLineAnswersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir user;
    ProgramSandbox sandbox;
    sandbox.root = user.path();
    sandbox.repoPath = user.filePath(QStringLiteral("repo"));
    sandbox.workingDirectory = user.path();
    QVERIFY(sandbox.prepare());
    // A backend command would source this.
    const QString sourced = user.filePath(QStringLiteral("backend-was-asked"));
    QVERIFY(writeFileBytes(sandbox.repoPath + "/.venv/bin/activate",
                           "touch " + QFile::encodeName(sourced) + "\n"));
    // No display of any kind: QApplication would end the program at once.
    QStringList environment;
    for (const QString& variable : sandbox.environment()) {
        if (!variable.startsWith(QLatin1String("QT_QPA_PLATFORM="))) {
            environment << variable;
        }
    }

    const Output got = run(installed("bin/LumapadMenuClient"), arguments, environment);
    QVERIFY2(got.exitCode == exitCode, qPrintable(got.out + got.err));
    QCOMPARE(got.out.section(QLatin1Char('\n'), 0, 0), out);
    QCOMPARE(got.err.section(QLatin1Char('\n'), 0, 0), err);
    // Neither the single-instance lock nor the preferences nor the backend.
    QCOMPARE(QDir(user.filePath("runtime")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(QDir(user.filePath("config")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(!QFileInfo::exists(sourced));
}

void InstalledDocsTest::manualPageFormatsWithoutWarnings() {
    if (QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty()) {
        QSKIP("man is not installed (Debian package man-db; scripts/setup-debian.sh)");
    }
    const QString page = installed("share/man/man1/LumapadMenuClient.1.gz");
    // As lintian formats it: groff's warnings on, UTF-8 input; wide, so no path is broken.
    const Output man = run(QStringLiteral("man"), {"--warnings", "-E", "UTF-8", "-l", page},
                           {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "MANWIDTH=200"});
    QVERIFY2(man.exitCode == 0, qPrintable(man.err));
    QVERIFY2(man.err.isEmpty(), qPrintable(man.err));

    QStringList sections;
    for (const QString& line : man.out.split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && line.at(0).isUpper() && line == line.toUpper()) {
            sections << line;
        }
    }
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS"}) {
        QVERIFY2(sections.contains(QLatin1String(section)), section);
    }
    // The whatis line that apropos and lintian read: "name - what it is".
    QVERIFY2(man.out.contains(QStringLiteral("LumapadMenuClient - tray program")),
             qPrintable(man.out.left(400)));

    // Every option --help lists is documented, and what the program reads and writes.
    const Output help = run(installed("bin/LumapadMenuClient"), {"--help"});
    QCOMPARE(help.exitCode, 0);
    QStringList documented = {"LUMAPAD_REPO_PATH", "LumapadMenuClient.conf",
                              "autostart/com.orbelin.lumapad.menuclient.desktop",
                              "lumapad-menu-client.lock"};
    for (const QString& line : help.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  -"))) {
            documented << line.trimmed().section(QLatin1String("  "), 0, 0);
        }
    }
    QVERIFY(documented.size() > 4);
    for (const QString& text : documented) {
        QVERIFY2(man.out.contains(text), qPrintable(text));
    }
}

void InstalledDocsTest::metadataNamesTheInstalledEntryProgramAndScreenshots() {
    const QByteArray xml =
        readFileBytes(installed("share/metainfo/" + kAppId + QStringLiteral(".metainfo.xml")));
    QVERIFY(!xml.isEmpty());
    // The software centre joins the metadata and the menu entry by this id.
    QCOMPARE(elements(xml, "id"), QStringList{kAppId});
    QCOMPARE(elements(xml, "launchable"), QStringList{kAppId + ".desktop"});
    QVERIFY(QFileInfo(installed("share/applications/" + kAppId + ".desktop")).isFile());
    QCOMPARE(elements(xml, "binary"), QStringList{"LumapadMenuClient"});
    QVERIFY(QFileInfo(installed("bin/LumapadMenuClient")).isExecutable());
    QCOMPARE(elements(xml, "project_license"), QStringList{"MIT"});
    QCOMPARE(elements(xml, "content_rating", "type"), QStringList{"oars-1.1"});
    QCOMPARE(elements(xml, "release", "version").value(0), QStringLiteral(LUMAPAD_PROJECT_VERSION));

    // The screenshots are the user guide's pictures.
    const QStringList images = elements(xml, "image");
    QVERIFY(!images.isEmpty());
    for (const QString& image : images) {
        QVERIFY2(image.startsWith(QLatin1String("https://")), qPrintable(image));
        const QString name = image.section(QLatin1Char('/'), -1);
        QVERIFY2(QFileInfo::exists(sourcePath("docs/images/" + name)), qPrintable(name));
    }
}

void InstalledDocsTest::copyrightFileCarriesTheLicence() {
    const QStringList licence =
        QString::fromUtf8(readFileBytes(sourcePath("LICENSE"))).split(QLatin1Char('\n'));
    QCOMPARE(licence.value(2),
             QStringLiteral("Copyright (c) 2026 The Lumapad Menu Client authors"));
    const QString copyright =
        QString::fromUtf8(readFileBytes(installed("share/doc/lumapad-menu-client/copyright")));
    const QStringList paragraphs = copyright.split(QStringLiteral("\n\n"));
    // The machine-readable format: its header, the files' paragraph, the licence's text.
    QCOMPARE(paragraphs.value(0).section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/"));
    QVERIFY2(paragraphs.value(1).contains(
                 QStringLiteral("Files: *\nCopyright: 2026 The Lumapad Menu Client authors\n"
                                "License: Expat")),
             qPrintable(paragraphs.value(1)));
    QStringList text = paragraphs.value(2).split(QLatin1Char('\n'));
    QCOMPARE(text.takeFirst(), QStringLiteral("License: Expat"));
    for (QString& line : text) {
        line = line == QLatin1String(" .") ? QString() : line.mid(1);
    }
    // The licence's own words, from "Permission is hereby granted" to its end.
    QCOMPARE(text.join(QLatin1Char('\n')).trimmed(),
             licence.mid(4).join(QLatin1Char('\n')).trimmed());
}

QTEST_GUILESS_MAIN(InstalledDocsTest)
#include "tst_installed_docs.moc"
