#pragma once

#include <QImage>
#include <QPoint>
#include <functional>
#include <vector>

#include "platform/linux/dbus/ExportedDBusObject.h"

namespace lumapad {

// The tool tip's text for a host that reads the tool tip's title as markup, as MATE's
// notification area and gnome-flashback's applet do (they join title and description into one
// markup text, where a bare "&" made the whole tool tip empty): "&", "<", ">" and both quotes
// as entities. KDE Plasma draws the title as plain text, entities as written.
QString toolTipMarkup(const QString& text);

// The org.kde.StatusNotifierItem object: the icon's bitmaps, its tool tip, and the path of its
// dbusmenu. `ItemIsMenu` is true, so hosts open that menu themselves on a left click; a host
// that still sends Activate or ContextMenu passes its coordinates and its bus name to
// `onActivate`, which says whether the item took the click (false: the call is answered with
// NotSupported, which KDE Plasma's host takes as "show the item's menu yourself").
class StatusNotifierItem final : public ExportedDBusObject {
  public:
    using Activation = std::function<bool(QPoint hostPosition, const QString& caller)>;

    StatusNotifierItem(QString id, QString title, QString menuPath, Activation onActivate);

    // Every bitmap is sent; hosts pick the size that fits their panel.
    void setPixmaps(const std::vector<QImage>& images);
    // Tells the host again that the icon changed, so that it fetches the bitmaps once more.
    void announceIcon() { sendSignal(QStringLiteral("NewIcon")); }
    void setToolTip(const QString& title);
    QString toolTip() const { return toolTip_; }
    // Whether the host reads the tool tip's title as markup (asked at every read of the
    // property; true unless told otherwise).
    void setTitleIsMarkup(std::function<bool()> titleIsMarkup) {
        titleIsMarkup_ = std::move(titleIsMarkup);
    }
    // The icon by name, for hosts that read only IconName (IconThemeFolder), and its folder;
    // empty when there is none. Hosts hear of the name with the next NewIcon, and of a new
    // folder at once (NewIconThemePath): MATE's panel and ayatana-indicator-application read
    // IconThemePath only when an item appears and from that signal.
    void setIconName(const QString& name, const QString& themePath);
    // IconAccessibleDesc and AttentionAccessibleDesc: what the icon shows, for assistive
    // technology.
    void setAccessibleDescription(const QString& text);

  private:
    // Static: it runs in the base's initializer, before any member of `self` exists, so it only
    // keeps the pointer in the handlers, which run once the object is on a bus.
    static DBusInterface declaration(StatusNotifierItem* self);
    QDBusMessage activated(const QDBusMessage& call);

    const QString id_;
    const QString title_;
    const QString menuPath_;
    Activation onActivate_;
    QVariant pixmaps_;  // a(iiay)
    QString toolTip_;
    std::function<bool()> titleIsMarkup_;
    QString iconName_;
    QString iconThemePath_;
    QString accessibleDescription_;
};

}  // namespace lumapad
