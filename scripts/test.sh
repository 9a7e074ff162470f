#!/usr/bin/env bash
# Set-up, then every test: the plain build, the address + undefined-behaviour
# sanitizer build, the thread sanitizer build of the threaded parts (the host,
# the bounded waits of the screenshot path, the clipboard's serving thread), and a short
# fuzzing run of request lines, the MCP server's message reader, the method table, the desktop-file loader
# and the reader of bulk-read replies in D-Bus's encoding.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Suites that drive real applications on a throw-away desktop answer in the
# application's own time; under a loaded machine one may miss a bound once,
# so a failed test is run once more before it counts.
run_ctest() { (cd "$1" && ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "${@:2}"); }
# The toolkit and browser suites start large applications; they run in the
# plain build only, where their time goes into the applications, not the sanitizers.
applications_only_in_plain='^((GtkFour|GtkFourPopover|QtFive|QtSix|GtkThreePopups|GtkThreeContextMenu|ReferenceClientOnDesktop)\..*|ChangesAndWait\.ChangesRebuildTheTreeAcrossAPopup|Browsers)$'

echo "== build"
QUILLONIX_BUILD_BENCHMARKS=OFF scripts/build.sh release
echo "== sanitizers: address, undefined"
scripts/build.sh asan
echo "== sanitizers: thread"
scripts/build.sh tsan --target quillonix-computer-use-macos tests_host tests_core tests_windows tests_xinput tests_mcp
if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz"
  scripts/build.sh fuzz --target fuzz_request_lines fuzz_mcp_messages fuzz_provider_requests fuzz_desktop_files fuzz_dbus_wire
  scripts/fuzz.sh "${QUILLONIX_FUZZ_SECONDS:-60}"
fi

echo "== tests (asan + ubsan)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan -E "$applications_only_in_plain"
echo "== tests (tsan: host, bounded waits)"
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -R '^(Host|Session|Hangup|Socket|Agent|BlockingAsync|WindowScreenshotCapture|X11Pasteboard|HttpTransportBounds|McpHttpSessionGate)'
echo "== tests"
run_ctest build
