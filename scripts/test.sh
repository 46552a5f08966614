#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan) and runs every
# test; then builds the Windows libraries (once), the Windows test build, and
# runs its tests under Wine. Arguments go to both ctest runs (e.g. -L url).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build --preset test
linux=0
ctest --preset test -j2 "$@" || linux=$?

bash scripts/build-windows-deps.sh
cmake --preset windows-test
cmake --build --preset windows-test
windows=0
ctest --preset windows-test -j2 "$@" || windows=$?

((linux == 0)) || echo "Linux tests failed" >&2
((windows == 0)) || echo "Windows tests (under Wine) failed" >&2
((linux == 0 && windows == 0))
