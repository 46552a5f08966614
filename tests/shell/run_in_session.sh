#!/usr/bin/env bash
# Runs a test program the way the window shell's tests need it: inside a
# private X display and D-Bus session, trusting the throwaway CA of CA_DIR.
#   run_in_session.sh CA_DIR PROGRAM [ARGS...]
# Listing a gtest program's cases needs neither, so that goes straight through.
set -euo pipefail
ca_dir=$1
shift
for arg in "$@"; do
  [ "$arg" = --gtest_list_tests ] && exec "$@"
done
# GTK's and WebKit's process-lifetime caches look like leaks to LeakSanitizer;
# leak checking stays on everywhere else.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"
support=$(cd "$(dirname "$0")/../support" && pwd)
# Tests run two at a time; the CA is made once, under a lock.
mkdir -p "$ca_dir"
flock "$ca_dir/.lock" bash "$support/make_test_ca.sh" "$ca_dir"
export QUORVAN_TEST_CA_DIR=$ca_dir
exec bash "$support/with_test_ca.sh" "$ca_dir" bash "$support/with_display.sh" "$@"
