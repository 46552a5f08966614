#!/usr/bin/env bash
# Builds the libFuzzer targets in tests/fuzz/ with clang 19 (ASan + UBSan) and runs
# each for a number of seconds.
#   bash scripts/fuzz.sh [seconds-per-target] [target...]
# Targets default to all of them; tests/fuzz/<target>.dict, if present, is the
# target's dictionary. Findings (crash-*, leak-*, timeout-*) land in
# build/fuzz/<target>/, the growing corpus in build/fuzz/<target>/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
shift || true

# One entry per target: "<name> <sources it needs beside tests/fuzz/<name>.cpp>" and,
# after "|", the libraries it links against.
targets=(
  "url_fuzz src/updater/url.cpp src/updater/url_host.cpp src/updater/url_domain.cpp src/updater/url_ip_address.cpp src/updater/url_utf8.cpp src/updater/percent_encoding.cpp | -lidn2"
  "manifest_fuzz src/updater/update_manifest.cpp src/updater/rfc3339.cpp src/semver.cpp src/updater/url.cpp src/updater/url_host.cpp src/updater/url_domain.cpp src/updater/url_ip_address.cpp src/updater/url_utf8.cpp src/updater/percent_encoding.cpp | -lidn2"
)

cxx=clang++-19
flags=(-std=c++23 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -Wall -Wextra -Werror -Isrc)

wanted=("$@")
for entry in "${targets[@]}"; do
  read -r -a sources <<<"${entry%%|*}"
  read -r -a libs <<<"${entry#*|}"
  name=${sources[0]}
  unset 'sources[0]'
  if ((${#wanted[@]})) && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
    continue
  fi
  out=build/fuzz/$name
  mkdir -p "$out/corpus"
  echo "== building $name"
  "$cxx" "${flags[@]}" "tests/fuzz/$name.cpp" "${sources[@]}" "${libs[@]}" -o "$out/$name"
  echo "== running $name for ${seconds}s"
  dict=()
  if [ -f "tests/fuzz/$name.dict" ]; then dict=(-dict="$PWD/tests/fuzz/$name.dict"); fi
  (cd "$out" && ./"$name" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 corpus)
done
