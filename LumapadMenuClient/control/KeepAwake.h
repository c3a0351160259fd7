#pragma once

#include <cstdint>

#include "config/Settings.h"
#include "ports/PowerHolds.h"

namespace lumapad {

// Keeps the machine and its display awake while automatic connection and keep-awake are both
// on: two holds, taken together and given back together. Main thread only.
class KeepAwake {
  public:
    KeepAwake(PowerHolds& holds, const Settings& settings) : holds_(holds), settings_(settings) {}

    // Takes both holds (nothing when they are held already, or when either is refused).
    void ensure();
    // Gives both back.
    void release();
    // Holds them when both switches are on, else gives them back.
    void syncWithSettings();

    bool active() const { return active_; }
    std::uint32_t displayHoldID() const { return displayHoldID_; }
    std::uint32_t systemHoldID() const { return systemHoldID_; }

  private:
    PowerHolds& holds_;
    const Settings& settings_;
    std::uint32_t displayHoldID_ = 0;
    std::uint32_t systemHoldID_ = 0;
    bool active_ = false;
};

}  // namespace lumapad
