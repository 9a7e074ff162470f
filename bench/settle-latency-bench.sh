#!/usr/bin/env bash
# The reply latency of "click" and "typeText" with this build's settle rule
# against another build's agent (the previous rule), taking turns on
# gtk3-widget-factory and a web page in Firefox on one throw-away desktop.
# Prints the medians.
#
#   bench/settle-latency-bench.sh OTHER_AGENT [BUILD_DIRECTORY] [ROUNDS]    (default: build, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
other="${1:?usage: bench/settle-latency-bench.sh OTHER_AGENT [BUILD_DIRECTORY] [ROUNDS]}"
build="${2:-build}"
rounds="${3:-3}"
[ -x "$build/bench/settle_latency_bench" ] || { echo "build $build/bench/settle_latency_bench first" >&2; exit 2; }
[ -x "$other" ] || { echo "$other is no agent executable" >&2; exit 2; }
scripts/throwaway-desktop.sh run "gtk3-widget-factory" -- \
  "$build/bench/settle_latency_bench" "$(realpath "$other")" tests/fixtures/web/form.html "$rounds"
