// Where the program finds itself and its artwork: bundle layouts, the order of the resource
// folders, a 1x/2x picture pair, and the icon theme as the last resort.

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "platform/qt/QtInstalledFiles.h"
#include "platform/qt/QtSystemInfo.h"

using namespace lumapad;

namespace {

bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

bool writePicture(const QString& path, int side, QColor colour) {
    QDir().mkpath(QFileInfo(path).path());
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path);
}

}  // namespace

class QtInstalledFilesTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void programFolderFollowsTheLayout_data();
    void programFolderFollowsTheLayout();
    void resourcesAreLookedForInOrder_data();
    void resourcesAreLookedForInOrder();
    void namedImageTakesTheTwiceAsDensePicture();
    void namedImageFallsBackToTheIconTheme();
    void environmentTellsUnsetFromEmpty();

  private:
    QTemporaryDir root_;
};

void QtInstalledFilesTest::programFolderFollowsTheLayout_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("bundle");
    QTest::newRow("app bundle") << "/repo/dist/Lumapad.app/Contents/MacOS/LumapadMenuClient"
                                << "/repo/dist/Lumapad.app";
    QTest::newRow("plain folder") << "/repo/build/LumapadMenuClient/LumapadMenuClient"
                                  << "/repo/build/LumapadMenuClient";
    QTest::newRow("Contents/MacOS outside an .app") << "/repo/Contents/MacOS/LumapadMenuClient"
                                                    << "/repo/Contents/MacOS";
}

void QtInstalledFilesTest::programFolderFollowsTheLayout() {
    QFETCH(QString, executable);
    QFETCH(QString, bundle);
    const QtInstalledFiles found(executable);
    QCOMPARE(found.programFolder(), bundle);
    QCOMPARE(found.executablePath(), std::optional(executable));
}

void QtInstalledFilesTest::resourcesAreLookedForInOrder_data() {
    QTest::addColumn<QStringList>("present");  // relative to the temporary root
    QTest::addColumn<QString>("found");
    const QString inBundle = QStringLiteral("X.app/Contents/Resources/codex-menubar.png");
    const QString besideExe = QStringLiteral("X.app/Contents/MacOS/resources/codex-menubar.png");
    const QString shared =
        QStringLiteral("X.app/Contents/share/lumapad-menu-client/codex-menubar.png");
    QTest::newRow("bundle resources first") << QStringList{shared, besideExe, inBundle} << inBundle;
    QTest::newRow("then beside the executable") << QStringList{shared, besideExe} << besideExe;
    QTest::newRow("then the installed share folder") << QStringList{shared} << shared;
    QTest::newRow("nowhere") << QStringList{} << QString();
}

void QtInstalledFilesTest::resourcesAreLookedForInOrder() {
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    QTemporaryDir dir;
    for (const QString& file : present) {
        QVERIFY(touch(dir.filePath(file)));
    }
    // A folder of that name is no resource.
    QDir().mkpath(dir.filePath(QStringLiteral("X.app/Contents/Resources/codex-menubar.icns")));
    const QtInstalledFiles bundle(
        dir.filePath(QStringLiteral("X.app/Contents/MacOS/LumapadMenuClient")));
    const auto path = bundle.findResource(QStringLiteral("codex-menubar"), QStringLiteral("png"));
    if (found.isEmpty()) {
        QCOMPARE(path, std::optional<QString>());
    } else {
        QCOMPARE(path, std::optional(dir.filePath(found)));
    }
    QCOMPARE(bundle.findResource(QStringLiteral("codex-menubar"), QStringLiteral("icns")),
             std::optional<QString>());
}

void QtInstalledFilesTest::namedImageTakesTheTwiceAsDensePicture() {
    QTemporaryDir dir;
    QVERIFY(writePicture(dir.filePath(QStringLiteral("bin/resources/logo.png")), 22, Qt::red));
    QVERIFY(writePicture(dir.filePath(QStringLiteral("bin/resources/logo@2x.png")), 44, Qt::blue));
    const QtInstalledFiles bundle(dir.filePath(QStringLiteral("bin/LumapadMenuClient")));
    const auto image = bundle.loadIcon(QStringLiteral("logo"));
    QVERIFY(image);
    QCOMPARE(image->pointSize, QSizeF(22, 22));
    QCOMPARE(image->bitmaps.size(), std::size_t(2));
    QCOMPARE(image->bitmaps[0].size(), QSize(22, 22));
    QCOMPARE(image->largestBitmap().size(), QSize(44, 44));
    QCOMPARE(image->largestBitmap().pixelColor(0, 0), QColor(Qt::blue));
}

void QtInstalledFilesTest::namedImageFallsBackToTheIconTheme() {
    QTemporaryDir themes;
    const QString theme = themes.filePath(QStringLiteral("lumatest"));
    QVERIFY(touch(theme + QStringLiteral("/index.theme")));
    QFile index(theme + QStringLiteral("/index.theme"));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(
        "[Icon Theme]\nName=lumatest\nDirectories=32x32/apps,64x64/apps\n\n"
        "[32x32/apps]\nSize=32\n\n[64x64/apps]\nSize=64\n");
    index.close();
    QVERIFY(writePicture(theme + QStringLiteral("/32x32/apps/com.orbelin.lumapad.menuclient.png"),
                         32, Qt::green));
    QVERIFY(writePicture(theme + QStringLiteral("/64x64/apps/com.orbelin.lumapad.menuclient.png"),
                         64, Qt::green));
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("lumatest"));

    const QtInstalledFiles bundle(root_.filePath(QStringLiteral("empty/LumapadMenuClient")));
    const auto image = bundle.loadIcon(QStringLiteral("com.orbelin.lumapad.menuclient"));
    QVERIFY(image);
    QCOMPARE(image->pointSize, QSizeF(64, 64));
    QCOMPARE(image->largestBitmap().pixelColor(32, 32), QColor(Qt::green));
    QVERIFY(!bundle.loadIcon(QStringLiteral("no-such-icon")));
}

void QtInstalledFilesTest::environmentTellsUnsetFromEmpty() {
    const QtSystemInfo system;
    qputenv("LUMAPAD_TEST_EMPTY", "");
    qunsetenv("LUMAPAD_TEST_UNSET");
    QCOMPARE(system.environmentValue(QStringLiteral("LUMAPAD_TEST_EMPTY")),
             std::optional(QString()));
    QCOMPARE(system.environmentValue(QStringLiteral("LUMAPAD_TEST_UNSET")),
             std::optional<QString>());
    QCOMPARE(system.homeDirectory(), QDir::homePath());
}

QTEST_MAIN(QtInstalledFilesTest)
#include "tst_qt_installed_files.moc"
