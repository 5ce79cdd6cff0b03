"""Reads the desktop window's page through the accessibility bus, as a screen reader would.

    window_a11y.py find <label>
        prints "x y", the screen centre of the button whose name ends with <label> (exit 1 when
        there is none)
    window_a11y.py visit <label> <heading> <level> <x> <y>
        clicks that button through the X server, moves the pointer to <x> <y> and waits until a
        heading of that level reads <heading> (or it followed by a space and more); exit 1 when
        the button is missing (no time limit: the test's own limit ends a page that never shows)

The program must run on the same session bus (dbus-run-session around the X server and it).
"""
import subprocess
import sys
import time

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

APP = 'velkora'


def nodes(node, depth=0):
    yield node
    if depth > 60:
        return
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from nodes(child, depth + 1)


def app():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and a.get_name() == APP:
            return a
    return None


def find_button(label):
    a = app()
    if a is None:
        return None
    for n in nodes(a):
        if n.get_role() == Atspi.Role.PUSH_BUTTON and n.get_name().endswith(label):
            e = n.get_extents(Atspi.CoordType.SCREEN)
            return e.x + e.width // 2, e.y + e.height // 2
    return None


def has_heading(text, level):
    a = app()
    if a is None:
        return False
    for n in nodes(a):
        if n.get_role() != Atspi.Role.HEADING:
            continue
        name = n.get_name()
        if name != text and not name.startswith(text + ' '):
            continue
        if n.get_attributes().get('level') == level:
            return True
    return False


def wait_heading(text, level):
    while True:
        try:
            if has_heading(text, level):
                return True
        except gi.repository.GLib.Error:
            pass  # a node that went away while the page was redrawn
        time.sleep(0.2)


def main(argv):
    if len(argv) == 3 and argv[1] == 'find':
        at = find_button(argv[2])
        if at is None:
            return 1
        print(at[0], at[1])
        return 0
    if len(argv) == 7 and argv[1] == 'visit':
        at = find_button(argv[2])
        if at is None:
            return 1
        subprocess.run(['xdotool', 'mousemove', str(at[0]), str(at[1]), 'click', '1',
                        'mousemove', argv[5], argv[6]], check=True)
        return 0 if wait_heading(argv[3], argv[4]) else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
