#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the accessible widgets of a running program, one JSON object a line.

Usage: atspi-dump.py PID
       atspi-dump.py --bus

Each line holds the role, the name, the description, the text (for text
widgets), the enabled, checked, showing and selected states, the screen
rectangle [x, y, width, height] and the path of child indexes from the
application down. Used by the
end-to-end tests to read what zol shows.

--bus only makes sure that the accessibility bus and its registry run, and
fails when the registry does not answer: a Qt program started before them never
registers, so the tests call this first.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def interfaces_of(node):
    try:
        return set(node.get_interfaces())
    except Exception:
        return set()


def text_of(node, interfaces):
    if "Text" not in interfaces:
        return None
    try:
        return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    except Exception:
        return None


def extents_of(node, interfaces):
    if "Component" not in interfaces:
        return None
    try:
        rect = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        return [rect.x, rect.y, rect.width, rect.height]
    except Exception:
        return None


def walk(node, path, out, depth=0):
    if node is None or depth > 40:
        return
    try:
        interfaces = interfaces_of(node)
        states = node.get_state_set()
        record = {
            "path": path,
            "role": node.get_role_name(),
            "name": node.get_name() or "",
            "description": node.get_description() or "",
            "text": text_of(node, interfaces),
            "rect": extents_of(node, interfaces),
            "enabled": states.contains(Atspi.StateType.ENABLED),
            "checked": states.contains(Atspi.StateType.CHECKED),
            "showing": states.contains(Atspi.StateType.SHOWING),
            "selected": states.contains(Atspi.StateType.SELECTED),
            "focused": states.contains(Atspi.StateType.FOCUSED),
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
    if len(sys.argv) == 2 and sys.argv[1] == "--bus":
        # Asking for the desktop starts the bus and the registry by D-Bus activation; the
        # registry's answer says it runs.
        try:
            Atspi.get_desktop(0).get_child_count()
        except Exception as error:
            sys.stderr.write("the accessibility registry did not answer: %s\n" % error)
            return 1
        return 0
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
