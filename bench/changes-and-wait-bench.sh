#!/usr/bin/env bash
# Characters sent per scripted 20-step session with and without replies that
# carry only what changed, on gtk3-widget-factory and a web page in Firefox,
# and the latency of "wait" from an application's change to its answer; on a
# throw-away desktop, through the MCP server and the reference MCP client.
#
#   bench/changes-and-wait-bench.sh [BUILD_DIRECTORY] [ROUNDS]   (default: build, 15)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
scratch="$(mktemp -d /tmp/quillonix-changes-bench.XXXXXX)"
firefox=""
cleanup() {
  [ -n "$firefox" ] && kill "$firefox" 2>/dev/null || true
  [ -n "${QUILLONIX_THROWAWAY_DESKTOP:-}" ] && "$here/scripts/throwaway-desktop.sh" stop "$QUILLONIX_THROWAWAY_DESKTOP" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
eval "$("$here/scripts/throwaway-desktop.sh" start gtk3-widget-factory)"
# Firefox builds its tree only when it starts with the accessibility switch
# on; the MCP server then leaves the switch on between the sessions.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
form="file://$here/tests/fixtures/web/form.html"
objects="file://$here/tests/fixtures/web/objects.html"
mkdir -p "$scratch/profile"
HOME="$scratch" GDK_BACKEND=x11 GSETTINGS_BACKEND=memory GIO_USE_VFS=local \
  firefox-esr --no-remote --new-instance --profile "$scratch/profile" "$objects" "$form" >/dev/null 2>&1 &
firefox=$!
sleep 5
QUILLONIX_MCP_EXECUTABLE="$build/quillonix-computer-use-mcp" BENCH_ROUNDS="${2:-15}" BENCH_FORM_URL="$form" \
  node "$here/bench/changes-and-wait-bench.mjs"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
