#pragma once

// Desktop notifications.

#include <QString>

namespace lumapad {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Fire and forget; the answer is not awaited.
    virtual void requestPermission() = 0;
    // Immediate, never blocks, never reports failure. Each identifier is a new notification.
    virtual void post(const QString& identifier, const QString& title, const QString& body) = 0;
};

}  // namespace lumapad
