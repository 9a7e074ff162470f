#!/usr/bin/env bash
# Fuzzes for SECONDS seconds in all (default 60), shared among five targets:
# request lines and framing, the MCP server's message reader, the method
# table on the simulated desktop, the desktop-file loader, and the reader of
# an application's bulk-read reply in D-Bus's encoding (the shares are
# below).
# Each runs on a scratch copy of its seeds so the repository's stay as they
# are; a crashing input is kept in build-fuzz/fuzz-artifacts/ and the script
# exits non-zero. Build first with `scripts/build.sh fuzz`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
for target in fuzz_request_lines fuzz_mcp_messages fuzz_provider_requests fuzz_desktop_files fuzz_dbus_wire; do
  if [ ! -x "build-fuzz/fuzz/$target" ]; then
    echo "fuzz: build-fuzz/fuzz/$target is not built; run scripts/build.sh fuzz" >&2
    exit 2
  fi
done
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
artifacts="$PWD/build-fuzz/fuzz-artifacts/"
mkdir -p "$artifacts"

# run TARGET SECONDS MAX_LEN SEED_DIRECTORY...
run() {
  local target="$1" time="$2" length="$3"
  shift 3
  local corpus="$scratch/$target"
  mkdir -p "$corpus"
  for seeds in "$@"; do cp -R "$seeds"/. "$corpus"/; done
  echo "== fuzz $target for ${time}s"
  "build-fuzz/fuzz/$target" -max_total_time="$time" -max_len="$length" -timeout=10 \
    -artifact_prefix="$artifacts$target-" -print_final_stats=1 "$corpus"
}

# Framing is cheap per input and gains from long runs; the MCP reader is
# framing and parsing too; the method table and the loader are slower per
# input and reach their depth sooner.
lines=$(( seconds / 4 ))
mcp=$(( seconds / 5 ))
provider=$(( seconds / 4 ))
wire=$(( seconds / 10 ))
desktops=$(( seconds - lines - mcp - provider - wire ))
[ "$lines" -ge 1 ] || lines=1
[ "$mcp" -ge 1 ] || mcp=1
[ "$provider" -ge 1 ] || provider=1
[ "$wire" -ge 1 ] || wire=1
[ "$desktops" -ge 1 ] || desktops=1
run fuzz_request_lines "$lines" 8192 fuzz/corpus
run fuzz_mcp_messages "$mcp" 8192 fuzz/corpus-mcp-messages
run fuzz_provider_requests "$provider" 4096 fuzz/corpus-provider-requests
run fuzz_desktop_files "$desktops" 16384 tests/fixtures/desktops
run fuzz_dbus_wire "$wire" 16384 fuzz/corpus-dbus-wire
