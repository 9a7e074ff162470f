#!/usr/bin/env bash
# "getAppState" of a web page of about 500 accessible objects against a
# pyatspi dump of the same browser, taking turns on one throw-away desktop.
# Prints the medians and the ratio.
#
#   bench/web-page-bench.sh [BUILD_DIRECTORY] [firefox|chromium] [ROUNDS]    (default: build, firefox, 7)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
browser="${2:-firefox}"
rounds="${3:-7}"
[ -x "$build/bench/web_page_bench" ] || { echo "build $build/bench/web_page_bench first" >&2; exit 2; }
scripts/throwaway-desktop.sh run -- \
  "$build/bench/web_page_bench" bench/atspi_reference_reads.py tests/fixtures/web/objects.html "$browser" "$rounds"
