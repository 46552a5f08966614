#!/usr/bin/env bash
# Runs a Windows program under Wine; CTest's emulator in the Windows builds.
#
#   wine_run.sh PROGRAM.exe [ARGUMENTS...]
#   wine_run.sh --stop BUILD_DIR      ends the session started for BUILD_DIR
#
# Each build folder has one Wine prefix of its own, <build>/wine-prefix, where
# <build> is the nearest folder above the program holding CMakeCache.txt
# ($QUORVAN_WINEPREFIX names another). It is made on first use (wineboot, under
# a lock, so parallel tests wait for one another rather than racing) and kept.
# Needs no display; Wine's own messages are off and its Mono and Gecko
# installers are never offered. The program's exit status is passed on.
set -euo pipefail
program=${1:?usage: wine_run.sh PROGRAM.exe [ARGUMENTS...] | wine_run.sh --stop BUILD_DIR}
if [ "$program" = --stop ]; then
  # Ends the build folder's Wine session (its server and every program in it).
  prefix=${QUORVAN_WINEPREFIX:-${2:?usage: wine_run.sh --stop BUILD_DIR}/wine-prefix}
  [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  exit 0
fi

if [ -n "${QUORVAN_WINEPREFIX:-}" ]; then
  prefix=$QUORVAN_WINEPREFIX
else
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != / ] && [ ! -e "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  if [ "$dir" = / ]; then
    echo "wine_run.sh: $program is in no build folder; set QUORVAN_WINEPREFIX" >&2
    exit 2
  fi
  prefix=$dir/wine-prefix
fi

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINELOADER=/usr/lib/wine/wine64
# An empty override turns a DLL off: no prompt for Mono (mscoree) or Gecko (mshtml),
# and no menu entries or file associations written into the host's desktop
# when an installer makes a shortcut (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

if [ ! -e "$prefix/.ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -e "$prefix/.ready" ]; then
    rm -rf "$prefix"
    # wineboot leaves services running; wineserver -w waits until the prefix is
    # written out. Their output is closed so a test's pipe is not held open.
    "$WINELOADER" wineboot --init </dev/null >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.ready"
  fi
  exec 9>&-
fi

# The first program of a Wine session starts the session's services, which
# inherit that program's output and would hold a test's pipe open until the
# session ends. So a no-op starts the session first, detached from our output;
# the server then stays up 30 s after its last program (or until
# `wine_run.sh --stop`), so the next test finds it running.
if ! wineserver -k0 2>/dev/null; then # signal 0: is a server running?
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
  "$WINELOADER" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
# QUORVAN_WINE_LOCALE sets the program's locale (LC_ALL, which Wine takes for
# the user's display language) without the shell complaining that the host
# has no such locale installed.
if [ -n "${QUORVAN_WINE_LOCALE:-}" ]; then
  exec env LC_ALL="$QUORVAN_WINE_LOCALE" "$WINELOADER" "$@"
fi
exec "$WINELOADER" "$@"
