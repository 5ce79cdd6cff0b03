"""A drag source for the window tests, run with /usr/bin/python3 under the test's X display.

  drag_source.py X Y STATE_FILE PATH...

Shows a 200x200 window at X,Y that offers the paths as a file URI list when dragged; writes "begun"
to STATE_FILE when a drag begins and "ended" when it ends, then quits (after 60 s at the latest).
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y, state = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    uris = [GLib.filename_to_uri(p, None) for p in sys.argv[4:]]

    def note(text):
        with open(state, "w") as f:
            f.write(text)

    win = Gtk.Window()
    win.set_decorated(False)
    win.set_default_size(200, 200)
    box = Gtk.EventBox()
    win.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda _w, _c, data, _i, _t: data.set_uris(uris))
    box.connect("drag-begin", lambda *_: note("begun"))
    box.connect("drag-end", lambda *_: (note("ended"), GLib.timeout_add(200, Gtk.main_quit)))
    win.connect("map-event", lambda *_: note("shown"))
    win.show_all()
    win.move(x, y)
    # No time limit: the test ends this program (or its X server goes away with the session).
    Gtk.main()


if __name__ == "__main__":
    main()
