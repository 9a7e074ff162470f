#!/usr/bin/env bash
# Fuzzes request decoding and line framing for SECONDS seconds (default 60).
# Runs on a scratch copy of fuzz/corpus so the repository's seeds stay as they
# are; a crashing input is kept in build-fuzz/fuzz-artifacts/ and the script
# exits non-zero. Build first with `scripts/build.sh fuzz`.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;;
esac
fuzzer=build-fuzz/fuzz/fuzz_request_lines
if [ ! -x "$fuzzer" ]; then
  echo "fuzz: $fuzzer is not built; run scripts/build.sh fuzz" >&2
  exit 2
fi
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -R fuzz/corpus "$scratch/corpus"
artifacts="$PWD/build-fuzz/fuzz-artifacts/"
mkdir -p "$artifacts"
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
  -artifact_prefix="$artifacts" -print_final_stats=1 "$scratch/corpus"
