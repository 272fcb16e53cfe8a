#!/usr/bin/env bash
# Starts the real windowed binary under Xvfb, inside a network namespace of its own, switches
# through the tabs with their keyboard shortcuts and saves a screenshot of each. Each tab must
# draw something different from the others.
# Usage: binary-tabs-test.sh BUILD_DIR
set -euo pipefail
BUILD=$1
for tool in Xvfb xdotool xwd ip; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed; skipped"; exit 0; }
done
[ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace; skipped"; exit 0; }
WORK=$(mktemp -d /tmp/brimly-tabs.XXXXXX)
NS=brimlytabs$$
DISPLAY_NUMBER=$((90 + $$ % 100))
ART="$BUILD/artifacts/ui"
mkdir -p "$ART" "$WORK/home/.config/Brimly"
# Past onboarding, so the tabs show.
echo '{"hasCompletedOnboarding": true}' >"$WORK/home/.config/Brimly/settings.json"
cleanup() {
  [ -n "${BP:-}" ] && kill "$BP" 2>/dev/null || true
  [ -n "${XP:-}" ] && kill "$XP" 2>/dev/null || true
  ip netns del "$NS" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
Xvfb ":$DISPLAY_NUMBER" -screen 0 1100x820x24 -nolisten tcp >/dev/null 2>&1 &
XP=$!
ip netns add "$NS"
ip -n "$NS" link set lo up
sleep 1
ip netns exec "$NS" env HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" XDG_CONFIG_HOME="$WORK/home/.config" \
  DISPLAY=":$DISPLAY_NUMBER" BRIMLY_API_BASE=http://127.0.0.1:9 QT_QPA_PLATFORM=xcb \
  "$BUILD/src/app/brimly" >"$WORK/brimly.log" 2>&1 &
BP=$!
export DISPLAY=":$DISPLAY_NUMBER"
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --name '^Brimly$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { cat "$WORK/brimly.log"; echo "FAIL: no Brimly window"; exit 1; }
sleep 1.5
n=1
for tab in dashboard apps analytics speed-test devices; do
  # No window manager runs here: give the window the focus directly, then type as a user.
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  xdotool key "ctrl+$n"
  sleep 1.2
  xwd -root -silent >"$WORK/$tab.xwd"
  if [ -x /usr/bin/convert ]; then /usr/bin/convert "xwd:$WORK/$tab.xwd" "$ART/binary-$tab.png"; fi
  n=$((n + 1))
done
# The settings sheet, with its router section.
xdotool key "ctrl+comma"
sleep 1.2
xwd -root -silent >"$WORK/settings.xwd.keep"
if [ -x /usr/bin/convert ]; then /usr/bin/convert "xwd:$WORK/settings.xwd.keep" "$ART/binary-settings.png"; fi
kill -TERM "$BP"
wait "$BP" || { echo "FAIL: brimly did not stop cleanly"; exit 1; }
BP=""
sums=$(md5sum "$WORK"/*.xwd | awk '{print $1}' | sort -u | wc -l)
[ "$sums" -eq 5 ] || { echo "FAIL: some tabs look the same ($sums different screenshots of 5)"; exit 1; }
echo "5 tabs shown; screenshots in $ART"
