/* What GNOME Shell draws in the menus of the AppIndicator extension's icons, read from the
 * shell's own menu objects. The rows' boxes are in screen coordinates, so a test clicks a row
 * where the shell shows it. Gio, St, Main and PopupMenu come from the module around it
 * (extension-43.js or extension-45.js). */

const NAME = 'org.lumapad.test.MenuProbe';
const PATH = '/org/lumapad/test/MenuProbe';
const INTERFACE = `<node>
  <interface name="${NAME}">
    <method name="Menus"><arg type="s" name="json" direction="out"/></method>
  </interface>
</node>`;

function box(actor) {
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    return [x, y, width, height].map(Math.round);
}

function kind(item) {
    if (item instanceof PopupMenu.PopupSeparatorMenuItem)
        return 'separator';
    return item instanceof PopupMenu.PopupSubMenuMenuItem ? 'submenu' : 'item';
}

// Each row of `menu`: its text, whether the shell shows it now (mapped: on the stage, every
// parent shown), greyed or not, with a check mark or not, cut short with an ellipsis or not,
// and a submenu's own rows.
function rows(menu) {
    return menu._getMenuItems().map(item => {
        const label = item.label instanceof St.Label ? item.label : null;
        const row = {
            kind: kind(item),
            label: label ? label.get_text() : '',
            drawn: item.mapped,
            sensitive: item.getSensitive(),
            checked: item._ornament === PopupMenu.Ornament.CHECK,
            ellipsized: label ? label.clutter_text.get_layout().is_ellipsized() : false,
            box: box(item),
        };
        if (item.menu) {
            row.open = item.menu.isOpen;
            row.rows = rows(item.menu);
        }
        return row;
    });
}

class Probe {
    Menus() {
        const menus = [];
        for (const [key, button] of Object.entries(Main.panel.statusArea)) {
            if (!key.startsWith('appindicator-') || !button || !button.menu)
                continue;
            menus.push({
                key,
                bus: button._indicator ? button._indicator.busName : '',
                button: box(button),
                drawn: button.mapped,
                open: button.menu.isOpen,
                rows: rows(button.menu),
            });
        }
        return JSON.stringify(menus);
    }
}

// Exports the probe on the shell's session bus connection under NAME; returns what ends it.
function exportProbe() {
    const exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, new Probe());
    exported.export(Gio.DBus.session, PATH);
    const owner = Gio.bus_own_name_on_connection(Gio.DBus.session, NAME,
        Gio.BusNameOwnerFlags.NONE, null, null);
    return () => {
        Gio.bus_unown_name(owner);
        exported.unexport();
    };
}
