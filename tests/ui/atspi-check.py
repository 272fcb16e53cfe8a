#!/usr/bin/python3
"""Reads Brimly's accessibility tree through AT-SPI on the session bus.

  atspi-check.py names        every control on screen has a name; charts describe themselves
  atspi-check.py extents ROLE NAME
                              prints "x y width height" of the first such item on screen
  atspi-check.py absent ROLE NAME
                              succeeds when no such item is on screen
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

CONTROLS = {"push button", "toggle button", "check box", "radio button", "page tab", "combo box",
            "text", "password text", "entry", "link", "list", "slider", "spin button"}


def application():
    for _ in range(100):
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name() == "Brimly":
                return app
        time.sleep(0.1)
    sys.exit("FAIL: Brimly is not in the accessibility tree")


def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except gi.repository.GLib.Error:
        return False


def walk(node, depth=0):
    if node is None or depth > 60:
        return
    yield node
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None and showing(child):
            yield from walk(child, depth + 1)


def items():
    return list(walk(application()))


def names():
    unnamed, charts = [], []
    for node in items():
        role = node.get_role_name()
        name = (node.get_name() or "").strip()
        if role in CONTROLS and not name:
            unnamed.append(role)
        if role == "chart":
            charts.append((name, node.get_description() or ""))
        print(f"{role}\t{name}\t{node.get_description() or ''}")
    if unnamed:
        sys.exit(f"FAIL: controls without a name: {', '.join(unnamed)}")
    for name, description in charts:
        if not name or not description:
            sys.exit(f"FAIL: a chart without a summary: {name!r} {description!r}")


def find(role, name):
    for node in items():
        if node.get_role_name() == role and (node.get_name() or "") == name:
            return node
    return None


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else "names"
    if command == "names":
        names()
    elif command == "extents":
        node = find(sys.argv[2], sys.argv[3])
        if node is None:
            sys.exit(f"FAIL: no {sys.argv[2]} {sys.argv[3]!r} on screen")
        rect = node.get_extents(Atspi.CoordType.SCREEN)
        print(rect.x, rect.y, rect.width, rect.height)
    elif command == "absent":
        if find(sys.argv[2], sys.argv[3]) is not None:
            sys.exit(f"FAIL: {sys.argv[2]} {sys.argv[3]!r} is still on screen")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
