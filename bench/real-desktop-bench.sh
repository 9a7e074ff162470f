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
  python3 - "$build" <<"PY"
import json, sys
build = sys.argv[1]
rows = {r["run_name"]: r for r in json.load(open(f"{build}/real-desktop-bench.json"))["benchmarks"]
        if r.get("aggregate_name") == "median"}
def pyatspi(app):
    for line in open(f"{build}/pyatspi-{app}.txt"):
        if line.startswith("median_ms"):
            return float(line.split()[1])
print(f"{\"application\":<22}{\"getAppState (median)\":>22}{\"pyatspi dump (median)\":>24}{\"ratio\":>8}")
for app, name in (("gtk3-widget-factory", "BM_GetAppStateWidgetFactory"), ("mousepad", "BM_GetAppStateMousepad")):
    ours = rows[name]["real_time"]
    theirs = pyatspi(app)
    print(f"{app:<22}{ours:>19.1f} ms{theirs:>21.1f} ms{theirs / ours:>7.1f}x")
shot = rows["BM_GetAppStateMousepadFullScreenWithScreenshot"]
print(f"getAppState with screenshot of a {int(shot[\"windowWidth\"])} x {int(shot[\"windowHeight\"])} window: "
      f"{shot[\"real_time\"]:.1f} ms (without: {rows[\"BM_GetAppStateMousepad\"][\"real_time\"]:.1f} ms)")
PY
' _ "$build"
