#!/usr/bin/env python3
"""Reads agent replies, one JSON line each, from standard input and prints them
for a person: the first observation's tree in full, then for every later reply
how the action was carried out and what changed in the tree since the previous
observation. Replies without an observation are printed as they came. With
--screenshot-dir, every screenshot is written there as a PNG file."""

import argparse
import base64
import difflib
import json
import os
import sys


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--screenshot-dir", help="write each reply's screenshot here")
    args = parser.parse_args()

    previous = None
    for line in sys.stdin:
        line = line.rstrip("\n")
        try:
            reply = json.loads(line)
        except json.JSONDecodeError:
            print(line)
            continue
        result = reply.get("result") if isinstance(reply, dict) else None
        snapshot = result.get("snapshot") if isinstance(result, dict) else None
        if not isinstance(snapshot, dict) or "treeText" not in snapshot:
            print(f"== reply {reply.get('id')}: {line}")
            continue
        tree = snapshot["treeText"].splitlines()
        window = snapshot.get("window", {})
        print(f"== reply {reply.get('id')}: window {window.get('id')} \"{window.get('title')}\"")
        if "action" in result:
            print("action: " + json.dumps(result["action"], sort_keys=True))
        if previous is None:
            print("\n".join(tree))
        else:
            changes = [d for d in difflib.unified_diff(previous, tree, lineterm="", n=0)
                       if not d.startswith(("---", "+++", "@@"))]
            print("\n".join(changes) if changes else "(tree unchanged)")
        previous = tree
        shot = result.get("screenshot")
        if args.screenshot_dir and isinstance(shot, dict) and "data" in shot:
            os.makedirs(args.screenshot_dir, exist_ok=True)
            path = os.path.join(args.screenshot_dir, f"reply-{reply.get('id')}.png")
            with open(path, "wb") as file:
                file.write(base64.b64decode(shot["data"]))
            print(f"screenshot: {path} ({shot.get('width')} x {shot.get('height')})")
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
