#!/usr/bin/env bash
# "getAppState" of real applications, cold and warm, against a pyatspi dump
# of the same applications and against the applications' own answer to one
# GetItems, taking turns on one throw-away desktop, plus the screenshot of a
# full-screen window. Prints the medians and the ratios.
#
#   bench/real-desktop-bench.sh [BUILD_DIRECTORY] [ROUNDS]    (default: build, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-7}"
[ -x "$build/bench/real_desktop_bench" ] || { echo "build $build/bench/real_desktop_bench first" >&2; exit 2; }
# mousepad keeps its window size and full-screen state in the user's
# settings; private ones make every run start from the same window.
settings="$(mktemp -d)"
trap 'rm -rf "$settings"' EXIT
scripts/throwaway-desktop.sh run "gtk3-widget-factory" \
  "env GSETTINGS_BACKEND=memory XDG_CONFIG_HOME=$settings XDG_DATA_HOME=$settings mousepad" -- \
  "$build/bench/real_desktop_bench" bench/atspi_reference_reads.py "$rounds"
