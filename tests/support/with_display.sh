#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb, 1920x1080x24) and a private
# D-Bus session bus, so nothing it starts outlives it:
#   with_display.sh COMMAND...
# DISPLAY is set for the command; Xvfb is stopped when the command ends, and
# the command's exit status is returned.
set -euo pipefail
(($#)) || { echo "usage: with_display.sh COMMAND..." >&2; exit 2; }

# A free display number: no lock file and no socket yet. Xvfb refuses a taken
# number, and then the next one is tried.
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT

for n in $(seq $((100 + RANDOM % 400)) 999); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  ready=$(mktemp)
  # With SIGUSR1 ignored, Xvfb signals its parent once it accepts connections;
  # -displayfd is simpler: it writes the number when ready.
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset -displayfd 3 3>"$ready" \
    >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$ready" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -s "$ready" ]; then
    rm -f "$ready"
    export DISPLAY=":$n"
    break
  fi
  rm -f "$ready"
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { echo "with_display.sh: could not start Xvfb" >&2; exit 1; }

unset WAYLAND_DISPLAY
# Accessibility and portal helpers would otherwise try the user's session.
export NO_AT_BRIDGE=1 GTK_A11Y=none
set +e
dbus-run-session -- "$@"
status=$?
set -e
exit "$status"
