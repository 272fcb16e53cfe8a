#!/usr/bin/env bash
# Installs what Brimly needs, builds it and starts it. Without a display it runs headless.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLY_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target brimly brimly-desktop

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/src/app/brimly" "$@"
fi
echo "No display found: starting Brimly headless. It prints a status line every few seconds; stop it with Ctrl+C."
exec "$BUILD_DIR/src/app/brimly" --headless "$@"
