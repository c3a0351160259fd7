#!/usr/bin/python3
"""GNOME Shell with the AppIndicator extension, which is the StatusNotifierWatcher and host;
the shell itself is the notification server. On X11 (`gnome-shell --x11` under Xvfb) or as a
headless Wayland compositor (`wayland`; Debian 13's GNOME 48 has Wayland sessions only), at
1366x768 and at 1280x800: the whole menu must be on the screen at both.

The shell wants a system bus (its own here) and must not find /run/systemd (it would then ask
logind for a session this test does not have): a tmpfs hides it in the test's mount
namespace. The extension is enabled with gsettings before the shell starts; "panel gone" is
the extension disabled, which drops the watcher as a panel's exit would."""
import os
import subprocess
import sys
import unittest

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gnome_rows  # noqa: E402
import shells  # noqa: E402
from shells import GUARD, ShellSession, ShellTests, wait_until  # noqa: E402

EXTENSION = "ubuntu-appindicators@ubuntu.com"
PANEL_HEIGHT = 32


class Gnome(ShellSession):
    shell = "gnome"
    system_bus = True

    def write_files(self):
        # Without a display manager GNOME Shell 48 says at its first start, in a notification
        # of its own over the top bar, that it cannot lock the screen; a user's session has
        # said so once before (the shell keeps this file then).
        self.write_file("home/.local/share/gnome-shell/lock-warning-shown", "")
        gnome_rows.install_probe(self)

    def start_shell(self):
        if os.geteuid() == 0 and os.path.isdir("/run/systemd"):
            subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/run/systemd"], check=True)
        self.env.update(XDG_CURRENT_DESKTOP="GNOME", XDG_SESSION_DESKTOP="gnome",
                        GNOME_SHELL_SESSION_MODE="user")
        self.gsettings("set", "org.gnome.shell", "disable-user-extensions", "false")
        self.gsettings("set", "org.gnome.shell", "welcome-dialog-last-shown-version", "'99'")
        # The pointer is pushed into the top-left corner on Wayland (see GnomeWayland), where
        # the hot corner would open the overview.
        self.gsettings("set", "org.gnome.desktop.interface", "enable-hot-corners", "false")
        self.start_panel()
        self.start_compositor()
        wait_until(lambda: self.name_has_owner("org.gnome.Shell"), GUARD, "gnome-shell")
        wait_until(lambda: self.name_has_owner("org.freedesktop.Notifications"), GUARD,
                   "the shell's notification service")
        wait_until(lambda: self.name_has_owner(shells.WATCHER), GUARD,
                   "the extension's watcher")
        wait_until(lambda: self.name_has_owner(gnome_rows.PROBE_NAME), GUARD,
                   "the test's own extension that reads the menus")
        self.leave_overview()

    def leave_overview(self):
        """The shell shows the overview once it has started (its top bar is see-through
        then): left before the test takes its picture of the bar. An Escape sent while the
        shell still starts is lost, so the overview is left by the shell's own property,
        once the overview has been drawn: its start-up animation waits for the overview's
        first layout, and left before that, the shell never ends its start-up (GNOME Shell
        48), and the extension, which waits for that end, never shows an item."""
        shell = dbus.Interface(self.bus().get_object("org.gnome.Shell", "/org/gnome/Shell"),
                               "org.freedesktop.DBus.Properties")
        def active():
            return bool(shell.Get("org.gnome.Shell", "OverviewActive"))
        wait_until(active, GUARD, "the overview the shell starts in")
        # Drawn and still: the lower part, where the dash rises last (the search field at
        # the top has a blinking cursor).
        w, h = self.screen
        state = {"last": None}
        def at_rest():
            part = self.screenshot().crop(0, h * 3 // 4, w, h // 4)
            same = state["last"] is not None and part.data == state["last"].data
            state["last"] = part
            return same
        wait_until(at_rest, GUARD, "the overview drawn and at rest")
        shell.Set("org.gnome.Shell", "OverviewActive", dbus.Boolean(False))
        wait_until(lambda: not active(), GUARD, "the shell to leave the overview")

    def start_compositor(self):
        self._start_display()
        self.env["XDG_SESSION_TYPE"] = "x11"
        self.compositor = self._spawn("gnome-shell", ["gnome-shell", "--x11", "--replace"])

    def start_panel(self):
        self.gsettings("set", "org.gnome.shell", "enabled-extensions",
                       f"['{EXTENSION}', '{gnome_rows.PROBE}']")

    def stop_panel(self):
        self.gsettings("set", "org.gnome.shell", "enabled-extensions", "[]")
        wait_until(lambda: not self.name_has_owner(shells.WATCHER), GUARD,
                   "the watcher to go")

    def panel_strip(self):
        u = self.ui
        return self.screen[0] // 2 + 60 * u, 0, self.screen[0] // 2 - 60 * u, PANEL_HEIGHT * u

    def panels(self):
        return [(0, 0, self.screen[0], PANEL_HEIGHT * self.ui)]

    def clock(self):
        u = self.ui
        return self.screen[0] // 2 - 90 * u, 0, 180 * u, PANEL_HEIGHT * u


class GnomeScaled(Gnome):
    """The shell on X11 drawing at scale 2 (org.gnome.desktop.interface scaling-factor) on a
    screen of twice the pixels, with Xft.dpi unset, as a session without the settings daemon's
    X resources has it: the program sees the screen in device pixels at its own scale 1, and
    must fold its menu by the scale the shell draws at."""

    ui = gnome_scale = 2


class GnomeWayland(Gnome):
    """gnome-shell as a headless Wayland compositor with one virtual monitor. Seeing and
    clicking go through the shell's own D-Bus services, called by the test's own connection:
    org.gnome.Shell.Screenshot answers only callers that own one of a few names (the test
    owns org.gnome.Screenshot), the window list (org.gnome.Shell.Introspect) likewise (the
    test owns a portal backend's name), and Mutter's RemoteDesktop session gives a virtual
    pointer and keyboard. Its pointer moves only relatively, so the test keeps track of where
    it is, from the top-left corner it was pushed into first."""

    x11 = False
    CALLER_NAMES = ("org.gnome.Screenshot", "org.freedesktop.impl.portal.desktop.gtk")
    STEP = 200  # px: the longest relative move sent at once
    BUTTONS = {1: 0x110, 3: 0x111}  # evdev BTN_LEFT, BTN_RIGHT
    KEYSYMS = shells.KEYSYMS

    def start_compositor(self):
        w, h = self.screen
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.compositor = self._spawn("gnome-shell", [
            "gnome-shell", "--wayland", "--headless", "--virtual-monitor", f"{w}x{h}"])
        socket = os.path.join(self.runtime, "wayland-0")
        wait_until(lambda: os.path.exists(socket), GUARD, "gnome-shell's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = "wayland-0"
        bus = self.bus()
        for name in self.CALLER_NAMES:
            bus.request_name(name)
        wait_until(lambda: self.name_has_owner("org.gnome.Mutter.RemoteDesktop"), GUARD,
                   "Mutter's remote desktop service")
        desktop = bus.get_object("org.gnome.Mutter.RemoteDesktop",
                                 "/org/gnome/Mutter/RemoteDesktop")
        path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.input = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                    "org.gnome.Mutter.RemoteDesktop.Session")
        self.input.Start()
        self._closers = [self.input.Stop]
        self.pointer = None

    def program_env(self):
        return dict(self.env, QT_QPA_PLATFORM="wayland", **self.qt_look())

    def panel_drawn(self, strip):
        # The shell shows that the screen is remote controlled (our input session) as an
        # orange button in the top bar, a moment after the session starts: in the picture of
        # the bar without the program's icon, or it would be taken for the icon (and a click
        # on it ends the session).
        return strip.coloured_fraction() > 0.01

    def screenshot(self):
        path = os.path.join(self.root, "screenshot.png")
        shooter = self.bus().get_object("org.gnome.Shell.Screenshot",
                                        "/org/gnome/Shell/Screenshot")
        ok, written = shooter.Screenshot(False, False, path,
                                         dbus_interface="org.gnome.Shell.Screenshot")
        if not ok:
            raise AssertionError("gnome-shell took no screenshot")
        blob = subprocess.run(["convert", str(written), "-depth", "8", "ppm:-"],
                              capture_output=True, check=True).stdout
        return shells.Image.from_ppm(blob)

    def move_to(self, x, y):
        if self.pointer is None:
            # Pushed into the top-left corner: moves past the edge stop there.
            for _ in range(max(self.screen) // self.STEP + 2):
                self.input.NotifyPointerMotionRelative(-float(self.STEP), -float(self.STEP))
            self.pointer = (0, 0)
        px, py = self.pointer
        while (px, py) != (x, y):
            dx = max(-self.STEP, min(self.STEP, x - px))
            dy = max(-self.STEP, min(self.STEP, y - py))
            self.input.NotifyPointerMotionRelative(float(dx), float(dy))
            px, py = px + dx, py + dy
        self.pointer = (x, y)

    def click(self, x, y, button=1):
        self.move_to(x, y)
        for pressed in (True, False):
            self.input.NotifyPointerButton(self.BUTTONS[button], pressed)

    def move_away(self):
        self.move_to(self.screen[0] // 2, self.screen[1] // 2)

    def key(self, *keys):
        for key in keys:
            for pressed in (True, False):
                self.input.NotifyKeyboardKeysym(dbus.UInt32(self.KEYSYMS[key]), pressed)

    def toplevels_of(self, pid):
        """The program's windows, from the shell's window list, which names no process: by
        the program's Wayland app id (its desktop entry's name, com.orbelin.lumapad....), the
        only Lumapad on this desktop."""
        introspect = self.bus().get_object("org.gnome.Shell.Introspect",
                                           "/org/gnome/Shell/Introspect")
        windows = introspect.GetWindows(dbus_interface="org.gnome.Shell.Introspect")
        return [{"id": int(number), "title": str(info.get("title", ""))}
                for number, info in windows.items()
                if "lumapad" in (str(info.get("wm-class", "")) +
                                 str(info.get("app-id", ""))).lower()]

    def close_window(self, window):
        # A window the program just opened has the keyboard focus; Escape closes it.
        self.key("Escape")


class GnomeTests(gnome_rows.DrawnRows, ShellTests, unittest.TestCase):
    session_class = Gnome
    screen = (1366, 768)
    live_session_step = True
    submenus_in_place = True

    def settings_row(self, box, shot):
        """Where the menu is folded into sections (it would not fit), 查看與設定 is the row
        above 退出 Lumapad; the extension opens the section in place (scrolling it where it
        is long), and the menu must still end on the screen. Its first entry, 查看完整診斷,
        is the one clicked then: it opens the diagnostics window."""
        rows = self.rows(shot, box)
        if len(rows) >= 20:
            return super().settings_row(box, shot)
        top, height = rows[-2]
        self.d.click(box[0] + box[2] // 2, top + height // 2)
        box, shot = self.wait_for_menu("menu-section-open", "the section 查看與設定 to open",
                                       previous=box)
        self.assertLess(box[1] + box[3], self.d.screen[1] - 2,
                        "the opened section runs off the bottom of the screen")
        below = [row for row in self.rows(shot, box) if row[0] > top + height + 4]
        first, first_height = below[0]
        return box[0] + box[2] // 3, first + first_height // 2

    def rows(self, image, box):
        """Below the top bar: what changed after the click starts in the bar (the icon's
        button lights up), and the box of a menu wide enough takes in the bar's clock, whose
        digits would count as a row. The menu never covers the bar (menu_checks)."""
        x, y, w, h = box
        top = max(y, PANEL_HEIGHT * self.d.ui)
        return super().rows(image, (x, top, w, h - (top - y)))

    def check_notification_shown(self):
        d = self.d
        d.save(d.screenshot(), "notification")
        # The shell, in the overview, keeps the banner for later in its message list (the
        # clock's menu), where a click on the notification runs its default action.
        before = d.screenshot()
        x, y, w, h = d.clock()
        d.click(x + w // 2, y + h // 2)
        width, _ = d.screen
        # The list, left of the calendar under the clock.
        region = (width // 2 - 440, h + 2, 440, 260)
        def drawn():
            shot = d.screenshot()
            box = shells.changed_box(before, shot, region)
            return (shot, box) if box and box[2] >= 200 and box[3] >= 40 else None
        try:
            shot, box = wait_until(drawn, GUARD, "the message list")
        finally:
            d.save(d.screenshot(), "message-list")
        return self.message_list_entry(box)

    def test_8_a_dark_desktop_our_window_is_dark_and_the_banner_opens_it(self):
        """Adwaita-dark with GNOME's dark colour scheme: the program, started anew, draws
        its window dark; out of the overview the shell shows the network notice as a banner,
        whose text, clicked, opens the diagnostics window."""
        if self.wayland:
            self.skipTest("the window's place on the screen is known on X11")
        self.skip_when_menus_only()  # it unplugs the network test_0 plugged in
        d = self.d
        for program in d.programs:
            if program.running():
                program.terminate()
        d.gsettings("set", "org.gnome.desktop.interface", "color-scheme", "'prefer-dark'")
        d.gsettings("set", "org.gnome.desktop.interface", "gtk-theme", "'Adwaita-dark'")
        program = type(self).program = d.start_program()
        wait_until(lambda: any(e[1:3] == ("lumapad-mac-client", "refresh") and e[4] == program.pid
                               for e in d.commands()), GUARD, "the first reading's reconnect")
        d.key("Escape")  # out of the overview: the shell shows banners
        before = d.screenshot()
        shells.base.plug_in_network(False)
        width, _ = d.screen
        region = (width // 2 - 300, PANEL_HEIGHT, 600, 140)
        def drawn():
            shot = d.screenshot()
            box = shells.changed_box(before, shot, region)
            return box if box and box[2] >= 200 and box[3] >= 40 else None
        try:
            banner = wait_until(drawn, GUARD, "the network notice's banner")
        finally:
            d.save(d.screenshot(), "dark-banner")
        windows = d.window_ids(program.pid)
        d.click(*self.text_point(banner), 1)
        window = wait_until(lambda: d.new_window_of(program.pid, windows), GUARD,
                            "the diagnostics window after a click on the banner")
        def settled():
            info = d.window_info(window["id"])
            return info if info and info["viewable"] and info["width"] > 100 else None
        info = wait_until(settled, GUARD, "the diagnostics window on the screen")
        shot = d.screenshot()
        d.save(shot, "dark-window")
        area = shot.crop(info["x"], info["y"], info["width"], info["height"])
        lightness = [(max(p) + min(p)) / 2 for p in area.pixels()]
        self.assertLess(sum(lightness) / len(lightness), 100, "the window is drawn dark")
        self.close_new_window(window, windows)

    @staticmethod
    def message_list_entry(box):
        """The newest notification's text in the message list: its first entry, at the top."""
        x, y, w, h = box
        return x + w // 2, y + 40


if __name__ == "__main__":
    if sys.argv[1:2] in (["1366x768"], ["1280x800"]):
        GnomeTests.screen = tuple(int(n) for n in sys.argv.pop(1).split("x"))
        GnomeTests.variant = "x".join(map(str, GnomeTests.screen))
    elif sys.argv[1:2] == ["scale2"]:
        # 1280x800 of the shell's own pixels; the menus alone (the rest ran at scale 1).
        GnomeTests.variant = sys.argv.pop(1)
        GnomeTests.session_class = GnomeScaled
        GnomeTests.screen = (2560, 1600)
        GnomeTests.menus_only = True
    elif sys.argv[1:2] == ["wayland"]:
        GnomeTests.variant = sys.argv.pop(1)
        GnomeTests.session_class = GnomeWayland
        GnomeTests.screen = (1280, 800)
        GnomeTests.wayland = True
    shells.require(["gnome-shell", "gjs", "gsettings", "convert"] + (
        [] if GnomeTests.wayland else ["Xvfb", "xdotool", "import"]))
    shells.main(GnomeTests)
