// A program killed with SIGKILL at random moments during a thousand saves: the .env is always
// either the old or the new content, never a part of one, and the next save leaves no
// temporary file behind.
#include <spawn.h>
#include <sys/wait.h>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <thread>

#include "config/EnvStore.h"
#include "fakes/TestSupport.h"

extern char** environ;

using namespace lumapad;
using namespace lumapad::testing;

class EnvCrashTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void killedSavesNeverLeaveAPartialFile() {
        QTemporaryDir repo;
        const QString env = repo.path() + QStringLiteral("/.env");
        const QString templatePath = repo.path() + QStringLiteral("/.env.example");
        // Enough lines that a write takes several system calls.
        QByteArray head;
        for (int i = 0; i < 4000; ++i) {
            head += "# line " + QByteArray::number(i) + " of a long .env\r\n";
        }
        head += "LUMAPAD_PUBLIC_API_URL=https://relay.example.net\r\n";
        const int padding = 2000;
        QVERIFY(writeFileBytes(
            env, head + "LUMAPAD_APP_API_TOKEN=value-0-" + QByteArray(padding, 'p') + "\n"));
        const QRegularExpression whole(
            QStringLiteral("\\ALUMAPAD_APP_API_TOKEN=value-([\\d.]+)-p{%1}\\n\\z").arg(padding));

        const QByteArray saver =
            QFile::encodeName(buildPath(QStringLiteral("tests/config/env_saver")));
        const QByteArray envArg = QFile::encodeName(env);
        const QByteArray templateArg = QFile::encodeName(templatePath);
        const QByteArray paddingArg = QByteArray::number(padding);
        QRandomGenerator random(20261218);
        QString last = QStringLiteral("0");
        int changed = 0;
        const int kills = 1000;
        for (int k = 0; k < kills; ++k) {
            char* argv[] = {const_cast<char*>(saver.constData()),
                            const_cast<char*>(envArg.constData()),
                            const_cast<char*>(templateArg.constData()),
                            const_cast<char*>(paddingArg.constData()), nullptr};
            pid_t pid = 0;
            QCOMPARE(posix_spawn(&pid, saver.constData(), nullptr, nullptr, argv, environ), 0);
            // The moment of the kill is what varies: somewhere in the first few saves.
            std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(15000)));
            ::kill(pid, SIGKILL);
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);

            const QByteArray now = readFileBytes(env);
            QVERIFY2(now.startsWith(head), "the lines before the saved key changed");
            const auto match = whole.match(QString::fromLatin1(now.mid(head.size())));
            QVERIFY2(match.hasMatch(),
                     qPrintable(QStringLiteral("a partial .env after kill %1").arg(k)));
            if (match.captured(1) != last) {
                ++changed;
                last = match.captured(1);
            }
        }
        // The kills fell at different moments: some before the first save of their run
        // completed, some after.
        qInfo("%d kills: %d after a completed save, %d before", kills, changed, kills - changed);
        QVERIFY(changed > 0 && changed < kills);

        QVERIFY(saveEnvFile(env, templatePath,
                            {{QStringLiteral("OPENAI_API_KEY"), QStringLiteral("k")}})
                    .first);
        const QStringList left = QDir(repo.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, QStringList{QStringLiteral(".env")});
    }
};

QTEST_GUILESS_MAIN(EnvCrashTest)
#include "tst_env_crash.moc"
