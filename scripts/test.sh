#!/usr/bin/env bash
# Installs what Brimly needs, builds it with its tests and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMLY_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

# A private session bus for the notification and secret-store tests.
SESSION_CONF="$(pwd)/tests/dbus-session.conf"
cd "$BUILD_DIR"
exec dbus-run-session --config-file="$SESSION_CONF" -- ctest --output-on-failure --parallel "$(nproc)" --timeout 600
