#pragma once

#include <QTemporaryDir>
#include <memory>

#include "app/AppDelegate.h"
#include "fakes/FakePlatform.h"

namespace lumapad::testing {

// Command fragments that tell the program's commands apart.
inline const QString kStatusCommand = QStringLiteral("lumapad-mac-client status");
inline const QString kRefreshCommand = QStringLiteral("lumapad-mac-client refresh");
inline const QString kStopCommand = QStringLiteral("$LUMAPAD_BACKEND_STOP_SCRIPT");

// One delegate on the fake platform, with a repository folder (holding .venv/bin/activate) and
// a home folder of its own.
// The serial queues run on the test's thread, or on real threads when the test process is run
// with LUMAPAD_SCENARIO_THREADS=1 (the thread-sanitizer variant of the same scenarios).
class Scenario {
  public:
    Scenario();
    // Whether the serial queues run on real threads in this process.
    static bool threaded();
    ~Scenario();

    // Constructs the delegate (not started).
    AppDelegate& make();
    // Constructs and starts it, and lets everything that starts at once finish.
    AppDelegate& start();

    void runUntilIdle() { platform.runUntilIdle(); }
    void advance(double seconds) { platform.advance(seconds); }

    void answerStatus(bool ok, const QString& output, double seconds = 0);
    void answerRefresh(bool ok, const QString& output, double seconds = 0);
    void answerStop(bool ok, const QString& output, double seconds = 0);
    // The local service's reply to the live session request.
    void answerLiveSession(LocalServiceReply::Outcome outcome, const QByteArray& body = {});
    // How many live session requests the service got.
    int liveSessionRequests() const;
    void writeEnv(const QByteArray& content);

    RecordingStatusItem& item() const { return *platform.bar.item; }
    // The menu's status line (item 2) and connection command (item 17).
    QString statusLine() const;
    MenuItem connectionCommand() const;
    std::vector<AlertSpec>& alerts() { return platform.dialogsFake.alerts; }

    FakePlatform platform;
    QTemporaryDir repo;
    QTemporaryDir home;
    std::shared_ptr<AppDelegate> delegate;
};

}  // namespace lumapad::testing
