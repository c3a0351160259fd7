// Saves into a .env again and again until it is killed: the victim of the crash test.
// Usage: env_saver <.env path> <template path> <padding bytes>
// Writes one line, "saved", to its standard output once its first save has completed, so the
// test can measure how long a start and a save take on this machine and build.
#include <unistd.h>
#include <QCoreApplication>
#include <QString>

#include "config/EnvStore.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const QString env = QString::fromLocal8Bit(argv[1]);
    const QString templatePath = QString::fromLocal8Bit(argv[2]);
    const QString padding(QString::fromLocal8Bit(argv[3]).toInt(), QLatin1Char('p'));
    for (unsigned i = 1;; ++i) {
        const QString value = QStringLiteral("value-%1.%2-").arg(::getpid()).arg(i) + padding;
        if (!lumapad::saveEnvFile(env, templatePath,
                                  {{QStringLiteral("LUMAPAD_APP_API_TOKEN"), value}})
                 .first) {
            return 1;
        }
        if (i == 1) {
            static const char line[] = "saved\n";
            if (::write(STDOUT_FILENO, line, sizeof line - 1) < 0) {
                // A closed pipe: nobody is measuring; keep saving.
            }
        }
    }
}
