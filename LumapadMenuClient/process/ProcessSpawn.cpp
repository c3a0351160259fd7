#include "process/ProcessSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36's <sys/pidfd.h> lacks __BEGIN_DECLS (fixed in 2.37): without this the C++ name
// of pidfd_open is mangled and does not link.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "process/ProcessReaper.h"

extern char** environ;

namespace lumapad {

namespace {

// A close-on-exec pipe with both ends above the standard descriptors. A program started with
// fd 0, 1 or 2 closed would otherwise get pipe ends there, and the dup2 actions that make the
// write ends the child's 1 and 2 could overwrite each other. Only the read end is non-blocking:
// the two ends are separate open file descriptions, so the child keeps blocking writes.
int makeOutputPipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    for (UniqueFd* end : {&readEnd, &writeEnd}) {
        if (end->get() < 3) {
            const int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                return errno;
            }
            end->reset(moved);
        }
    }
    const int flags = ::fcntl(readEnd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(readEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return errno;
    }
    return 0;
}

bool isValidName(const QByteArray& name) {
    return !name.isEmpty() && !name.contains('=') && !name.contains('\0');
}

// The program's environment with `extra` added or replaced, for one child only: setenv() would
// change it for every thread and every later child. The strings of `environ` are used in place;
// glibc never frees them, even when another thread calls setenv().
class ChildEnvironment {
  public:
    explicit ChildEnvironment(const ExtraEnvironment& extra) {
        if (extra.empty()) {
            return;
        }
        for (const auto& [name, value] : extra) {
            const QByteArray encodedName = name.toUtf8();
            if (isValidName(encodedName)) {
                owned_.push_back(encodedName + '=' + value.toUtf8());
            }
        }
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
            if (!isReplaced(*entry)) {
                pointers_.push_back(*entry);
            }
        }
        for (QByteArray& assignment : owned_) {
            pointers_.push_back(assignment.data());
        }
        pointers_.push_back(nullptr);
    }

    char** get() { return pointers_.empty() ? environ : pointers_.data(); }

  private:
    bool isReplaced(const char* entry) const {
        const char* equals = std::strchr(entry, '=');
        const size_t length = equals != nullptr ? size_t(equals - entry) : std::strlen(entry);
        for (const QByteArray& assignment : owned_) {
            if (size_t(assignment.indexOf('=')) == length &&
                std::memcmp(assignment.constData(), entry, length) == 0) {
                return true;
            }
        }
        return false;
    }

    std::vector<QByteArray> owned_;
    std::vector<char*> pointers_;
};

class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    int setUp(int outWrite, int errWrite) {
        int rc = ::posix_spawn_file_actions_adddup2(&actions_, outWrite, STDOUT_FILENO);
        if (rc == 0) {
            rc = ::posix_spawn_file_actions_adddup2(&actions_, errWrite, STDERR_FILENO);
        }
        if (rc == 0) {
            rc = ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                    0);
        }
        // Our own descriptors are all close-on-exec, but libraries in the process may open
        // some without the flag; none of them belongs in the backend's processes.
        if (rc == 0) {
            rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        }
        return rc;
    }

    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The calling thread may block signals (a worker thread often does) and the program may
    // ignore some (SIGPIPE); both would be inherited through exec and change how bash and the
    // backend react to SIGTERM, SIGINT and closed pipes. The own process group lets a time-out
    // stop bash together with the commands it started.
    int setUp() {
        sigset_t none;
        sigemptyset(&none);
        // sigfillset() leaves out glibc's two internal signals (32 and 33). posix_spawn then
        // sets those to SIG_IGN in the child, and exec keeps ignored signals, so bash and
        // every command after it would start with them ignored. Filled bytewise, the set
        // gives them SIG_DFL as well; no handler of ours can run in the child either way.
        sigset_t all;
        std::memset(&all, 0xff, sizeof all);
        int rc = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (rc == 0) {
            rc = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        }
        if (rc == 0) {
            rc = ::posix_spawnattr_setpgroup(&attributes_, 0);
        }
        if (rc == 0) {
            rc = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSIGDEF |
                                                              POSIX_SPAWN_SETPGROUP);
        }
        return rc;
    }

    const posix_spawnattr_t* get() const { return &attributes_; }

  private:
    posix_spawnattr_t attributes_;
};

}  // namespace

int spawnShell(const QByteArray& command, const ExtraEnvironment& extraEnvironment,
               ShellChild& child) {
    UniqueFd outRead;
    UniqueFd outWrite;
    UniqueFd errRead;
    UniqueFd errWrite;
    if (const int rc = makeOutputPipe(outRead, outWrite); rc != 0) {
        return rc;
    }
    if (const int rc = makeOutputPipe(errRead, errWrite); rc != 0) {
        return rc;
    }

    SpawnActions actions;
    if (const int rc = actions.setUp(outWrite.get(), errWrite.get()); rc != 0) {
        return rc;
    }
    SpawnAttributes attributes;
    if (const int rc = attributes.setUp(); rc != 0) {
        return rc;
    }
    ChildEnvironment environment(extraEnvironment);

    QByteArray commandLine = command;
    char bash[] = "/bin/bash";
    char loginCommand[] = "-lc";
    char* arguments[] = {bash, loginCommand, commandLine.data(), nullptr};
    pid_t pid = -1;
    // glibc reports a failed exec through posix_spawn's own result and reaps that child itself.
    if (const int rc = ::posix_spawn(&pid, bash, actions.get(), attributes.get(), arguments,
                                     environment.get());
        rc != 0) {
        return rc;
    }
    // Our copies of the write ends must go at once, or the pipes never reach end of stream.
    outWrite.reset();
    errWrite.reset();

    const int pidfd = ::pidfd_open(pid, 0);
    if (pidfd < 0) {
        // Out of descriptors or memory right after the start: without a pidfd the child cannot
        // be watched against a deadline, so it is asked to stop and reaped in the background.
        const int rc = errno;
        ::kill(-pid, SIGTERM);
        reapUnwatched(pid);
        return rc;
    }
    child.pid = pid;
    child.pidfd.reset(pidfd);
    child.out = std::move(outRead);
    child.err = std::move(errRead);
    return 0;
}

}  // namespace lumapad
