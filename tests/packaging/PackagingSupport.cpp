#include "packaging/PackagingSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <vector>

#include "fakes/TestSupport.h"

namespace lumapad::testing {

namespace {

const int kHangGuardMs = 60000;

// Waits for `fd` to become readable; false when the hang guard passed first.
bool waitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

}  // namespace

ToolResult runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolResult result;
    // cpack runs dpkg-shlibdeps over the program: seconds, but a slow machine gets ten minutes.
    if (!process.waitForStarted() || !process.waitForFinished(600000)) {
        result.output = program + QStringLiteral(": ") + process.errorString();
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    return result;
}

ToolResult installBuild(const QString& prefix, const QString& component) {
    QStringList arguments = {QStringLiteral("--install"), QStringLiteral(LUMAPAD_BINARY_DIR),
                             QStringLiteral("--prefix"), prefix};
    if (!component.isEmpty()) {
        arguments << QStringLiteral("--component") << component;
    }
    return runTool(QStringLiteral(LUMAPAD_CMAKE_COMMAND), arguments);
}

QString makeDebPackage(const QString& folder, QString& log) {
    const QDir dir(folder);
    const QString out = dir.filePath(QStringLiteral("out"));
    const ToolResult cpack =
        runTool(QStringLiteral(LUMAPAD_CPACK_COMMAND),
                {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                 QStringLiteral(LUMAPAD_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
                 dir.filePath(QStringLiteral("work")), QStringLiteral("-D"),
                 QStringLiteral("CPACK_OUTPUT_FILE_PREFIX=") + out});
    log = cpack.output;
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    if (cpack.exitCode != 0 || debs.size() != 1) {
        return {};
    }
    return QDir(out).filePath(debs.first());
}

QStringList filesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        files << base.relativeFilePath(it.next());
    }
    files.sort();
    return files;
}

bool ProgramSandbox::prepare() const {
    const QDir dir(root);
    for (const char* folder : {"home", "config", "runtime"}) {
        if (!dir.mkpath(QLatin1String(folder))) {
            return false;
        }
    }
    // The runtime folder of the XDG rules belongs to the user alone.
    if (!QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        return false;
    }
    if (autoConnect) {
        return true;
    }
    return writeFileBytes(dir.filePath(QStringLiteral("config/Lumapad/LumapadMenuClient.conf")),
                          "[General]\nautoConnectEnabled=false\n");
}

QStringList ProgramSandbox::environment() const {
    const QDir dir(root);
    const QProcessEnvironment parent = QProcessEnvironment::systemEnvironment();
    QStringList variables = {
        QStringLiteral("PATH=") +
            parent.value(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin")),
        QStringLiteral("HOME=") + dir.filePath(QStringLiteral("home")),
        QStringLiteral("XDG_CONFIG_HOME=") + dir.filePath(QStringLiteral("config")),
        QStringLiteral("XDG_RUNTIME_DIR=") + dir.filePath(QStringLiteral("runtime")),
        QStringLiteral("QT_QPA_PLATFORM=offscreen"),
        QStringLiteral("LC_ALL=C.UTF-8"),
        // Sockets that do not exist: no desktop's bus is reached, and no bus is autolaunched.
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + dir.filePath("no-session-bus"),
        QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + dir.filePath("no-system-bus"),
    };
    if (!repoPath.isEmpty()) {
        variables << QStringLiteral("LUMAPAD_REPO_PATH=") + repoPath;
    }
    // A sanitizer build of the program reads its options from there.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (parent.contains(QLatin1String(name))) {
            variables << QLatin1String(name) + QLatin1Char('=') + parent.value(QLatin1String(name));
        }
    }
    return variables;
}

ProgramRun runUntilOpened(const QString& program, const ProgramSandbox& sandbox,
                          const QStringList& watched) {
    ProgramRun run;
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify < 0) {
        run.log = QStringLiteral("inotify_init1 failed");
        return run;
    }
    QMap<int, QString> folders;  // watch descriptor -> folder
    QStringList pending;
    for (const QString& file : watched) {
        const QFileInfo info(file);
        const int wd = ::inotify_add_watch(notify, QFile::encodeName(info.absolutePath()), IN_OPEN);
        if (wd < 0) {
            ::close(notify);
            run.log = QStringLiteral("cannot watch ") + info.absolutePath();
            return run;
        }
        folders.insert(wd, info.absolutePath());
        pending << info.absoluteFilePath();
    }

    const QByteArray logPath = QFile::encodeName(QDir(sandbox.root).filePath("program.log"));
    const QByteArray path = QFile::encodeName(program);
    const QByteArray workingDirectory = QFile::encodeName(sandbox.workingDirectory);
    std::vector<QByteArray> environment;
    for (const QString& variable : sandbox.environment()) {
        environment.push_back(variable.toLocal8Bit());
    }
    std::vector<char*> envp;
    for (QByteArray& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, logPath.constData(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, path.constData(), &actions, nullptr, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ::close(notify);
        run.log = QStringLiteral("cannot start ") + program;
        return run;
    }
    const int exited = int(::syscall(SYS_pidfd_open, pid, 0));

    bool ended = false;
    while (!pending.isEmpty() && !ended && exited >= 0) {
        pollfd entries[] = {{notify, POLLIN, 0}, {exited, POLLIN, 0}};
        if (::poll(entries, 2, kHangGuardMs) <= 0) {
            break;
        }
        ended = entries[1].revents != 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(notify, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->len == 0) {
                    continue;
                }
                const QString file =
                    folders.value(event->wd) + QLatin1Char('/') + QFile::decodeName(event->name);
                if (pending.removeOne(file)) {
                    run.opened << file;
                }
            }
        }
    }

    if (!ended) {
        ::kill(pid, SIGTERM);
        // The termination stops the backend with an 8 s time-out at most.
        if (exited < 0 || !waitReadable(exited, kHangGuardMs)) {
            ::kill(pid, SIGKILL);
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    }
    if (exited >= 0) {
        ::close(exited);
    }
    ::close(notify);
    run.log = QString::fromLocal8Bit(readFileBytes(QFile::decodeName(logPath)));
    return run;
}

}  // namespace lumapad::testing
