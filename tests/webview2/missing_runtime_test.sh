#!/usr/bin/env bash
# The real quorvan.exe in a fresh Wine prefix, where no WebView2 runtime is
# installed: the task dialog appears (screenshot kept for a person to look
# at), a user dismisses it with OK, and the program ends with the one line on
# standard error without ever showing its window.
#   missing_runtime_test.sh QUORVAN_EXE WORK_DIR      (under with_display.sh)
set -euo pipefail
exe=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A prefix of its own, made now, so nothing installed into another test's
# prefix can count as a runtime.
export QUORVAN_WINEPREFIX=$work/wine-prefix
# The prefix goes when the run ends: a whole test run keeping one per test has
# filled a CI machine's disk.
stop_wine() {
  bash "$here/../support/wine_run.sh" --stop "$work" || true
  [ "${QUORVAN_KEEP_WINE_PREFIX:-}" = 1 ] || rm -rf "$QUORVAN_WINEPREFIX"
}
trap stop_wine EXIT

bash "$here/../support/wine_run.sh" "$exe" >"$work/stdout.txt" 2>"$work/stderr.txt" &
program=$!

# Wine names a top-level window after its title; the dialog's is "Error".
dialog=
for _ in $(seq 1 600); do
  dialog=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -n1 || true)
  [ -n "$dialog" ] && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
[ -n "$dialog" ] || fail "no dialog titled Error appeared; stderr: $(cat "$work/stderr.txt")"
# Let it paint before the picture is taken.
sleep 2
import -window root "$work/dialog.png"
echo "screenshot: $work/dialog.png"

if xdotool search --onlyvisible --name '^Quorvan$' >/dev/null 2>&1; then
  fail "the program's window is shown behind the dialog"
fi

# Without a window manager the keyboard focus may not reach the dialog, so
# the user's click on OK: the button sits in the dialog's lower right corner.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
echo "dialog at ${X},${Y}, ${WIDTH}x${HEIGHT}"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
xdotool key --window "$dialog" Escape 2>/dev/null || true
for _ in $(seq 1 25); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
dismissed=Escape
if kill -0 "$program" 2>/dev/null; then
  dismissed="a click on OK"
  # Escape did not reach it: find OK by its look, a button near the bottom
  # right, and click it.
  ok_x=$((X + WIDTH - 60))
  ok_y=$((Y + HEIGHT - 24))
  xdotool mousemove "$ok_x" "$ok_y" click 1
fi

status=0
for _ in $(seq 1 150); do
  kill -0 "$program" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$program" 2>/dev/null && fail "the program did not end after the dialog was closed"
wait "$program" || status=$?

expected="Failed to setup app: runtime error: Could not find the webview runtime, make sure it is installed"
grep -qxF -- "$expected" <(tr -d '\r' <"$work/stderr.txt") ||
  fail "stderr lacks the line; it holds: $(cat "$work/stderr.txt")"
[ "$status" -ne 0 ] || fail "the program ended with status 0"
if xdotool search --onlyvisible --name '.' >/dev/null 2>&1; then
  fail "a window is still shown: $(xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null)"
fi
echo "ok: dialog shown and dismissed with $dismissed, exit status $status, stderr line present"
