#!/usr/bin/env bash
# How long "getAppState" takes to fail for a stopped application (zenity under
# SIGSTOP) and how long another application's (gtk3-widget-factory) takes
# meanwhile, on one throw-away desktop. Prints the medians.
#
#   bench/unanswering-application-bench.sh [BUILD_DIRECTORY] [ROUNDS] [AGENT]    (default: build, 7, that build's agent)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-7}"
[ -x "$build/bench/unanswering_application_bench" ] || { echo "build $build/bench/unanswering_application_bench first" >&2; exit 2; }
scripts/throwaway-desktop.sh run "zenity --info --title=Stopped --text=Stop" "gtk3-widget-factory" -- \
  "$build/bench/unanswering_application_bench" "$rounds" ${3:+"$(realpath "$3")"}
