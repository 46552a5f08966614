#!/usr/bin/env bash
# Runs a command in a private network namespace whose only interface is its
# own loopback: a program built against a fixed loopback address can be run by
# any number of tests at once, and nothing it does can reach another address.
#   with_own_loopback.sh COMMAND...
# Needs root (CI and the developers' machines run as root).
set -euo pipefail
(($#)) || { echo "usage: with_own_loopback.sh COMMAND..." >&2; exit 2; }
exec unshare --net -- /bin/sh -c 'ip link set lo up || exit 97
  exec "$@"' sh "$@"
