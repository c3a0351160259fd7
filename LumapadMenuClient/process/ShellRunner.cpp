#include "process/ShellRunner.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include <QCoreApplication>
#include <QStringDecoder>

#include "process/ProcessReaper.h"
#include "process/ProcessSpawn.h"

namespace lumapad {

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between SIGTERM and SIGINT to the group.
constexpr auto kInterruptDelay = 200ms;
// After bash has ended by itself, descendants it left in the background (a daemon started by
// "refresh") may hold the pipes for as long as they live; they are not ours to stop. What
// reaches the pipes within a moment of bash's end (a process substitution finishing the last
// line, a short background job) still counts as the command's output; after that the call
// returns and the background reaper keeps reading the pipes to their end, so such a daemon
// neither blocks on a full pipe nor dies of SIGPIPE.
constexpr auto kGraceAfterEnd = 250ms;
// After a stop, the group gets this long past the SIGINT to act on it (a Python backend runs
// its KeyboardInterrupt clean-up and prints its last words); the call then returns at most
// time-out + 0.2 s + 0.75 s after its start, whatever the group does.
constexpr auto kGraceAfterStop = 750ms;
// At most this much is read from one pipe before the deadlines are looked at again.
constexpr int kReadRoundsPerWake = 16;

QString noOutputText() {
    return QCoreApplication::translate("ShellRunner", "沒有輸出。");
}

QString timedOutText() {
    return QCoreApplication::translate("ShellRunner", "命令逾時，已停止等待。");
}

SteadyClock::duration toDuration(double seconds) {
    if (!(seconds > 0)) {  // also NaN
        return SteadyClock::duration::zero();
    }
    constexpr double kLongest = 1e9;  // some 30 years; keeps the time point from overflowing
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(std::min(seconds, kLongest)));
}

timespec toTimespec(SteadyClock::duration duration) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::max(duration, SteadyClock::duration::zero()))
                        .count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A UTF-8 sequence is at most four bytes long: that many beyond the bound tell where the last
// whole character before it ends.
constexpr size_t kKeptPerStream = ShellRunner::kOutputLimitBytes + 4;

// The first bytes one stream has given; the rest is read and dropped.
struct StreamBytes {
    std::string kept;

    void append(const char* data, size_t size) {
        kept.append(data, std::min(size, kKeptPerStream - std::min(kept.size(), kKeptPerStream)));
    }
};

// Appends what the pipe holds now (beyond the bound it is read and dropped); closes the pipe at
// its end.
void drain(UniqueFd& pipe, StreamBytes& sink) {
    std::array<char, 65536> buffer;
    for (int round = 0; round < kReadRoundsPerWake; ++round) {
        const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
        if (n > 0) {
            sink.append(buffer.data(), static_cast<size_t>(n));
            if (static_cast<size_t>(n) < buffer.size()) {
                return;  // emptied; the next poll tells whether more comes or the end
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            return;
        }
        pipe.reset();  // end of stream, or a read error that ends it as well
        return;
    }
}

struct Collected {
    StreamBytes out;
    StreamBytes err;
    bool ended = false;        // bash was reaped
    bool statusKnown = false;  // false when something else in the program reaped it first
    int status = 0;
    bool timedOut = false;
};

// Waits for the child and reads both pipes at the same time, so a large output never fills a
// pipe and stalls the child; the end of bash is noticed through its pidfd at once.
class Supervision {
  public:
    Supervision(ShellChild& child, SteadyClock::time_point deadline, RunningCalls::Call& active)
        : child_(child), deadline_(deadline), active_(active) {}

    Collected run() {
        for (;;) {
            if (result_.ended && !child_.out.valid() && !child_.err.valid()) {
                break;
            }
            const SteadyClock::time_point now = SteadyClock::now();
            if (!result_.ended && !result_.timedOut && (now >= deadline_ || active_.ended.load())) {
                // Ended just now but not yet seen: a normal end with its real status.
                if (reapIfEnded()) {
                    readUntil_ = now + kGraceAfterEnd;
                } else {
                    stop(now);
                }
                continue;
            }
            if (result_.timedOut && !result_.ended && !interrupted_ && now >= interruptAt_) {
                interrupted_ = true;
                if (!reapIfEnded()) {
                    ::kill(-child_.pid, SIGINT);
                }
                continue;
            }
            if (readUntil_ && now >= *readUntil_) {
                break;
            }
            waitOnce(now);
        }
        return std::move(result_);
    }

  private:
    void stop(SteadyClock::time_point now) {
        ::kill(-child_.pid, SIGTERM);
        result_.timedOut = true;
        interruptAt_ = now + kInterruptDelay;
        readUntil_ = interruptAt_ + kGraceAfterStop;
    }

    SteadyClock::time_point nextWake() const {
        SteadyClock::time_point wake = SteadyClock::time_point::max();
        if (!result_.ended && !result_.timedOut) {
            wake = deadline_;
        } else if (result_.timedOut && !result_.ended && !interrupted_) {
            wake = interruptAt_;
        }
        if (readUntil_) {
            wake = std::min(wake, *readUntil_);
        }
        return wake;
    }

    void waitOnce(SteadyClock::time_point now) {
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        int wakeIndex = -1;
        if (!result_.ended && !result_.timedOut && active_.wakeFd >= 0) {
            wakeIndex = static_cast<int>(count);
            fds[count++] = pollfd{active_.wakeFd, POLLIN, 0};
        }
        int pidfdIndex = -1;
        int outIndex = -1;
        int errIndex = -1;
        if (!result_.ended) {
            pidfdIndex = static_cast<int>(count);
            fds[count++] = pollfd{child_.pidfd.get(), POLLIN, 0};
        }
        if (child_.out.valid()) {
            outIndex = static_cast<int>(count);
            fds[count++] = pollfd{child_.out.get(), POLLIN, 0};
        }
        if (child_.err.valid()) {
            errIndex = static_cast<int>(count);
            fds[count++] = pollfd{child_.err.get(), POLLIN, 0};
        }
        const SteadyClock::time_point wake = nextWake();
        const timespec timeout = toTimespec(wake - now);
        const int ready =
            ::ppoll(fds.data(), count, wake == SteadyClock::time_point::max() ? nullptr : &timeout,
                    nullptr);
        if (ready < 0) {
            if (errno != EINTR) {
                // ENOMEM: retry shortly; the deadlines above still bound the call.
                const timespec pause{0, 1'000'000};
                ::nanosleep(&pause, nullptr);
            }
            return;
        }
        if (wakeIndex >= 0 && fds[wakeIndex].revents != 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(active_.wakeFd, &ignored);  // the loop above sees `ended`
        }
        // Pipes first: bytes written just before the end are in them when the pidfd fires.
        if (outIndex >= 0 && fds[outIndex].revents != 0) {
            drain(child_.out, result_.out);
        }
        if (errIndex >= 0 && fds[errIndex].revents != 0) {
            drain(child_.err, result_.err);
        }
        if (pidfdIndex >= 0 && fds[pidfdIndex].revents != 0 && reapIfEnded() && !result_.timedOut) {
            readUntil_ = SteadyClock::now() + kGraceAfterEnd;
        }
    }

    bool reapIfEnded() {
        int status = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(child_.pid, &status, WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == child_.pid) {
            result_.ended = true;
            result_.statusKnown = true;
            result_.status = status;
        } else if (reaped < 0) {
            result_.ended = true;  // ECHILD: reaped elsewhere, its status is lost
        }
        return result_.ended;
    }

    ShellChild& child_;
    const SteadyClock::time_point deadline_;
    RunningCalls::Call& active_;
    SteadyClock::time_point interruptAt_{};
    std::optional<SteadyClock::time_point> readUntil_;
    bool interrupted_ = false;
    Collected result_;
};

QString describeError(int error) {
    std::array<char, 256> buffer{};
    return QString::fromLocal8Bit(::strerror_r(error, buffer.data(), buffer.size()));
}

// The length of the longest beginning of `bytes`, at most `limit` long, that does not end inside
// a UTF-8 sequence: a character cut in two by the bound would make the whole text invalid.
size_t wholeCharacters(const std::string& bytes, size_t limit) {
    size_t end = std::min(bytes.size(), limit);
    if (end == bytes.size()) {
        return end;
    }
    // bytes[end] is the first byte dropped: while it continues a sequence, the sequence's
    // start goes too (at most three bytes back in valid UTF-8).
    for (int back = 0;
         back < 4 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80; ++back) {
        --end;
    }
    return end;
}

// Standard output's bytes, then standard error's, as one strict UTF-8 text: a multi-byte
// character split across the two streams is decoded whole, and any invalid byte (or a
// sequence cut off at the end) makes the whole text empty. Of more than the bound, the
// beginning is kept and the marker ends it.
QString decodeOutput(Collected& collected) {
    std::string bytes = std::move(collected.out.kept);
    bytes += collected.err.kept;
    collected.err.kept = std::string();
    // A stream that gave more than the bound kept more than it, so this holds whenever one did.
    const bool cut = bytes.size() > ShellRunner::kOutputLimitBytes;
    if (cut) {
        bytes.resize(wholeCharacters(bytes, ShellRunner::kOutputLimitBytes));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (decoder.hasError()) {
        return {};
    }
    text = std::move(text).trimmed();
    if (cut && !text.isEmpty()) {
        text += u'\n' + outputCutMarker();
    }
    return text;
}

}  // namespace

CommandResult ShellRunner::run(const QString& command, double timeout,
                               const ExtraEnvironment& extraEnvironment) {
    // Registered before the spawn, so an end asked for while the child is being made still
    // reaches it: the loop below looks at the flag before its first wait.
    RunningCalls::Registration registration(running_);

    ShellChild child;
    if (const int error = spawnShell(command.toUtf8(), extraEnvironment, child); error != 0) {
        return CommandResult{false, describeError(error)};
    }

    Collected collected =
        Supervision(child, SteadyClock::now() + toDuration(timeout), registration.call()).run();

    std::vector<UniqueFd> heldPipes;
    heldPipes.push_back(std::move(child.out));
    heldPipes.push_back(std::move(child.err));
    adoptLeftovers(child.pid, collected.ended ? UniqueFd() : std::move(child.pidfd),
                   std::move(heldPipes));

    const bool ok = !collected.timedOut && collected.statusKnown && WIFEXITED(collected.status) &&
                    WEXITSTATUS(collected.status) == 0;
    const bool timedOut = collected.timedOut;
    const QString text = decodeOutput(collected);
    if (timedOut) {
        return CommandResult{false,
                             text.isEmpty() ? timedOutText() : text + u'\n' + timedOutText()};
    }
    return CommandResult{ok, text.isEmpty() ? noOutputText() : text};
}

void ShellRunner::endRunningCommands() {
    running_.endAll();
}

}  // namespace lumapad
