#!/usr/bin/env bash
# Runs wixl and fails where it would only warn:
#   run_wixl.sh OUTPUT.msi WIXL-ARGUMENTS...
# wixl ignores an attribute it does not know and drops a row it cannot write,
# saying so on standard error (GLib's "WARNING" and "CRITICAL" lines) and still
# ending with 0; a package built that way would lack what the source asks for.
# The package is written beside OUTPUT and moved into place once whole.
set -euo pipefail
output=${1:?usage: run_wixl.sh OUTPUT.msi WIXL-ARGUMENTS...}
shift
mkdir -p "$(dirname "$output")"
partial=$output.partial
messages=$(mktemp)
trap 'rm -f "$messages" "$partial"' EXIT
status=0
wixl "$@" -o "$partial" 2>"$messages" || status=$?
cat "$messages" >&2
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if grep -q -E 'WARNING|CRITICAL' "$messages"; then
  echo "run_wixl.sh: wixl left out part of the package (see above)" >&2
  exit 1
fi
mv "$partial" "$output"
