#!/usr/bin/python3
"""Prints the accessibility events of the desktop's programs as JSON lines, the way a screen
reader hears them over AT-SPI.

Qt's AT-SPI bridge sends only the kinds of events that some listener has registered for, and it
learns of listeners that come later by a signal; started before the program, this listener is
known to it from the program's first moment. A window, dialog or popup menu that is shown comes
with its whole accessible tree (role, name, states, text, children); popup menus are not
children of the application in Qt's tree, so their event is the only way to reach them.

    a11y_events.py      prints {"event": "ready"} once listening, then one line per event
"""
import json
import sys

import pyatspi

TREE_ROLES = {
    pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW,
    pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU,
}
STATES = {
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_CHECKABLE: "checkable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_MODAL: "modal",
}
MAX_DEPTH = 8
MAX_CHILDREN = 200


def role_name(accessible):
    """The role's name as at-spi2-core 2.46 (Debian 12) gives it: 2.56 (Debian 13) calls the
    push-button role "button"; the tests read one name."""
    role = accessible.getRoleName()
    return "push button" if role == "button" else role


def describe(accessible, depth=0):
    node = {"role": role_name(accessible), "name": accessible.name or ""}
    try:
        states = accessible.getState()
        node["states"] = [word for state, word in STATES.items() if states.contains(state)]
    except Exception:  # noqa: BLE001 - the object may be gone already
        node["states"] = []
    try:
        text = accessible.queryText()
        node["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    except Exception:  # noqa: BLE001
        pass
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        node["extents"] = [box.x, box.y, box.width, box.height]
    except Exception:  # noqa: BLE001
        pass
    if depth < MAX_DEPTH:
        children = []
        for index in range(min(accessible.childCount, MAX_CHILDREN)):
            child = accessible.getChildAtIndex(index)
            if child is not None:
                children.append(describe(child, depth + 1))
        node["children"] = children
    return node


def emit(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def on_event(event):
    source = event.source
    try:
        record = {
            "event": event.type,
            "detail": event.detail1,
            "role": role_name(source),
            "name": source.name or "",
        }
        try:
            record["pid"] = source.get_application().get_process_id()
        except Exception:  # noqa: BLE001
            record["pid"] = None
        if source.getRole() in TREE_ROLES and event.detail1:
            record["tree"] = describe(source)
    except Exception:  # noqa: BLE001 - events of objects that are already gone
        return
    emit(record)


def main():
    pyatspi.Registry.registerEventListener(
        on_event,
        "object:state-changed:showing",
        "object:state-changed:focused",
        "focus:",
        "window:activate",
        "window:create",
    )
    emit({"event": "ready"})
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
