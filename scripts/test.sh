#!/usr/bin/env bash
# Installs what is missing, builds the test build (ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset test
cmake --build --preset test
ctest --preset test -j2 "$@"

# The WebView2 window shell (quorvan.exe) is built from the WebView2 SDK, which
# comes from NuGet through dotnet; the Windows build restores it when it is
# configured. Without dotnet there is no shell to build or test.
if command -v dotnet >/dev/null 2>&1; then
  bash scripts/windows/restore-webview2-sdk.sh >/dev/null
else
  echo "test.sh: dotnet is not installed: SKIPPING the WebView2 window shell (quorvan.exe is neither built nor tested under Wine)"
fi
