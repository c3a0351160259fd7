#pragma once

// Keep-awake holds.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumapad {

// What a keep-awake hold keeps from happening while the session is idle.
enum class HoldKind {
    displaySleep,  // the screen blanking (and locking) itself
    idleSleep,     // the computer suspending itself
};

// Where a hold that was created stands: an id is no promise that the machine is held awake
// where a service has to grant it.
enum class PowerHoldStanding {
    granted,    // in place now
    asking,     // a service has been asked and not answered yet
    noService,  // no service that grants such a hold is there (asked again when one comes)
    refused,    // the services there refused it or did not answer (asked again later)
};

class PowerHolds {
  public:
    virtual ~PowerHolds() = default;
    // A new hold of `kind`, under `name` where the desktop lists what keeps it awake: its id (never
    // 0), or none when the hold cannot be taken. Returns at once, even when the service is slow
    // or hangs: an adapter that has to ask a service may hand out the id first and take the hold
    // when the service answers.
    virtual std::optional<std::uint32_t> create(HoldKind kind, const QString& name) = 0;
    virtual void release(std::uint32_t id) = 0;
    // The standing of a hold this object created and has not released (noService for any other
    // id).
    virtual PowerHoldStanding standing(std::uint32_t id) const = 0;
    // `changed` runs on the main queue, later, when the standing of a hold may have changed: once
    // for any number of changes in one turn of the loop, never from inside create() or release().
    virtual void setStandingHandler(std::function<void()> changed) = 0;
};

}  // namespace lumapad
