#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcessEnvironment>
#include <functional>
#include <memory>

#include "platform/linux/dbus/BusNameOwner.h"
#include "platform/qt/ColorScheme.h"

namespace lumapad {

class PortalSignals;

// The desktop's colour scheme, followed for the whole run: the desktop portal's
// org.freedesktop.appearance color-scheme (org.freedesktop.portal.Settings ReadOne, or Read on
// portals older than ReadOne, and its SettingChanged signal) where a portal answers with a
// preference; else the GTK theme (GTK_THEME, or GNOME's gsettings keys color-scheme and
// gtk-theme, read once with gsettings). Every answer and signal is a peer's input: taken only
// with its own signature and value type, a signal only from the portal's current owner, and a
// setting told again changes nothing. No call blocks the main thread.
class DesktopColorScheme {
  public:
    using Changed = std::function<void(ColorScheme)>;

    DesktopColorScheme(Changed changed, QDBusConnection bus = QDBusConnection::sessionBus(),
                       QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~DesktopColorScheme();

    // Asks; `changed` runs (on the main thread) with the first answer and at every change.
    void start();

    static constexpr int kAnswerTimeoutMs = 3000;

  private:
    void readPortal(const QString& method);
    void portalAnswered(const QDBusMessage& reply, const QString& method);
    void settingChanged(const QDBusMessage& message);
    void readGtkSettings();
    void decide();

    Changed changed_;
    QDBusConnection bus_;
    QProcessEnvironment environment_;
    BusNameOwner portalOwner_;
    ColorSchemeSettings settings_;
    bool portalDone_ = false;
    bool gtkDone_ = false;
    std::optional<ColorScheme> told_;
    QObject context_;  // owns the pending calls and processes; its destruction drops them
    std::unique_ptr<PortalSignals> signals_;
};

}  // namespace lumapad
