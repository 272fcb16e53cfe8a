#!/usr/bin/env bash
# Installs the Debian 12 packages Brimly needs to build, run and test; with --fuzz also clang's
# libFuzzer and sanitizer runtimes, for the fuzz build.
set -euo pipefail

fuzz=false
for argument in "$@"; do
  case "$argument" in
    --fuzz) fuzz=true ;;
    -h|--help)
      echo "Usage: scripts/install-deps.sh [--fuzz]"
      echo "Installs the Debian 12 packages Brimly needs; --fuzz adds what the fuzz targets need."
      exit 0 ;;
    *) echo "Unknown option: $argument (try --help)" >&2; exit 2 ;;
  esac
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools qt6-declarative-dev qt6-charts-dev
  qt6-qpa-plugins libqt6svg6 qt6-wayland
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qt-labs-folderlistmodel
  qml6-module-qtqml-workerscript qml6-module-qtcharts qml6-module-qtquick-shapes
  qml6-module-qt-labs-platform qml6-module-qtqml-models
  qcoro-qt6-dev qtkeychain-qt6-dev
  nlohmann-json3-dev libsqlite3-dev libssl-dev openssl libqrencode-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus dbus-x11 iproute2 xvfb xauth procps bc gnome-keyring python3 dunst
  fonts-dejavu-core
  librsvg2-bin help2man desktop-file-utils appstream dpkg-dev file man-db systemd
  xdotool x11-apps imagemagick
  clang llvm libbpf-dev bpftool
  at-spi2-core gir1.2-atspi-2.0 python3-gi
)
if $fuzz; then
  # clang and llvm (its symbolizer) are above; libFuzzer and the sanitizer runtimes are apart.
  PACKAGES+=(libclang-rt-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
