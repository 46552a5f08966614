#!/usr/bin/env bash
# Runs the splash page tests (ctest's splash_page):
#   run_page_tests.sh NODE TEST_FILES...
# They drive Debian's chromium through playwright-core, which lives in this
# folder's node_modules/ once scripts/install-deps.sh has fetched it. Without
# it, say what is missing and how to get it rather than failing on an import.
set -euo pipefail
node=$1
shift
cd "$(dirname "$0")"
if ! "$node" -e "require.resolve('playwright-core')" 2>/dev/null; then
  cat >&2 <<MESSAGE
splash_page: playwright-core is not installed in $PWD/node_modules.
The page tests need it (package.json pins the version). Install it with
  bash scripts/install-deps.sh        (as root; also installs the Debian packages)
or only the module with
  (cd tests/page && npm ci)
MESSAGE
  exit 1
fi
exec "$node" --test --test-concurrency=1 "$@"
