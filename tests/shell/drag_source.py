#!/usr/bin/python3
"""A window of another program that a file can be dragged out of.

    drag_source.py FILE X Y LOG

Shows an undecorated 160x160 window at X, Y (screen pixels) whose whole area
is a drag source offering FILE as text/uri-list and text/plain, as a file
manager would. Appends "ready" to LOG once the window is on screen, and a line
for each step of a drag it took part in: "begin", "data" (a drop target read
the file's address), "end", "failed <why>".
"""
import pathlib
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


LOG = None


def say(text):
    with open(LOG, "a", encoding="utf-8") as out:
        out.write(text + "\n")


def main():
    global LOG
    path, x, y, LOG = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    uri = pathlib.Path(path).resolve().as_uri()

    window = Gtk.Window(title="drag source")
    window.set_decorated(False)
    window.set_default_size(160, 160)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label=pathlib.Path(path).name))
    window.add(area)

    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    targets = Gtk.TargetList.new([])
    targets.add_uri_targets(0)
    targets.add_text_targets(1)
    area.drag_source_set_target_list(targets)

    def on_data(_widget, _context, data, info, _time):
        if info == 0:
            data.set_uris([uri])
        else:
            data.set_text(uri, -1)
        say("data")

    area.connect("drag-begin", lambda *_: say("begin"))
    area.connect("drag-data-get", on_data)
    area.connect("drag-end", lambda *_: say("end"))
    area.connect("drag-failed", lambda _w, _c, result: say("failed %s" % result.value_nick))
    window.connect("destroy", Gtk.main_quit)
    window.connect("map-event", lambda *_: GLib.idle_add(lambda: say("ready")))
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
