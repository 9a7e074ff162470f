#!/usr/bin/env bash
# One desktop for remote agents: Xvfb, a private session bus and the
# accessibility bus, openbox, the applications named in
# QUILLONIX_DESKTOP_APPS, and quillonix-computer-use-mcp serving them over
# Streamable HTTP; optionally a view-only VNC view of the same display. The
# entry point of the container image (deploy/Containerfile), and just as
# usable on a Debian 12 machine with no display at all.
#
# Environment:
#   QUILLONIX_MCP_LISTEN          HOST:PORT of the MCP server (default 127.0.0.1:8765;
#                                 the image sets 0.0.0.0:8765)
#   QUILLONIX_MCP_TOKEN_FILE      the bearer token, e.g. a mounted secret
#                                 (default /run/secrets/quillonix-mcp-token)
#   QUILLONIX_MCP_SESSION_IDLE_SECONDS   how long a silent session holds the desktop (default 300)
#   QUILLONIX_DESKTOP_APPS        applications to start, one a line, each a program and its
#                                 arguments separated by spaces (never handed to a shell)
#   QUILLONIX_VNC_PORT            if set, x11vnc serves a view-only view on 127.0.0.1:PORT
#   QUILLONIX_MCP_EXECUTABLE      the server (default: on PATH, else this checkout's build/)
#
# Everything started is stopped by process id on SIGTERM, SIGINT or when the
# server ends; the exit status is the server's (0 after a stop signal).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
say() { echo "quillonix-desktop: $*" >&2; }

throwaway=""
for candidate in "$here/throwaway-desktop.sh" "$here/../scripts/throwaway-desktop.sh"; do
  if [ -f "$candidate" ]; then throwaway="$candidate"; break; fi
done
[ -n "$throwaway" ] || { say "throwaway-desktop.sh is neither beside this script nor in ../scripts"; exit 2; }

server="${QUILLONIX_MCP_EXECUTABLE:-}"
if [ -z "$server" ]; then
  server="$(command -v quillonix-computer-use-mcp || true)"
  [ -n "$server" ] || server="$here/../build/quillonix-computer-use-mcp"
fi
[ -x "$server" ] || { say "no quillonix-computer-use-mcp at '$server'"; exit 2; }

listen="${QUILLONIX_MCP_LISTEN:-127.0.0.1:8765}"
secret="${QUILLONIX_MCP_TOKEN_FILE:-/run/secrets/quillonix-mcp-token}"
idle="${QUILLONIX_MCP_SESSION_IDLE_SECONDS:-300}"
vnc_port="${QUILLONIX_VNC_PORT:-}"
if [ -n "$vnc_port" ] && ! [[ "$vnc_port" =~ ^[0-9]+$ ]]; then say "QUILLONIX_VNC_PORT must be a port number"; exit 2; fi
[ -r "$secret" ] || { say "cannot read the token file '$secret' (mount the secret there or set QUILLONIX_MCP_TOKEN_FILE)"; exit 2; }

apps=()
if [ -n "${QUILLONIX_DESKTOP_APPS:-}" ]; then
  mapfile -t apps <<<"$QUILLONIX_DESKTOP_APPS"
fi

# Applications print and read UTF-8 whatever the machine's default.
export LANG="${LANG:-C.UTF-8}"
# Nothing of another desktop leaks in.
unset DISPLAY DBUS_SESSION_BUS_ADDRESS QUILLONIX_COMPUTER_USE_DESKTOP
eval "$("$throwaway" start "${apps[@]}")"
state="$QUILLONIX_THROWAWAY_DESKTOP"

server_pid=""
stopping=0
stop_everything() {
  ((stopping)) && return 0
  stopping=1
  # The server first, while its desktop is still there to leave as it found it.
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  "$throwaway" stop "$state" >/dev/null 2>&1 || true
}
trap 'stop_everything' EXIT
trap 'stop_everything; exit 0' TERM INT HUP

# A mounted secret is commonly owned by root or readable by a group; the
# server takes its token only from a file that is this user's alone, so it
# gets a private copy in the desktop's own directory (mode 700).
token="$state/mcp-token"
(umask 077 && cat -- "$secret" >"$token")

say "display $DISPLAY, state in $state"

if [ -n "$vnc_port" ]; then
  x11vnc -display "$DISPLAY" -localhost -rfbport "$vnc_port" -viewonly -shared -forever -nopw -quiet \
    </dev/null >>"$state/x11vnc.log" 2>&1 &
  echo "$!" >>"$state/pids"
  say "VNC view on 127.0.0.1:$vnc_port"
fi

"$server" --http "$listen" --token-file "$token" --session-idle-seconds "$idle" </dev/null &
server_pid=$!
echo "$server_pid" >>"$state/pids"

status=0
wait "$server_pid" || status=$?
server_pid=""
stop_everything
exit "$status"
