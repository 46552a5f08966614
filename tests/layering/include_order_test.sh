#!/usr/bin/env bash
# scripts/check-include-order.py on the real tree, then on copies of it, each
# with one fault planted: the check must pass the first and name each fault.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=(python3 "$root/scripts/check-include-order.py")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"${check[@]}" --src "$root/src"

failed=0
# planted file | line added at its top ("-" for a new empty file) | expected output
while IFS='|' read -r file line expected; do
  rm -rf "$work/src" && cp -r "$root/src" "$work/src"
  if [ "$line" = "-" ]; then
    mkdir -p "$(dirname "$work/src/$file")" && : >"$work/src/$file"
  else
    sed -i "1i $line" "$work/src/$file"
  fi
  if out=$("${check[@]}" --src "$work/src" 2>&1); then
    echo "FAIL: $file with '$line' passed the check"
    failed=1
  elif ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAIL: $file with '$line': expected '$expected', got:"
    echo "$out"
    failed=1
  else
    echo "ok: $expected"
  fi
done <<'CASES'
net/http_client.cpp|#include "updater/update_error.hpp"|src/net/http_client.cpp:1: net/ may not include "updater/update_error.hpp"
url/url.cpp|#include "platform/platform.hpp"|url/ may not include "platform/platform.hpp"
config/semver.cpp|#include "content/builtin_assets.hpp"|config/ may not include "content/builtin_assets.hpp"
content/local_origin.cpp|#include "platform/task_runner.hpp"|content/ may not include "platform/task_runner.hpp"
updater/update_checker.cpp|#include "shell/command_bridge.hpp"|updater/ may not include "shell/command_bridge.hpp"
shell/command_bridge.cpp|#include "app/owned_task.hpp"|shell/ may not include "app/owned_task.hpp"
text/utf8_repair.cpp|#include "url/url.hpp"|text/ may not include "url/url.hpp"
main.cpp|#include "shell/app_builder.hpp"|the entry may not include "shell/app_builder.hpp"
stray.cpp|-|src/stray.cpp: src/ holds only
misc/helper.hpp|-|misc/ is not one of the layers
CASES
exit $failed
