#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <functional>
#include <optional>

#include "platform/linux/DBusMenuLayout.h"
#include "ports/Menu.h"

#include "platform/linux/ExportedDBusObject.h"

namespace lumapad {

// The status menu as a com.canonical.dbusmenu object, drawn by the tray host. It is made from
// the Menu value itself (no QMenu behind it): item ids stay the same from one menu to the next
// while the item count does, a change of text, state or shortcut goes out as
// ItemsPropertiesUpdated (a menu the host shows open changes in place) and a change of shape as
// LayoutUpdated with a new revision.
class DBusMenuExporter final : public ExportedDBusObject {
  public:
    // `availableHeight`: the screen height the menu may take, asked on every rebuild when the
    // host is GNOME Shell.
    DBusMenuExporter(std::function<void(MenuAction)> onAction,
                     std::function<int()> availableHeight);
    // Off the bus before the members the bus thread may still read go.
    ~DBusMenuExporter() override { detach(); }

    void setMenu(const Menu& menu);
    void setHost(MenuHost host);
    MenuHost host() const { return host_; }
    const DBusMenuNode& tree() const { return tree_; }

  private:
    void rebuild();
    void clicked(int id);
    QVariant property(const QString& name) const override;
    bool handleCall(const QString& member, const QVariantList& args, const QDBusMessage& message,
                    const QDBusConnection& connection) override;

    std::function<void(MenuAction)> onAction_;
    std::function<int()> availableHeight_;
    Menu menu_;
    MenuHost host_ = MenuHost::mnemonicUnderscore;
    DBusMenuNode tree_;
    uint revision_ = 1;
};

}  // namespace lumapad
