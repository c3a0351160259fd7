// The main queue on Qt's loop: tasks from any thread, delayed tasks, a repeating timer that
// keeps ticking under menus and modal windows, and termination through aboutToQuit.

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "platform/qt/QtMainQueue.h"

using namespace lumapad;

// Drives a QtMainQueue on the running Qt event loop and checks where, when and in what order its
// tasks and timer ticks run. The tests post lambdas that write to locals by reference, then spin
// the loop with QTRY macros, a window's exec() or QApplication::exec() until those locals change.
// Posted work needs that loop, so a test that merely sleeps would see nothing happen. Qt Test runs
// the slots in declaration order and takes the rows from the paired _data slots.
class QtMainQueueTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void tasksFromAnyThreadRunOnTheMainThreadInOrder();
    void delayedTaskComesAfterTasksQueuedMeanwhile_data();
    void delayedTaskComesAfterTasksQueuedMeanwhile();
    void timerTicksWhileAWindowRunsItsOwnLoop_data();
    void timerTicksWhileAWindowRunsItsOwnLoop();
    void stoppedTimerNeverTicksAgain_data();
    void stoppedTimerNeverTicksAgain();
    void clockMovesForward();
    // Last: it ends the application's loop.
    void terminateLeavesTheLoopThroughAboutToQuit();
};

void QtMainQueueTest::tasksFromAnyThreadRunOnTheMainThreadInOrder() {
    QtMainQueue queue;
    std::vector<int> order;
    bool offMain = false;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            queue.async([&, i] {
                offMain |= QThread::currentThread() != qApp->thread();
                order.push_back(i);
            });
        }
    });
    worker.join();
    // The worker has been joined before the loop spins, so all 200 tasks are already posted and
    // this wait runs them. order needs no lock as long as they stay on this thread, which offMain
    // records.
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(200), 10000);
    QVERIFY(!offMain);
    for (int i = 0; i < 200; ++i) {
        QCOMPARE(order[std::size_t(i)], i);
    }
}

void QtMainQueueTest::delayedTaskComesAfterTasksQueuedMeanwhile_data() {
    QTest::addColumn<bool>("fromWorker");
    QTest::newRow("main thread") << false;
    QTest::newRow("worker thread") << true;
}

void QtMainQueueTest::delayedTaskComesAfterTasksQueuedMeanwhile() {
    QFETCH(bool, fromWorker);
    QtMainQueue queue;
    QStringList ran;
    bool offMain = false;
    auto schedule = [&] {
        // The delayed task is posted first and the plain one second, so a queue that ignored the
        // delay would give later, now instead of now, later.
        queue.asyncAfter(0.2, [&] {
            offMain |= QThread::currentThread() != qApp->thread();
            ran << QStringLiteral("later");
        });
        queue.async([&] { ran << QStringLiteral("now"); });
    };
    if (fromWorker) {
        std::thread(schedule).join();
    } else {
        schedule();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 2, 10000);
    QCOMPARE(ran, (QStringList{QStringLiteral("now"), QStringLiteral("later")}));
    QVERIFY(!offMain);
}

// Each row opens a window that runs its own loop and blocks the test until the timer closes it.
void QtMainQueueTest::timerTicksWhileAWindowRunsItsOwnLoop_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("menu exec") << "menu";
    QTest::newRow("message box exec") << "messageBox";
    QTest::newRow("dialog exec") << "dialog";
}

void QtMainQueueTest::timerTicksWhileAWindowRunsItsOwnLoop() {
    QFETCH(QString, window);
    QtMainQueue queue;
    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    QMessageBox box;
    box.setText(QStringLiteral("open"));
    // As the single button this is also the escape button for QMessageBox, so close() is accepted.
    box.addButton(QStringLiteral("好"), QMessageBox::ActionRole);
    QDialog dialog;

    // A QMenu is a popup and not a modal widget, so it needs its own lookup. The result is null
    // until the window is up, which keeps earlier ticks out of the count.
    auto open = [&]() -> QWidget* {
        if (window == QLatin1String("menu")) {
            return QApplication::activePopupWidget();
        }
        return QApplication::activeModalWidget();
    };
    int ticksWhileOpen = 0;
    std::atomic<bool> taskRanWhileOpen = false;
    std::thread worker;
    auto timer = queue.scheduleRepeatingTimer(0.01, [&] {
        QWidget* shown = open();
        if (!shown) {
            return;
        }
        // Assigning to a std::thread that is still joinable ends the program, so the thread is
        // started on the first counted tick and not again.
        if (++ticksWhileOpen == 1) {
            // A result posted by the worker queue meanwhile is delivered too.
            worker =
                std::thread([&] { queue.async([&] { taskRanWhileOpen = open() != nullptr; }); });
        }
        if (ticksWhileOpen >= 3 && taskRanWhileOpen) {
            shown->close();
        }
    });

    if (window == QLatin1String("menu")) {
        menu.exec(QPoint(20, 20));
    } else if (window == QLatin1String("messageBox")) {
        box.exec();
    } else {
        dialog.exec();
    }
    // The window closes no earlier than the third counted tick, so the thread from the first tick
    // exists and can be joined.
    worker.join();
    QVERIFY(ticksWhileOpen >= 3);
    QVERIFY(taskRanWhileOpen);
    timer->invalidate();
}

void QtMainQueueTest::stoppedTimerNeverTicksAgain_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("invalidate in its tick") << "tick";
    QTest::newRow("invalidate from a worker") << "worker";
    QTest::newRow("last reference dropped") << "release";
    QTest::newRow("last reference dropped in its tick") << "releaseInTick";
}

void QtMainQueueTest::stoppedTimerNeverTicksAgain() {
    QFETCH(QString, how);
    QtMainQueue queue;
    int ticks = 0;
    std::shared_ptr<RepeatingTimer> timer;
    timer = queue.scheduleRepeatingTimer(0.01, [&] {
        if (++ticks != 3) {
            return;
        }
        if (how == QLatin1String("tick")) {
            timer->invalidate();
        } else if (how == QLatin1String("worker")) {
            // The tick blocks until the worker is done, so invalidate() must not wait for the main
            // thread in turn.
            std::thread([&] { timer->invalidate(); }).join();
        } else if (how == QLatin1String("release")) {
            queue.async([&] { timer.reset(); });
        } else {
            // Drops the test's reference while the callback is still executing, so the timer's own
            // state has to last until it returns.
            timer.reset();
        }
    });
    QVERIFY(timer->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
    if (timer) {
        QVERIFY(!timer->isValid());
    }
    // Long enough for many more ticks had it kept running.
    bool waited = false;
    queue.asyncAfter(0.2, [&] { waited = true; });
    QTRY_VERIFY_WITH_TIMEOUT(waited, 10000);
    // At 0.01 s a tick, the 0.2 s wait would have added about twenty, giving some 23 instead of 3.
    QCOMPARE(ticks, 3);
}

void QtMainQueueTest::clockMovesForward() {
    QtMainQueue queue;
    const double start = queue.now();
    bool later = false;
    queue.asyncAfter(0.05, [&] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, 10000);
    QVERIFY(queue.now() > start);
}

void QtMainQueueTest::terminateLeavesTheLoopThroughAboutToQuit() {
    QtMainQueue queue;
    bool aboutToQuit = false;
    bool boxReturned = false;
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { aboutToQuit = true; });
    // A window is open and cannot be closed otherwise (two buttons, no escape button):
    // QCoreApplication::quit() would ask it to close and give up.
    queue.async([&] {
        QMessageBox box;
        box.setText(QStringLiteral("結束？"));
        box.addButton(QStringLiteral("好"), QMessageBox::ActionRole);
        box.addButton(QStringLiteral("取消"), QMessageBox::ActionRole);
        // Scheduled before exec(), which blocks this task; the nested loop of the box has to
        // deliver the call.
        queue.asyncAfter(0.05, [&] { queue.terminate(); });
        box.exec();
        boxReturned = true;
    });
    // Hang guard only: ends the loop with another code should termination not work.
    QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(99); });
    const int code = QApplication::exec();
    // 0 comes from the termination, 99 from the guard. boxReturned then shows that the nested loop
    // was unwound as well as the outer one.
    QCOMPARE(code, 0);
    QVERIFY(boxReturned);
    QVERIFY(aboutToQuit);
}

QTEST_MAIN(QtMainQueueTest)
#include "tst_qtmainqueue.moc"
