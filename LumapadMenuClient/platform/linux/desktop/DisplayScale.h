#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <functional>
#include <memory>

namespace lumapad {

class DisplayConfigSignals;

// The scale the desktop's compositor draws at, as its display configuration service says
// (org.gnome.Mutter.DisplayConfig: GNOME Shell on X11 and Wayland, gnome-flashback). GNOME Shell
// on X11 scales its own drawing, its menus included, while an X11 program sees the screen in
// device pixels and knows of the scale only through Xft.dpi, which nothing may have set. Asked
// without blocking when the service appears and again when it says the monitors changed (one
// question at a time: a burst of signals makes at most one more); `changed` runs when the
// answer differs from the one before.
class DisplayScale {
  public:
    DisplayScale(QDBusConnection bus, std::function<void()> changed);
    ~DisplayScale();

    // The primary logical monitor's scale, else the largest; 0 while no service has answered.
    double scale() const { return scale_; }

  private:
    void ask();
    void answered(const QDBusMessage& reply);
    void set(double scale);

    QDBusConnection bus_;
    std::function<void()> changed_;
    QObject context_;  // owns the pending call; its destruction drops a late answer
    QDBusServiceWatcher watcher_;
    std::unique_ptr<DisplayConfigSignals> signals_;
    bool asking_ = false;
    bool askAgain_ = false;
    double scale_ = 0;
};

// The scale GetCurrentState's answer gives the primary logical monitor (else the largest of at
// most the first 64), or 0 for an answer of any other signature or without a scale in 1..8.
double displayConfigScale(const QDBusMessage& reply);

}  // namespace lumapad
