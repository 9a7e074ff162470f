#!/usr/bin/python3
"""The two references the agent's tree reads are measured against, served to
bench/real_desktop_bench one request at a time so that the runs alternate:

  dump NAME    a full-tree dump of application NAME through pyatspi, reading
               for every object what the agent reads: role, name,
               description, states, extents, text, value and actions
  floor NAME   the application's own answer to one bulk GetItems call on the
               accessibility bus (Gio), the least any reader of the tree pays

Each request is one line on standard input; each answer is one line,
"<milliseconds> <objects>" ("error <text>" when it failed). Prints "ready"
once the accessibility bus is reached. Needs DISPLAY and
DBUS_SESSION_BUS_ADDRESS naming the desktop.
"""
import sys
import time

import pyatspi
from gi.repository import Atspi, Gio, GLib


def dump(accessible, depth=0):
    count = 1
    accessible.getRole()
    accessible.name
    accessible.description
    accessible.getState()
    interfaces = accessible.get_interfaces()
    if "Component" in interfaces:
        accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if "Text" in interfaces:
        text = accessible.queryText()
        text.getText(0, -1)
    if "Value" in interfaces:
        accessible.queryValue().currentValue
    if "Action" in interfaces:
        action = accessible.queryAction()
        for index in range(action.nActions):
            action.getName(index)
    if depth < 64:
        # The same objects as the agent: what is on screen, and every window
        # of the application, minimised ones included.
        shown = pyatspi.STATE_VISIBLE if depth == 0 else pyatspi.STATE_SHOWING
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is not None and child.getState().contains(shown):
                count += dump(child, depth + 1)
    return count


class References:
    def __init__(self):
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self.applications = {}

    def application(self, name):
        """The pyatspi object and the bus name of the application called NAME."""
        if name not in self.applications:
            desktop = pyatspi.Registry.getDesktop(0)
            found = None
            for index in range(desktop.childCount):
                candidate = desktop.getChildAtIndex(index)
                if candidate is not None and candidate.name == name:
                    found = candidate
                    break
            if found is None:
                raise LookupError("no application named %s" % name)
            # Without a running main loop libatspi's cache goes stale: every
            # read asks the application, as a walk of a changing tree must.
            found.set_cache_mask(Atspi.Cache.NONE)
            self.applications[name] = (found, self.bus_name(name))
        return self.applications[name]

    def bus_name(self, name):
        children = self.bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                      "org.a11y.atspi.Accessible", "GetChildren", None, None,
                                      Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        for bus_name, path in children:
            title = self.bus.call_sync(bus_name, path, "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "Name")), None,
                                       Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
            if title == name:
                return bus_name
        raise LookupError("no bus name for %s" % name)

    def dump(self, name):
        application, _ = self.application(name)
        start = time.perf_counter()
        objects = dump(application)
        return (time.perf_counter() - start) * 1000.0, objects

    def floor(self, name):
        _, bus_name = self.application(name)
        start = time.perf_counter()
        items = self.bus.call_sync(bus_name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", None,
                                   None, Gio.DBusCallFlags.NONE, 5000, None)
        took = (time.perf_counter() - start) * 1000.0
        return took, items.get_child_value(0).n_children()


def main():
    references = References()
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split(None, 1)
        if len(words) != 2 or words[0] not in ("dump", "floor"):
            print("error unknown request", flush=True)
            continue
        try:
            took, objects = getattr(references, words[0])(words[1].strip())
            print("%.3f %d" % (took, objects), flush=True)
        except (LookupError, GLib.Error) as error:
            print("error %s" % str(error).replace("\n", " "), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
