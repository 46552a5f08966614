#!/usr/bin/env bash
# Runs a command (a Windows test program under Wine) with tests/support/host_services.py
# beside it, so the program can have Linux tools run for it:
#   with_host_services.sh COMMAND...
# QUORVAN_HOST_SERVICES="PORT TOKEN" tells the command where to ask. The
# service, and whatever it started, ends with the command, whose exit status
# is returned.
set -euo pipefail
(($#)) || { echo "usage: with_host_services.sh COMMAND..." >&2; exit 2; }

folder=$(mktemp -d)
service_pid=
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$folder"
}
trap cleanup EXIT

# Its output is closed so nothing it starts holds a test's pipe open.
/usr/bin/python3 "$(dirname "$0")/host_services.py" --ready "$folder/ready" \
  </dev/null >/dev/null 2>"$folder/errors" &
service_pid=$!
for _ in $(seq 1 200); do
  [ -s "$folder/ready" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$folder/ready" ]; then
  echo "with_host_services.sh: the host service did not start" >&2
  cat "$folder/errors" >&2
  exit 2
fi
QUORVAN_HOST_SERVICES=$(cat "$folder/ready")
export QUORVAN_HOST_SERVICES
status=0
"$@" || status=$?
exit "$status"
