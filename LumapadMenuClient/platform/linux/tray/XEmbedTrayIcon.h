#pragma once

#include <QAbstractNativeEventFilter>
#include <memory>

#include "platform/qt/TrayBalloon.h"
#include "platform/qt/TrayIcon.h"

struct xcb_connection_t;

namespace lumapad {

class XEmbedIconWindow;

// The icon on the X11 system tray (the freedesktop system tray protocol, over XEmbed), made by
// the program itself on Qt's X connection.
//
// Not QSystemTrayIcon: the first one made in a process has Qt's platform theme decide, once
// and for good, whether tray icons go over D-Bus, and it asks the session bus. Qt 6.4 reads
// the watcher's IsStatusNotifierHostRegistered through a QDBusInterface, whose introspection
// and property read are blocking calls to the watcher: a watcher that does not answer (a hung
// panel, any process of the user that owns the name) freezes the main thread for 25 s. Qt 6.8
// only asks the bus whether the watcher's name has an owner, and then puts every icon on the
// D-Bus tray, also where the watcher has no host to show it. Here the bus is never asked, and
// whether the icon goes to this tray is TrayRegistration's to say.
//
// The icon window asks the tray manager (the owner of _NET_SYSTEM_TRAY_S<screen>) to dock it,
// with the tray's own visual when it names one with an alpha channel; otherwise the window
// takes its parent's background and draws the picture over it. A tray that goes (its manager
// window destroyed) takes the icon with it; a tray that comes (the MANAGER message on the root
// window) gets it docked again.
class XEmbedTrayIcon final : public TrayIcon, private QAbstractNativeEventFilter {
  public:
    XEmbedTrayIcon();
    ~XEmbedTrayIcon() override;

    void setIcon(const QIcon& icon) override;
    QIcon icon() const override { return icon_; }
    void setToolTip(const QString& text) override;
    QString toolTip() const override { return toolTip_; }
    void show() override;
    void hide() override;
    bool isShown() const override { return shown_; }
    bool isTrayPresent() const override;
    QRect geometry() const override;
    bool showMessage(const QString& title, const QString& body) override;

    // The icon's X window while it exists (docked, or asked to be), else 0.
    quint32 windowId() const;

  private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    quint32 trayOwner() const;
    void followTray();
    void dock();
    void undock();
    // The depth of the visual the tray names for its icons; 0 when it names none.
    int trayVisualDepth(quint32* visual) const;

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint32 selection_ = 0;   // _NET_SYSTEM_TRAY_S<screen>
    quint32 opcode_ = 0;      // _NET_SYSTEM_TRAY_OPCODE
    quint32 manager_ = 0;     // MANAGER
    quint32 visualAtom_ = 0;  // _NET_SYSTEM_TRAY_VISUAL
    quint32 tray_ = 0;        // the manager's window we docked with, or follow
    bool shown_ = false;
    QIcon icon_;
    QString toolTip_;
    std::unique_ptr<XEmbedIconWindow> window_;
    std::unique_ptr<TrayBalloon> balloon_;
};

}  // namespace lumapad
