#!/usr/bin/env bash
# Set-up, build, then one short agent session as the host would run it: the
# handshake, a method the agent does not know, and "terminate".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release --target quillonix-computer-use-macos
echo "== session"
QUILLONIX_AGENT="$PWD/build/quillonix-computer-use-macos" tools/sidecar/run-session.sh \
  '{"id":1,"method":"handshake"}' \
  '{"id":2,"method":"noSuchMethod"}' \
  '{"id":7,"method":"terminate"}'
