// The tray's icon theme folder: what a host that reads IconName and IconThemePath finds there
// (hicolor's layout, each size, an index.theme), names that change with the picture, and a
// folder of our own that no link can send elsewhere.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "SwappedFolder.h"
#include "platform/linux/tray/IconThemeFolder.h"

using namespace lumapad;

namespace {

mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

QImage lamp(QColor colour) {
    QImage image(44, 44, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(colour);
    painter.drawEllipse(4, 4, 36, 36);
    return image;
}

QString iconPath(const QString& theme, int size, const QString& name) {
    return QStringLiteral("%1/hicolor/%2x%2/apps/%3.png").arg(theme).arg(size).arg(name);
}

QStringList filesUnder(const QString& folder) {
    QStringList found;
    const QDir root(folder);
    for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& file : filesUnder(folder + u'/' + sub)) {
            found << sub + u'/' + file;
        }
    }
    for (const QString& file : root.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        found << file;
    }
    return found;
}

}  // namespace

class IconThemeFolderTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        runtime_ = std::make_unique<QTemporaryDir>();
        cache_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid() && cache_->isValid());
        QVERIFY(::chmod(QFile::encodeName(runtime_->path()).constData(), 0700) == 0);
    }

    void aHostFindsEverySizeByName() {
        IconThemeFolder folder(runtime_->path(), cache_->path());
        const QString name = folder.write(lamp(Qt::green));
        QVERIFY2(!name.isEmpty(), qPrintable(folder.failure()));
        const QString theme = folder.themePath();
        QCOMPARE(theme, runtime_->path() + QStringLiteral("/lumapad-menu-client-icons"));
        QCOMPARE(modeOf(theme) & 07777, 0700u);
        for (int size : IconThemeFolder::sizes()) {
            QImage icon;
            QVERIFY2(icon.load(iconPath(theme, size, name), "PNG"),
                     qPrintable(iconPath(theme, size, name)));
            QCOMPARE(icon.size(), QSize(size, size));
            QVERIFY(icon.hasAlphaChannel());
        }
        // The index lists each size's folder with its size, as the icon theme rules read it.
        QSettings index(theme + QStringLiteral("/hicolor/index.theme"), QSettings::IniFormat);
        const QStringList listed =
            index.value(QStringLiteral("Icon Theme/Directories")).toStringList();
        QCOMPARE(listed.size(), IconThemeFolder::sizes().size());
        for (int size : IconThemeFolder::sizes()) {
            const QString folderName = QStringLiteral("%1x%1/apps").arg(size);
            QVERIFY2(listed.contains(folderName), qPrintable(folderName));
            QCOMPARE(index.value(folderName + QStringLiteral("/Size")).toInt(), size);
        }
        // Written whole and renamed into place: no temporary file is left beside an icon.
        for (const QString& file : filesUnder(theme)) {
            QVERIFY2(!file.contains(QStringLiteral(".tmp-")), qPrintable(file));
        }
    }

    void theNameChangesWithThePicture() {
        IconThemeFolder folder(runtime_->path(), cache_->path());
        const QString colour = folder.write(lamp(Qt::green));
        const QString grey = folder.write(lamp(Qt::gray));
        QVERIFY(!colour.isEmpty() && !grey.isEmpty());
        // A host that caches by name must see a new name for a new picture...
        QVERIFY(colour != grey);
        // ...and the same name for the same one, however the image was made.
        QCOMPARE(folder.write(lamp(Qt::green).convertToFormat(QImage::Format_RGBA8888)), colour);
        QCOMPARE(IconThemeFolder(runtime_->path(), cache_->path()).write(lamp(Qt::green)), colour);
        // Names an icon theme accepts: no path separator, no dot, no space.
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z0-9-]+$")).match(colour).hasMatch());
        QVERIFY(QFile::exists(iconPath(folder.themePath(), 22, colour)));
        QVERIFY(QFile::exists(iconPath(folder.themePath(), 22, grey)));
    }

    void pruneKeepsOnlyTheNamesInUse() {
        IconThemeFolder folder(runtime_->path(), cache_->path());
        const QString first = folder.write(lamp(Qt::green));
        const QString second = folder.write(lamp(Qt::gray));
        const QString third = folder.write(lamp(Qt::red));
        // A file of someone else's name in the same folder is not ours to remove.
        const QString foreign = folder.themePath() + QStringLiteral("/hicolor/22x22/apps/x.png");
        QFile(foreign).open(QIODevice::WriteOnly);
        folder.prune({second, third});
        for (int size : IconThemeFolder::sizes()) {
            QVERIFY(!QFile::exists(iconPath(folder.themePath(), size, first)));
            QVERIFY(QFile::exists(iconPath(folder.themePath(), size, second)));
            QVERIFY(QFile::exists(iconPath(folder.themePath(), size, third)));
        }
        QVERIFY(QFile::exists(foreign));
    }

    void aTreeRemovedMeanwhileIsMadeAgain() {
        IconThemeFolder folder(runtime_->path(), cache_->path());
        const QString name = folder.write(lamp(Qt::green));
        QVERIFY(QDir(folder.themePath()).removeRecursively());
        QCOMPARE(folder.write(lamp(Qt::green)), name);
        QVERIFY(QFile::exists(iconPath(folder.themePath(), 48, name)));
    }

    void linksAreNeverFollowed_data() {
        // Where a link is planted, below the icon folder, once the tree is there (a first run
        // made it): a folder on the way or a file about to be written.
        QTest::addColumn<QString>("at");
        QTest::addColumn<bool>("isFolder");
        QTest::newRow("the icon folder") << QString() << true;
        QTest::newRow("hicolor") << QStringLiteral("/hicolor") << true;
        QTest::newRow("a size's folder") << QStringLiteral("/hicolor/22x22") << true;
        QTest::newRow("its apps folder") << QStringLiteral("/hicolor/22x22/apps") << true;
        QTest::newRow("index.theme") << QStringLiteral("/hicolor/index.theme") << false;
        QTest::newRow("the next picture's file")
            << QStringLiteral("/hicolor/48x48/apps/%1.png")
                   .arg(IconThemeFolder::nameFor(lamp(Qt::green)))
            << false;
    }

    void linksAreNeverFollowed() {
        QFETCH(QString, at);
        QFETCH(bool, isFolder);
        QTemporaryDir elsewhere;
        const QString victim = elsewhere.filePath(QStringLiteral("victim.txt"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("precious") == 8);
        file.close();
        IconThemeFolder folder(runtime_->path(), cache_->path());
        QVERIFY(!folder.write(lamp(Qt::gray)).isEmpty());
        const QString link = runtime_->path() + QStringLiteral("/lumapad-menu-client-icons") + at;
        QVERIFY(isFolder ? QDir(link).removeRecursively()
                         : !QFile::exists(link) || QFile::remove(link));
        QVERIFY(QFile::link(isFolder ? elsewhere.path() : victim, link));

        const QString name = folder.write(lamp(Qt::green));
        if (isFolder) {
            QVERIFY(name.isEmpty());
            QVERIFY(folder.themePath().isEmpty());  // no IconThemePath: bitmaps only
            QVERIFY2(folder.failure().startsWith(link + QStringLiteral("：")),
                     qPrintable(folder.failure()));
        } else {
            // The link itself is replaced by a file of ours.
            QVERIFY2(!name.isEmpty(), qPrintable(folder.failure()));
            QVERIFY(S_ISREG(modeOf(link)));
            QCOMPARE(modeOf(link) & 07777, 0600u);
        }
        QCOMPARE(filesUnder(elsewhere.path()), QStringList{QStringLiteral("victim.txt")});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("precious"));
    }

    void aParentSwappedForALinkMeanwhileSendsNothingElsewhere_data() {
        QTest::addColumn<QString>("swapped");  // below the icon folder
        QTest::newRow("hicolor") << QStringLiteral("/hicolor");
        QTest::newRow("a size's apps folder") << QStringLiteral("/hicolor/48x48/apps");
    }

    void aParentSwappedForALinkMeanwhileSendsNothingElsewhere() {
        // Whoever may change a parent swaps it, again and again, for a link to a tree of theirs
        // that looks the same, while the program writes new pictures: a check of the path
        // followed by a write through it would land there now and then.
        QFETCH(QString, swapped);
        IconThemeFolder folder(runtime_->path(), cache_->path());
        QVERIFY(!folder.write(lamp(Qt::gray)).isEmpty());
        QTemporaryDir elsewhere;
        const QString theirs = elsewhere.path() + QStringLiteral("/tree");
        for (int size : IconThemeFolder::sizes()) {
            QVERIFY(QDir().mkpath(theirs + (swapped.endsWith(u"apps")
                                                ? QString()
                                                : QStringLiteral("/%1x%1/apps").arg(size))));
        }
        testing::SwappedFolder swap(
            runtime_->path() + QStringLiteral("/lumapad-menu-client-icons") + swapped, theirs);
        QVERIFY(swap.started());
        int written = 0;
        for (int i = 0; i < 300; ++i) {
            written += folder.write(lamp(QColor::fromHsv(i, 200, 200))).isEmpty() ? 0 : 1;
        }
        swap.stop();
        QVERIFY(swap.swaps() > 0);
        QCOMPARE(filesUnder(theirs), QStringList());
        // The writes that met our own folder went there.
        QVERIFY(written > 0 || swap.swaps() > 300);
    }

    void withoutARuntimeFolderOfOurOwn_data() {
        QTest::addColumn<QString>("runtime");  // "unset", "open" (others may enter it)
        QTest::addColumn<QString>("cache");    // under the temporary home
        QTest::newRow("XDG_RUNTIME_DIR unset") << QStringLiteral("unset") << QString();
        QTest::newRow("XDG_RUNTIME_DIR open to others") << QStringLiteral("open") << QString();
        QTest::newRow("a fresh account without a cache folder yet")
            << QStringLiteral("unset") << QStringLiteral("/.cache");
    }

    void withoutARuntimeFolderOfOurOwn() {
        QFETCH(QString, runtime);
        QFETCH(QString, cache);
        QString runtimePath;
        if (runtime == QStringLiteral("open")) {
            runtimePath = runtime_->path();
            QVERIFY(::chmod(QFile::encodeName(runtimePath).constData(), 0755) == 0);
        }
        IconThemeFolder folder(runtimePath, cache_->path() + cache);
        QVERIFY2(!folder.write(lamp(Qt::green)).isEmpty(), qPrintable(folder.failure()));
        const QString own = cache_->path() + cache + QStringLiteral("/lumapad-menu-client");
        QCOMPARE(folder.themePath(), own + QStringLiteral("/lumapad-menu-client-icons"));
        QCOMPARE(modeOf(own) & 07777, 0700u);
        QCOMPARE(filesUnder(runtime_->path()), QStringList());
    }

    void noFolderAtAllIsAClearFailure() {
        // The cache folder's name for us taken by a file: no folder to write to.
        const QString own = cache_->path() + QStringLiteral("/lumapad-menu-client");
        QFile(own).open(QIODevice::WriteOnly);
        IconThemeFolder folder(QString(), cache_->path());
        QVERIFY(folder.write(lamp(Qt::green)).isEmpty());
        QVERIFY(folder.themePath().isEmpty());
        QCOMPARE(folder.failure(), own + QStringLiteral("：這不是資料夾（可能是連結）"));
    }

  private:
    std::unique_ptr<QTemporaryDir> runtime_;
    std::unique_ptr<QTemporaryDir> cache_;  // stands for $XDG_CACHE_HOME
};

QTEST_GUILESS_MAIN(IconThemeFolderTest)
#include "tst_icon_theme_folder.moc"
