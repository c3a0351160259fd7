#pragma once

#include <QHash>
#include <QTimer>
#include <functional>

#include "platform/linux/dbus/ExportedDBusObject.h"
#include "platform/linux/tray/dbusmenu/DBusMenuLayout.h"
#include "ports/Menu.h"

namespace lumapad {

// The status menu as a com.canonical.dbusmenu object, drawn by the tray host. It is made from
// the Menu value itself (no QMenu behind it), with ids by identity (DBusMenuLayout). Menus set
// within one turn of the event loop go out together: ItemsPropertiesUpdated for the entries
// whose texts and states changed (so a menu the host shows open changes in place), then
// LayoutUpdated with a new revision when the shape changed too; every call is answered with
// the menu as last set.
// Calls that name ids take at most kMaxIds of them; the work of any call is bounded by the
// menu's size and that bound, never by what a peer sends beyond it.
class DBusMenuExporter final : public ExportedDBusObject {
  public:
    // More ids than the status menu will ever have (about 30), and few enough that reading them
    // costs nothing.
    static constexpr int kMaxIds = 4096;

    // `availableHeight`: the height the menu may take in the host's logical pixels (0: any),
    // asked on every rebuild.
    DBusMenuExporter(std::function<void(MenuAction)> onAction,
                     std::function<int()> availableHeight);

    void setMenu(const Menu& menu);
    // How the host reads labels, and how it draws the menu that folds to the available height.
    void setHostRules(MenuLabelRule labels, const MenuMetrics& metrics);
    // The available height may have changed (a screen, its work area, the host's scale).
    void refit();
    // The tree as the host gets it now, pending changes applied.
    const DBusMenuNode& tree();

  private:
    // Static: it runs in the base's initializer, before any member of `self` exists, so it only
    // keeps the pointer in the handlers, which run once the object is on a bus.
    static DBusInterface declaration(DBusMenuExporter* self);
    void changed();
    // Builds the tree from the menu last set and tells the host, when anything is pending.
    void flush();
    void clicked(int id);
    const DBusMenuNode* node(int id) const;

    QDBusMessage getLayout(const QDBusMessage& call);
    QDBusMessage getGroupProperties(const QDBusMessage& call);
    QDBusMessage getProperty(const QDBusMessage& call);
    QDBusMessage itemEvent(const QDBusMessage& call);
    QDBusMessage itemEventGroup(const QDBusMessage& call);
    QDBusMessage aboutToShow(const QDBusMessage& call);
    QDBusMessage aboutToShowGroup(const QDBusMessage& call);

    std::function<void(MenuAction)> onAction_;
    std::function<int()> availableHeight_;
    Menu menu_;
    MenuLabelRule labels_ = MenuLabelRule::mnemonicUnderscore;
    MenuMetrics metrics_;
    bool pending_ = false;
    QTimer flushTimer_;
    DBusMenuNode tree_;
    QHash<int, const DBusMenuNode*> nodes_;  // into tree_
    QHash<int, MenuAction> actions_;         // what a click on an enabled entry runs
    uint revision_ = 1;
};

}  // namespace lumapad
