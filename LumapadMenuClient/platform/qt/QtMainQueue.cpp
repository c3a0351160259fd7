#include "platform/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>

namespace lumapad {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Seconds as a timer interval: negative or not a number is now, and QTimer takes at most
// INT_MAX milliseconds (24 days).
std::chrono::milliseconds toMilliseconds(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::milliseconds(0);
    }
    const double ms = std::ceil(seconds * 1000.0);
    const double limit = std::numeric_limits<int>::max();
    return std::chrono::milliseconds(static_cast<long long>(std::min(ms, limit)));
}

bool onThreadOf(const QObject* object) {
    return QThread::currentThread() == object->thread();
}

// What a repeating timer's QTimer and its owner share: the timer may outlive the owner by a
// queued delete when the last reference goes on another thread.
struct TickState {
    std::atomic<bool> valid{true};
    bool ticking = false;  // main thread only
    Task tick;
};

class QtRepeatingTimer final : public RepeatingTimer {
  public:
    // On the main thread: the QTimer belongs to the thread that makes it.
    QtRepeatingTimer(double interval, Task tick)
        : state_(std::make_shared<TickState>()), timer_(new QTimer) {
        state_->tick = std::move(tick);
        timer_->setTimerType(Qt::CoarseTimer);
        timer_->setInterval(std::max(toMilliseconds(interval), std::chrono::milliseconds(1)));
        QObject::connect(timer_, &QTimer::timeout, timer_, [state = state_] {
            // A tick queued before invalidate() must not run after it.
            if (state->valid.load()) {
                state->ticking = true;
                state->tick();
                state->ticking = false;
            }
        });
        timer_->start();
    }

    ~QtRepeatingTimer() override {
        state_->valid.store(false);
        // Deleting the QTimer inside its own timeout (a tick that drops the last reference)
        // or from another thread is not allowed; it then goes from the main loop.
        if (onThreadOf(timer_) && !state_->ticking) {
            delete timer_;
        } else {
            QMetaObject::invokeMethod(timer_, &QTimer::stop, Qt::QueuedConnection);
            timer_->deleteLater();
        }
    }

    void invalidate() override {
        state_->valid.store(false);
        if (onThreadOf(timer_)) {
            timer_->stop();
        } else {
            QMetaObject::invokeMethod(timer_, &QTimer::stop, Qt::QueuedConnection);
        }
    }

    bool isValid() const override { return state_->valid.load(); }

  private:
    std::shared_ptr<TickState> state_;
    QTimer* timer_;
};

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {
    Q_ASSERT(QCoreApplication::instance());
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
}

QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::async(Task task) {
    QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(double seconds, Task task) {
    const SteadyClock::time_point due = SteadyClock::now() + toMilliseconds(seconds);
    QObject* context = context_.get();
    // A QTimer belongs to the thread that starts it, so a call from another thread first
    // hops to the main thread; the time spent hopping counts towards the delay.
    auto start = [context, due, task = std::move(task)] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - SteadyClock::now());
        QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), context, task);
    };
    if (onThreadOf(context)) {
        start();
    } else {
        async(std::move(start));
    }
}

std::shared_ptr<RepeatingTimer> QtMainQueue::scheduleRepeatingTimer(double interval, Task tick) {
    return std::make_shared<QtRepeatingTimer>(interval, std::move(tick));
}

void QtMainQueue::terminate() {
    // exit() rather than quit(): QGuiApplication's quit() first asks every window to close and
    // gives up when one refuses, and a QMessageBox without an escape button refuses.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

double QtMainQueue::now() const {
    return std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count();
}

}  // namespace lumapad
