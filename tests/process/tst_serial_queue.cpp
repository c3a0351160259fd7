// The serial queue's descriptor watches: what the path monitor reads its socket through. Also run
// under ThreadSanitizer.

#include <fcntl.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "process/SerialQueue.h"

using namespace lumapad;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Only as a hang guard; every wait ends as soon as its condition holds.
constexpr auto hangGuard = std::chrono::seconds(20);

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe() {
        ::close(read);
        ::close(write);
    }
    void send(char c) const { QCOMPARE(::write(write, &c, 1), 1); }
};

// What the handlers and tasks saw, in the order they ran.
class Log {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, hangGuard, [&] { return entries_.size() >= count; });
        return entries_;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mutex_);
        return threads_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
    std::vector<std::thread::id> threads_;
};

std::thread::id threadOf(SerialQueue& queue) {
    std::thread::id id;
    queue.async([&] { id = std::this_thread::get_id(); });
    queue.waitUntilIdle();
    return id;
}

}  // namespace

class SerialQueueTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Each byte written is read by the handler on the queue's thread, never beside a task; a
    // task queued while the descriptor waited runs before the handler that the byte wakes.
    void readableDescriptorRunsTheHandlerInTurn() {
        SerialQueue queue(QStringLiteral("lumapad.test.queue"));
        Pipe pipe;
        Log log;
        std::mutex gate;
        queue.watch(pipe.read, [&] {
            char c = 0;
            while (::read(pipe.read, &c, 1) == 1) {
                log.add(std::string("read ") + c);
            }
            return SerialQueue::Rearm{};
        });
        gate.lock();
        queue.async([&] {
            std::lock_guard held(gate);  // keeps the queue busy until the byte is written
            log.add("task");
        });
        pipe.send('a');
        queue.async([&] { log.add("queued after"); });
        gate.unlock();
        QCOMPARE(log.waitFor(3), (std::vector<std::string>{"task", "queued after", "read a"}));
        pipe.send('b');
        QCOMPARE(log.waitFor(4).back(), std::string("read b"));
        const std::thread::id queueThread = threadOf(queue);
        for (const std::thread::id& thread : log.threads()) {
            QCOMPARE(thread, queueThread);
        }
    }

    // A watch without a descriptor runs at the first deadline and again at each it returns,
    // until it returns none.
    void deadlinesRunTheHandlerUntilItReturnsNone() {
        SerialQueue queue(QStringLiteral("lumapad.test.queue"));
        Log log;
        int runs = 0;
        queue.watch(
            -1,
            [&] {
                log.add("run");
                ++runs;
                return SerialQueue::Rearm{
                    false, runs < 3 ? SerialQueue::Deadline(SteadyClock::now()) : std::nullopt};
            },
            SteadyClock::now());
        QCOMPARE(log.waitFor(3).size(), std::size_t(3));
        queue.waitUntilIdle();
        QCOMPARE(runs, 3);
    }

    // Once unwatch() returns the handler is not running and is gone with what it holds, whether
    // it was waiting or in the middle of a run on the queue.
    void unwatchWaitsForARunningHandlerAndDropsIt() {
        SerialQueue queue(QStringLiteral("lumapad.test.queue"));
        Pipe pipe;
        auto held = std::make_shared<int>(0);
        std::atomic<bool> open = false;
        std::atomic<bool> inHandler = false;
        std::atomic<bool> finished = false;
        const int id = queue.watch(pipe.read, [&, held] {
            inHandler = true;
            while (!open) {
                std::this_thread::yield();
            }
            finished = true;
            return SerialQueue::Rearm{false, std::nullopt};
        });
        pipe.send('x');
        const auto deadline = SteadyClock::now() + hangGuard;
        while (!inHandler && SteadyClock::now() < deadline) {
            std::this_thread::yield();
        }
        QVERIFY(inHandler);
        std::thread releaser([&] { open = true; });
        queue.unwatch(id);
        QVERIFY(finished);
        QCOMPARE(held.use_count(), 1);
        releaser.join();

        const int waiting = queue.watch(pipe.read, [held] { return SerialQueue::Rearm{}; });
        queue.unwatch(waiting);
        QCOMPARE(held.use_count(), 1);
    }
};

QTEST_GUILESS_MAIN(SerialQueueTest)
#include "tst_serial_queue.moc"
