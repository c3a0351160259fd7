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
    // Returns at once, even when the service is slow or hangs: an adapter that has to ask a
    // service may hand out the id first and take the hold when the service answers.
    virtual PowerHoldResult create(const QString& type, int level, const QString& name) = 0;
    virtual void release(std::uint32_t id) = 0;
};

}  // namespace lumapad
