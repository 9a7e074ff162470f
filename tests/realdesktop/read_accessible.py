"""Reads an application's accessible objects through pyatspi, independently
of the agent: one JSON object per line with role, name, states, text and
value, for every object of the process with the given pid whose role name
matches (extents as the toolkit answers them: GTK 4 relative to the window).
Run with the system Python, which has pyatspi.

    read_accessible.py PID ROLE
"""
import json
import sys

import pyatspi


def text_of(accessible):
    try:
        text = accessible.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return None


def value_of(accessible):
    try:
        return accessible.queryValue().currentValue
    except NotImplementedError:
        return None


def extents_of(accessible):
    try:
        box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        return None


def walk(accessible, role, depth=0):
    if accessible is None or depth > 64:
        return
    if accessible.getRoleName() == role:
        states = accessible.getState().getStates()
        print(json.dumps({
            "name": accessible.name,
            "states": sorted(pyatspi.stateToString(state) for state in states),
            "text": text_of(accessible),
            "value": value_of(accessible),
            "extents": extents_of(accessible),
        }), flush=True)
    for index in range(accessible.childCount):
        walk(accessible.getChildAtIndex(index), role, depth + 1)


def main():
    pid, role = int(sys.argv[1]), sys.argv[2]
    for application in pyatspi.Registry.getDesktop(0):
        if application is not None and application.get_process_id() == pid:
            walk(application, role)


main()
