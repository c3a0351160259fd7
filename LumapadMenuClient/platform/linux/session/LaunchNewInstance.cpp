#include "platform/linux/session/LaunchNewInstance.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace lumapad {

namespace {

// Everything between fork() and exec() must be async-signal-safe: the parent has other
// threads whose locks may be held at the moment of the fork.

[[noreturn]] void reportAndExit(int pipeFd, int error) {
    while (::write(pipeFd, &error, sizeof(error)) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void markInheritedDescriptorsCloseOnExec() {
    // Descriptors of the running program (sockets, the tray's pipes, an fd another thread is
    // just creating without O_CLOEXEC) must not leak into the new instance.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) {
        return;
    }
    rlimit limit{};
    int highest = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        highest = int(std::min<rlim_t>(limit.rlim_cur, 65536));
    }
    for (int fd = 3; fd < highest; ++fd) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

[[noreturn]] void execNewInstance(const char* path, int pipeFd) {
    // Signal dispositions set to "ignore" and the blocked mask survive exec; the new instance
    // starts from the defaults.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0) {
        reportAndExit(pipeFd, errno);
    }
    for (int stream = 0; stream <= 2; ++stream) {
        if (::dup2(devNull, stream) < 0) {
            reportAndExit(pipeFd, errno);
        }
    }
    markInheritedDescriptorsCloseOnExec();  // also closes devNull and the pipe at exec

    char* const argv[] = {const_cast<char*>(path), nullptr};
    ::execve(path, argv, environ);
    reportAndExit(pipeFd, errno);
}

QString errorText(int error) {
    return QString::fromLocal8Bit(::strerror(error));
}

}  // namespace

std::optional<QString> launchNewInstance(const QString& executablePath) {
    const QByteArray path = executablePath.toLocal8Bit();
    if (path.isEmpty()) {
        return errorText(ENOENT);
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errorText(errno);
    }

    // Double fork: the intermediate child starts a new session and exits at once, so the new
    // instance is adopted by init (or the session's subreaper), is never our zombie, and does
    // not die with our terminal or session.
    const pid_t intermediate = ::fork();
    if (intermediate < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return errorText(error);
    }
    if (intermediate == 0) {
        ::close(report[0]);
        if (::setsid() < 0) {
            reportAndExit(report[1], errno);
        }
        const pid_t instance = ::fork();
        if (instance < 0) {
            reportAndExit(report[1], errno);
        }
        if (instance == 0) {
            execNewInstance(path.constData(), report[1]);
        }
        ::_exit(0);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe reaches end of file when the new instance has exec'd (close-on-exec) or when
    // every writer has gone; an error number arrives first if anything failed.
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof(error));
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof(error))) {
        return errorText(error);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return errorText(ECHILD);
    }
    return std::nullopt;
}

}  // namespace lumapad
