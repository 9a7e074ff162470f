"""Reads one cell of a spreadsheet's sheet through pyatspi, independently of
the agent, by its row and column (from 0): the first table of the process
with the given pid, found without ever asking an object that manages its
descendants (a sheet) for its children. Prints the cell's text.

    read_cell.py PID ROW COLUMN
"""
import sys

import pyatspi


def find_table(accessible, depth=0):
    if accessible is None or depth > 40:
        return None
    if accessible.getRoleName() == "table":
        return accessible
    states = accessible.getState()
    if states.contains(pyatspi.STATE_MANAGES_DESCENDANTS) or accessible.childCount > 1000:
        return None
    if depth > 1 and not states.contains(pyatspi.STATE_SHOWING):
        return None
    for index in range(accessible.childCount):
        found = find_table(accessible.getChildAtIndex(index), depth + 1)
        if found is not None:
            return found
    return None


def main():
    pid, row, column = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    for application in pyatspi.Registry.getDesktop(0):
        if application is None or application.get_process_id() != pid:
            continue
        for window in application:
            if window is None or "Calc" not in window.name:
                continue
            table = find_table(window)
            if table is not None:
                cell = table.queryTable().getAccessibleAt(row, column)
                text = cell.queryText()
                print(text.getText(0, text.characterCount))
                return 0
    print("no sheet", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
