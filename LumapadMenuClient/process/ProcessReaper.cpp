#include "process/ProcessReaper.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumapad {

namespace {

// Process-directed signals (SIGTERM to the program, SIGINT from a terminal) must reach the
// threads that handle them, not a helper thread that merely waits.
void blockAllSignals() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
}

struct Watched {
    UniqueFd fd;
    pid_t pid = -1;  // set for a pidfd, -1 for a pipe read end
};

class Reaper {
  public:
    static Reaper& instance() {
        // Never destroyed: its thread may be blocked in ppoll() while static destructors run.
        static Reaper* reaper = new Reaper;
        return *reaper;
    }

    // False when the thread cannot be started; the caller then drops the leftovers.
    bool adopt(std::vector<Watched> items) {
        std::lock_guard lock(mutex_);
        if (!wake_.valid() && !start()) {
            return false;
        }
        for (Watched& item : items) {
            pending_.push_back(std::move(item));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
        return true;
    }

  private:
    bool start() {
        UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake.valid()) {
            return false;
        }
        const int wakeFd = wake.get();
        try {
            std::thread([this, wakeFd] { run(wakeFd); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        wake_ = std::move(wake);
        return true;
    }

    void run(int wakeFd) {
        blockAllSignals();
        std::vector<Watched> watched;
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, pollfd{wakeFd, POLLIN, 0});
            for (const Watched& item : watched) {
                fds.push_back(pollfd{item.fd.get(), POLLIN, 0});
            }
            if (::ppoll(fds.data(), fds.size(), nullptr, nullptr) < 0) {
                continue;  // EINTR, or ENOMEM that a later round may not meet
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents != 0 && finished(watched[i - 1])) {
                    watched[i - 1].fd.reset();
                }
            }
            std::erase_if(watched, [](const Watched& item) { return !item.fd.valid(); });
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(wakeFd, &count, sizeof count);
                std::lock_guard lock(mutex_);
                for (Watched& item : pending_) {
                    watched.push_back(std::move(item));
                }
                pending_.clear();
            }
        }
    }

    // Handles a readable descriptor; true when nothing more is to come from it.
    static bool finished(const Watched& item) {
        if (item.pid > 0) {
            const pid_t reaped = ::waitpid(item.pid, nullptr, WNOHANG);
            return reaped == item.pid || (reaped < 0 && errno == ECHILD);
        }
        std::array<char, 65536> discard;
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(item.fd.get(), discard.data(), discard.size());
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                return errno != EAGAIN && errno != EINTR;
            }
        }
        return false;
    }

    std::mutex mutex_;
    UniqueFd wake_;
    std::vector<Watched> pending_;
};

}  // namespace

void adoptLeftovers(pid_t pid, UniqueFd pidfd, std::vector<UniqueFd> pipes) {
    std::vector<Watched> items;
    if (pidfd.valid()) {
        items.push_back(Watched{std::move(pidfd), pid});
    }
    for (UniqueFd& pipe : pipes) {
        if (pipe.valid()) {
            items.push_back(Watched{std::move(pipe), -1});
        }
    }
    if (!items.empty()) {
        // Without the thread (no memory for one) the descriptors close here: the pipes' writers
        // then see EPIPE and an unreaped bash stays a zombie until the program ends.
        Reaper::instance().adopt(std::move(items));
    }
}

void reapUnwatched(pid_t pid) {
    try {
        std::thread([pid] {
            blockAllSignals();
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until the program ends.
    }
}

}  // namespace lumapad
