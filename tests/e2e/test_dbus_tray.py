#!/usr/bin/python3
"""The tray item on the D-Bus tray (StatusNotifierItem with a dbusmenu), read and clicked over
D-Bus as a desktop's tray host does: tooltip, logo pixels, the whole status menu as the host
renders it, item ids that stay valid across rebuilds, and the auto-connect switch."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import DesktopTestCase, alert_body, main, wait_until  # noqa: E402

COLOUR_SHARE = 0.10
GREY_SHARE = 0.005
NEXT_REFRESH = 60

# '&' and '_' mean mnemonics to Qt and to dbusmenu hosts; a thread name with both, twice.
THREAD = "Fix A&B_parser & C__D"

NETWORK_DESCRIPTIONS = {"網路未連線", "Wi-Fi 已連線", "有線網路已連線", "行動網路已連線", "網路已連線"}
# What the machine's keep-awake services answered (test_keep_awake.py sets them up itself).
KEEP_AWAKE_ROWS = {"已開啟", "已關閉", "正在向系統請求…", "未生效（這個桌面沒有保持喚醒的服務）",
                   "未生效（系統拒絕了請求）"}

SEPARATOR = "separator"


def ctrl(key, shift=False):
    return [["Control", "Shift", key] if shift else ["Control", key]]


# The status menu for the healthy demo with a fresh HOME: (title, enabled, check mark or None,
# shortcut). Items 10 and 11 depend on the machine and are checked apart.
HEALTHY_MENU = [
    ("Lumapad", False, None, []),
    ("🟢 連線狀態：已連線", False, None, []),
    ("連接模式：Lumapad 自托管", False, None, []),
    ("Codex：OK codex-cli 0.42.0", False, None, []),
    ("Remote Control：OK 已啟用", False, None, []),
    ("Codex App：需檢查 未安裝", False, None, []),
    ("ChatGPT Remote：OK 已就緒，手機上的 ChatGPT 可以透過中繼伺服器連到這台電腦上的 Codex ...",
     False, None, []),
    ("同步專案：demo", False, None, []),
    (f"同步會話：{THREAD}", False, None, []),
    ("目前網路：", False, None, []),
    ("保持喚醒：", False, None, []),
    SEPARATOR,
    ("連線與常駐", False, None, []),
    ("開機自動啟動菜單欄", True, False, ctrl("L")),
    ("自動維持連線", True, True, ctrl("A")),
    ("保持電腦醒著（防止斷線）", True, True, ctrl("K")),
    ("使用官方 ChatGPT 模式", True, None, ctrl("M")),
    ("手動停止連線", True, None, ctrl("X")),
    ("連線異常與恢復時通知", True, True, ctrl("N")),
    SEPARATOR,
    ("查看與設定", False, None, []),
    ("查看完整診斷", True, None, ctrl("S")),
    ("檢查 Codex 版本與 Remote Control", True, None, ctrl("C")),
    ("打開 Codex App", True, None, ctrl("D")),
    ("官方 ChatGPT 連接說明", True, None, ctrl("G")),
    ("打開專案資料夾", True, None, ctrl("O")),
    ("選擇後端資料夾…", True, None, ctrl("B")),
    ("連線與 Token 設定…", True, None, ctrl(",")),
    ("重新啟動菜單欄", True, None, ctrl("R", shift=True)),
    SEPARATOR,
    ("退出 Lumapad", True, None, ctrl("Q")),
]


class DBusTray(DesktopTestCase):
    @classmethod
    def desktop_options(cls):
        return {"tray": "dbus", "name": "dbus-tray"}

    @classmethod
    def prepare(cls, d):
        d.write_projects([
            {"id": "demo", "title": "demo", "thread_name": THREAD, "selected": True},
            {"id": "notes", "title": "notes", "thread_name": "Notes thread", "selected": False},
        ])
        cls.program = d.start_program()
        cls.item = d.tray_item_of(cls.program.pid)
        cls.first_layout = None

    def status_line(self, layout=None):
        return (layout or self.item.layout())[1]["shown"]

    def test_1_tooltip_and_logo_when_healthy(self):
        wait_until(lambda: self.item.tooltip_title() == "Lumapad · 已連線 · demo", 60,
                   "the healthy tooltip with the live session's project")
        self.assertGreaterEqual(self.item.icon().coloured_fraction(), COLOUR_SHARE)

    def test_2_status_menu_as_the_host_shows_it(self):
        layout = wait_until(
            lambda: (lambda l: l if self.status_line(l) == "🟢 連線狀態：已連線" and
                     l[8]["shown"] == f"同步會話：{THREAD}" else None)(self.item.layout()),
            60, "the healthy menu")
        type(self).first_layout = layout
        self.assertEqual(len(layout), len(HEALTHY_MENU))
        for position, (entry, expected) in enumerate(zip(layout, HEALTHY_MENU), start=1):
            with self.subTest(position=position, shown=entry["shown"]):
                self.assertTrue(entry["visible"])
                if expected == SEPARATOR:
                    self.assertEqual(entry["type"], "separator")
                    continue
                title, enabled, checked, shortcut = expected
                if title in ("目前網路：", "保持喚醒："):
                    self.assertTrue(entry["shown"].startswith(title))
                    value = entry["shown"][len(title):]
                    self.assertIn(value, NETWORK_DESCRIPTIONS if title == "目前網路："
                                  else KEEP_AWAKE_ROWS)
                else:
                    self.assertEqual(entry["shown"], title)
                # A heading whose group folded into a submenu opens it.
                self.assertEqual(entry["enabled"], enabled or entry["submenu"])
                if checked is None:
                    self.assertEqual(entry["toggle_type"], "")
                else:
                    self.assertEqual(entry["toggle_type"], "checkmark")
                    self.assertEqual(entry["toggle_state"], 1 if checked else 0)
                self.assertEqual(entry["shortcut"], shortcut)
        # What went over the bus: every '_' doubled for this (libdbusmenu) host, '&' as it is.
        self.assertEqual(layout[8]["label"], "同步會話：Fix A&B__parser & C____D")

    def test_2_item_opens_its_menu_itself_and_has_both_bitmaps(self):
        # Hosts open the menu on a left click themselves instead of sending Activate.
        self.assertEqual(bool(self.item.property("ItemIsMenu")), True)
        sizes = sorted((int(w), int(h)) for w, h, _ in self.item.property("IconPixmap"))
        self.assertEqual(sizes, [(22, 22), (44, 44)])

    def test_3_failure_turns_logo_grey_and_keeps_item_ids(self):
        d = self.desktop
        before = self.first_layout or self.item.layout()
        d.demo_mode("fail-service")
        wait_until(lambda: self.item.tooltip_title() == "Lumapad · 異常 · demo", NEXT_REFRESH,
                   "the failure tooltip after the next refresh")
        self.assertLessEqual(self.item.icon().coloured_fraction(), GREY_SHARE)
        after = self.item.layout()
        self.assertEqual(self.status_line(after), "🔴 連線狀態：異常")
        self.assertEqual([e["id"] for e in after], [e["id"] for e in before])
        d.demo_mode("healthy")

    def test_4_auto_connect_switch_through_an_old_id(self):
        d = self.desktop
        # The id the host got with the first layout, before the rebuilds that followed.
        layout = self.first_layout or self.item.layout()
        switch = self.item.item("自動維持連線", layout)
        d.a11y_forget()
        self.item.click(switch["id"])
        window = d.wait_for_alert(self.program.pid, "已關閉自動連線")
        self.assertEqual(alert_body(window),
                         "已停止本地服務、桌面橋接與反向隧道；之後換網時也不會自動重連。")
        d.dismiss_dialog(self.program.pid)
        after = self.item.layout()
        self.assertEqual(self.item.item("自動維持連線", after)["toggle_state"], 0)
        self.assertEqual(self.status_line(after), "🟡 連線狀態：已停用，不會啟動背景服務")
        command = after[17]
        self.assertEqual((command["shown"], command["enabled"], command["shortcut"]),
                         ("立即重新檢查連線", True, ctrl("R")))
        self.assertEqual(self.item.tooltip_title(), "Lumapad · 檢查中 · 未同步")
        self.assertLessEqual(self.item.icon().coloured_fraction(), GREY_SHARE)

    def test_5_activate_pops_the_menu_at_the_hosts_point_each_time(self):
        # A host that sends Activate (a double click on GNOME's extension is one; hosts without
        # a menu of their own another) gets the menu at the point it names, also the second
        # time, when the pointer is over the host's own window.
        d = self.desktop
        pid = self.program.pid
        for x, y in ((150, 40), (450, 70)):
            before = {w["id"] for w in d.visible_windows(pid)}
            self.item.activate(x, y)
            popup = wait_until(
                lambda: next((w for w in d.visible_windows(pid)
                              if w["id"] not in before and w["override_redirect"]), None),
                60, f"the menu after Activate({x}, {y})")
            self.assertEqual((popup["x"], popup["y"]), (x, y))
            # Activate again closes it, as a second click on an icon does.
            self.item.activate(x, y)
            wait_until(lambda: all(w["id"] != popup["id"] for w in d.visible_windows(pid)),
                       60, "the menu to close")


if __name__ == "__main__":
    main()
