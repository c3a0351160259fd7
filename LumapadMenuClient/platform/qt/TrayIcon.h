#pragma once

#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>

namespace lumapad {

// An icon in a tray that the program draws itself (the X11 system tray), as the tray item uses
// it: a picture, a tool tip, the clicks, and where it is on the screen.
class TrayIcon {
  public:
    enum class Click { left, right, other };

    virtual ~TrayIcon() = default;

    virtual void setIcon(const QIcon& icon) = 0;
    virtual QIcon icon() const = 0;
    // Plain text, shown as it is.
    virtual void setToolTip(const QString& text) = 0;
    virtual QString toolTip() const = 0;
    // Docks the icon in the tray, now or as soon as a tray appears; hide() takes it out.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // A tray is there to show the icon.
    virtual bool isTrayPresent() const = 0;
    // The icon's box on the screen, in logical pixels; invalid while it is not docked.
    virtual QRect geometry() const = 0;
    // A short message beside the icon (for a desktop without a notification server). False
    // when the icon is not in a tray.
    virtual bool showMessage(const QString& title, const QString& body) = 0;

    // Runs for each press of a mouse button on the icon.
    std::function<void(Click)> clicked;
};

}  // namespace lumapad
