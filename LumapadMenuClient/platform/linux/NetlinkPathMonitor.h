#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ports/Platform.h"

namespace lumapad {

// Watches the kernel's routing state over rtnetlink on a thread of its own and reports the
// path a public address would take. Kernel events arriving within a short burst give one
// update, and only a change of the path (reachability, the interfaces in use and their kinds,
// the gateway) gives one.
class NetlinkPathMonitor final : public PathMonitor {
  public:
    // A cable plug or a Wi-Fi roam arrives as a burst of link, address and route events.
    static constexpr std::chrono::milliseconds defaultQuietPeriod{200};

    // `sysfsNetRoot`: where interface kinds are read (the /sys/class/net layout).
    // `quietPeriod`: how long the kernel must stay quiet before a burst of events is read as
    // one change; a burst is read at the latest after five times that.
    explicit NetlinkPathMonitor(QString sysfsNetRoot = QStringLiteral("/sys/class/net"),
                                std::chrono::milliseconds quietPeriod = defaultQuietPeriod);
    ~NetlinkPathMonitor() override;

    NetlinkPathMonitor(const NetlinkPathMonitor&) = delete;
    NetlinkPathMonitor& operator=(const NetlinkPathMonitor&) = delete;

    void setUpdateHandler(std::function<void(const NetworkPath&)> handler) override;
    // `queue` must outlive cancel() (or the monitor).
    void start(WorkQueue& queue) override;
    // Stops the thread and closes the sockets; once it returns no update is delivered.
    void cancel() override;

  private:
    struct Delivery;
    void run(WorkQueue& queue);
    void deliver(WorkQueue& queue, const NetworkPath& path);

    const QString sysfsNetRoot_;
    const std::chrono::milliseconds quietPeriod_;
    std::shared_ptr<Delivery> delivery_;
    std::mutex lifecycle_;
    std::thread thread_;
    int wakeFd_ = -1;
    bool started_ = false;
};

}  // namespace lumapad
