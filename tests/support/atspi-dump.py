#!/usr/bin/python3
"""Prints the accessible widgets of a running program, one JSON object a line.

Usage: atspi-dump.py PID

Each line holds the role, the name, the text (for text widgets), and the enabled,
checked, visible and showing states, with the path of child indexes from the
application down. Used by the end-to-end tests to read what zol shows.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def text_of(node):
    try:
        text = node.get_text_iface()
        if text is None:
            return None
        return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
    except Exception:
        return None


def walk(node, path, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        states = node.get_state_set()
        record = {
            "path": path,
            "role": node.get_role_name(),
            "name": node.get_name() or "",
            "text": text_of(node),
            "enabled": states.contains(Atspi.StateType.ENABLED),
            "checked": states.contains(Atspi.StateType.CHECKED),
            "showing": states.contains(Atspi.StateType.SHOWING),
            "selected": states.contains(Atspi.StateType.SELECTED),
        }
    except Exception:
        return
    out.write(json.dumps(record) + "\n")
    try:
        count = node.get_child_count()
    except Exception:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        walk(child, path + [index], out, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            walk(app, [], sys.stdout)
            return 0
    sys.stderr.write("no accessible application with pid %d\n" % pid)
    return 1


if __name__ == "__main__":
    sys.exit(main())
