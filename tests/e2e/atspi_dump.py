#!/usr/bin/python3
"""Prints the whole accessible tree of one program as JSON: every object the program shows to
a screen reader over AT-SPI, with everything a screen reader can read from it (name,
description, role, states, attributes, the text interface's whole text and character count,
the value interface's current value).

    atspi_dump.py <pid>

Run it with the desktop's session bus in the environment. The events of the desktop's own
listener carry trees only for windows that were just shown and stop at a fixed depth; this
walks every top-level object of the application, without a depth limit.
"""
import json
import sys

import pyatspi

MAX_CHILDREN = 500


def role_name(accessible):
    """The role's name as at-spi2-core 2.46 (Debian 12) gives it: 2.56 (Debian 13) calls the
    push-button role "button"; the tests read one name."""
    role = accessible.getRoleName()
    return "push button" if role == "button" else role


def describe(accessible):
    node = {"role": role_name(accessible), "name": accessible.name or ""}
    try:
        node["description"] = accessible.description or ""
    except Exception:  # noqa: BLE001 - the object may be gone already
        pass
    try:
        node["attributes"] = list(accessible.getAttributes())
    except Exception:  # noqa: BLE001
        pass
    try:
        states = accessible.getState()
        node["states"] = [pyatspi.stateToString(s) for s in states.getStates()]
    except Exception:  # noqa: BLE001
        node["states"] = []
    try:
        text = accessible.queryText()
        node["text"] = text.getText(0, -1)
        node["characters"] = text.characterCount
    except NotImplementedError:
        pass
    except Exception:  # noqa: BLE001
        pass
    try:
        node["value"] = str(accessible.queryValue().currentValue)
    except NotImplementedError:
        pass
    except Exception:  # noqa: BLE001
        pass
    children = []
    for index in range(min(accessible.childCount, MAX_CHILDREN)):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            children.append(describe(child))
    node["children"] = children
    return node


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        try:
            if application is not None and application.get_process_id() == pid:
                json.dump(describe(application), sys.stdout, ensure_ascii=False)
                return 0
        except Exception:  # noqa: BLE001 - an application that left meanwhile
            continue
    sys.stderr.write(f"no accessible application with pid {pid}\n")
    return 1


if __name__ == "__main__":
    sys.exit(main())
