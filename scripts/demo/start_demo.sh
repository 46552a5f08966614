#!/usr/bin/env bash
# Builds the program against a local demo service and starts that service, so
# a first run shows the product instead of an error page:
#
#   scripts/demo/start_demo.sh [--demo-update]
#
# Everything lives in build/demo/ (program) and build/demo-service/ (a
# throwaway CA, a minisign key pair made here and never committed, the demo
# package). The service listens on 127.0.0.1:$QUORVAN_DEMO_PORT (default 8443)
# as both the web app and the update service; with --demo-update it offers a
# signed version 1.2.0 whose "installer" only records how it was started.
#
# Prints two lines on standard output: the program's path, then the service's
# process id (the caller stops it). Build output goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/../.."
offer=""
for arg in "$@"; do
  case "$arg" in
    --demo-update) offer=1.2.0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

port=${QUORVAN_DEMO_PORT:-8443}
state=build/demo-service
mkdir -p "$state"
bash tests/support/make_test_ca.sh "$state/ca" >&2
if [ ! -s "$state/demo.pub" ]; then
  minisign -G -W -p "$state/demo.pub" -s "$state/demo.key" >/dev/null
fi

cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVAN_BUILD_TESTS=OFF -DQUORVAN_BUILD_BENCH=OFF \
  -DQUORVAN_WEB_APP_URL="https://127.0.0.1:$port/" \
  -DQUORVAN_UPDATE_BASE_URL="https://127.0.0.1:$port" \
  -DQUORVAN_UPDATER_PUBLIC_KEY="$(base64 -w0 "$state/demo.pub")" >&2
cmake --build build/demo --target quorvan >&2

rm -f "$state/installer.log"
service=(python3 scripts/demo/demo_service.py --port "$port"
         --cert "$state/ca/server.pem" --key "$state/ca/server.key")
if [ -n "$offer" ]; then
  # The demo "installer": a script that says how the program started it.
  rm -rf "$state/stage"
  mkdir -p "$state/stage"
  log=$(realpath "$state")/installer.log
  cat > "$state/stage/setup.exe" <<SCRIPT
#!/bin/sh
echo "demo installer \$0 started with: \$*" > '$log'
SCRIPT
  chmod 755 "$state/stage/setup.exe"
  (cd "$state/stage" && rm -f ../Quorvan-demo.zip && zip -q -X ../Quorvan-demo.zip setup.exe)
  # Padding so the progress bar has something to show at a demo's pace.
  head -c $((8 << 20)) /dev/urandom > "$state/stage/padding.bin"
  (cd "$state/stage" && zip -q -X -0 ../Quorvan-demo.zip padding.bin)
  minisign -S -s "$state/demo.key" -m "$state/Quorvan-demo.zip" \
    -x "$state/Quorvan-demo.zip.minisig" </dev/null >/dev/null
  service+=(--offer "$offer" --package "$state/Quorvan-demo.zip"
            --signature "$state/Quorvan-demo.zip.minisig" --rate $((2 << 20)))
fi

"${service[@]}" > "$state/service.out" &
pid=$!
for _ in $(seq 100); do
  grep -q '^ready' "$state/service.out" 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "the demo service did not start" >&2; exit 1; }
  sleep 0.1
done
echo "$(realpath build/demo/quorvan)"
echo "$pid"
