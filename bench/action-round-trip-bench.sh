#!/usr/bin/env bash
# "click" and "typeText" round trips against one cold "getAppState" of
# gtk3-widget-factory, with where each action's time goes, in alternating
# rounds on one throw-away desktop. Prints the medians, the breakdown and the
# load average.
#
#   bench/action-round-trip-bench.sh [BUILD_DIRECTORY] [ROUNDS] [OTHER_AGENT]    (default: build, 9)
#
# OTHER_AGENT, an agent executable of another build, takes turns with this
# build's in every round.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
rounds="${2:-9}"
other=()
if [ -n "${3:-}" ]; then
  [ -x "$3" ] || { echo "$3 is no agent executable" >&2; exit 2; }
  other=("$(realpath "$3")")
fi
[ -x "$build/bench/action_round_trip_bench" ] || { echo "build $build/bench/action_round_trip_bench first" >&2; exit 2; }
scripts/throwaway-desktop.sh run "gtk3-widget-factory" -- "$build/bench/action_round_trip_bench" "$rounds" "${other[@]}"
