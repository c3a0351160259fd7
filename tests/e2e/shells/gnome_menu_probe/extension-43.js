/* For the tests only: GNOME Shell 43 and 44 (the legacy module format). */
'use strict';

const { Gio, St } = imports.gi;
const Main = imports.ui.main;
const PopupMenu = imports.ui.popupMenu;

// @MENUS@

let unexport = null;

function init() {
}

function enable() {
    unexport = exportProbe();
}

function disable() {
    unexport?.();
    unexport = null;
}
