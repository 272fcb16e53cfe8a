#!/usr/bin/env bash
# Starts the real windowed binary under Xvfb on a 1366x768 screen, inside a network namespace of
# its own with a private session bus and the accessibility bus, and uses it from the keyboard:
# - the window fits the screen; each tab (Ctrl+1..5) draws something different, saved as PNGs;
# - the accessibility tree names every control and describes the charts;
# - each sheet's Done button is on screen, and Escape closes the sheet;
# - closing the window and starting Brimly again brings the window back where it was left.
# Usage: binary-tabs-test.sh BUILD_DIR
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != "--inside" ]; then
  BUILD=$1
  for tool in Xvfb xdotool xwd ip dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed; skipped"; exit 0; }
  done
  /usr/bin/python3 -c "import gi; gi.require_version('Atspi', '2.0')" 2>/dev/null \
    || { echo "the AT-SPI Python bindings are not installed; skipped"; exit 0; }
  [ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace; skipped"; exit 0; }
  WORK=$(mktemp -d /tmp/brimly-tabs.XXXXXX)
  NS=brimlytabs$$
  DISPLAY_NUMBER=$((90 + $$ % 100))
  mkdir -p "$BUILD/artifacts/ui" "$WORK/home/.config/Brimly" "$WORK/home/.local/share/Brimly"
  # Past onboarding, so the tabs show.
  echo '{"hasCompletedOnboarding": true}' >"$WORK/home/.config/Brimly/settings.json"
  # A week of history, so the charts are drawn, in the tables Brimly keeps.
  /usr/bin/python3 - "$WORK/home/.local/share/Brimly/usage.sqlite3" <<'PY'
import datetime, sqlite3, sys, time
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE samples (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, "
           "interface TEXT NOT NULL, download_bytes INTEGER NOT NULL, upload_bytes INTEGER NOT NULL)")
db.execute("CREATE TABLE daily_totals (date TEXT PRIMARY KEY, download_bytes INTEGER NOT NULL DEFAULT 0, "
           "upload_bytes INTEGER NOT NULL DEFAULT 0)")
now = int(time.time())
for hour in range(1, 24):
    db.execute("INSERT INTO samples (timestamp, interface, download_bytes, upload_bytes) VALUES (?, 'combined', ?, ?)",
               (now - hour * 3600, (hour % 7 + 1) * 50_000_000, (hour % 3 + 1) * 5_000_000))
for age in range(1, 8):
    day = (datetime.date.today() - datetime.timedelta(days=age)).isoformat()
    db.execute("INSERT INTO daily_totals VALUES (?, ?, ?)", (day, (age % 4 + 2) * 1_000_000_000, age * 100_000_000))
db.commit()
PY
  cleanup() {
    [ -n "${XP:-}" ] && kill "$XP" 2>/dev/null || true
    ip netns del "$NS" 2>/dev/null || true
    rm -rf "$WORK"
  }
  trap cleanup EXIT
  Xvfb ":$DISPLAY_NUMBER" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
  XP=$!
  ip netns add "$NS"
  ip -n "$NS" link set lo up
  sleep 1
  ip netns exec "$NS" env DISPLAY=":$DISPLAY_NUMBER" \
    dbus-run-session --config-file="$HERE/../dbus-session.conf" -- bash "$0" --inside "$BUILD" "$WORK"
  exit $?
fi

BUILD=$2
WORK=$3
ART="$BUILD/artifacts/ui"
CHECK="/usr/bin/python3 $HERE/atspi-check.py"
# The accessibility bus; Qt finds it through the session bus.
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
AP=$!
BP=""
cleanup_inside() {
  [ -n "$BP" ] && kill "$BP" 2>/dev/null || true
  kill "$AP" 2>/dev/null || true
}
trap cleanup_inside EXIT
fail() { echo "FAIL: $*"; cat "$WORK/brimly.log" 2>/dev/null | tail -20; exit 1; }
# Always in a subshell of its own (or with &), which it replaces, so $! is Brimly itself.
start_brimly() {
  exec env HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/.local/share" XDG_CONFIG_HOME="$WORK/home/.config" \
    BRIMLY_API_BASE=http://127.0.0.1:9 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    "$BUILD/src/app/brimly" "$@"
}
brimly_window() {
  local w=""
  for _ in $(seq 1 100); do
    w=$(xdotool search --onlyvisible --name '^Brimly$' 2>/dev/null | head -1 || true)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
geometry() { xdotool getwindowgeometry --shell "$1" | tr '\n' ' '; }
inside_screen() { # x y w h
  [ "$1" -ge 0 ] && [ "$2" -ge 0 ] && [ $(($1 + $3)) -le 1366 ] && [ $(($2 + $4)) -le 768 ]
}
key() {
  xdotool windowfocus --sync "$window" >/dev/null 2>&1 || true
  xdotool key "$@"
  sleep 1.2
}

start_brimly >"$WORK/brimly.log" 2>&1 &
BP=$!
window=$(brimly_window)
[ -n "$window" ] || fail "no Brimly window"
sleep 1.5

# The default window fits a 1366x768 screen.
eval "$(xdotool getwindowgeometry --shell "$window")"
inside_screen "$X" "$Y" "$WIDTH" "$HEIGHT" || fail "the window ($(geometry "$window")) leaves the screen"

n=1
for tab in dashboard apps analytics speed-test devices; do
  # No window manager runs here: give the window the focus directly, then type as a user.
  key "ctrl+$n"
  xwd -root -silent >"$WORK/$tab.xwd"
  if [ -x /usr/bin/convert ]; then /usr/bin/convert "xwd:$WORK/$tab.xwd" "$ART/binary-$tab.png"; fi
  $CHECK names >"$ART/atspi-$tab.txt" || { cat "$ART/atspi-$tab.txt"; fail "accessibility of the $tab tab"; }
  n=$((n + 1))
done
grep -q "^chart	Last 7 Days	Last 7 days, .* in total, highest" "$ART/atspi-dashboard.txt" || fail "the week chart has no summary"
grep -q "^chart	Last 24 Hours	Last 24 hours, highest at" "$ART/atspi-dashboard.txt" || fail "the day's chart has no summary"
grep -q "^chart	Last 7 days with data	Last 7 days with data, 7 days, highest" "$ART/atspi-analytics.txt" \
  || fail "the analytics chart has no summary"
grep -q "^page tab	Apps" "$ART/atspi-apps.txt" || fail "the tab strip is not a list of tabs"
sums=$(md5sum "$WORK"/*.xwd | awk '{print $1}' | sort -u | wc -l)
[ "$sums" -eq 5 ] || fail "some tabs look the same ($sums different screenshots of 5)"

# Each sheet: its Done button on screen, Escape closes it.
for sheet in settings:comma history:h; do
  name=${sheet%%:*}
  key "ctrl+${sheet##*:}"
  xwd -root -silent >"$WORK/$name.xwd.keep"
  if [ -x /usr/bin/convert ]; then /usr/bin/convert "xwd:$WORK/$name.xwd.keep" "$ART/binary-$name.png"; fi
  read -r dx dy dw dh < <($CHECK extents "push button" "Done") || fail "no Done button on the $name sheet"
  inside_screen "$dx" "$dy" "$dw" "$dh" || fail "the $name sheet's Done button ($dx,$dy ${dw}x$dh) is off screen"
  key Escape
  $CHECK absent "push button" "Done" || fail "Escape left the $name sheet open"
done

# Closed and started again, the window comes back where the user left it.
xdotool windowsize --sync "$window" 900 600 >/dev/null 2>&1 || true
xdotool windowmove --sync "$window" 140 90 >/dev/null 2>&1 || true
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
before="$X $Y $WIDTH $HEIGHT"
key ctrl+w
[ -z "$(xdotool search --onlyvisible --name '^Brimly$' 2>/dev/null || true)" ] || fail "Ctrl+W left the window open"
if kill -0 "$BP" 2>/dev/null; then
  # With a tray, Brimly keeps running: a second start shows its window.
  (start_brimly) >>"$WORK/brimly.log" 2>&1 || fail "a second start did not reach the running Brimly"
else
  # Without one, closing the window quit it: the next run opens the window where it was.
  wait "$BP" || fail "brimly did not stop cleanly when its window closed"
  start_brimly >>"$WORK/brimly.log" 2>&1 &
  BP=$!
fi
window=$(brimly_window)
[ -n "$window" ] || fail "the window did not come back"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X $Y $WIDTH $HEIGHT" = "$before" ] || fail "the window came back at $X $Y $WIDTH $HEIGHT, not $before"

kill -TERM "$BP"
wait "$BP" || fail "brimly did not stop cleanly"
BP=""
echo "5 tabs and 2 sheets shown and read through AT-SPI; geometry kept; screenshots in $ART"
