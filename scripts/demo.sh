#!/usr/bin/env bash
# Set-up, build, then one short agent session as the host would run it: the
# handshake, a method the agent does not know, and a small task on the
# built-in demo desktop's notes app (type into the note, press Save, tick
# Pinned, scroll the sidebar), showing the observation after each step and
# writing the last step's screenshot under build/demo-screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release --target quillonix-computer-use-macos
echo "== session"
notes='"app":"Notes","noScreenshot":true'
# Without a display the agent always picks the demo desktop, even when this
# runs inside a desktop session.
env -u DISPLAY -u WAYLAND_DISPLAY QUILLONIX_AGENT="$PWD/build/quillonix-computer-use-macos" tools/sidecar/run-session.sh \
  '{"id":1,"method":"handshake"}' \
  '{"id":2,"method":"noSuchMethod"}' \
  '{"id":3,"method":"getAppState","params":{'"$notes"'}}' \
  '{"id":4,"method":"typeText","params":{'"$notes"',"text":"\nButter"}}' \
  '{"id":5,"method":"click","params":{'"$notes"',"elementIndex":68}}' \
  '{"id":6,"method":"click","params":{'"$notes"',"elementIndex":65}}' \
  '{"id":7,"method":"scroll","params":{"app":"Notes","elementIndex":5,"direction":"down","pages":2}}' \
  '{"id":8,"method":"terminate"}' |
  python3 tools/sidecar/show-replies.py --screenshot-dir build/demo-screenshots
