#!/usr/bin/env python3
"""A short task on a real GTK application, driven the way an agent would:
observe gtk3-widget-factory, click its entry, select all and type over it, press one of
its toggle buttons, then observe it again with a screenshot. Element numbers
are read from each observation's tree, never assumed. Prints every reply as
one JSON line, for show-replies.py.

Runs tools/sidecar/run-session.sh with the environment it was given, so
DISPLAY and DBUS_SESSION_BUS_ADDRESS must name the desktop."""

import json
import os
import re
import subprocess
import sys
import time

APP = "gtk3-widget-factory"
LINE = re.compile(r"^\t*(\d+) (.*)$")


def element(tree, pattern):
    for line in tree.splitlines():
        match = LINE.match(line)
        if match and re.search(pattern, match.group(2)):
            return int(match.group(1))
    raise SystemExit(f"real-desktop-task: no element matches {pattern!r} in\n{tree}")


class Session:
    def __init__(self):
        here = os.path.dirname(os.path.abspath(__file__))
        self.process = subprocess.Popen([os.path.join(here, "run-session.sh")], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, encoding="utf-8")
        self.next_id = 1

    def ask(self, method, **params):
        request = {"id": self.next_id, "method": method}
        if params:
            request["params"] = params
        self.next_id += 1
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        line = self.process.stdout.readline()
        if not line:
            raise SystemExit(f"real-desktop-task: the session ended before answering {method}")
        print(line, end="", flush=True)
        return json.loads(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)


def main():
    session = Session()
    session.ask("handshake")
    deadline = time.monotonic() + 30
    while True:
        reply = session.ask("getAppState", app=APP, noScreenshot=True)
        if reply.get("ok"):
            break
        if time.monotonic() > deadline:
            raise SystemExit(f"real-desktop-task: {APP} did not show a window")
        time.sleep(0.5)
    tree = reply["result"]["snapshot"]["treeText"]
    entry = element(tree, r"^text field \(settable\), Value: entry(,|$)")
    session.ask("click", app=APP, elementIndex=entry, noScreenshot=True)
    session.ask("hotkey", app=APP, key="cmd+a", restoreWindow=True, noScreenshot=True)
    session.ask("typeText", app=APP, text="Quillonix on Linux ✓", restoreWindow=True, noScreenshot=True)
    tree = session.ask("getAppState", app=APP, noScreenshot=True)["result"]["snapshot"]["treeText"]
    toggle = element(tree, r"^toggle button togglebutton, Value: 0$")
    session.ask("click", app=APP, elementIndex=toggle, noScreenshot=True)
    session.ask("getAppState", app=APP)
    session.ask("terminate")
    session.close()


if __name__ == "__main__":
    main()
