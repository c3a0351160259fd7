// The installed program, as `cmake --install` (and so the Debian package) lays it out: the
// files a desktop looks for, a menu entry that validates and names them, and a program in bin/
// that finds its artwork through ../share/lumapad-menu-client.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "fakes/TestSupport.h"
#include "packaging/PackagingSupport.h"
#include "platform/qt/QtInstalledFiles.h"

using namespace lumapad;
using namespace lumapad::testing;

namespace {

struct Installed {
    QString path;    // relative to the prefix
    QString source;  // relative to the source tree (the build's for a built file); empty for
                     // the program
    bool gzipped = false;
    bool built = false;
};

QList<Installed> expectedFiles() {
    QList<Installed> files = {
        {"bin/LumapadMenuClient", {}},
        {"share/applications/com.orbelin.lumapad.menuclient.desktop",
         "packaging/com.orbelin.lumapad.menuclient.desktop"},
        {"share/metainfo/com.orbelin.lumapad.menuclient.metainfo.xml",
         "packaging/com.orbelin.lumapad.menuclient.metainfo.xml"},
        {"share/doc/lumapad-menu-client/copyright", "packaging/copyright"},
        {"share/doc/lumapad-menu-client/changelog.gz", "packaging/changelog", true},
        // Made from its .in file with the version filled in: compared by its first lines below.
        {"share/man/man1/LumapadMenuClient.1.gz", "packaging/LumapadMenuClient.1.in", true},
    };
    // Not the application folder's .icns icon file, which no Linux desktop reads.
    for (const char* artwork :
         {"codex-menubar.png", "codex-menubar@2x.png", "com.orbelin.lumapad.menuclient.png"}) {
        files.append({QStringLiteral("share/lumapad-menu-client/") + QLatin1String(artwork),
                      QStringLiteral("LumapadMenuClient/resources/") + QLatin1String(artwork)});
    }
    // Built by lrelease from translations/: the build's own catalog.
    files.append({QStringLiteral("share/lumapad-menu-client/LumapadMenuClient_en.qm"),
                  QStringLiteral("LumapadMenuClient/resources/LumapadMenuClient_en.qm"), false,
                  true});
    // Every size drawn, so a size added to the artwork is installed too.
    const QDir hicolor(sourcePath("LumapadMenuClient/resources/icons/hicolor"));
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString icon = size + QStringLiteral("/apps/com.orbelin.lumapad.menuclient.png");
        files.append({QStringLiteral("share/icons/hicolor/") + icon,
                      QStringLiteral("LumapadMenuClient/resources/icons/hicolor/") + icon});
    }
    return files;
}

// The keys of the [Desktop Entry] group, by the desktop-entry rules: "key=value" lines, the
// group header, comments and blank lines.
QMap<QString, QString> desktopEntryKeys(const QByteArray& bytes) {
    QMap<QString, QString> keys;
    bool inEntry = false;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
        } else if (inEntry && !line.startsWith(QLatin1Char('#')) && line.contains('=')) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        }
    }
    return keys;
}

}  // namespace

class InstallLayoutTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void installsWhatTheDesktopLooksFor_data();
    void installsWhatTheDesktopLooksFor();
    void installsNothingElse();
    void menuEntryValidatesAndNamesTheInstalledFiles();
    void resourceLookupFindsTheInstalledArtwork_data();
    void resourceLookupFindsTheInstalledArtwork();
    void logoWithoutTheIconFileFallsBackToItsPicture();
    void softwareCentreKeywordsMatchTheMenuEntry();
    void installedProgramLoadsItsArtwork();

  private:
    QTemporaryDir dir_;
    QString prefix_;
};

void InstallLayoutTest::initTestCase() {
    QVERIFY(dir_.isValid());
    prefix_ = dir_.filePath(QStringLiteral("prefix"));
    const ToolResult install = installBuild(prefix_);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void InstallLayoutTest::installsWhatTheDesktopLooksFor_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("gzipped");
    QTest::addColumn<bool>("built");
    for (const Installed& file : expectedFiles()) {
        QTest::newRow(qPrintable(file.path))
            << file.path << file.source << file.gzipped << file.built;
    }
}

void InstallLayoutTest::installsWhatTheDesktopLooksFor() {
    QFETCH(QString, path);
    QFETCH(QString, source);
    QFETCH(bool, gzipped);
    QFETCH(bool, built);
    const QFileInfo installed(QDir(prefix_).filePath(path));
    QVERIFY2(installed.isFile(), qPrintable(installed.filePath()));
    if (source.isEmpty()) {
        QVERIFY(installed.isExecutable());
    } else if (gzipped) {
        const ToolResult unpacked = runTool("gzip", {"-dc", installed.filePath()});
        QCOMPARE(unpacked.exitCode, 0);
        const QString expected = QString::fromUtf8(readFileBytes(sourcePath(source)));
        QCOMPARE(unpacked.output.section('\n', 1), expected.section('\n', 1));
    } else {
        // The right drawing under each name (a 2x picture installed as the 1x one, say).
        QCOMPARE(readFileBytes(installed.filePath()),
                 readFileBytes(built ? buildPath(source) : sourcePath(source)));
    }
}

void InstallLayoutTest::installsNothingElse() {
    // In particular not what only the application folder's own component has.
    QStringList expected;
    for (const Installed& file : expectedFiles()) {
        expected << file.path;
    }
    expected.sort();
    QCOMPARE(filesUnder(prefix_), expected);
}

void InstallLayoutTest::menuEntryValidatesAndNamesTheInstalledFiles() {
    const QString entry =
        QDir(prefix_).filePath("share/applications/com.orbelin.lumapad.menuclient.desktop");
    const ToolResult validate = runTool(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));

    const QMap<QString, QString> keys = desktopEntryKeys(readFileBytes(entry));
    QCOMPARE(keys.value("Type"), QString("Application"));
    QCOMPARE(keys.value("Name[zh_TW]"), QString("Lumapad 菜單欄"));
    QVERIFY(!keys.value("Name").isEmpty());
    QVERIFY(!keys.value("Comment").isEmpty());
    QVERIFY(!keys.value("Comment[zh_TW]").isEmpty());
    QCOMPARE(keys.value("StartupNotify"), QString("false"));
    // Exec and TryExec name the installed program, found on PATH; Icon names the themed icon.
    QCOMPARE(keys.value("Exec"), QString("LumapadMenuClient"));
    QCOMPARE(keys.value("TryExec"), QString("LumapadMenuClient"));
    QVERIFY(QFileInfo(QDir(prefix_).filePath("bin/" + keys.value("Exec"))).isExecutable());
    const QString icon = keys.value("Icon");
    QVERIFY(!icon.isEmpty());
    for (const QString& size :
         QDir(prefix_ + "/share/icons/hicolor").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QVERIFY2(
            QFileInfo::exists(prefix_ + "/share/icons/hicolor/" + size + "/apps/" + icon + ".png"),
            qPrintable(size));
    }
    QVERIFY(keys.value("Categories").split(';').contains("Network"));
    QVERIFY(keys.value("Categories").split(';').contains("Utility"));
    // A menu search finds it in either language.
    QVERIFY(keys.value("Keywords").split(';').contains("tray"));
    QVERIFY(keys.value("Keywords[zh_TW]").split(';').contains("系統匣"));
}

void InstallLayoutTest::resourceLookupFindsTheInstalledArtwork_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::newRow("menu-bar logo") << "codex-menubar"
                                   << "png";
    QTest::newRow("window icon") << "com.orbelin.lumapad.menuclient"
                                 << "png";
    QTest::newRow("English catalog") << "LumapadMenuClient_en"
                                     << "qm";
}

void InstallLayoutTest::resourceLookupFindsTheInstalledArtwork() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    const QtInstalledFiles bundle(QDir(prefix_).filePath("bin/LumapadMenuClient"));
    QCOMPARE(bundle.findResource(name, extension),
             std::optional(
                 QDir(prefix_).filePath("share/lumapad-menu-client/" + name + "." + extension)));
}

void InstallLayoutTest::logoWithoutTheIconFileFallsBackToItsPicture() {
    // The logo's lookup after the menu-bar artwork: the icon by its name, which must find the
    // installed drawing of the icon.
    const QtInstalledFiles bundle(QDir(prefix_).filePath("bin/LumapadMenuClient"));
    const std::optional<Image> named = bundle.loadIcon(applicationIconName);
    QVERIFY(named);
    QCOMPARE(named->largestBitmap(),
             QImage(sourcePath("LumapadMenuClient/resources/com.orbelin.lumapad.menuclient.png"))
                 .convertToFormat(named->largestBitmap().format()));
}

void InstallLayoutTest::softwareCentreKeywordsMatchTheMenuEntry() {
    // A software centre searches the metainfo's keywords, a menu the entry's: the same words in
    // every language the entry has ("zh_HK" there is "zh-HK" here).
    QMap<QString, QStringList> entry;
    const QMap<QString, QString> keys = desktopEntryKeys(readFileBytes(
        QDir(prefix_).filePath("share/applications/com.orbelin.lumapad.menuclient.desktop")));
    for (auto key = keys.begin(); key != keys.end(); ++key) {
        const QRegularExpressionMatch keywords =
            QRegularExpression("^Keywords(?:\\[(.+)\\])?$").match(key.key());
        if (keywords.hasMatch()) {
            entry[keywords.captured(1).replace('_', '-')] =
                key.value().split(';', Qt::SkipEmptyParts);
        }
    }
    QMap<QString, QStringList> metainfo;
    QXmlStreamReader xml(readFileBytes(
        QDir(prefix_).filePath("share/metainfo/com.orbelin.lumapad.menuclient.metainfo.xml")));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement &&
            xml.name() == QLatin1String("keyword")) {
            const QString lang = xml.attributes().value("xml:lang").toString();
            metainfo[lang] << xml.readElementText();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(metainfo.keys(), entry.keys());
    for (auto words = entry.begin(); words != entry.end(); ++words) {
        QCOMPARE(metainfo.value(words.key()), words.value());
    }
}

void InstallLayoutTest::installedProgramLoadsItsArtwork() {
    QTemporaryDir user;
    ProgramSandbox sandbox;
    sandbox.root = user.path();
    sandbox.repoPath = user.filePath("empty-repo");
    sandbox.workingDirectory = user.path();
    sandbox.autoConnect = false;  // no backend command at start-up
    QVERIFY(QDir().mkpath(sandbox.repoPath));
    QVERIFY(sandbox.prepare());

    // The first redraw of the tray button loads the logo and its 2x drawing from share/.
    const QString artwork = QDir(prefix_).filePath("share/lumapad-menu-client/");
    const QStringList logo = {artwork + "codex-menubar.png", artwork + "codex-menubar@2x.png"};
    const ProgramRun run = runUntilOpened(prefix_ + "/bin/LumapadMenuClient", sandbox, logo);
    QVERIFY2(run.opened.size() == logo.size(),
             qPrintable(run.opened.join(", ") + "\n--- program output:\n" + run.log));
    QVERIFY2(run.exitStatus == 0, qPrintable(run.log));
}

QTEST_GUILESS_MAIN(InstallLayoutTest)
#include "tst_install_layout.moc"
