#!/usr/bin/env bash
# Runs a command that trusts the test CA of DIR (see make_test_ca.sh) as if it
# were in the system's trust store, without touching the machine: inside a
# private mount namespace the bundle is bind-mounted over the system one.
# Needs root (CI and the developers' machines run as root).
set -euo pipefail
dir=${1:?usage: with_test_ca.sh DIR COMMAND...}
shift
bash "$(dirname "$0")/make_test_ca.sh" "$dir"
bundle=$(realpath "$dir/bundle.pem")
exec unshare --mount --propagation private -- /bin/sh -c '
  mount --bind "$0" /etc/ssl/certs/ca-certificates.crt || exit 97
  exec "$@"' "$bundle" "$@"
