#!/usr/bin/env bash
# Runs one agent session the way the host application would: a fresh random
# token in a private file, a private socket path, the agent in agent mode, and
# the sidecar client carrying the host's identity. Requests come from the
# arguments (JSON objects, or bare method names such as `handshake`) or, with
# none, from standard input one per line; replies are printed one per line.
#
#   tools/sidecar/run-session.sh handshake '{"method":"listApps"}' terminate
#
# Environment: QUILLONIX_AGENT (the agent executable, default build/...),
# QUILLONIX_HOST_BUNDLE_ID (default: the build's setting), and anything the
# agent reads itself, such as QUILLONIX_COMPUTER_USE_DESKTOP.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
agent="${QUILLONIX_AGENT:-$root/build/quillonix-computer-use-macos}"
if [ ! -x "$agent" ]; then
  echo "run-session: no agent executable at $agent (build it first, or set QUILLONIX_AGENT)" >&2
  exit 2
fi
bundle_id="${QUILLONIX_HOST_BUNDLE_ID:-}"
if [ -z "$bundle_id" ]; then
  cache="$(dirname "$agent")/CMakeCache.txt"
  if [ -f "$cache" ]; then
    bundle_id="$(sed -n 's/^QUILLONIX_HOST_BUNDLE_ID:STRING=//p' "$cache")"
  fi
  bundle_id="${bundle_id:-com.quillonix.Quillonix}"
fi

umask 077
session_dir="$(mktemp -d "${TMPDIR:-/tmp}/quillonix-session.XXXXXX")"
agent_pid=""
cleanup() {
  if [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null; then
    kill "$agent_pid" 2>/dev/null || true
    wait "$agent_pid" 2>/dev/null || true
  fi
  rm -rf "$session_dir"
}
trap cleanup EXIT

token_file="$session_dir/token"
socket_path="$session_dir/agent.sock"
head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$token_file"
chmod 600 "$token_file"

"$agent" --agent "$socket_path" --token-file "$token_file" &
agent_pid=$!

# The socket appears once the agent has bound it; give up if the agent exits first.
for _ in $(seq 1 500); do
  [ -S "$socket_path" ] && break
  if ! kill -0 "$agent_pid" 2>/dev/null; then
    wait "$agent_pid" || true
    echo "run-session: the agent exited before binding its socket" >&2
    exit 1
  fi
  sleep 0.01
done
if [ ! -S "$socket_path" ]; then
  echo "run-session: the agent did not bind $socket_path" >&2
  exit 1
fi

status=0
FLATPAK_ID="$bundle_id" node "$here/out/main/computer-sidecar.js" \
  --socket "$socket_path" --token-file "$token_file" "$@" || status=$?

# Closing the only session connection ends the agent; wait for it briefly.
for _ in $(seq 1 300); do
  kill -0 "$agent_pid" 2>/dev/null || break
  sleep 0.01
done
if kill -0 "$agent_pid" 2>/dev/null; then
  echo "run-session: the agent is still running after the session ended; stopping it" >&2
else
  agent_status=0
  wait "$agent_pid" || agent_status=$?
  agent_pid=""
  if [ "$agent_status" -ne 0 ]; then
    echo "run-session: the agent exited with status $agent_status" >&2
    [ "$status" -ne 0 ] || status=$agent_status
  fi
fi
exit "$status"
