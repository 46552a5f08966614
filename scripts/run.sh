#!/usr/bin/env bash
# Installs what is missing, builds the program against a local demo service
# (scripts/demo/) and runs it: the splash hands over to the demo's web app page.
#   bash scripts/run.sh                 the update service offers nothing
#   bash scripts/run.sh --demo-update   it offers a signed demo update
# On a machine without a display it runs the program under Xvfb for a few
# seconds, saves a screenshot of its window and prints the screenshot's path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# With a demo update the program ends by itself once the installer has started.
linger=0
[[ " $* " == *" --demo-update "* ]] && linger=20
mapfile -t started < <(bash scripts/demo/start_demo.sh "$@")
program=${started[0]:?the demo did not start}
service=${started[1]}
trap 'kill "$service" 2>/dev/null || true' EXIT
# The demo's certificate comes from a throwaway CA, trusted only by this run.
trust=(bash tests/support/with_test_ca.sh build/demo-service/ca)
installer_log=build/demo-service/installer.log
report_installer() {
  [ -s "$installer_log" ] && cat "$installer_log" || true
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "${trust[@]}" "$program" || status=$?
  report_installer
  exit $status
fi

shot=$PWD/build/demo/quorvan-window.png
export linger
bash tests/support/with_display.sh bash -c '
  shot=$1; shift
  "$@" & pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^Quorvan$" | head -1)
  sleep 3 # the splash intro
  import -window "${wid:-root}" "$shot"
  for _ in $(seq $((linger * 10))); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' run "$shot" "${trust[@]}" "$program"
report_installer
echo "$shot"
