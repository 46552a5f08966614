#!/usr/bin/env bash
# Without a display the start fails with the fatal-stop message and status 101.
set -uo pipefail
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u WAYLAND_DISPLAY DISPLAY=:65000 "$program" 2>"$err"
status=$?
[ "$status" = 101 ] || { echo "FAIL: exit status $status, expected 101" >&2; exit 1; }
expected="errore durante l'avvio di Quorvan: cannot open display: :65000"
[ "$(head -1 "$err")" = "$expected" ] || { echo "FAIL: stderr was: $(cat "$err")" >&2; exit 1; }
echo ok
