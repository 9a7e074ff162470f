#!/usr/bin/env bash
# Set-up, build, then a short session against real applications: a throw-away
# X11 desktop (Xvfb, a private session bus, openbox) showing
# gtk3-widget-factory, where the agent reads the application's tree through
# AT-SPI, clicks its entry and types into it, presses a toggle button, and
# takes a screenshot of the window (written under build/demo-screenshots/).
# Everything the desktop started is stopped again by pid.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release --target quillonix-computer-use-macos
echo "== session on a real desktop"
QUILLONIX_AGENT="$PWD/build/quillonix-computer-use-macos" \
  scripts/throwaway-desktop.sh run "gtk3-widget-factory" -- python3 tools/sidecar/real-desktop-task.py |
  python3 tools/sidecar/show-replies.py --screenshot-dir build/demo-screenshots/real-desktop
