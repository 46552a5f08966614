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

# --- The WebView2 window shell (quorvan.exe) ---------------------------------
# Built from the WebView2 SDK, which comes from NuGet through dotnet; the
# Windows build below restores it when it is configured, and its tests (label
# webview2) run with the other Windows tests. Without dotnet there is no shell
# to build or test; the portable Windows tests still run.
if command -v dotnet >/dev/null 2>&1; then
  bash scripts/windows/restore-webview2-sdk.sh >/dev/null
else
  echo "test.sh: dotnet is not installed: SKIPPING the WebView2 window shell (quorvan.exe is neither built nor tested under Wine)"
fi
# -----------------------------------------------------------------------------

cmake --preset windows-test
cmake --build --preset windows-test
windows=0
ctest --preset windows-test -j2 "$@" || windows=$?

((linux == 0)) || echo "Linux tests failed" >&2
((windows == 0)) || echo "Windows tests (under Wine) failed" >&2
((linux == 0 && windows == 0))
