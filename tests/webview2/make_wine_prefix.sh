#!/usr/bin/env bash
# Makes the Wine prefix the stand-in scenarios copy, once per build folder:
#   make_wine_prefix.sh DIR
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
[ -e "$dir/.ready" ] && exit 0
export QUORVAN_WINEPREFIX=$dir
bash "$here/../support/wine_run.sh" cmd.exe /c exit
bash "$here/../support/wine_run.sh" --stop "$dir"
# wineserver -k returns before the prefix's files are all written.
WINEPREFIX=$dir wineserver -w 2>/dev/null || true
[ -e "$dir/.ready" ]
