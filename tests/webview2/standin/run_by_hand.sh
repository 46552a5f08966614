#!/usr/bin/env bash
# Runs the Windows test build's quorvan.exe under Wine with the stand-in web
# view runtime beside it, for a person to look at:
#   bash tests/webview2/standin/run_by_hand.sh [SECONDS]
# The program and the stand-in are copied into a folder of their own (the
# build's own folder holds the real loader DLL), the stand-in's log goes to
# that folder, and after SECONDS (default 15) the window is closed. Without a
# display it runs under Xvfb and keeps a screenshot. Prints where both are.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$root/build/windows-test
seconds=${1:-15}
if [ -z "${QUORVAN_BY_HAND_INNER:-}" ] && [ -z "${DISPLAY:-}" ]; then
  QUORVAN_BY_HAND_INNER=1 exec bash "$root/tests/support/with_display.sh" bash "$0" "$seconds"
fi
for needed in "$build/quorvan.exe" "$build/webview2-standin/WebView2Loader.dll"; do
  [ -e "$needed" ] || { echo "run_by_hand.sh: build the windows-test preset first ($needed)" >&2; exit 2; }
done
work=$build/webview2-standin/by-hand
rm -rf "$work"
mkdir -p "$work/app"
cp "$build/quorvan.exe" "$build/webview2-standin/WebView2Loader.dll" "$work/app/"
log=$work/standin.log
export QUORVAN_STANDIN_LOG="Z:${log//\//\\}"
export WINEDLLOVERRIDES="winedbg.exe=d"
# The build folder's own prefix, as its tests use.
bash "$root/tests/support/wine_run.sh" "$work/app/quorvan.exe" 2>"$work/stderr.txt" &
program=$!
window=
for _ in $(seq 1 300); do
  window=$(xdotool search --onlyvisible --name '^Quorvan$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
sleep "$seconds"
if [ -n "$window" ]; then
  xdotool getwindowname "$window"
  xdotool getwindowgeometry "$window"
  if [ -n "${QUORVAN_BY_HAND_INNER:-}" ]; then
    import -window root "$work/screenshot.png"
    echo "screenshot: $work/screenshot.png"
  fi
  /usr/bin/python3 "$root/tests/support/close_window.py" "$window"
else
  echo "no window titled Quorvan appeared" >&2
fi
wait "$program" || true
bash "$root/tests/support/wine_run.sh" --stop "$build"
echo "log: $log ($(wc -l <"$log") calls and events)"
echo "standard error: $work/stderr.txt"
