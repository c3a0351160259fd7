// The application folder "<repo>/dist/lumapad-menu-client", as scripts/make-app-dir.sh lays it
// out (the install component "app-dir"): the program and its artwork in their places, as an
// installed program has them, and a program started from there that takes the repository from
// its own path.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppDelegate.h"
#include "fakes/FakePlatform.h"
#include "fakes/TestSupport.h"
#include "packaging/PackagingSupport.h"
#include "platform/qt/QtInstalledFiles.h"
#include "platform/qt/QtSystemInfo.h"

using namespace lumapad;
using namespace lumapad::testing;

class AppDirTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void laysOutTheApplicationFolder();
    void findsTheRepositoryFromItsOwnPath();
    void programStartedThereChecksThatRepository();

  private:
    QTemporaryDir dir_;
    QString repo_;
    QString app_;
};

void AppDirTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // An earlier "/dist/" and a blank in the repository's own path: the last "/dist/" counts.
    repo_ = dir_.filePath(QStringLiteral("dist/my repo"));
    app_ = repo_ + QStringLiteral("/dist/lumapad-menu-client");
    // Just enough of a backend for the program's first status check to reach it.
    QVERIFY(writeFileBytes(repo_ + QStringLiteral("/.venv/bin/activate"), "true\n"));
    const ToolResult install = installBuild(app_, QStringLiteral("app-dir"));
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void AppDirTest::laysOutTheApplicationFolder() {
    const QStringList expected = {
        "bin/LumapadMenuClient",
        "share/lumapad-menu-client/LumapadMenuClient_en.qm",
        "share/lumapad-menu-client/codex-menubar.png",
        "share/lumapad-menu-client/codex-menubar@2x.png",
        "share/lumapad-menu-client/com.orbelin.lumapad.menuclient.png",
    };
    QCOMPARE(filesUnder(app_), expected);
    QVERIFY(QFileInfo(app_ + "/bin/LumapadMenuClient").isExecutable());
    QCOMPARE(readFileBytes(app_ + "/share/lumapad-menu-client/codex-menubar@2x.png"),
             readFileBytes(sourcePath("LumapadMenuClient/resources/codex-menubar@2x.png")));
}

void AppDirTest::findsTheRepositoryFromItsOwnPath() {
    qunsetenv("LUMAPAD_REPO_PATH");
    QVERIFY(QDir::setCurrent(dir_.path()));
    const QtInstalledFiles bundle(app_ + QStringLiteral("/bin/LumapadMenuClient"));
    const RepoPathChoice found =
        Settings::resolveRepoPath(QtSystemInfo(), bundle, MemoryPreferenceStore());
    QCOMPARE(found, (RepoPathChoice{repo_, RepoPathSource::programFolder}));
    QCOMPARE(bundle.findResource(QStringLiteral("codex-menubar"), QStringLiteral("png")),
             std::optional(app_ + QStringLiteral("/share/lumapad-menu-client/codex-menubar.png")));
}

void AppDirTest::programStartedThereChecksThatRepository() {
    QTemporaryDir user;
    ProgramSandbox sandbox;
    sandbox.root = user.path();
    sandbox.workingDirectory = user.path();  // not the repository: only the path can tell
    QVERIFY(sandbox.prepare());

    // With automatic connection on (a fresh user), start-up checks the backend at once: a
    // login shell that changes into the repository and activates its environment.
    const QStringList watched = {repo_ + "/.venv/bin/activate",
                                 app_ + "/share/lumapad-menu-client/codex-menubar.png"};
    const ProgramRun run = runUntilOpened(app_ + "/bin/LumapadMenuClient", sandbox, watched);
    QVERIFY2(run.opened.size() == watched.size(),
             qPrintable(run.opened.join(", ") + "\n--- program output:\n" + run.log));
    QVERIFY2(run.exitStatus == 0, qPrintable(run.log));
}

QTEST_GUILESS_MAIN(AppDirTest)
#include "tst_app_dir.moc"
