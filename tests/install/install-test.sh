#!/usr/bin/env bash
# Installs the build into a temporary root, checks what lands there and that it runs; then builds
# the Debian package, installs it with dpkg into another root, runs it and removes it again.
# Usage: install-test.sh BUILD_DIR APP_ID
set -euo pipefail
BUILD=$1
APP_ID=$2
WORK=$(mktemp -d /tmp/brimly-install.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# The per-process traffic service is built only where its tools are.
TRAFFICD=0
[ -x "$BUILD/src/trafficd/brimly-trafficd" ] && TRAFFICD=1

expected_files() {
  cat <<LIST
usr/bin/brimly
usr/lib/systemd/user/brimly.service
usr/libexec/brimly/brimly-desktop
usr/share/applications/$APP_ID.desktop
usr/share/icons/hicolor/128x128/apps/$APP_ID.png
usr/share/icons/hicolor/16x16/apps/$APP_ID.png
usr/share/icons/hicolor/22x22/apps/$APP_ID.png
usr/share/icons/hicolor/24x24/apps/$APP_ID.png
usr/share/icons/hicolor/256x256/apps/$APP_ID.png
usr/share/icons/hicolor/32x32/apps/$APP_ID.png
usr/share/icons/hicolor/48x48/apps/$APP_ID.png
usr/share/icons/hicolor/64x64/apps/$APP_ID.png
usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
usr/share/man/man1/brimly.1
usr/share/metainfo/$APP_ID.metainfo.xml
LIST
  if [ "$TRAFFICD" = 1 ]; then
    cat <<LIST
usr/sbin/brimly-trafficd
usr/lib/systemd/system/brimly-trafficd.service
usr/share/man/man8/brimly-trafficd.8
LIST
  fi
}

# 1. cmake --install lays out exactly these files.
DESTDIR="$WORK/stage" cmake --install "$BUILD" --prefix /usr >/dev/null
(cd "$WORK/stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$WORK/installed"
expected_files | LC_ALL=C sort >"$WORK/expected"
diff -u "$WORK/expected" "$WORK/installed" || fail "installed files differ"

# 2. The desktop entry and the metadata are valid. This desktop-file-validate knows the Desktop
# Entry format 1.4; SingleMainWindow came with 1.5, so that one complaint is expected.
out=$(desktop-file-validate "$WORK/stage/usr/share/applications/$APP_ID.desktop" 2>&1 || true)
rest=$(printf '%s\n' "$out" | grep -v 'key "SingleMainWindow"' | grep -v '^$' || true)
[ -z "$rest" ] || fail "desktop entry: $rest"
appstreamcli validate --no-net "$WORK/stage/usr/share/metainfo/$APP_ID.metainfo.xml" >"$WORK/as.log" 2>&1 \
  || { cat "$WORK/as.log"; fail "metainfo does not validate"; }
grep -q "^Exec=brimly$" "$WORK/stage/usr/share/applications/$APP_ID.desktop" || fail "desktop entry Exec"
grep -q "^ExecStart=brimly --headless$" "$WORK/stage/usr/lib/systemd/user/brimly.service" || fail "service ExecStart"

# 3. The user service parses, where systemd's analyser exists. It looks commands up in the
# system's own directories, so the copy it checks names the staged binary.
if command -v systemd-analyze >/dev/null 2>&1; then
  mkdir -p "$WORK/unit"
  sed "s|^ExecStart=brimly |ExecStart=$WORK/stage/usr/bin/brimly |" \
    "$WORK/stage/usr/lib/systemd/user/brimly.service" >"$WORK/unit/brimly.service"
  if ! MANPATH="$WORK/stage/usr/share/man" systemd-analyze verify "$WORK/unit/brimly.service" >"$WORK/sa.log" 2>&1; then
    if grep -q 'Failed to initialize manager' "$WORK/sa.log"; then
      echo "systemd-analyze cannot run here; service check skipped"
    else
      cat "$WORK/sa.log"; fail "brimly.service does not verify"
    fi
  fi
  # The system service parses and keeps its exposure low.
  if [ "$TRAFFICD" = 1 ]; then
    sed "s|^ExecStart=brimly-trafficd|ExecStart=$WORK/stage/usr/sbin/brimly-trafficd|" \
      "$WORK/stage/usr/lib/systemd/system/brimly-trafficd.service" >"$WORK/unit/brimly-trafficd.service"
    if ! MANPATH="$WORK/stage/usr/share/man" systemd-analyze verify "$WORK/unit/brimly-trafficd.service" >"$WORK/sa.log" 2>&1; then
      grep -q 'Failed to initialize manager' "$WORK/sa.log" || { cat "$WORK/sa.log"; fail "brimly-trafficd.service does not verify"; }
    fi
    systemd-analyze security --offline=true --threshold=20 "$WORK/unit/brimly-trafficd.service" >"$WORK/sec.log" 2>&1 \
      || { tail -30 "$WORK/sec.log"; fail "brimly-trafficd.service exposure above 2.0"; }
    grep 'Overall exposure level' "$WORK/sec.log"
  fi
else
  echo "systemd-analyze not available; service check skipped"
fi

# 4. The installed command runs from the temporary root, and finds its desktop binary.
"$WORK/stage/usr/bin/brimly" --help | grep -q -- '--headless' || fail "installed brimly --help"
[ -x "$WORK/stage/usr/libexec/brimly/brimly-desktop" ] || fail "desktop binary"
grep -q '^\.TH BRIMLY' "$WORK/stage/usr/share/man/man1/brimly.1" || fail "manual page"
if [ "$TRAFFICD" = 1 ]; then
  "$WORK/stage/usr/sbin/brimly-trafficd" --help | grep -q -- '--cgroup' || fail "installed brimly-trafficd --help"
fi

# 5. The Debian package installs into a clean dpkg root, runs there, and removes cleanly.
(cd "$BUILD" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log"; fail "cpack"; }
DEB=$(ls "$WORK"/pkg/*.deb)
dpkg-deb -f "$DEB" Depends | grep -q 'libqt6core6' || fail "package dependencies: $(dpkg-deb -f "$DEB" Depends)"
dpkg-deb -c "$DEB" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort >"$WORK/packaged"
diff -u "$WORK/expected" "$WORK/packaged" || fail "packaged files differ"
ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates"
touch "$ROOT/var/lib/dpkg/status"
# Its libraries come from this system, so dependencies are not checked inside the empty root.
dpkg --root="$ROOT" --force-depends --force-script-chrootless -i "$DEB" >"$WORK/dpkg.log" 2>&1 \
  || { cat "$WORK/dpkg.log"; fail "dpkg install"; }
"$ROOT/usr/bin/brimly" --version | grep -q '^brimly ' || fail "packaged brimly --version"
WANTS="$ROOT/etc/systemd/system/multi-user.target.wants/brimly-trafficd.service"
if [ "$TRAFFICD" = 1 ]; then
  [ -L "$WANTS" ] || fail "installing does not enable brimly-trafficd.service"
fi
dpkg --root="$ROOT" --force-script-chrootless -r brimly >>"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log"; fail "dpkg remove"; }
[ ! -e "$WANTS" ] && [ ! -L "$WANTS" ] || fail "removing leaves brimly-trafficd.service enabled"
left=$(find "$ROOT" -type f -not -path "$ROOT/var/*" | head -5)
[ -z "$left" ] || fail "files left after removal: $left"
echo "install and package checks passed"
