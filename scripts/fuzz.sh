#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz/ with the fuzz preset (clang 19,
# ASan + UBSan, from the program's own libraries) and runs each for a number of
# seconds.
#   bash scripts/fuzz.sh [seconds-per-target] [target...]
# Targets default to all of them; tests/fuzz/<target>.dict, if present, is the
# target's dictionary. Findings (crash-*, leak-*, timeout-*) land in
# build/fuzz-runs/<target>/, the growing corpus in build/fuzz-runs/<target>/corpus/.
# A run that finds something ends with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

root=$PWD
# Reports name functions and lines only with a symbolizer of the same LLVM.
if [ -x /usr/lib/llvm-19/bin/llvm-symbolizer ]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer
fi
mapfile -t targets <build/fuzz/tests/fuzz/targets.txt
wanted=("$@")
for name in "${targets[@]}"; do
  [ -n "$name" ] || continue
  if ((${#wanted[@]})) && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  out=build/fuzz-runs/$name
  mkdir -p "$out/corpus"
  echo "== running $name for ${seconds}s"
  dict=()
  if [ -f "tests/fuzz/$name.dict" ]; then dict=(-dict="$PWD/tests/fuzz/$name.dict"); fi
  (cd "$out" && "$root/build/fuzz/tests/fuzz/$name" "${dict[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 corpus)
done
