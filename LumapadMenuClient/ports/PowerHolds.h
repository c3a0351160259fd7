#pragma once

// Keep-awake holds.

#include <QString>
#include <cstdint>

namespace lumapad {

// Holds against idle sleep. Types: "NoDisplaySleepAssertion", "PreventUserIdleSystemSleep".
struct PowerHoldResult {
    int status = -1;  // 0 for success
    std::uint32_t id = 0;
};

class PowerHolds {
  public:
    virtual ~PowerHolds() = default;
    // Bounded in time even when the service is slow.
    virtual PowerHoldResult create(const QString& type, int level, const QString& name) = 0;
    virtual void release(std::uint32_t id) = 0;
};

}  // namespace lumapad
