#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build --preset test
ctest --preset test -j2 "$@"
