// Repository folders with names a shell would act on: the backend command line, run by the real
// /bin/bash, changes into exactly that folder and runs the client there, and nothing else runs.
//
// Each folder gets a fake .venv/bin/activate (which, like a real one, puts .venv/bin first on the
// search path) and a fake lumapad-mac-client that records its working folder, its arguments and
// each run. The names that carry a command would create the file "injected" in the shell's
// working folder (the test's own) if any part of them were executed.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppDelegate.h"
#include "fakes/TestSupport.h"
#include "process/ShellRunner.h"
#include "support/Scenario.h"

using namespace lumapad;

namespace {

const QString kInjected = QStringLiteral("injected");

QStringList filesNamedInjected(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, {kInjected}, QDir::AllEntries | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found.append(it.next());
    }
    return found;
}

}  // namespace

class RepoPathQuotingTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void reachesExactlyThatFolder_data();
    void reachesExactlyThatFolder();

  private:
    QTemporaryDir base_;
    QString probe_;
    QString previousDirectory_;
};

void RepoPathQuotingTest::initTestCase() {
    QVERIFY(base_.isValid());
    // The runner's shell starts in the test's working folder: an injected relative command would
    // leave its file there.
    previousDirectory_ = QDir::currentPath();
    QVERIFY(QDir().mkpath(base_.filePath(QStringLiteral("cwd"))));
    QVERIFY(QDir::setCurrent(base_.filePath(QStringLiteral("cwd"))));
    probe_ = QDir(base_.path()).canonicalPath() + QStringLiteral("/probe");
}

void RepoPathQuotingTest::cleanupTestCase() {
    QDir::setCurrent(previousDirectory_);
}

void RepoPathQuotingTest::reachesExactlyThatFolder_data() {
    QTest::addColumn<QString>("name");  // the repository folder's last component
    QTest::addColumn<bool>(
        "relative");  // LUMAPAD_REPO_PATH is the name alone, from the test's folder
    QTest::newRow("apostrophe") << QStringLiteral("it's mine") << false;
    QTest::newRow("apostrophes only") << QStringLiteral("'''") << false;
    QTest::newRow("leading, inner and trailing blanks")
        << QStringLiteral("  two  blanks  ") << false;
    QTest::newRow("tab") << QStringLiteral("a\tb") << false;
    QTest::newRow("command substitution") << QStringLiteral("$(touch injected)") << false;
    QTest::newRow("backticks") << QStringLiteral("`touch injected`") << false;
    QTest::newRow("apostrophe breaking out of the quotes")
        << QStringLiteral("x'; touch injected; echo '") << false;
    QTest::newRow("double quotes and backslashes")
        << QStringLiteral("a\\\"; touch injected; \"\\") << false;
    QTest::newRow("line breaks around a command") << QStringLiteral("a\ntouch injected\n") << false;
    QTest::newRow("leading dashes") << QStringLiteral("--help -rf") << false;
    QTest::newRow("dash alone") << QStringLiteral("-") << false;
    QTest::newRow("variables, globs and tilde")
        << QStringLiteral("$HOME ${PATH} * ? [a] ~ !!") << false;
    QTest::newRow("operators") << QStringLiteral("a;b|c&d>injected<e") << false;
    QTest::newRow("non-ASCII") << QStringLiteral("專案 é 😀") << false;
    QTest::newRow("relative folder") << QStringLiteral("relative repo") << true;
    QTest::newRow("relative folder with a leading dash") << QStringLiteral("-repo") << true;
}

void RepoPathQuotingTest::reachesExactlyThatFolder() {
    QFETCH(QString, name);
    QFETCH(bool, relative);
    const QString repo = QDir::current().canonicalPath() + u'/' + name;
    QVERIFY(QDir().mkpath(repo));
    QDir().mkpath(probe_);
    QFile::remove(probe_ + QStringLiteral("/pwd"));
    QFile::remove(probe_ + QStringLiteral("/args"));
    QFile::remove(probe_ + QStringLiteral("/runs"));
    QVERIFY(testing::writeFileBytes(repo + QStringLiteral("/.venv/bin/activate"),
                                    "PATH=\"$PWD/.venv/bin:$PATH\"\nexport PATH\n"));
    const QString client = repo + QStringLiteral("/.venv/bin/lumapad-mac-client");
    // The probe folder's path has no character the shell treats specially.
    QVERIFY(testing::writeFileBytes(client,
                                    "#!/bin/bash\n"
                                    "pwd > '" +
                                        probe_.toUtf8() +
                                        "/pwd'\n"
                                        "printf '%s\\n' \"$@\" > '" +
                                        probe_.toUtf8() +
                                        "/args'\n"
                                        "echo run >> '" +
                                        probe_.toUtf8() +
                                        "/runs'\n"
                                        "echo '[OK] fake client'\n"));
    QVERIFY(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    testing::Scenario scenario;
    scenario.platform.systemFake.environment[QStringLiteral("LUMAPAD_REPO_PATH")] =
        relative ? name : repo;
    AppDelegate& delegate = scenario.make();

    const CommandResult result =
        ShellRunner().run(delegate.backendCommandLine(QStringLiteral("status")), 30.0);
    QCOMPARE(result.output, QStringLiteral("[OK] fake client"));  // no shell complaint either
    QVERIFY(result.ok);
    // pwd ends its output with one line feed; the folder's own name may end with one too.
    QByteArray pwd = testing::readFileBytes(probe_ + QStringLiteral("/pwd"));
    QVERIFY(pwd.endsWith('\n'));
    pwd.chop(1);
    QCOMPARE(QString::fromUtf8(pwd), repo);
    QCOMPARE(testing::readFileBytes(probe_ + QStringLiteral("/args")), QByteArray("status\n"));
    QCOMPARE(testing::readFileBytes(probe_ + QStringLiteral("/runs")), QByteArray("run\n"));
    QCOMPARE(filesNamedInjected(base_.path()), QStringList());
}

QTEST_GUILESS_MAIN(RepoPathQuotingTest)
#include "tst_repo_path_quoting.moc"
