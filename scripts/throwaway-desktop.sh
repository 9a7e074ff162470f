#!/usr/bin/env bash
# A throw-away X11 desktop for trying the provider and for tests: Xvfb on a
# free display, a private session bus, openbox, and optionally applications.
#
#   eval "$(scripts/throwaway-desktop.sh start [APP ...])"   # exports DISPLAY,
#        DBUS_SESSION_BUS_ADDRESS and QUILLONIX_THROWAWAY_DESKTOP (the state directory)
#   scripts/throwaway-desktop.sh stop [STATE_DIRECTORY]
#   scripts/throwaway-desktop.sh run [APP ...] -- COMMAND [ARGUMENT ...]
#
# Each APP is one argument, a program and its arguments separated by spaces
# (split into words, never handed to a shell), e.g. "zenity --entry".
# Everything started is stopped by process id, together with the processes it
# started (D-Bus-activated helpers such as the accessibility bus outlive their
# bus otherwise). Nothing is stopped by name.
set -euo pipefail

usage() {
  echo "usage: $0 start [APP ...] | stop [STATE_DIRECTORY] | run [APP ...] -- COMMAND [ARGUMENT ...]" >&2
  exit 2
}

# Every descendant of a process, children first listed after their parent.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}

# Services the session bus started for us: they are handed to init at once,
# so only their environment (naming this desktop's unique bus address as the
# one that started them) tells them apart.
bus_activated() {
  local address="$1" environ pid
  [ -n "$address" ] || return 0
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] || continue
    if { tr '\0' '\n' <"$environ" | grep -qxF "DBUS_STARTER_ADDRESS=$address"; } 2>/dev/null; then
      echo "$pid"
    fi
  done
}

# Alive and not merely waiting to be reaped.
running() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null)" || return 1
  [[ "$state" != Z* ]]
}

stop_desktop() {
  local state="$1"
  [ -n "$state" ] && [ -f "$state/pids" ] || { echo "throwaway-desktop: no desktop state in '$state'" >&2; return 1; }
  local pids=() pid address=""
  [ -f "$state/bus" ] && address="$(cat "$state/bus")"
  # Latest first, each with the processes it started, collected before any
  # of them goes so that orphans cannot hide behind a new parent.
  mapfile -t recorded < <(bus_activated "$address"; tac "$state/pids")
  for pid in "${recorded[@]}"; do
    [[ "$pid" =~ ^[0-9]+$ ]] || continue
    kill -0 "$pid" 2>/dev/null || continue
    mapfile -t -O "${#pids[@]}" pids < <(descendants "$pid")
    pids+=("$pid")
  done
  if ((${#pids[@]})); then
    kill -TERM "${pids[@]}" 2>/dev/null || true
    local waited=0
    while ((waited < 30)); do
      local alive=0
      for pid in "${pids[@]}"; do running "$pid" && alive=1 && break; done
      ((alive)) || break
      sleep 0.1
      waited=$((waited + 1))
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
  fi
  rm -rf -- "$state"
}

# Starts a program in the background with its output in the state directory,
# and records its pid.
launch() {
  local state="$1" log="$2"
  shift 2
  "$@" </dev/null >>"$state/$log" 2>&1 &
  echo "$!" >>"$state/pids"
}

start_desktop() {
  local state
  state="$(mktemp -d "${TMPDIR:-/tmp}/quillonix-desktop.XXXXXX")"
  chmod 700 "$state"
  : >"$state/pids"
  # Stop what was started when any later step fails.
  trap 'stop_desktop "$state" >/dev/null 2>&1 || true' ERR

  # Xvfb picks a free display and writes its number to the descriptor.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$state/display" </dev/null >"$state/xvfb.log" 2>&1 &
  echo "$!" >>"$state/pids"
  local tries=0
  until grep -q '^[0-9][0-9]*$' "$state/display" 2>/dev/null; do
    tries=$((tries + 1))
    if ((tries > 100)); then echo "throwaway-desktop: Xvfb did not start" >&2; false; fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n1 "$state/display")"

  local bus
  bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
  echo "$DBUS_SESSION_BUS_ADDRESS" >"$state/bus"
  sed -n 2p <<<"$bus" >>"$state/pids"

  # Openbox drops requests that arrive while it starts up; the command it
  # runs once it has started says when it is ready for windows.
  launch "$state" openbox.log openbox --sm-disable --startup "touch '$state/ready'"
  tries=0
  until [ -e "$state/ready" ]; do
    tries=$((tries + 1))
    if ((tries > 200)); then echo "throwaway-desktop: openbox did not start" >&2; false; fi
    sleep 0.05
  done

  # A desktop session starts its accessibility bus and registry before any
  # application: GTK 4 and Qt register once, at start, and only with a
  # registry that answers then.
  local accessibility
  accessibility="$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null | sed -n "s/^('\(.*\)',)\$/\1/p")" || true
  if [ -n "$accessibility" ]; then
    gdbus call --address "$accessibility" --dest org.a11y.atspi.Registry \
      --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren \
      >/dev/null 2>&1 || true
  fi

  local app words
  for app in "$@"; do
    read -r -a words <<<"$app"
    ((${#words[@]})) || continue
    # Local files only: the file system daemon a fresh bus starts can hold
    # an application up for seconds.
    launch "$state" apps.log env GIO_USE_VFS=local "${words[@]}"
  done
  trap - ERR
  export QUILLONIX_THROWAWAY_DESKTOP="$state"
}

command="${1:-}"
[ -n "$command" ] || usage
shift
case "$command" in
  start)
    start_desktop "$@"
    printf 'export DISPLAY=%q\nexport DBUS_SESSION_BUS_ADDRESS=%q\nexport QUILLONIX_THROWAWAY_DESKTOP=%q\n' \
      "$DISPLAY" "$DBUS_SESSION_BUS_ADDRESS" "$QUILLONIX_THROWAWAY_DESKTOP"
    ;;
  stop)
    stop_desktop "${1:-${QUILLONIX_THROWAWAY_DESKTOP:-}}"
    ;;
  run)
    apps=()
    while (($#)) && [ "$1" != "--" ]; do apps+=("$1"); shift; done
    (($#)) || usage
    shift
    (($#)) || usage
    start_desktop "${apps[@]}"
    trap 'stop_desktop "$QUILLONIX_THROWAWAY_DESKTOP"' EXIT
    trap 'exit 130' INT TERM
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  *)
    usage
    ;;
esac
