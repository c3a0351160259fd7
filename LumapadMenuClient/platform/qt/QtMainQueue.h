#pragma once

#include <QObject>
#include <memory>

#include "ports/Platform.h"

namespace lumapad {

// The main queue on Qt's event loop: queued invocations on an object of the main thread and
// QTimers. Qt's nested loops (QMenu::exec, QDialog::exec, QMessageBox::exec) deliver posted
// calls and timer events too, so tasks and ticks keep coming while a menu or modal window is
// open. Make it on the main thread, after the QApplication.
class QtMainQueue final : public MainQueue, public Clock {
  public:
    QtMainQueue();
    ~QtMainQueue() override;

    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void async(Task task) override;
    void asyncAfter(double seconds, Task task) override;
    std::shared_ptr<RepeatingTimer> scheduleRepeatingTimer(double interval, Task tick) override;
    // Leaves the event loop (all nested loops too) from the next turn of the loop, so exec()
    // returns and QCoreApplication::aboutToQuit runs the termination sequence.
    void terminate() override;

    double now() const override;

  private:
    // Lives in the main thread; queued calls and single-shot timers are delivered through it,
    // and those still pending are dropped with it.
    std::unique_ptr<QObject> context_;
};

}  // namespace lumapad
