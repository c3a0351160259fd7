#pragma once

#include <QCoreApplication>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "base/Guarded.h"
#include "config/BackendJobs.h"
#include "config/Settings.h"
#include "control/KeepAwake.h"
#include "feedback/Notices.h"
#include "monitor/StatusMonitor.h"
#include "ports/PathMonitor.h"
#include "ports/Platform.h"

namespace lumapad {

// Bringing the backend up and taking it down: the reconnect, the stop (also the synchronous one
// at the end), automatic connection, and the reaction to a change of network. Main thread only,
// except the path monitor's handler, which runs on monitorQueue.
class ConnectionControl {
  public:
    struct Services {
        BackendJobs& jobs;
        CommandRunner& runner;
        const SystemInfo& system;
        UserJobManager userJobManager;
        std::unique_ptr<PathMonitor> pathMonitor;
        std::unique_ptr<WorkQueue> monitorQueue;
    };
    // The lamp in the button and the menu, drawn by the owner.
    using ShowLamp = std::function<void(const QString& statusText, ConnectionLampState state)>;

    ConnectionControl(Services services, Settings& settings, Notices& notices, KeepAwake& keepAwake,
                      StatusMonitor& monitor, ShowLamp showLamp);
    ~ConnectionControl();
    ConnectionControl(const ConnectionControl&) = delete;
    ConnectionControl& operator=(const ConnectionControl&) = delete;

    void reconnectServices(bool showWindow,
                           const QString& title = QCoreApplication::translate("Reconnect",
                                                                              "刷新連線"),
                           const std::optional<QString>& extraContent = std::nullopt);
    void refreshNow();
    void stopConnection();
    void toggleAutoConnect();

    void startMonitoringNetwork();
    // Waits for an update that is running; none comes afterwards.
    void stopMonitoringNetwork() { pathMonitor->cancel(); }

    QString backendServiceStopCommand() const;
    void stopBackendServicesSynchronously();

    const std::unique_ptr<PathMonitor> pathMonitor;
    const std::unique_ptr<WorkQueue> monitorQueue;
    // Replaced by the path monitor's handler on monitorQueue under its lock; the menu reads it.
    Guarded<QString> lastPathDescription;

  private:
    BackendJobs& jobs_;
    CommandRunner& runner_;
    const SystemInfo& system_;
    const UserJobManager userJobManager_;
    Settings& settings_;
    Notices& notices_;
    KeepAwake& keepAwake_;
    StatusMonitor& monitor_;
    ShowLamp showLamp_;
    // Held by the path monitor's handler while it runs: a monitor may still deliver an update
    // after this object has gone, and that update must find nothing. Declared last, so it goes
    // first.
    const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace lumapad
