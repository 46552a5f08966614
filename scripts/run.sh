#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it. On a machine
# without a display it runs the program under Xvfb for a few seconds, saves a
# screenshot of its window and prints the screenshot's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
program=./build/release/quorvan

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

shot=$PWD/build/release/quorvan-window.png
bash tests/support/with_display.sh bash -c '
  "$1" & pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^Quorvan$" | head -1)
  sleep 3 # the splash intro
  import -window "${wid:-root}" "$2"
  kill $pid; wait $pid 2>/dev/null || true' run "$program" "$shot"
echo "$shot"
