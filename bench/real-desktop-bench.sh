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
scripts/throwaway-desktop.sh run "gtk3-widget-factory" "mousepad" -- \
  "$build/bench/real_desktop_bench" bench/atspi_reference_reads.py "$rounds"
