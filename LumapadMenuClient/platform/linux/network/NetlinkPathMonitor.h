#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "ports/Platform.h"

namespace lumapad {

class SerialQueue;

// Watches the kernel's routing state over rtnetlink and reports the path a public address would
// take. The event socket is read on the queue the updates go to (a SerialQueue waits on it
// between tasks), so watching the network costs no thread of its own. Kernel events arriving within
// a short burst give one update, and only a change of the path (reachability, the interfaces in use
// and their kinds, the gateway) gives one.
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
    // `queue` must outlive cancel() (or the monitor). The socket is read on it when it is a
    // SerialQueue (the desktop's queues are); any other queue gets one "unobservable" update.
    void start(WorkQueue& queue) override;
    // Stops reading and closes the sockets; once it returns no update is delivered.
    void cancel() override;

  private:
    struct Delivery;
    struct Reader;

    const QString sysfsNetRoot_;
    const std::chrono::milliseconds quietPeriod_;
    std::shared_ptr<Delivery> delivery_;
    std::mutex lifecycle_;
    SerialQueue* queue_ = nullptr;
    int watch_ = 0;
    bool started_ = false;
};

}  // namespace lumapad
