#!/usr/bin/env bash
# "getAppState" of real applications against a full-tree dump of the same
# applications through pyatspi, side by side on one throw-away desktop, plus
# the screenshot of a full-screen window. Prints the medians and the ratios.
#
#   bench/real-desktop-bench.sh [BUILD_DIRECTORY]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -x "$build/bench/real_desktop_bench" ] || { echo "build $build/bench/real_desktop_bench first" >&2; exit 2; }
scripts/throwaway-desktop.sh run "gtk3-widget-factory" "mousepad" -- bash -c '
  set -euo pipefail
  build="$1"
  "$build/bench/real_desktop_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$build/real-desktop-bench.json"
  for app in gtk3-widget-factory mousepad; do
    /usr/bin/python3 bench/atspi_pyatspi_dump.py "$app" 5 >"$build/pyatspi-$app.txt"
  done
  python3 bench/real_desktop_report.py "$build"
' _ "$build"
