#!/usr/bin/python3
"""Full-tree dump of one application through pyatspi, reading what the AT-SPI
backend's benchmark reads for every object: role, name, description, states,
extents, text, value and actions. Prints the median of several dumps as
"median_ms <milliseconds>" and the object count as "objects <n>".

Usage: atspi_pyatspi_dump.py APPLICATION_NAME [RUNS]
with DISPLAY and DBUS_SESSION_BUS_ADDRESS naming the desktop.
"""
import statistics
import sys
import time

import pyatspi
from gi.repository import Atspi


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
        # The same objects as the backend: what is on screen, and every
        # window of the application, minimised ones included.
        shown = pyatspi.STATE_VISIBLE if depth == 0 else pyatspi.STATE_SHOWING
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is not None and child.getState().contains(shown):
                count += dump(child, depth + 1)
    return count


def main():
    name = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    desktop = pyatspi.Registry.getDesktop(0)
    application = None
    for index in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(index)
        if candidate is not None and candidate.name == name:
            application = candidate
            break
    if application is None:
        print("no application named %s" % name, file=sys.stderr)
        return 1
    # Without a running main loop libatspi's cache goes stale: every read
    # asks the application, as a walk of a changing tree must. (Set on the
    # desktop instead, it makes libatspi wait forever for the applications.)
    application.set_cache_mask(Atspi.Cache.NONE)
    times = []
    objects = 0
    for _ in range(runs):
        start = time.perf_counter()
        objects = dump(application)
        times.append((time.perf_counter() - start) * 1000.0)
    print("objects %d" % objects)
    print("median_ms %.3f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main())
