#!/usr/bin/env bash
# Without a display the start fails with the fatal-stop message, naming the
# display it tried (or that none is set), and status 101.
set -uo pipefail
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
prefix="errore durante l'avvio di Quorvan: cannot open display: "
failed=0
# environment for the program | what the message must name
cases=(
  "DISPLAY=:65000|:65000"
  "|neither DISPLAY nor WAYLAND_DISPLAY is set"
  "DISPLAY=|neither DISPLAY nor WAYLAND_DISPLAY is set"
  "WAYLAND_DISPLAY=quorvan-no-such-wayland DISPLAY=:65000|quorvan-no-such-wayland or :65000"
)
for entry in "${cases[@]}"; do
  read -r -a vars <<<"${entry%%|*}"
  named=${entry#*|}
  env -u DISPLAY -u WAYLAND_DISPLAY -u GDK_BACKEND "${vars[@]}" "$program" 2>"$err"
  status=$?
  if [ "$status" != 101 ]; then
    echo "FAIL [${entry%%|*}]: exit status $status, expected 101" >&2
    failed=1
  elif [ "$(head -1 "$err")" != "$prefix$named" ]; then
    echo "FAIL [${entry%%|*}]: stderr was: $(cat "$err")" >&2
    failed=1
  fi
done
[ "$failed" = 0 ] && echo ok
exit "$failed"
