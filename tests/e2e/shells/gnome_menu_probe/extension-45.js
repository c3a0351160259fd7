/* For the tests only: GNOME Shell 45 and later (ES modules). */
import Gio from 'gi://Gio';
import St from 'gi://St';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import * as PopupMenu from 'resource:///org/gnome/shell/ui/popupMenu.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

// @MENUS@

export default class MenuProbe extends Extension {
    enable() {
        this._unexport = exportProbe();
    }

    disable() {
        this._unexport?.();
        this._unexport = null;
    }
}
