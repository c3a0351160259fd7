// The Debian package that scripts/make-package.sh builds (this build's CPack set-up, DEB
// generator): its control fields and dependencies, its files against the install layout, and
// an install and removal in a dpkg sandbox that leaves nothing behind.

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "packaging/PackagingSupport.h"

using namespace lumapad::testing;

namespace {

// Package names of a Depends field ("a (>= 1), b | c" gives a, b, c).
QStringList dependencyNames(const QString& field) {
    QStringList names;
    for (const QString& clause : field.split(QRegularExpression("[,|]"))) {
        const QString name = clause.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty()) {
            names << name;
        }
    }
    return names;
}

}  // namespace

class DebPackageTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void controlFieldsDescribeTheProgram();
    void dependsOnItsLibrariesAndThePrograms_data();
    void dependsOnItsLibrariesAndThePrograms();
    void dependsOnTheFontsItsTextsNeed_data();
    void dependsOnTheFontsItsTextsNeed();
    void dependenciesAreMetOnThisSystem();
    void holdsExactlyTheInstallLayout();
    void installsAndRemovesWithoutLeftovers();

  private:
    QString field(const QString& name) const;

    QTemporaryDir dir_;
    QString package_;
};

void DebPackageTest::initTestCase() {
    QVERIFY(dir_.isValid());
    QString log;
    package_ = makeDebPackage(dir_.path(), log);
    QVERIFY2(!package_.isEmpty(), qPrintable(log));
}

QString DebPackageTest::field(const QString& name) const {
    return runTool("dpkg-deb", {"--field", package_, name}).output.trimmed();
}

void DebPackageTest::controlFieldsDescribeTheProgram() {
    QCOMPARE(field("Package"), QString("lumapad-menu-client"));
    QCOMPARE(field("Version"), QString(LUMAPAD_PROJECT_VERSION));
    QCOMPARE(field("Architecture"), runTool("dpkg", {"--print-architecture"}).output.trimmed());
    QCOMPARE(field("Section"), QString("net"));
    QVERIFY2(QRegularExpression("^.+ <[^ ]+@[^ ]+>$").match(field("Maintainer")).hasMatch(),
             qPrintable(field("Maintainer")));
    // A synopsis line and an extended description below it, in English only (the Chinese
    // name is the metainfo's).
    const QString description = field("Description");
    QVERIFY(description.count(QLatin1Char('\n')) >= 1);
    QVERIFY2(!description.contains(QRegularExpression("\\p{Han}")), qPrintable(description));
    QFileInfo named(package_);
    QCOMPARE(named.fileName(),
             "lumapad-menu-client_" LUMAPAD_PROJECT_VERSION "_" + field("Architecture") + ".deb");
}

void DebPackageTest::dependsOnItsLibrariesAndThePrograms_data() {
    QTest::addColumn<QString>("name");
    // Run through the shell by the backend commands, the stop script and the session request
    // (bash too, but it is essential and always there).
    for (const char* program : {"python3", "curl", "lsof", "procps"}) {
        QTest::newRow(program) << program;
    }
    // Found by dpkg-shlibdeps in the program itself.
    for (const char* library : {"libc6", "libqt6widgets6", "libqt6dbus6", "libqrencode4"}) {
        QTest::newRow(library) << library;
    }
}

void DebPackageTest::dependsOnItsLibrariesAndThePrograms() {
    QFETCH(QString, name);
    const QString depends = field("Depends");
    QVERIFY2(dependencyNames(depends).contains(name), qPrintable(depends));
}

void DebPackageTest::dependsOnTheFontsItsTextsNeed_data() {
    QTest::addColumn<QStringList>("fonts");
    // Every text is Traditional Chinese: installed without its recommendations, the package
    // must still bring a font that has the characters, or every label is boxes.
    QTest::newRow("CJK") << QStringList{"fonts-noto-cjk", "fonts-arphic-uming", "fonts-arphic-ukai",
                                        "fonts-wqy-microhei", "fonts-wqy-zenhei"};
    // The lamp (🟢, 🟡, 🔴) in the menu and the windows, in colour.
    QTest::newRow("colour emoji") << QStringList{"fonts-noto-color-emoji"};
}

void DebPackageTest::dependsOnTheFontsItsTextsNeed() {
    // One relation of Depends whose every alternative is such a font.
    QFETCH(QStringList, fonts);
    const QString depends = field("Depends");
    bool found = false;
    for (const QString& relation : depends.split(QLatin1Char(','))) {
        const QStringList alternatives = dependencyNames(relation);
        found = found || std::all_of(alternatives.begin(), alternatives.end(),
                                     [&](const QString& name) { return fonts.contains(name); });
    }
    QVERIFY2(found, qPrintable(depends));
}

void DebPackageTest::dependenciesAreMetOnThisSystem() {
    // dpkg's own reading of the relations against what is installed, as `dpkg -i` checks them:
    // a misspelt name or an impossible version fails here.
    const ToolResult check =
        runTool("dpkg-checkbuilddeps", {"-d", field("Depends"), QStringLiteral("/dev/null")});
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
}

void DebPackageTest::holdsExactlyTheInstallLayout() {
    const QString prefix = dir_.filePath("prefix");
    const ToolResult install = installBuild(prefix);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));

    QStringList packaged;
    const QString listing = runTool("dpkg-deb", {"--contents", package_}).output;
    for (const QString& line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1Char('-'))) {  // regular files only
            const QString path = line.section(QLatin1Char(' '), -1);
            QVERIFY2(path.startsWith("./usr/"), qPrintable(path));
            // The other platform's icon format, which no Linux desktop reads.
            QVERIFY2(!path.endsWith(".icns"), qPrintable(path));
            packaged << path.mid(6);
        }
    }
    packaged.sort();
    QCOMPARE(packaged, filesUnder(prefix));
}

void DebPackageTest::installsAndRemovesWithoutLeftovers() {
    // A root of its own with an empty package database: the system's packages stay untouched,
    // and the dependencies (checked above) are not there to be found.
    const QString root = dir_.filePath("root");
    const QString admin = root + "/var/lib/dpkg";
    for (const char* folder : {"info", "updates", "triggers"}) {
        QVERIFY(QDir().mkpath(admin + "/" + folder));
    }
    QFile status(admin + "/status");
    QVERIFY(status.open(QIODevice::WriteOnly));
    status.close();
    const QStringList dpkg = {"--root=" + root, "--admindir=" + admin,
                              "--log=" + dir_.filePath("dpkg.log"), "--force-not-root"};

    const ToolResult install =
        runTool("dpkg", dpkg + QStringList{"--force-depends", "-i", package_});
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    const ToolResult listed = runTool("dpkg", dpkg + QStringList{"-L", "lumapad-menu-client"});
    QCOMPARE(listed.exitCode, 0);
    const QStringList files = listed.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(files.contains("/usr/bin/LumapadMenuClient"));
    QVERIFY(files.contains("/usr/share/applications/com.orbelin.lumapad.menuclient.desktop"));
    for (const QString& file : files) {
        QVERIFY2(QFileInfo::exists(root + file), qPrintable(file));
    }

    const ToolResult remove = runTool("dpkg", dpkg + QStringList{"-r", "lumapad-menu-client"});
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.output));
    // Not even kept as "config-files": the package has no configuration files.
    QVERIFY(runTool("dpkg", dpkg + QStringList{"-s", "lumapad-menu-client"}).exitCode != 0);
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"var"});
    QCOMPARE(QDir(admin + "/info").entryList({"lumapad-menu-client*"}), QStringList());
}

QTEST_GUILESS_MAIN(DebPackageTest)
#include "tst_deb_package.moc"
