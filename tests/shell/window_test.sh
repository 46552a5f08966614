#!/usr/bin/env bash
# The real program in a real window (run inside with_display.sh, with
# with_update_on_its_way.sh keeping the splash up):
#   window_test.sh QUORVAN SCREENSHOT_DIR
# Checks the window's size, minimum size and centring on the 1920x1080
# screen, and that the splash is painted: #0E1117 at the window's edges and
# the logo's white stroke in its middle. The screenshot is kept for a look.
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
fail() { echo "FAIL: $*" >&2; exit 1; }

export XDG_DATA_HOME XDG_CACHE_HOME
XDG_DATA_HOME=$(mktemp -d)
XDG_CACHE_HOME=$XDG_DATA_HOME/cache
"$program" 2>"$shots/stderr.txt" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$XDG_DATA_HOME"' EXIT

wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Quorvan$' | head -1)
[ -n "$wid" ] || fail "no window titled Quorvan"

info=$(xwininfo -id "$wid")
field() { sed -n "s/^ *$1: *\([-0-9]*\).*/\1/p" <<<"$info"; }
[ "$(field Width)" = 1280 ] && [ "$(field Height)" = 832 ] ||
  fail "size $(field Width)x$(field Height), expected 1280x832"
# Centred on 1920x1080 (there is no window manager, so no frame).
x=$(field 'Absolute upper-left X'); y=$(field 'Absolute upper-left Y')
[ "$x" = 320 ] && [ "$y" = 124 ] || fail "position $x,$y, expected 320,124"
xprop -id "$wid" WM_NORMAL_HINTS | grep -q 'program specified minimum size: 980 by 640' ||
  fail "minimum size hint: $(xprop -id "$wid" WM_NORMAL_HINTS)"

# The intro fades the logo in; look until it is there, giving a loaded machine
# under the sanitizers a minute.
painted=
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)); do
  import -window root "$shots/splash.png"
  # The two window corners without a glow of the splash: the background
  # colour. Around the window's centre (the logo's middle): some bright pixels
  # of the white stroke.
  corners=$(convert "$shots/splash.png" -format '%[hex:p{1597,126}]\n%[hex:p{322,953}]\n' info: |
    cut -c1-6 | sort -u)
  bright=$(convert "$shots/splash.png" -crop 140x140+890+400 -colorspace Gray -threshold 85% \
           -format "%[fx:round(mean*w*h)]" info:)
  if [ "$corners" = 0E1117 ] && [ "$bright" -gt 50 ]; then painted=1; break; fi
  kill -0 $pid || fail "the program ended: $(cat "$shots/stderr.txt")"
  sleep 0.2
done
[ -n "$painted" ] || fail "splash not painted: corners '$corners', bright pixels $bright ($shots/splash.png)"
kill -0 $pid || fail "the program ended early: $(cat "$shots/stderr.txt")"
echo "window and splash ok: $shots/splash.png"
