#!/usr/bin/env bash
# Verifies a 256 MiB package signed both ways ("Ed" over the bytes, "ED" over
# their BLAKE2b-512 digest) with quorvan_verify_bench and with `minisign -V`,
# on the same files, and prints the best of ROUNDS runs as a table.
#
# usage: bench/verify/run.sh [PATH_TO_quorvan_verify_bench] [ROUNDS]
# Without a path it builds the "bench" preset (optimised) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-}
rounds=${2:-5}
if [[ -z $bench ]]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target quorvan_verify_bench >/dev/null
  bench=$root/build/bench/bench/verify/quorvan_verify_bench
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/package.bin"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -l -s "$work/key.sec" -m "$work/package.bin" -x "$work/Ed.sig" >/dev/null
minisign -S -s "$work/key.sec" -m "$work/package.bin" -x "$work/ED.sig" >/dev/null
base64 -w0 "$work/key.pub" >"$work/key.pub.b64"
cat "$work/package.bin" >/dev/null # into the page cache for both sides

# Best wall time of `minisign -V` in milliseconds.
minisign_best() {
  local best=
  for _ in $(seq "$rounds"); do
    local start end ms
    start=$(date +%s%N)
    minisign -V -q -p "$work/key.pub" -x "$1" -m "$work/package.bin"
    end=$(date +%s%N)
    ms=$(((end - start) / 1000))
    if [[ -z $best || $ms -lt $best ]]; then best=$ms; fi
  done
  printf '%d.%d' $((best / 1000)) $(((best % 1000) / 100))
}

echo "256 MiB package, best of $rounds runs, milliseconds"
printf '%-10s %12s %14s %14s %14s\n' algorithm "minisign -V" "in memory" "read+verify" "streamed"
for algorithm in Ed ED; do
  base64 -w0 "$work/$algorithm.sig" >"$work/$algorithm.sig.b64"
  streamed=0
  [[ $algorithm == ED ]] && streamed=1
  read -r in_memory with_read chunked < <("$bench" "$work/package.bin" \
    "$work/$algorithm.sig.b64" "$work/key.pub.b64" "$rounds" "$streamed")
  printf '%-10s %12s %14s %14s %14s\n' "$algorithm" "$(minisign_best "$work/$algorithm.sig")" \
    "$in_memory" "$with_read" "$chunked"
done
