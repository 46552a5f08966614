#!/usr/bin/env bash
# Start-up benchmark: median of 5 cold starts to the splash's first paint and
# the process tree's resident memory then, quorvan against the floor program,
# alternating, under a private Xvfb display.
#   startup_bench.sh BUILD_DIR    (an optimised build: cmake --preset bench)
set -euo pipefail
build=$(realpath "${1:?usage: startup_bench.sh BUILD_DIR}")
here=$(cd "$(dirname "$0")" && pwd)
# Sanitizers and -O0 inflate both time and memory of our side only (the
# WebKit processes are the system's): such a build says nothing here.
cache=$build/CMakeCache.txt
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$cache" ||
  grep -q '^QUORVAN_SANITIZE:BOOL=ON$' "$cache"; then
  echo "startup_bench.sh: $build is not a Release build without sanitizers" >&2
  exit 2
fi
exec bash "$here/../../tests/support/with_display.sh" bash -c '
  set -euo pipefail
  build=$1
  export XDG_DATA_HOME=$(mktemp -d) XDG_CACHE_HOME=$(mktemp -d)
  declare -A ms kib
  for round in 1 2 3 4 5; do
    for name in quorvan quorvan_floor; do
      bin=$build/$name; [ -x "$bin" ] || bin=$build/bench/shell/$name
      read -r t m < <("$build/bench/shell/first_paint_probe" "$bin")
      ms[$name]+="$t "; kib[$name]+="$m "
    done
  done
  median() { tr " " "\n" <<<"$1" | grep . | sort -n | sed -n 3p; }
  printf "%-14s %18s %18s\n" program "first paint (ms)" "tree RSS (MiB)"
  for name in quorvan quorvan_floor; do
    printf "%-14s %18s %18s\n" "$name" "$(median "${ms[$name]}")" \
      "$(( $(median "${kib[$name]}") / 1024 ))"
  done
  for name in quorvan quorvan_floor; do
    echo "# $name samples (ms): ${ms[$name]}" >&2
  done
  q=$(median "${ms[quorvan]}"); f=$(median "${ms[quorvan_floor]}")
  qm=$(median "${kib[quorvan]}"); fm=$(median "${kib[quorvan_floor]}")
  awk -v q=$q -v f=$f -v qm=$qm -v fm=$fm "BEGIN {
    printf \"ratio          %18.2f %18.2f   (target <= 1.10)\n\", q/f, qm/fm }"
  rm -rf "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
' bench "$build"
